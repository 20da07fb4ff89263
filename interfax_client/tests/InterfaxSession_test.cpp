#include "interfax_client/CInterfaxRequestManager.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "interfax_client/mMain.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/tests/ServiceFixture.h"

#include <QRegularExpression>

namespace {

struct Event {
    bool ok;
    std::int32_t reloaded;
    bool last;
    bool operator==(const Event&) const = default;
};

class InterfaxSessionTest : public qvil::test::InterfaxServiceTest {
protected:
    void SetUp() override
    {
        InterfaxServiceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            StartService({ QStringLiteral("--list-limit"), QStringLiteral("1000") }));
        ASSERT_NO_FATAL_FAILURE(PointClientAtService());
        ASSERT_TRUE(interfax_service::AddAccount(QStringLiteral("dora"), QStringLiteral("pw")));
        m_relay.SetLogFilename(RootPath(QStringLiteral("webrelay.log")));
    }
    void TearDown() override
    {
        mMain::SetLogFilename({});
        InterfaxServiceTest::TearDown();
    }

    // Sends one fax to n recipients: the service keeps one sent fax per recipient.
    void SendToMany(CInterfaxSession& session, int n)
    {
        CInterfaxOutboundLib::SendArgs args;
        QStringList numbers, names;
        for (int i = 0; i < n; ++i) {
            numbers << QStringLiteral("+1555%1").arg(i, 4, 10, QLatin1Char('0'));
            names << QStringLiteral("R%1").arg(i);
        }
        args.faxNumbers = numbers.join(QLatin1Char(';'));
        args.contacts = names.join(QLatin1Char(';'));
        args.filesData = QByteArray(1000, 'x');
        args.fileTypes = QStringLiteral("txt");
        args.fileSizes = QStringLiteral("1000");
        args.postpone = QDateTime::currentDateTime();
        auto tid = session.Outbound_SendfaxEx_2(args);
        ASSERT_TRUE(tid.has_value());
        ASSERT_GT(*tid, 0);
    }

    // The positions the sent-fax list was asked for, in order.
    QStringList AskedPositions() const
    {
        QStringList positions;
        for (const QString& line : interfax_service::Journal()) {
            if (line.startsWith(QLatin1String("FaxStatusEx|")))
                positions << QRegularExpression(QStringLiteral("LastTransactionID=(-?\\d+)"))
                                 .match(line)
                                 .captured(1);
        }
        return positions;
    }

    CWebrelay m_relay;
};

TEST_F(InterfaxSessionTest, SentFaxesArriveInPagesOfAHundred)
{
    auto session = m_relay.NewSession(QStringLiteral("dora"), QStringLiteral("pw"), true);
    ASSERT_TRUE(session);
    EXPECT_FALSE(m_relay.NewSession(QStringLiteral("DORA"), QStringLiteral("pw"), false));
    ASSERT_NO_FATAL_FAILURE(SendToMany(*session, 250));
    std::vector<Event> events;
    session->OnReloadOutboundFaxes = [&](bool ok, std::int32_t n, bool last) {
        events.push_back({ ok, n, last });
    };
    session->Outbound_ReloadFaxes();
    EXPECT_EQ(events, (std::vector<Event> { { true, 250, true } }));
    EXPECT_EQ(session->Outbound_Faxes().Count(), 250);
    const QStringList asked = AskedPositions();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0], QStringLiteral("999999999"));
    // Each next page starts one below the lowest id of the page before.
    EXPECT_EQ(asked[1].toInt(), 150);
    EXPECT_EQ(asked[2].toInt(), 50);
}

