#pragma once

#include "platform/com/Com.h"

#include <QString>
#include <cstdint>
#include <expected>
#include <memory>

/// The platform's SOAP client: loaded from a WSDL location, it calls the service's operations by
/// name with positional arguments (SOAP 1.1, document style), fills the by-reference arguments
/// from the answer and returns the operation's result. Byte arrays travel as base64; list
/// answers come back as arrays of XML node lists whose members are `length`, `Item`, and of each
/// element `baseName` and `Text`. Programs reach it by ProgID through the COM layer.
namespace soap {

/// The class and ProgID under which programs create the client.
inline constexpr char kSoapClientClsid[] = "{7F017F97-9257-11D5-87EA-00B0D0BE6479}";
inline constexpr char kSoapClientProgId[] = "MSSOAP.SoapClient30";

/// Failures the client raises besides the COM layer's own: the connection failed or timed out,
/// the server answered with an HTTP error or with something that is not a SOAP envelope.
constexpr platform::com::HResult kSoapEConnector = static_cast<platform::com::HResult>(0x80004005);
/// The server answered with a SOAP fault; the description is its fault string.
constexpr platform::com::HResult kSoapEFault = platform::com::kDispEException;

/// The client's settings, read from HKEY_LOCAL_MACHINE "Software\QvilSoap" when it is loaded:
/// "CAFile" (the certificate authorities trusted for https; empty: the system's) and "Timeout"
/// (milliseconds for one whole request; default 30000). "ConnectorProperty" changes them for one
/// client ("Timeout", "CAFile").
inline constexpr char kSoapSettingsKey[] = "Software\\QvilSoap";

/// Makes the client creatable by its ProgID in this process (programs call it at start-up).
void RegisterSoapClient();

/// A new client object (what the registered class makes).
platform::com::DispatchPtr NewSoapClient();

/// The module that carries the client for programs that rarely call a web service: libcurl and
/// pugixml are loaded with it when the first client is made.
inline constexpr char kSoapModule[] = "QvilSoap.so";

/// Makes the client creatable in this process from kSoapModule, for programs that do not link
/// it.
inline void RegisterSoapModule()
{
    platform::com::RegisterModuleFactory(
        QString::fromLatin1(kSoapClientClsid), QString::fromLatin1(kSoapModule));
}

/// Writes the client's class registration into HKEY_CLASSES_ROOT and its settings key with the
/// given certificate authority file. Returns the registry's error code (0 on success).
std::int32_t WriteSoapClientRegistration(const QString& caFile);

/// Creates a client through the COM layer by its ProgID; the COM error when the class is not
/// registered or not creatable here.
std::expected<platform::com::DispatchPtr, platform::com::ComError> CreateSoapClient();

} // namespace soap
