#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <expected>
#include <vector>

/// What the SOAP client needs of a service description: for each operation the parameters in
/// call order with their direction and schema type, the names of the request and answer
/// elements, its SOAP action and the address of the service.
namespace soap {

enum class ParamDirection { In, Out, InOut };

struct WsdlParam {
    QString name;
    QString type; ///< local name of the schema type ("int", "string", "ArrayOfMessageItem" ...)
    ParamDirection direction = ParamDirection::In;
};

struct WsdlOperation {
    QString name;
    QString soapAction;
    QString requestElement;
    QString responseElement;
    QString resultElement; ///< empty when the operation returns nothing
    QString resultType;
    std::vector<WsdlParam> params; ///< in call order
};

/// A complex type that is a list: the name of its repeated element.
struct WsdlArrayType {
    QString name;
    QString itemElement;
};

struct Wsdl {
    QString targetNamespace;
    QString location; ///< the address the requests go to
    std::vector<WsdlOperation> operations;
    std::vector<WsdlArrayType> arrayTypes;

    const WsdlOperation* Find(const QString& name) const;
    bool IsArrayType(const QString& type) const;
};

/// The local part of a qualified XML name ("soap:Body" gives "Body").
QString LocalName(const char* qualified);

/// Reads a service description (WSDL 1.1, document/literal). The call order is the operation's
/// "parameterOrder" when given, else the request's elements followed by the answer's out
/// elements. An error text when the document is not such a description.
std::expected<Wsdl, QString> ParseWsdl(const QByteArray& document);

} // namespace soap
