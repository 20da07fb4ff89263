#pragma once

#include "platform/com/Com.h"
#include "tests/support/WorldRootTest.h"

#include <QProcess>
#include <QStringList>
#include <memory>
#include <thread>

namespace qvil::test {

/// A world root with the web service's stand-in running on free loopback ports, its
/// certificate authority trusted by the SOAP client, and the client creatable by its ProgID.
class InterfaxServiceTest : public WorldRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the service (once per test) with extra "serve" options.
    void StartService(const QStringList& extra = {});
    void StopService();
    /// Runs one of the service's commands; its exit code.
    int ServiceCommand(const QStringList& args, QByteArray* out = nullptr);

    QString HttpBase() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort); }
    QString HttpsBase() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_httpsPort); }
    QString HostPort(bool https) const
    {
        return QStringLiteral("127.0.0.1:%1").arg(https ? m_httpsPort : m_httpPort);
    }
    QString CertFolder() const;
    /// Points the client library's host settings at the running service (its http side at
    /// httpPort instead when given, a relay in front of it).
    void PointClientAtService(int httpPort = 0) const;

    /// A SOAP client loaded from one of the service's descriptions ("inbound" or "dfs").
    platform::com::DispatchPtr Client(const QString& service, bool https = false);

    int m_httpPort = 0;
    int m_httpsPort = 0;

private:
    std::unique_ptr<QProcess> m_service;
};

/// Starts the service program in the current world root on free loopback ports, with its
/// journal, ending when the process object goes; nullptr (and a test failure) when it does not
/// say it is ready within 15 s. The ports it listens on go to httpPort and httpsPort.
std::unique_ptr<QProcess> StartServiceProcess(
    const QStringList& extra, int& httpPort, int& httpsPort);
/// Ends a service started so.
void StopServiceProcess(std::unique_ptr<QProcess>& service);

/// A TCP relay on loopback in front of a port: counts the connections it accepts and breaks
/// them on demand the ways a server or the network does.
class ConnectionRelay {
public:
    enum class Cut {
        RequestArrives, ///< closed as a request's first bytes arrive, nothing of it forwarded
        AnswerArrives, ///< the request forwarded, closed as the answer arrives, none of it given
    };

    explicit ConnectionRelay(int upstreamPort);
    ~ConnectionRelay();
    ConnectionRelay(const ConnectionRelay&) = delete;
    ConnectionRelay& operator=(const ConnectionRelay&) = delete;

    int Port() const { return m_port; }
    /// Connections accepted so far.
    int Accepted() const;
    /// The next count connections that carry the given traffic are cut so.
    void CutNext(Cut how, int count = 1);
    /// Closes every open connection, as a server does whose idle time ran out; returns once
    /// they are closed.
    void CloseAll();

private:
    struct Impl;
    void Run();
    void Wake();

    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    std::thread m_thread;
};

/// Calls an operation by name; fails the test on a COM error.
platform::com::Variant CallOk(const platform::com::DispatchPtr& client, const QString& name,
    std::vector<platform::com::Variant>& args);

} // namespace qvil::test
