#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>

/// The internet fax web service's stand-in: an HTTP and an HTTPS server on 127.0.0.1 that
/// serve "/inbound.asmx" and "/dfs.asmx" (their descriptions at "?WSDL") with SOAP 1.1, over a
/// store under "<root>/outside/interfax/": accounts, received and sent faxes with their images,
/// chunked uploads, sent faxes whose status moves from queued to sending to sent (or failed,
/// for numbers ending in "99") over time, and a limit on list requests per account and minute.
namespace interfax_service {

/// Result codes of the service that the stand-in gives.
constexpr std::int32_t kWrongCredentials = -1003;
constexpr std::int32_t kNotFound = -1005;
constexpr std::int32_t kBadArgument = -1002;
constexpr std::int32_t kTooManyRequests = -150;
constexpr std::int32_t kUploadUnknown = -1061;
constexpr std::int32_t kUploadIncomplete = -1062;

/// The store's folder, "<root>/outside/interfax" (created when missing).
QString DataFolder();

/// Adds an account, or changes its password when the user name exists (compared without regard
/// to case). An error text when the store cannot be written.
std::expected<void, QString> AddAccount(const QString& username, const QString& password);

struct InboundFax {
    QString username;
    QByteArray image;
    QString callerId;
    QString remoteCsid;
    QString phoneNumber;
    std::int32_t pages = 1;
};

/// Drops a received fax into an account's inbox; its message id, or an error text for an
/// unknown account or a store that cannot be written.
std::expected<std::int32_t, QString> DropInbound(const InboundFax& fax);

/// Makes a misbehaviour for the next count requests of an operation ("*": any): "garbage" (an
/// answer that is not XML), "fault" (a SOAP fault), "http500", "close" (the connection closes
/// before an answer), "slow" (the answer comes after 3 s), "stale" (a sent-fax list answers
/// from its top whatever position it is asked for), "large" (an answer of 80 MB of blanks) or
/// "entities" (an answer whose document type declares an entity bomb).
std::expected<void, QString> Misbehave(const QString& operation, const QString& mode, int count);

/// The service's journal, when it runs with it: one line per request, the operation, then each
/// argument element as it came on the wire, "name=value" (byte arrays as "<n bytes>"), joined
/// by "|".
QStringList Journal();

/// Makes a certificate authority and a server certificate for 127.0.0.1 and "localhost" in a
/// folder: "ca.pem", "server.pem", "server.key". The server certificate is valid from
/// notBeforeDays to notAfterDays (days from now; negative for the past). An error text when
/// the files cannot be made.
std::expected<void, QString> MakeCertificates(
    const QString& folder, int notBeforeDays = -1, int notAfterDays = 3650);

/// The machine value that names the service's host for clients of this root: "InterfaxHost"
/// (http) or "InterfaxSecureHost" (https), "127.0.0.1:PORT".
QString HostValueName(bool https);
/// The port the set-up chose for this root's service (the machine value's); 0 when none is
/// stored or it names no port.
int PortOfRoot(bool https);
/// Ports of 127.0.0.1 that are free now, all different; the error when none can be had.
std::expected<QList<int>, QString> FreeLoopbackPorts(int count);

/// A port option: the one the set-up chose for this root, else any free port.
inline constexpr int kPortOfRoot = -2;

struct ServeOptions {
    int httpPort = kPortOfRoot; ///< 0: any free port
    int httpsPort = kPortOfRoot; ///< 0: any free port; -1: no https
    QString certFolder; ///< empty: "<data folder>/tls"
    int listLimit = 6; ///< list requests per account within 60 s
    int queuedMs = 1500; ///< a sent fax is queued this long
    int sendingMs = 1500; ///< then sending this long
    int idleSeconds = 5; ///< a kept connection ends after this long without a call
    bool journal = false;
    bool exitWithStdin = false; ///< end when standard input closes
};

/// Runs the servers until the process is asked to end (SIGTERM, SIGINT). Once both listen, it
/// writes "<data folder>/address" ("http 127.0.0.1:PORT" and "https 127.0.0.1:PORT" lines) and
/// prints "ready" on standard output. Returns the exit code: 1 when a port cannot be had or
/// the certificate cannot be loaded.
int Serve(const ServeOptions& options);

} // namespace interfax_service
