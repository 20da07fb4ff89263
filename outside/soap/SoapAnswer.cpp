#include "outside/soap/SoapAnswer.h"

#include "outside/soap/SoapClient.h"

#include <QDateTime>
#include <memory>
#include <pugixml.hpp>

namespace soap {
namespace com = platform::com;
namespace {

pugi::xml_node FirstElement(const pugi::xml_node& node)
{
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_element)
            return child;
    }
    return {};
}

pugi::xml_node ChildByLocalName(const pugi::xml_node& node, const QString& local)
{
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_element && LocalName(child.name()) == local)
            return child;
    }
    return {};
}

// The text of every descendant in document order. A walk, not a recursion: an answer nested
// deeper than the stack must not end the program.
QString AllText(const pugi::xml_node& node)
{
    QString text;
    pugi::xml_node at = node.first_child();
    while (at && at != node) {
        if (at.type() == pugi::node_pcdata || at.type() == pugi::node_cdata)
            text += QString::fromUtf8(at.value());
        if (at.type() == pugi::node_element && at.first_child()) {
            at = at.first_child();
            continue;
        }
        while (at != node && !at.next_sibling())
            at = at.parent();
        if (at != node)
            at = at.next_sibling();
    }
    return text;
}

// One element of an item: its local name and text.
class XmlElement : public com::Dispatch {
public:
    XmlElement(QString name, QString text)
        : m_name(std::move(name))
        , m_text(std::move(text))
    {
    }
    com::InvokeResult Invoke(com::DispId id, com::InvokeKind, std::vector<com::Variant>&) override
    {
        if (id == 1)
            return com::Variant(m_name);
        if (id == 2)
            return com::Variant(m_text);
        return std::unexpected(com::ComError { com::kDispEMemberNotFound, {} });
    }

protected:
    std::vector<std::pair<QString, com::DispId>> MemberNames() const override
    {
        return { { QStringLiteral("baseName"), 1 }, { QStringLiteral("Text"), 2 } };
    }

private:
    QString m_name;
    QString m_text;
};

// An item: the list of its child elements.
class XmlNodeList : public com::Dispatch {
public:
    explicit XmlNodeList(const pugi::xml_node& item)
    {
        for (const pugi::xml_node& child : item.children()) {
            if (child.type() == pugi::node_element)
                m_nodes.push_back(
                    std::make_shared<XmlElement>(LocalName(child.name()), AllText(child)));
        }
    }
    com::InvokeResult Invoke(
        com::DispId id, com::InvokeKind, std::vector<com::Variant>& args) override
    {
        if (id == 1)
            return com::Variant(std::int32_t(m_nodes.size()));
        if (id == 0) {
            if (args.size() != 1)
                return std::unexpected(com::ComError { com::kDispEBadParamCount, {} });
            auto index = args[0].ToInt32();
            if (!index)
                return std::unexpected(index.error());
            if (*index < 0 || std::size_t(*index) >= m_nodes.size())
                return com::Variant(com::DispatchPtr()); // as the XML library does
            return com::Variant(com::DispatchPtr(m_nodes[std::size_t(*index)]));
        }
        return std::unexpected(com::ComError { com::kDispEMemberNotFound, {} });
    }

protected:
    std::vector<std::pair<QString, com::DispId>> MemberNames() const override
    {
        return { { QStringLiteral("length"), 1 }, { QStringLiteral("Item"), 0 } };
    }

private:
    std::vector<std::shared_ptr<XmlElement>> m_nodes;
};

} // namespace

QString ReadServiceXml(pugi::xml_document& doc, const QByteArray& bytes)
{
    const pugi::xml_parse_result parsed = doc.load_buffer(
        bytes.constData(), std::size_t(bytes.size()), pugi::parse_default | pugi::parse_doctype);
    if (!parsed)
        return QStringLiteral("it is not XML (%1 at byte %2)")
            .arg(QString::fromUtf8(parsed.description()))
            .arg(parsed.offset);
    for (const pugi::xml_node& node : doc.children()) {
        if (node.type() == pugi::node_doctype)
            return QStringLiteral("it declares a document type, which no service answer has");
    }
    return {};
}

com::ComError ConnectorError(const QString& text)
{
    return { kSoapEConnector, QStringLiteral("Connector: ") + text };
}

com::ComError TypeMismatch(const QString& what)
{
    return { com::kDispETypeMismatch, QStringLiteral("Type mismatch: ") + what };
}

