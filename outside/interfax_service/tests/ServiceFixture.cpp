#include "outside/interfax_service/tests/ServiceFixture.h"

#include "outside/interfax_service/InterfaxService.h"
#include "outside/soap/SoapClient.h"
#include "platform/core/WorldRoot.h"
#include "platform/registry/Registry.h"

#include <QRegularExpression>

namespace qvil::test {

QString InterfaxServiceTest::CertFolder() const
{
    return interfax_service::DataFolder() + QStringLiteral("/tls");
}

void InterfaxServiceTest::PointClientAtService() const
{
    namespace reg = platform::registry;
    reg::Key key = 0;
    ASSERT_EQ(reg::CreateKey(reg::kLocalMachine, QStringLiteral("Software\\Korvane\\QvilOffice"),
                  reg::kKeySetValue, &key),
        0);
    EXPECT_EQ(reg::SetValue(
                  key, QStringLiteral("InterfaxHost"), reg::kRegSz, reg::TextData(HostPort(false))),
        0);
    EXPECT_EQ(reg::SetValue(key, QStringLiteral("InterfaxSecureHost"), reg::kRegSz,
                  reg::TextData(HostPort(true))),
        0);
    reg::CloseKey(key);
}

void InterfaxServiceTest::SetUp()
{
    WorldRootTest::SetUp();
    auto made = interfax_service::MakeCertificates(CertFolder());
    ASSERT_TRUE(made) << made.error().toStdString();
    ASSERT_EQ(soap::WriteSoapClientRegistration(CertFolder() + QStringLiteral("/ca.pem")), 0);
    soap::RegisterSoapClient();
}

void InterfaxServiceTest::TearDown()
{
    StopService();
    platform::com::ClearFactories();
    WorldRootTest::TearDown();
}

void InterfaxServiceTest::StartService(const QStringList& extra)
{
    m_service = StartServiceProcess(extra, m_httpPort, m_httpsPort);
    ASSERT_TRUE(m_service);
}

void InterfaxServiceTest::StopService()
{
    StopServiceProcess(m_service);
}

std::unique_ptr<QProcess> StartServiceProcess(
    const QStringList& extra, int& httpPort, int& httpsPort)
{
    auto service = std::make_unique<QProcess>();
    service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service->start(platform::InstallDir() + QStringLiteral("/InterfaxService"),
        QStringList { QStringLiteral("serve"), QStringLiteral("--http-port"), QStringLiteral("0"),
            QStringLiteral("--https-port"), QStringLiteral("0"), QStringLiteral("--journal"),
            QStringLiteral("--exit-with-stdin") }
            + extra);
    if (!service->waitForStarted(10000)) {
        ADD_FAILURE() << "the service did not start";
        return nullptr;
    }
    QByteArray line;
    while (!line.contains('\n') && service->waitForReadyRead(15000))
        line += service->readAll();
    const auto match
        = QRegularExpression(QStringLiteral("ready http 127.0.0.1:(\\d+) https 127.0.0.1:(\\d+)"))
              .match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        ADD_FAILURE() << "the service is not ready: " << line.toStdString();
        StopServiceProcess(service);
        return nullptr;
    }
    httpPort = match.captured(1).toInt();
    httpsPort = match.captured(2).toInt();
    return service;
}

void StopServiceProcess(std::unique_ptr<QProcess>& service)
{
    if (!service)
        return;
    service->terminate();
    if (!service->waitForFinished(10000))
        service->kill();
    service->waitForFinished(5000);
    service.reset();
}

int InterfaxServiceTest::ServiceCommand(const QStringList& args, QByteArray* out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(platform::InstallDir() + QStringLiteral("/InterfaxService"), args);
    if (!p.waitForFinished(30000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

platform::com::DispatchPtr InterfaxServiceTest::Client(const QString& service, bool https)
{
    auto client = soap::CreateSoapClient();
    EXPECT_TRUE(client.has_value());
    if (!client)
        return nullptr;
    std::vector<platform::com::Variant> args { QString((https ? HttpsBase() : HttpBase())
                                                   + QStringLiteral("/") + service
                                                   + QStringLiteral(".asmx?WSDL")),
        QString(), QString(), QString() };
    auto loaded = (*client)->InvokeByName(
        QStringLiteral("MSSoapInit"), platform::com::InvokeKind::Method, args);
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().description.toStdString());
    return *client;
}

platform::com::Variant CallOk(const platform::com::DispatchPtr& client, const QString& name,
    std::vector<platform::com::Variant>& args)
{
    auto result = client->InvokeByName(name, platform::com::InvokeKind::Method, args);
    EXPECT_TRUE(result.has_value())
        << name.toStdString() << ": " << (result ? "" : result.error().description.toStdString());
    return result ? *result : platform::com::Variant();
}

} // namespace qvil::test