TEST_F(InterfaxSessionTest, AFullPageThatDoesNotMoveEndsTheReload)
{
    auto session = m_relay.NewSession(QStringLiteral("dora"), QStringLiteral("pw"), false);
    ASSERT_TRUE(session);
    ASSERT_NO_FATAL_FAILURE(SendToMany(*session, 250));
    ASSERT_TRUE(
        interfax_service::Misbehave(QStringLiteral("FaxStatusEx"), QStringLiteral("stale"), 1000));
    std::vector<Event> events;
    session->OnReloadOutboundFaxes = [&](bool ok, std::int32_t n, bool last) {
        events.push_back({ ok, n, last });
    };
    session->Outbound_ReloadFaxes();
    EXPECT_EQ(events, (std::vector<Event> { { true, 200, true } }));
    EXPECT_EQ(AskedPositions().size(), 2);
    EXPECT_EQ(session->RequestManager().TaskCount(), 0);
    EXPECT_TRUE(
        qvil::test::ReadFile(RootPath(QStringLiteral("webrelay.log"))).contains("reload ended"));
}

TEST_F(InterfaxSessionTest, AThrottledReloadGoesOnFromTheTimer)
{
    auto session = m_relay.NewSession(QStringLiteral("dora"), QStringLiteral("pw"), false);
    ASSERT_TRUE(session);
    ASSERT_NO_FATAL_FAILURE(SendToMany(*session, 250));
    QDateTime now(QDate(2024, 3, 1), QTime(10, 0, 0));
    session->RequestManager().SetClock([&] { return now; });
    for (int i = 0; i < 5; ++i)
        session->RequestManager().RequestDone();
    std::vector<Event> events;
    session->OnReloadOutboundFaxes = [&](bool ok, std::int32_t n, bool last) {
        events.push_back({ ok, n, last });
    };
    session->Outbound_ReloadFaxes();
    // The sixth request went; the seventh waits for the minute to pass.
    EXPECT_EQ(events, (std::vector<Event> { { true, 100, false } }));
    EXPECT_TRUE(session->TimerEnabled());
    session->Outbound_ReloadFaxes();
    EXPECT_EQ(events.size(), 1u) << "a reload already waiting asks nothing";
    now = now.addSecs(59);
    session->OnTimer();
    EXPECT_EQ(events.size(), 1u);
    now = now.addSecs(1);
    session->OnTimer();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (Event { true, 150, true }));
    EXPECT_EQ(session->Outbound_Faxes().Count(), 250);
    EXPECT_FALSE(session->TimerEnabled());
}

// A fax sent as the library sends one (its file type asked, the file uploaded in chunks, the
// send) goes over one connection, with the services' descriptions read on it too.
TEST_F(InterfaxSessionTest, ASessionSendsAFaxOverOneConnection)
{
    qvil::test::ConnectionRelay counter(m_httpPort);
    ASSERT_NO_FATAL_FAILURE(PointClientAtService(counter.Port()));
    auto session = m_relay.NewSession(QStringLiteral("dora"), QStringLiteral("pw"), false);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->Outbound_IsSupportedFileType(QStringLiteral("tif")).value_or(false), true);
    QString upload;
    ASSERT_EQ(session->Outbound_StartFileUpload(upload).value_or(-1), 0);
    const QByteArray file(520000, 'f');
    for (qsizetype at = 0; at < file.size(); at += 50000) {
        const QByteArray chunk = file.mid(at, 50000);
        EXPECT_EQ(session->Outbound_UploadFileChunk(upload, chunk, at + 50000 >= file.size())
                      .value_or(-1),
            at + chunk.size());
    }
    CInterfaxOutboundLib::SendArgs args;
    args.faxNumbers = QStringLiteral("+15550102");
    args.contacts = QStringLiteral("Ann");
    args.fileTypes = QStringLiteral("tif");
    args.fileSizes = QStringLiteral("%1/sessionID=%2").arg(file.size()).arg(upload);
    args.postpone = QDateTime::currentDateTime();
    EXPECT_GT(session->Outbound_SendfaxEx_2(args).value_or(0), 0);
    EXPECT_EQ(counter.Accepted(), 1);
}