namespace {

std::expected<com::Variant, com::ComError> FromWire(
    const pugi::xml_node& node, const QString& type, const Wsdl& wsdl)
{
    const QString text = AllText(node);
    if (type == QLatin1String("base64Binary"))
        return com::Variant(QByteArray::fromBase64(text.toLatin1()));
    if (type == QLatin1String("int") || type == QLatin1String("long")) {
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        if (!ok)
            return std::unexpected(TypeMismatch(text));
        return com::Variant(std::int32_t(n));
    }
    if (type == QLatin1String("short")) {
        bool ok = false;
        const short n = text.trimmed().toShort(&ok);
        if (!ok)
            return std::unexpected(TypeMismatch(text));
        return com::Variant(std::int16_t(n));
    }
    if (type == QLatin1String("boolean")) {
        const QString t = text.trimmed();
        if (t == QLatin1String("true") || t == QLatin1String("1"))
            return com::Variant(true);
        if (t == QLatin1String("false") || t == QLatin1String("0"))
            return com::Variant(false);
        return std::unexpected(TypeMismatch(text));
    }
    if (type == QLatin1String("double")) {
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (!ok)
            return std::unexpected(TypeMismatch(text));
        return com::Variant(d);
    }
    if (type == QLatin1String("dateTime")) {
        const QDateTime t = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
        if (!t.isValid())
            return std::unexpected(TypeMismatch(text));
        return com::Variant(t);
    }
    if (wsdl.IsArrayType(type)) {
        com::VariantArray items;
        for (const pugi::xml_node& child : node.children()) {
            if (child.type() == pugi::node_element)
                items.emplace_back(com::DispatchPtr(std::make_shared<XmlNodeList>(child)));
        }
        return com::Variant(std::move(items));
    }
    if (type == QLatin1String("string"))
        return com::Variant(text);
    return com::Variant(com::DispatchPtr(std::make_shared<XmlNodeList>(node)));
}

} // namespace

std::expected<SoapAnswer, com::ComError> ReadSoapAnswer(const QByteArray& body, long httpStatus,
    const Wsdl& wsdl, const WsdlOperation& op, std::size_t argCount)
{
    pugi::xml_document response;
    const QString refused = ReadServiceXml(response, body);
    const bool parsed = refused.isEmpty();
    const pugi::xml_node answerBody = parsed
        ? ChildByLocalName(response.document_element(), QStringLiteral("Body"))
        : pugi::xml_node();
    if (const pugi::xml_node fault = ChildByLocalName(answerBody, QStringLiteral("Fault"))) {
        return std::unexpected(com::ComError {
            kSoapEFault, AllText(ChildByLocalName(fault, QStringLiteral("faultstring"))) });
    }
    if (httpStatus != 200)
        return std::unexpected(
            ConnectorError(QStringLiteral("HTTP %1 from %2").arg(httpStatus).arg(wsdl.location)));
    if (!parsed)
        return std::unexpected(ConnectorError(
            QStringLiteral("the answer to %1 is not a SOAP answer: %2").arg(op.name, refused)));
    const pugi::xml_node result = FirstElement(answerBody);
    if (LocalName(result.name()) != op.responseElement)
        return std::unexpected(
            ConnectorError(QStringLiteral("the answer to %1 is not a SOAP answer").arg(op.name)));

    // Everything is converted before the caller changes any argument, so a bad answer changes
    // nothing.
    SoapAnswer answer;
    for (std::size_t i = 0; i < argCount && i < op.params.size(); ++i) {
        const WsdlParam& param = op.params[i];
        if (param.direction == ParamDirection::In)
            continue;
        const pugi::xml_node node = ChildByLocalName(result, param.name);
        if (!node)
            continue;
        auto value = FromWire(node, param.type, wsdl);
        if (!value)
            return std::unexpected(value.error());
        answer.outs.emplace_back(i, std::move(*value));
    }
    if (!op.resultElement.isEmpty()) {
        const pugi::xml_node node = ChildByLocalName(result, op.resultElement);
        if (node) {
            auto value = FromWire(node, op.resultType, wsdl);
            if (!value)
                return std::unexpected(value.error());
            answer.result = std::move(*value);
        } else if (wsdl.IsArrayType(op.resultType)) {
            answer.result = com::Variant(com::VariantArray {});
        }
    }
    return answer;
}

} // namespace soap
