#include "outside/soap/Wsdl.h"

#include "outside/soap/SoapAnswer.h"

#include <QHash>
#include <pugixml.hpp>

namespace soap {
QString LocalName(const char* qualified)
{
    const QString name = QString::fromUtf8(qualified);
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

namespace {

bool Is(const pugi::xml_node& node, const char* local)
{
    return LocalName(node.name()) == QLatin1String(local);
}

// Children by local name: descriptions use whatever prefixes their authors chose.
std::vector<pugi::xml_node> Children(const pugi::xml_node& node, const char* local)
{
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_element && Is(child, local))
            found.push_back(child);
    }
    return found;
}

pugi::xml_node Child(const pugi::xml_node& node, const char* local)
{
    const auto found = Children(node, local);
    return found.empty() ? pugi::xml_node() : found.front();
}

struct ElementField {
    QString name;
    QString type;
};

// The sequence of a schema element's anonymous complex type.
std::vector<ElementField> SequenceOf(const pugi::xml_node& element)
{
    std::vector<ElementField> fields;
    const pugi::xml_node sequence = Child(Child(element, "complexType"), "sequence");
    for (const pugi::xml_node& field : Children(sequence, "element")) {
        fields.push_back({ QString::fromUtf8(field.attribute("name").value()),
            LocalName(field.attribute("type").value()) });
    }
    return fields;
}

} // namespace

const WsdlOperation* Wsdl::Find(const QString& name) const
{
    for (const WsdlOperation& op : operations) {
        if (op.name.compare(name, Qt::CaseInsensitive) == 0)
            return &op;
    }
    return nullptr;
}

bool Wsdl::IsArrayType(const QString& type) const
{
    for (const WsdlArrayType& a : arrayTypes) {
        if (a.name == type)
            return true;
    }
    return false;
}

std::expected<Wsdl, QString> ParseWsdl(const QByteArray& document)
{
    pugi::xml_document doc;
    if (const QString refused = ReadServiceXml(doc, document); !refused.isEmpty())
        return std::unexpected(QStringLiteral("the service description is refused: ") + refused);
    const pugi::xml_node root = doc.document_element();
    if (!Is(root, "definitions"))
        return std::unexpected(QStringLiteral("the document is not a service description"));

    Wsdl wsdl;
    wsdl.targetNamespace = QString::fromUtf8(root.attribute("targetNamespace").value());

    QHash<QString, pugi::xml_node> elements;
    for (const pugi::xml_node& schema : Children(Child(root, "types"), "schema")) {
        for (const pugi::xml_node& element : Children(schema, "element"))
            elements.insert(QString::fromUtf8(element.attribute("name").value()), element);
        for (const pugi::xml_node& type : Children(schema, "complexType")) {
            const auto items = Children(Child(type, "sequence"), "element");
            if (items.size() == 1
                && QLatin1String(items.front().attribute("maxOccurs").value())
                    == QLatin1String("unbounded")) {
                wsdl.arrayTypes.push_back({ QString::fromUtf8(type.attribute("name").value()),
                    QString::fromUtf8(items.front().attribute("name").value()) });
            }
        }
    }

    QHash<QString, QString> messageElement;
    for (const pugi::xml_node& message : Children(root, "message")) {
        const pugi::xml_node part = Child(message, "part");
        messageElement.insert(QString::fromUtf8(message.attribute("name").value()),
            LocalName(part.attribute("element").value()));
    }

    QHash<QString, QString> actions;
    for (const pugi::xml_node& binding : Children(root, "binding")) {
        for (const pugi::xml_node& op : Children(binding, "operation")) {
            const QString action
                = QString::fromUtf8(Child(op, "operation").attribute("soapAction").value());
            actions.insert(QString::fromUtf8(op.attribute("name").value()), action);
        }
    }

    for (const pugi::xml_node& service : Children(root, "service")) {
        for (const pugi::xml_node& port : Children(service, "port")) {
            const pugi::xml_node address = Child(port, "address");
            if (address && wsdl.location.isEmpty())
                wsdl.location = QString::fromUtf8(address.attribute("location").value());
        }
    }
    if (wsdl.location.isEmpty())
        return std::unexpected(QStringLiteral("the service description names no address"));

    const pugi::xml_node portType = Child(root, "portType");
    for (const pugi::xml_node& op : Children(portType, "operation")) {
        WsdlOperation operation;
        operation.name = QString::fromUtf8(op.attribute("name").value());
        operation.soapAction = actions.value(operation.name);
        operation.requestElement
            = messageElement.value(LocalName(Child(op, "input").attribute("message").value()));
        operation.responseElement
            = messageElement.value(LocalName(Child(op, "output").attribute("message").value()));
        if (!elements.contains(operation.requestElement)
            || !elements.contains(operation.responseElement))
            return std::unexpected(
                QStringLiteral("the operation %1 has no request or answer element")
                    .arg(operation.name));

        const auto in = SequenceOf(elements.value(operation.requestElement));
        auto out = SequenceOf(elements.value(operation.responseElement));
        if (!out.empty() && out.front().name == operation.name + QLatin1String("Result")) {
            operation.resultElement = out.front().name;
            operation.resultType = out.front().type;
            out.erase(out.begin());
        }
        auto find = [](const std::vector<ElementField>& list, const QString& name) {
            for (const ElementField& f : list) {
                if (f.name == name)
                    return &f;
            }
            return static_cast<const ElementField*>(nullptr);
        };
        QStringList order = QString::fromUtf8(op.attribute("parameterOrder").value())
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (order.isEmpty()) {
            for (const ElementField& f : in)
                order << f.name;
            for (const ElementField& f : out) {
                if (!find(in, f.name))
                    order << f.name;
            }
        }
        for (const QString& name : order) {
            const ElementField* i = find(in, name);
            const ElementField* o = find(out, name);
            if (!i && !o)
                return std::unexpected(QStringLiteral("the parameter %1 of %2 is not described")
                                           .arg(name, operation.name));
            WsdlParam param { name, i ? i->type : o->type,
                i && o ? ParamDirection::InOut : (i ? ParamDirection::In : ParamDirection::Out) };
            operation.params.push_back(param);
        }
        wsdl.operations.push_back(std::move(operation));
    }
    return wsdl;
}

} // namespace soap