TEST_F(InterfaxSessionTest, ARejectedPasswordIsAskedForAndTheRequestRepeated)
{
    auto session = m_relay.NewSession(QStringLiteral("dora"), QStringLiteral("wrong"), false);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->Outbound_CheckPassword().value_or(-1), 0);
    int asked = 0;
    session->NeedPassword = [&] {
        ++asked;
        session->SetPassword(QStringLiteral("pw"));
    };
    std::vector<Event> events;
    session->OnReloadInboundFaxes = [&](bool ok, std::int32_t n, bool last) {
        events.push_back({ ok, n, last });
    };
    session->Inbound_ReloadFaxes();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(events, (std::vector<Event> { { true, 0, true } }));
    EXPECT_EQ(session->Outbound_CheckPassword().value_or(-1), 1);
    EXPECT_FALSE(qvil::test::ReadFile(RootPath(QStringLiteral("webrelay.log"))).contains("wrong"))
        << "passwords never reach the log";
}

} // namespace

namespace {

// Every operation the library calls, with a distinct value in each place: the journal shows
// each argument under the service's name for its place.
TEST_F(InterfaxSessionTest, EveryOperationSendsItsArgumentsInTheServicesOrder)
{
    auto session = m_relay.NewSession(QStringLiteral("dora"), QStringLiteral("pw"), false);
    ASSERT_TRUE(session);
    struct Case {
        const char* op;
        std::function<void()> call;
        QString wire;
    };
    QByteArray bytes;
    QString upload = QStringLiteral("u-1");
    const Case cases[] = {
        { "MarkMessage", [&] { (void)session->Inbound_MarkMessage(true, 41); },
            "Username=dora|Password=pw|Read=true|MessageID=41" },
        { "GetImageChunk",
            [&] { (void)session->Inbound_GetImageChunk(42, false, 5000, 300, bytes); },
            "Username=dora|Password=pw|MessageID=42|MarkAsRead=false|ChunkSize=5000|From=300" },
        { "GetList", [&] { session->Inbound_ReloadFaxes(); },
            "Username=dora|Password=pw|LType=AllMessages|MaxItems=100" },
        { "FaxStatusEx", [&] { session->Outbound_ReloadFaxes(); },
            "Username=dora|Password=pw|LastTransactionID=999999999|MaxItems=100" },
        { "GetFaxImage", [&] { (void)session->Outbound_GetFaxImage(43, bytes); },
            "Username=dora|Password=pw|TransactionID=43" },
        { "ReSendFax", [&] { (void)session->Outbound_ReSendFax(44, QStringLiteral("+15550")); },
            "Username=dora|Password=pw|TransactionID=44|FaxNumber=+15550" },
        { "GetSupportedFileTypes", [&] { (void)session->Outbound_GetSupportedFileTypes(); }, "" },
        { "IsSupportedFileType",
            [&] { (void)session->Outbound_IsSupportedFileType(QStringLiteral("pdf")); },
            "FileType=pdf" },
        { "StartFileUpload", [&] { (void)session->Outbound_StartFileUpload(upload); },
            "Username=dora|Password=pw" },
        { "UploadFileChunk",
            [&] { (void)session->Outbound_UploadFileChunk(upload, QByteArray(7, 'x'), true); },
            "SessionID=%1|ChunkData=<7 bytes>|IsLast=true" },
        { "CancelFileUpload", [&] { (void)session->Outbound_CancelFileUpload(upload); },
            "SessionID=%1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        const qsizetype before = interfax_service::Journal().size();
        c.call();
        const QStringList lines = interfax_service::Journal().mid(before);
        ASSERT_FALSE(lines.isEmpty());
        const QString expected = QString::fromLatin1(c.op)
            + (c.wire.isEmpty() ? QString() : u'|' + QString(c.wire).replace(u"%1"_qs, upload));
        EXPECT_EQ(lines.first().toStdString(), expected.toStdString());
    }
}

} // namespace
