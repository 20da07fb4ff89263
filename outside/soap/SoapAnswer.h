#pragma once

#include "outside/soap/Wsdl.h"
#include "platform/com/Com.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <expected>
#include <utility>
#include <vector>

namespace pugi {
class xml_document;
}

/// How the SOAP client reads the server's answer to one call, kept apart from the transport so
/// that it can be driven with answers of any shape.
namespace soap {

/// Reads a document of the service (an answer or a service description) into doc: "" when it
/// is XML the service may send, else why not. A document type declaration is refused whatever
/// it holds: no SOAP message or description has one, and its entities are how an answer can be
/// made to grow beyond any bound.
QString ReadServiceXml(pugi::xml_document& doc, const QByteArray& bytes);

/// What an answer gave: the operation's result, and the new values of its by-reference
/// arguments with their positions in the call.
struct SoapAnswer {
    platform::com::Variant result;
    std::vector<std::pair<std::size_t, platform::com::Variant>> outs;
};

/// The client's error for a failed connection or an answer that is not one.
platform::com::ComError ConnectorError(const QString& text);
/// The error for a value that does not fit its type.
platform::com::ComError TypeMismatch(const QString& what);

/// Reads the answer (body and HTTP status) to a call of op with argCount arguments: a SOAP
/// fault gives its fault string, an HTTP error or a body that is not op's answer envelope a
/// connector error, a value that does not read as its schema type a type mismatch. Nothing of
/// a bad answer is given back.
std::expected<SoapAnswer, platform::com::ComError> ReadSoapAnswer(const QByteArray& body,
    long httpStatus, const Wsdl& wsdl, const WsdlOperation& op, std::size_t argCount);

} // namespace soap
