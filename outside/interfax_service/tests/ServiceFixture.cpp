#include "outside/interfax_service/tests/ServiceFixture.h"

#include "outside/interfax_service/InterfaxService.h"
#include "outside/soap/SoapClient.h"
#include "platform/core/WorldRoot.h"

#include <QRegularExpression>

namespace qvil::test {

QString InterfaxServiceTest::CertFolder() const
{
    return interfax_service::DataFolder() + QStringLiteral("/tls");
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
    m_service = std::make_unique<QProcess>();
    m_service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service->start(platform::InstallDir() + QStringLiteral("/InterfaxService"),
        QStringList { QStringLiteral("serve"), QStringLiteral("--http-port"), QStringLiteral("0"),
            QStringLiteral("--https-port"), QStringLiteral("0"), QStringLiteral("--journal"),
            QStringLiteral("--exit-with-stdin") }
            + extra);
    ASSERT_TRUE(m_service->waitForStarted(10000));
    QByteArray line;
    while (!line.contains('\n') && m_service->waitForReadyRead(15000))
        line += m_service->readAll();
    const auto match
        = QRegularExpression(QStringLiteral("ready http 127.0.0.1:(\\d+) https 127.0.0.1:(\\d+)"))
              .match(QString::fromUtf8(line));
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    m_httpPort = match.captured(1).toInt();
    m_httpsPort = match.captured(2).toInt();
}

void InterfaxServiceTest::StopService()
{
    if (!m_service)
        return;
    m_service->terminate();
    if (!m_service->waitForFinished(10000))
        m_service->kill();
    m_service->waitForFinished(5000);
    m_service.reset();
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
