#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/tests/ServiceFixture.h"
#include "outside/soap/SoapClient.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <functional>
#include <memory>

namespace {

using platform::com::DispatchPtr;
using platform::com::Variant;
using qvil::test::CallOk;
using qvil::test::ConnectionRelay;

class SoapServiceTest : public qvil::test::InterfaxServiceTest { };

QByteArray RandomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator gen(size);
    for (char& c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

QString Member(const DispatchPtr& object, const QString& name, std::vector<Variant> args = {})
{
    auto v = object->InvokeByName(name, platform::com::InvokeKind::PropertyGet, args);
    EXPECT_TRUE(v.has_value());
    if (auto o = v ? v->ToObject() : nullptr)
        return QStringLiteral("<object>");
    return v ? v->ToText().value_or(QString()) : QString();
}

// The fields of one item of a list answer, by element name.
QMap<QString, QString> Fields(const Variant& item)
{
    QMap<QString, QString> fields;
    DispatchPtr list = item.ToObject();
    std::vector<Variant> none;
    const int length
        = list->InvokeByName(QStringLiteral("length"), platform::com::InvokeKind::PropertyGet, none)
              ->ToInt32()
              .value();
    for (int i = 0; i < length; ++i) {
        std::vector<Variant> index { Variant(std::int32_t(i)) };
        DispatchPtr node = list->InvokeByName(QStringLiteral("Item"),
                                   platform::com::InvokeKind::PropertyGet, index)
                               ->ToObject();
        fields.insert(
            Member(node, QStringLiteral("baseName")), Member(node, QStringLiteral("Text")));
    }
    return fields;
}

// A client loaded from a description's address; nullptr (and a test failure) when it cannot be.
DispatchPtr ClientAt(const QString& wsdl)
{
    auto client = soap::CreateSoapClient();
    EXPECT_TRUE(client.has_value());
    if (!client)
        return nullptr;
    std::vector<Variant> args { wsdl };
    auto loaded = (*client)->InvokeByName(
        QStringLiteral("MSSoapInit"), platform::com::InvokeKind::Method, args);
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().description.toStdString());
    return loaded ? *client : nullptr;
}

QString RelayedWsdl(const ConnectionRelay& relay, const char* service)
{
    return QStringLiteral("http://127.0.0.1:%1/%2.asmx?WSDL").arg(relay.Port()).arg(service);
}

int JournalCount(const QString& operation)
{
    int n = 0;
    for (const QString& line : interfax_service::Journal())
        n += line.startsWith(operation + QLatin1Char('|')) ? 1 : 0;
    return n;
}

TEST_F(SoapServiceTest, ReceivedFaxTravelsWholeOverHttpAndHttps)
{
    ASSERT_NO_FATAL_FAILURE(StartService());
    ASSERT_EQ(ServiceCommand({ QStringLiteral("add-account"), QStringLiteral("Anna"),
                  QStringLiteral("pw;<&>") }),
        0);
    const QByteArray image = RandomBytes(120000);
    qvil::test::WriteFile(RootPath(QStringLiteral("in.tif")), image);
    QByteArray idText;
    ASSERT_EQ(ServiceCommand({ QStringLiteral("drop-inbound"), QStringLiteral("Anna"),
                                 RootPath(QStringLiteral("in.tif")), QStringLiteral("5550100") },
                  &idText),
        0);
    const int id = idText.trimmed().toInt();

    for (bool https : { false, true }) {
        SCOPED_TRACE(https ? "https" : "http");
        DispatchPtr client = Client(QStringLiteral("inbound"), https);
        ASSERT_TRUE(client);
        std::vector<Variant> list { QStringLiteral("Anna"), QStringLiteral("pw;<&>"),
            QStringLiteral("AllMessages"), std::int32_t(100), Variant() };
        EXPECT_EQ(CallOk(client, QStringLiteral("GetList"), list).ToInt32().value_or(1), 0);
        ASSERT_TRUE(list[4].Array());
        ASSERT_EQ(list[4].Array()->size(), 1u);
        const auto fields = Fields(list[4].Array()->front());
        EXPECT_EQ(fields.value(QStringLiteral("MessageID")).toInt(), id);
        EXPECT_EQ(fields.value(QStringLiteral("MessageSize")), QStringLiteral("120000"));
        EXPECT_EQ(fields.value(QStringLiteral("CallerID")), QStringLiteral("5550100"));

        QByteArray fetched;
        for (int from = 0; from < image.size(); from += 50000) {
            std::vector<Variant> chunk { QStringLiteral("Anna"), QStringLiteral("pw;<&>"),
                std::int32_t(id), false, std::int32_t(50000), std::int32_t(from), Variant() };
            ASSERT_EQ(
                CallOk(client, QStringLiteral("GetImageChunk"), chunk).ToInt32().value_or(1), 0);
            ASSERT_TRUE(chunk[6].Bytes());
            fetched += *chunk[6].Bytes();
        }
        EXPECT_EQ(fetched, image);
    }
}

TEST_F(SoapServiceTest, HttpsTrustsOnlyTheSetUpsAuthorityAndCurrentCertificates)
{
    // Another authority's certificate, and one of ours that has run out.
    const QString other = RootPath(QStringLiteral("other"));
    const QString expired = RootPath(QStringLiteral("expired"));
    ASSERT_TRUE(interfax_service::MakeCertificates(other));
    ASSERT_TRUE(interfax_service::MakeCertificates(expired, -30, -1));
    struct Case {
        const char* name;
        QString certFolder;
        QString trusted;
        bool loads;
    } cases[] = {
        { "the set-up's certificate", CertFolder(), CertFolder() + QStringLiteral("/ca.pem"),
            true },
        { "another authority", other, CertFolder() + QStringLiteral("/ca.pem"), false },
        { "an expired certificate", expired, expired + QStringLiteral("/ca.pem"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartService({ QStringLiteral("--cert-dir"), c.certFolder }));
        ASSERT_EQ(soap::WriteSoapClientRegistration(c.trusted), 0);
        auto client = soap::CreateSoapClient();
        ASSERT_TRUE(client);
        std::vector<Variant> args { QString(HttpsBase() + QStringLiteral("/dfs.asmx?WSDL")) };
        auto loaded = (*client)->InvokeByName(
            QStringLiteral("MSSoapInit"), platform::com::InvokeKind::Method, args);
        EXPECT_EQ(loaded.has_value(), c.loads);
        if (!loaded) {
            EXPECT_EQ(loaded.error().code, soap::kSoapEConnector);
        }
        StopService();
    }
}

TEST_F(SoapServiceTest, BadAnswersAreErrorsAndTheClientStaysUsable)
{
    ASSERT_NO_FATAL_FAILURE(StartService());
    DispatchPtr client = Client(QStringLiteral("dfs"));
    ASSERT_TRUE(client);
    std::vector<Variant> timeout { QStringLiteral("Timeout"), std::int32_t(1000) };
    ASSERT_TRUE(client->InvokeByName(
        QStringLiteral("ConnectorProperty"), platform::com::InvokeKind::PropertyPut, timeout));
    struct Case {
        const char* mode;
        platform::com::HResult code;
    } cases[] = {
        { "garbage", soap::kSoapEConnector },
        { "fault", soap::kSoapEFault },
        { "http500", soap::kSoapEConnector },
        { "close", soap::kSoapEConnector },
        { "slow", soap::kSoapEConnector },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(ServiceCommand({ QStringLiteral("misbehave"),
                      QStringLiteral("IsSupportedFileType"), QString::fromLatin1(c.mode) }),
            0);
        std::vector<Variant> args { QStringLiteral("tif") };
        auto bad = client->InvokeByName(
            QStringLiteral("IsSupportedFileType"), platform::com::InvokeKind::Method, args);
        ASSERT_FALSE(bad.has_value());
        EXPECT_EQ(bad.error().code, c.code);
        EXPECT_FALSE(bad.error().description.isEmpty());
        std::vector<Variant> again { QStringLiteral("tif") };
        EXPECT_EQ(CallOk(client, QStringLiteral("IsSupportedFileType"), again), Variant(true));
    }
}

TEST_F(SoapServiceTest, UploadedFaxMovesFromQueuedToSentOrFailed)
{
    ASSERT_NO_FATAL_FAILURE(StartService(
        { QStringLiteral("--queued-ms"), QStringLiteral("300"), QStringLiteral("--sending-ms"),
            QStringLiteral("300"), QStringLiteral("--list-limit"), QStringLiteral("1000") }));
    ASSERT_EQ(ServiceCommand({ QStringLiteral("add-account"), QStringLiteral("bob"),
                  QStringLiteral("secret") }),
        0);
    DispatchPtr client = Client(QStringLiteral("dfs"));
    ASSERT_TRUE(client);
    const QByteArray file = RandomBytes(150000);

    std::vector<Variant> start { QStringLiteral("bob"), QStringLiteral("secret"), Variant() };
    ASSERT_EQ(CallOk(client, QStringLiteral("StartFileUpload"), start), Variant(std::int32_t(0)));
    const QString session = start[2].ToText().value();
    ASSERT_FALSE(session.isEmpty());
    std::vector<Variant> first { session, file.left(50000), false };
    EXPECT_EQ(
        CallOk(client, QStringLiteral("UploadFileChunk"), first), Variant(std::int32_t(50000)));
    std::vector<Variant> last { session, file.mid(50000), true };
    EXPECT_EQ(
        CallOk(client, QStringLiteral("UploadFileChunk"), last), Variant(std::int32_t(150000)));

    std::vector<Variant> send { QStringLiteral("bob"), QStringLiteral("secret"),
        QStringLiteral("+15550102;+15550199"), QStringLiteral("Ann;Ben"), QByteArray(),
        QStringLiteral("tif"), QString(QStringLiteral("150000/sessionID=") + session),
        QDateTime::currentDateTime(), std::int32_t(0), QString(), QStringLiteral("N"), QString(),
        QStringLiteral("Subject"), QString(), QString(), QString(), true, false };
    const int tid = CallOk(client, QStringLiteral("SendfaxEx_2"), send).ToInt32().value_or(0);
    ASSERT_GT(tid, 0);

    std::vector<Variant> image { QStringLiteral("bob"), QStringLiteral("secret"), std::int32_t(tid),
        Variant() };
    EXPECT_EQ(CallOk(client, QStringLiteral("GetFaxImage"), image), Variant(std::int32_t(0)));
    ASSERT_TRUE(image[3].Bytes());
    EXPECT_EQ(*image[3].Bytes(), file);

    auto statuses = [&] {
        std::vector<Variant> args { QStringLiteral("bob"), QStringLiteral("secret"),
            std::int32_t(999999999), std::int32_t(100), Variant(), Variant(), Variant() };
        Variant items = CallOk(client, QStringLiteral("FaxStatusEx"), args);
        QMap<QString, int> byNumber;
        if (!items.Array())
            return byNumber;
        for (const Variant& item : *items.Array()) {
            const auto f = Fields(item);
            byNumber.insert(f.value(QStringLiteral("DestinationFax")),
                f.value(QStringLiteral("Status")).toInt());
        }
        return byNumber;
    };
    // Queued, or already sending on a busy machine: never done at once.
    const int atFirst = statuses().value(QStringLiteral("+15550102"));
    EXPECT_TRUE(atFirst == -1 || atFirst == -2) << atFirst;
    QDeadlineTimer deadline(10000);
    QMap<QString, int> now = statuses();
    do {
        now = statuses();
    } while (!now.isEmpty()
        && (now.value(QStringLiteral("+15550102")) < 0
            || now.value(QStringLiteral("+15550199")) < 0)
        && !deadline.hasExpired() && (QThread::msleep(50), true));
    EXPECT_EQ(now.value(QStringLiteral("+15550102")), 0);
    EXPECT_EQ(now.value(QStringLiteral("+15550199")), 3931);
}

TEST_F(SoapServiceTest, WrongPasswordsAndTooManyListRequestsGetTheirCodes)
{
    ASSERT_NO_FATAL_FAILURE(StartService({ QStringLiteral("--list-limit"), QStringLiteral("2") }));
    ASSERT_EQ(ServiceCommand(
                  { QStringLiteral("add-account"), QStringLiteral("carl"), QStringLiteral("x") }),
        0);
    DispatchPtr client = Client(QStringLiteral("inbound"));
    ASSERT_TRUE(client);
    auto list = [&](const QString& password) {
        std::vector<Variant> args { QStringLiteral("CARL"), password, QStringLiteral("AllMessages"),
            std::int32_t(100), Variant() };
        return CallOk(client, QStringLiteral("GetList"), args).ToInt32().value_or(1);
    };
    EXPECT_EQ(list(QStringLiteral("X")), interfax_service::kWrongCredentials);
    EXPECT_EQ(list(QStringLiteral("x")), 0);
    EXPECT_EQ(list(QStringLiteral("x")), 0);
    EXPECT_EQ(list(QStringLiteral("x")), interfax_service::kTooManyRequests);
}

// The calls of the process's clients, to both services, go over one kept connection; each
// description is read once a process.
TEST_F(SoapServiceTest, ClientsShareOneKeptConnectionAndReadEachDescriptionOnce)
{
    // However slow the machine, the service keeps the connection between the calls.
    ASSERT_NO_FATAL_FAILURE(
        StartService({ QStringLiteral("--idle-seconds"), QStringLiteral("600") }));
    ConnectionRelay relay(m_httpPort);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first clients" : "later clients");
        DispatchPtr dfs = ClientAt(RelayedWsdl(relay, "dfs"));
        DispatchPtr inbound = ClientAt(RelayedWsdl(relay, "inbound"));
        ASSERT_TRUE(dfs && inbound);
        for (int i = 0; i < 3; ++i) {
            std::vector<Variant> type { QStringLiteral("tif") };
            EXPECT_EQ(CallOk(dfs, QStringLiteral("IsSupportedFileType"), type), Variant(true));
            std::vector<Variant> list { QStringLiteral("nobody"), QStringLiteral("x"),
                QStringLiteral("AllMessages"), std::int32_t(10), Variant() };
            EXPECT_EQ(CallOk(inbound, QStringLiteral("GetList"), list),
                Variant(interfax_service::kWrongCredentials));
        }
        EXPECT_EQ(relay.Accepted(), 1);
    }
    // With the connection gone, a description read before needs none.
    relay.CloseAll();
    EXPECT_TRUE(ClientAt(RelayedWsdl(relay, "dfs")));
    EXPECT_EQ(relay.Accepted(), 1);
}

// A kept connection that breaks: closed by the server between two calls, or cut while a call is
// still on its way (on the kept connection or on the new one that replaced a closed one), the
// call goes again once on a new connection; cut after the service has had the call, it fails
// rather than run twice (an upload chunk would be stored twice).
TEST_F(SoapServiceTest, ABrokenKeptConnectionIsReopenedOnceAndOnlyForACallThatCannotHaveRun)
{
    // Only the relay ends connections here: a loaded machine can take longer than the service's
    // usual idle time to build a large call, and a cut meant for the kept connection would hit
    // the one that replaced it.
    ASSERT_NO_FATAL_FAILURE(
        StartService({ QStringLiteral("--idle-seconds"), QStringLiteral("600") }));
    ASSERT_TRUE(interfax_service::AddAccount(QStringLiteral("eve"), QStringLiteral("pw")));
    ConnectionRelay relay(m_httpPort);
    DispatchPtr client = ClientAt(RelayedWsdl(relay, "dfs"));
    ASSERT_TRUE(client);
    // Nor does the client's time limit: a large chunk through the relay is slow on such a machine.
    std::vector<Variant> timeout { QStringLiteral("Timeout"), std::int32_t(600000) };
    ASSERT_TRUE(client->InvokeByName(
        QStringLiteral("ConnectorProperty"), platform::com::InvokeKind::PropertyPut, timeout));
    using Cut = ConnectionRelay::Cut;
    constexpr int kLarge = 12 << 20; // more than the sockets between hold: cut while sending
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        int chunk;
        bool ok;
        int runs; ///< of the chunk at the service
        int newConnections; ///< -1: either (curl may connect before it asks to resend)
    };
    const Case cases[] = {
        { "closed between calls", [&] { relay.CloseAll(); }, 1000, true, 1, 1 },
        { "cut as a call arrives", [&] { relay.CutNext(Cut::RequestArrives); }, kLarge, true, 1,
            1 },
        { "cut again on the new connection", [&] { relay.CutNext(Cut::RequestArrives, 2); }, kLarge,
            false, 0, 1 },
        { "closed between calls, the new connection cut as the call arrives",
            [&] {
                relay.CloseAll();
                relay.CutNext(Cut::RequestArrives);
            },
            kLarge, true, 1, 2 },
        { "cut after the service had it", [&] { relay.CutNext(Cut::AnswerArrives); }, 1000, false,
            1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = RandomBytes(c.chunk);
        std::vector<Variant> start { QStringLiteral("eve"), QStringLiteral("pw"), Variant() };
        ASSERT_EQ(
            CallOk(client, QStringLiteral("StartFileUpload"), start), Variant(std::int32_t(0)));
        const int runsBefore = JournalCount(QStringLiteral("UploadFileChunk"));
        const int accepted = relay.Accepted();
        c.breakIt();
        std::vector<Variant> chunk { start[2], bytes, false };
        auto answer = client->InvokeByName(
            QStringLiteral("UploadFileChunk"), platform::com::InvokeKind::Method, chunk);
        EXPECT_EQ(answer.has_value(), c.ok)
            << (answer ? "" : answer.error().description.toStdString());
        if (answer) {
            EXPECT_EQ(*answer, Variant(std::int32_t(c.chunk)));
        } else {
            EXPECT_EQ(answer.error().code, soap::kSoapEConnector);
        }
        EXPECT_EQ(JournalCount(QStringLiteral("UploadFileChunk")) - runsBefore, c.runs);
        if (c.newConnections >= 0) {
            EXPECT_EQ(relay.Accepted() - accepted, c.newConnections);
        }
    }
}

// A service that went away: the kept connection is found closed and no new one can be had.
TEST_F(SoapServiceTest, ADeadServiceGivesTheConnectionErrorWithTheAddress)
{
    ASSERT_NO_FATAL_FAILURE(StartService());
    auto relay = std::make_unique<ConnectionRelay>(m_httpPort);
    const QString address = QStringLiteral("http://127.0.0.1:%1/dfs.asmx").arg(relay->Port());
    DispatchPtr client = ClientAt(address + QStringLiteral("?WSDL"));
    ASSERT_TRUE(client);
    std::vector<Variant> type { QStringLiteral("tif") };
    EXPECT_EQ(CallOk(client, QStringLiteral("IsSupportedFileType"), type), Variant(true));
    relay.reset();
    auto dead = client->InvokeByName(
        QStringLiteral("IsSupportedFileType"), platform::com::InvokeKind::Method, type);
    ASSERT_FALSE(dead.has_value());
    EXPECT_EQ(dead.error().code, soap::kSoapEConnector);
    EXPECT_EQ(dead.error().description.toStdString(),
        QStringLiteral("Connector: Couldn't connect to server (%1)").arg(address).toStdString());
}

// Its stop is told: the end of its input and a termination signal each end it at once, with
// its exit code 0.
TEST_F(SoapServiceTest, TheServiceEndsAtOnceWhenItsInputEndsOrItIsTerminated)
{
    struct Case {
        const char* what;
        std::function<void(QProcess&)> stop;
    };
    const Case cases[] = {
        { "input ends", [](QProcess& p) { p.closeWriteChannel(); } },
        { "terminated", [](QProcess& p) { p.terminate(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int http = 0, https = 0;
        std::unique_ptr<QProcess> service = qvil::test::StartServiceProcess({}, http, https);
        ASSERT_TRUE(service);
        QElapsedTimer took;
        took.start();
        c.stop(*service);
        ASSERT_TRUE(service->waitForFinished(60000));
        EXPECT_LT(took.elapsed(), 30000);
        EXPECT_EQ(service->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(service->exitCode(), 0);
    }
}

} // namespace
