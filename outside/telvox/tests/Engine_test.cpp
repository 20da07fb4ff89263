#include "SamplePages.h"
#include "outside/sheetpaint/Sheetpaint.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/gdi/Gdi.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProcessWakeups.h"
#include "tests/support/SilentServer.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <map>
#include <signal.h>
#include <sqlite3.h>

namespace telvox {
namespace {

using platform::com::Variant;

struct LogAdd {
    int log;
    int id;
};

/// Starts from a root with the set-up's two modems and a control; stops the root's server
/// at the end.
class EngineTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        WriteLine({});
    }

    void TearDown() override
    {
        m_control.reset();
        StopServer();
        WorldRootTest::TearDown();
    }

    void WriteLine(const LineFaults& faults, double pace = 0)
    {
        ModemsConfig config;
        config.modems = { VirtualModem { 1, QStringLiteral("5550101") },
            VirtualModem { 2, QStringLiteral("5550102") } };
        config.faults = faults;
        config.pace = pace;
        QString error;
        ASSERT_TRUE(WriteModemsConfig(config, &error)) << error.toStdString();
    }

    TelvoxControl& Control()
    {
        if (!m_control) {
            m_control = std::make_shared<TelvoxControl>();
            m_control->Events()->Advise([this](const platform::com::EventInfo& e,
                                            std::vector<Variant>& args) {
                if (e.position == kEventFaxLogAdd)
                    m_logAdds.push_back({ args[0].ToInt32().value(), args[1].ToInt32().value() });
                if (e.position == kEventFaxStatus)
                    m_states.push_back(args[1].ToInt32().value());
            });
        }
        return *m_control;
    }

    QString SampleTiff(const QString& name, const std::vector<int>& kinds)
    {
        std::vector<FaxPage> pages;
        for (int k : kinds)
            pages.push_back(test::SamplePage(k));
        QString error;
        EXPECT_TRUE(WriteFaxPages(RootPath(name), pages, &error));
        return RootPath(name);
    }

    int Submit(
        const QString& files, const QString& number, int retries = 0, const QString& userData = {})
    {
        TelvoxControl& c = Control();
        EXPECT_TRUE(c.Put(3, files).has_value());
        EXPECT_TRUE(c.Put(5, number).has_value());
        EXPECT_TRUE(c.Put(8, std::int32_t { retries }).has_value());
        EXPECT_TRUE(c.Put(9, std::int32_t { 0 }).has_value());
        EXPECT_TRUE(c.Put(22, QStringLiteral("A station")).has_value());
        EXPECT_TRUE(c.Put(13, userData).has_value());
        auto id = c.Call(42);
        EXPECT_TRUE(id.has_value());
        return id ? id->ToInt32().value() : 0;
    }

    /// Pumps events until a log-added event with that index (and id, unless 0) arrived.
    std::optional<LogAdd> WaitLogAdd(int log, int id = 0, int timeoutMs = 30000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        size_t seen = 0;
        while (!deadline.hasExpired()) {
            for (; seen < m_logAdds.size(); ++seen)
                if (m_logAdds[seen].log == log && (id == 0 || m_logAdds[seen].id == id))
                    return m_logAdds[seen];
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return std::nullopt;
    }

    QJsonObject Fax(int id)
    {
        auto fax = Control().Get(48, { Variant(std::int32_t { id }) });
        EXPECT_TRUE(fax.has_value());
        auto object = fax ? fax->ToObject() : nullptr;
        EXPECT_TRUE(object);
        return object ? static_cast<TelvoxFax&>(*object).Record() : QJsonObject();
    }

    std::vector<int> List(int log, const QString& query = {})
    {
        EXPECT_TRUE(Control().Put(28, query).has_value());
        EXPECT_TRUE(Control().Put(31, std::int16_t(log)).has_value());
        std::vector<int> ids;
        const int n = Control().Get(32).value().ToInt32().value();
        for (int i = 0; i < n; ++i)
            ids.push_back(
                Control().Get(63, { Variant(std::int32_t { i }) }).value().ToInt32().value());
        return ids;
    }

    qint64 ServerPid()
    {
        EngineClient client;
        if (!client.Connect(EngineClient::StartServer::No, 2000))
            return 0;
        auto answer = client.Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
        return answer ? answer->value(QStringLiteral("pid")).toInteger() : 0;
    }

    void KillServer()
    {
        const qint64 pid = ServerPid();
        ASSERT_GT(pid, 0);
        platform::process::ProcessWatch watch(static_cast<platform::ProcessId>(pid));
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ASSERT_EQ(watch.Wait(10000), platform::process::kWaitObject0);
    }

    void StopServer() { StopEngineServer(); }

    std::shared_ptr<TelvoxControl> m_control;
    std::vector<LogAdd> m_logAdds;
    std::vector<int> m_states;
};

// A second process of the user subscribes and must hear of the received fax too.
QVIL_TEST_CHILD(EngineListener)
{
    TelvoxControl control;
    bool received = false;
    control.Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>& a) {
        if (e.position == kEventFaxLogAdd && a[0].ToInt32().value() == kAddReceived)
            received = true;
    });
    auto ready = platform::kernel::NamedEvent::Create(
        QStringLiteral("EngineListenerReady"), platform::kernel::EventReset::Manual, false);
    ready->Set();
    const QDeadlineTimer deadline(30000);
    while (!received && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return received ? 0 : 1;
}

TEST_F(EngineTest, ThreePagesFromAReachBAndEverySubscriberHearsOfIt)
{
    auto ready = platform::kernel::NamedEvent::Create(
        QStringLiteral("EngineListenerReady"), platform::kernel::EventReset::Manual, false);
    Control(); // starts the server
    const QStringList child = qvil::test::ChildCommand(QStringLiteral("EngineListener"));
    platform::ProcessId childPid = 0;
    ASSERT_EQ(platform::process::StartProcess(child.front(), child.mid(1), {}, &childPid), 0);
    platform::process::ProcessWatch childWatch(childPid);
    ASSERT_EQ(ready->Wait(15000), platform::kernel::kWaitObject0);

    const QString sent = SampleTiff(QStringLiteral("three.tif"), { 0, 1, 2 });
    const int id = Submit(sent, QStringLiteral("555-0102"));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitLogAdd(kAddSent, id));
    const auto rx = WaitLogAdd(kAddReceived);
    ASSERT_TRUE(rx);

    const QJsonObject out = Fax(id);
    EXPECT_EQ(out.value(QStringLiteral("Log")).toInt(), kLogSent);
    EXPECT_EQ(out.value(QStringLiteral("StatusIDX")).toInt(), 0);
    EXPECT_EQ(out.value(QStringLiteral("PagesSent")).toInt(), 3);
    EXPECT_EQ(out.value(QStringLiteral("Pages")).toInt(), 3);
    EXPECT_EQ(out.value(QStringLiteral("Speed")).toInt(), 14400);
    EXPECT_EQ(out.value(QStringLiteral("RemoteID")).toString(), QStringLiteral("5550102"));

    const QJsonObject in = Fax(rx->id);
    EXPECT_EQ(in.value(QStringLiteral("Log")).toInt(), kLogReceived);
    EXPECT_EQ(in.value(QStringLiteral("StatusIDX")).toInt(), 0);
    EXPECT_EQ(in.value(QStringLiteral("Port")).toInt(), 2);
    EXPECT_EQ(in.value(QStringLiteral("RemoteID")).toString(), QStringLiteral("A station"));
    auto sentPages = ReadFaxPages(sent);
    auto gotPages = ReadFaxPages(in.value(QStringLiteral("Files")).toString());
    ASSERT_TRUE(gotPages.has_value());
    EXPECT_EQ(*gotPages, *sentPages);

    // The devices tell what the line negotiated, the answering one with the caller's id.
    struct DeviceRow {
        std::int16_t device;
        platform::com::DispId field;
        Variant expected;
    };
    const DeviceRow devices[] = {
        { 0, 76, Variant(std::int32_t { 14400 }) },
        { 1, 76, Variant(std::int32_t { 14400 }) },
        { 1, 87, Variant(QStringLiteral("A station")) },
        { 1, 82, Variant(QStringLiteral("5550102")) },
        { 1, 83, Variant(std::int16_t { 3 }) },
        { 1, 84, Variant(std::int16_t { 3 }) },
    };
    for (const DeviceRow& row : devices) {
        SCOPED_TRACE(QStringLiteral("device %1, %2").arg(row.device).arg(row.field).toStdString());
        EXPECT_EQ(
            Control().Get(row.field, { Variant(row.device) }).value_or(Variant()), row.expected);
    }
    EXPECT_TRUE(Control().Get(88, { Variant(std::int16_t { 1 }) }).has_value());

    EXPECT_EQ(List(kLogReceived), std::vector<int> { rx->id });
    EXPECT_EQ(List(kLogSent), std::vector<int> { id });
    EXPECT_TRUE(List(5, QStringLiteral("LOG=8 or LOG=1 or LOG=2")).empty());
    EXPECT_EQ(childWatch.Wait(30000), platform::process::kWaitObject0);
    // The call's states reached the control in order: init, ..., complete, port shut.
    ASSERT_FALSE(m_states.empty());
    EXPECT_NE(std::find(m_states.begin(), m_states.end(), kStateSending), m_states.end());
    EXPECT_NE(std::find(m_states.begin(), m_states.end(), kStatePortShut), m_states.end());
}

TEST_F(EngineTest, BusyAndUnansweredNumbersFailAfterTheRetries)
{
    const QString doc = SampleTiff(QStringLiteral("one.tif"), { 2 });
    struct Row {
        const char* number;
        int code;
    };
    for (const Row& row : { Row { "5550101", kLineBusy }, Row { "0 999 12", kNoAnswer } }) {
        SCOPED_TRACE(row.number);
        m_logAdds.clear();
        const int id = Submit(doc, QString::fromLatin1(row.number), 2);
        ASSERT_TRUE(WaitLogAdd(kAddSendFailed, id));
        const QJsonObject fax = Fax(id);
        EXPECT_EQ(fax.value(QStringLiteral("StatusIDX")).toInt(), row.code);
        EXPECT_EQ(fax.value(QStringLiteral("RetryCount")).toInt(), 2);
        EXPECT_EQ(fax.value(QStringLiteral("Log")).toInt(), kLogFailed);
        const auto attempts = std::count_if(m_logAdds.begin(), m_logAdds.end(),
            [&](const LogAdd& a) { return a.id == id && a.log == kAddSending; });
        EXPECT_EQ(attempts, 3);
        // A failed fax is what the outbox query lists for a restart.
        const auto outbox = List(5, QStringLiteral("LOG=8 or LOG=1 or LOG=2"));
        EXPECT_NE(std::find(outbox.begin(), outbox.end(), id), outbox.end());
    }
    EXPECT_TRUE(List(kLogReceived).empty());
}

// A call cut after the first of three pages: the receiver keeps what arrived as a failed
// reception of one page, the sender retries by its fax's retry settings, and the retry
// delivers the whole fax as a second, complete reception.
TEST_F(EngineTest, ACutCallIsAFailedReceptionOfItsPagesAndTheRetryDeliversTheWholeFax)
{
    WriteLine({ false, 0, 20000 });
    const QString doc = SampleTiff(QStringLiteral("three.tif"), { 0, 1, 2 });
    TelvoxControl& c = Control();
    ASSERT_TRUE(c.Put(9, std::int32_t { 2 }).has_value()); // retry interval, seconds
    ASSERT_TRUE(c.Put(3, doc).has_value());
    ASSERT_TRUE(c.Put(5, QStringLiteral("5550102")).has_value());
    ASSERT_TRUE(c.Put(8, std::int32_t { 1 }).has_value());
    const auto submitted = c.Call(42);
    ASSERT_TRUE(submitted.has_value());
    const int id = submitted->ToInt32().value();

    const auto partial = WaitLogAdd(kAddReceived);
    ASSERT_TRUE(partial);
    // The retry waits its interval; the line is whole again by then.
    WriteLine({});
    ASSERT_TRUE(WaitLogAdd(kAddSent, id));
    const auto whole = WaitLogAdd(kAddReceived, partial->id + 1);
    ASSERT_TRUE(whole);

    const QJsonObject sent = Fax(id);
    EXPECT_EQ(sent.value(QStringLiteral("RetryCount")).toInt(), 1);
    EXPECT_EQ(sent.value(QStringLiteral("PagesSent")).toInt(), 3);
    EXPECT_EQ(List(kLogReceived), (std::vector<int> { partial->id, whole->id }));
    struct Expected {
        int id;
        bool complete;
        int pages;
    };
    for (const Expected& e :
        { Expected { partial->id, false, 1 }, Expected { whole->id, true, 3 } }) {
        SCOPED_TRACE(e.complete ? "retry" : "cut call");
        const QJsonObject rx = Fax(e.id);
        EXPECT_EQ(rx.value(QStringLiteral("StatusIDX")).toInt() == kCompleted, e.complete);
        EXPECT_EQ(rx.value(QStringLiteral("Status")).toString() == QStringLiteral("Completed"),
            e.complete);
        EXPECT_EQ(rx.value(QStringLiteral("Pages")).toInt(), e.pages);
        auto pages = ReadFaxPages(rx.value(QStringLiteral("Files")).toString());
        ASSERT_TRUE(pages.has_value()) << pages.error().toStdString();
        EXPECT_EQ(pages->size(), size_t(e.pages));
    }
}

TEST_F(EngineTest, BadDocumentsFailTheirFaxAndTheQueueGoesOn)
{
    qvil::test::WriteFile(RootPath(QStringLiteral("corrupt.tif")), "II*\0not a fax");
    const int missing
        = Submit(RootPath(QStringLiteral("missing.tif")), QStringLiteral("5550102"), 3);
    const int corrupt
        = Submit(RootPath(QStringLiteral("corrupt.tif")), QStringLiteral("5550102"), 3);
    // Dial strings and user data of any content travel unchanged.
    const QString userData = QStringLiteral(".UserFaxNumber=1\r\n.X=\"';DROP\r\n\n}{\t+");
    const int good = Submit(SampleTiff(QStringLiteral("ok.tif"), { 2 }),
        QStringLiteral("00 5550102 ,,# \"x\";"), 0, userData);
    ASSERT_TRUE(WaitLogAdd(kAddSent, good));
    for (int id : { missing, corrupt }) {
        SCOPED_TRACE(id);
        const QJsonObject fax = Fax(id);
        EXPECT_EQ(fax.value(QStringLiteral("Log")).toInt(), kLogFailed);
        EXPECT_EQ(fax.value(QStringLiteral("StatusIDX")).toInt(), kInvalidFaxFiles);
        EXPECT_EQ(fax.value(QStringLiteral("RetryCount")).toInt(), 0);
    }
    EXPECT_EQ(Fax(good).value(QStringLiteral("UserData")).toString(), userData);
}

TEST_F(EngineTest, AFaxSubmittedWhileTheServerIsDownIsSentWhenItIsUp)
{
    Control();
    KillServer();
    // The control's connection died with the server; the submit brings a new one up.
    const int id = Submit(SampleTiff(QStringLiteral("one.tif"), { 0 }), QStringLiteral("5550102"));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitLogAdd(kAddSent, id));
    EXPECT_EQ(List(kLogReceived).size(), 1U);
}

TEST_F(EngineTest, AServerKilledMidCallLeavesTheFaxPendingAndSendsItOnce)
{
    WriteLine({}, 40.0); // slow enough to be caught on the line
    const int id
        = Submit(SampleTiff(QStringLiteral("three.tif"), { 0, 1, 2 }), QStringLiteral("5550102"));
    ASSERT_TRUE(WaitLogAdd(kAddSending, id));
    {
        const QDeadlineTimer deadline(20000);
        while (std::find(m_states.begin(), m_states.end(), kStateRxPageEnd) == m_states.end()
            && !deadline.hasExpired()) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    KillServer(); // at least one page is through
    m_control.reset();
    m_logAdds.clear();
    WriteLine({}, 0);
    Control(); // a new control starts the server again
    ASSERT_TRUE(WaitLogAdd(kAddSent, id));
    EXPECT_EQ(Fax(id).value(QStringLiteral("Log")).toInt(), kLogSent);
    const auto received = List(kLogReceived);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(Fax(received[0]).value(QStringLiteral("Pages")).toInt(), 3);
    // No half reception from the killed call is left behind.
    EXPECT_EQ(QDir(DefaultReceivePath()).entryList(QDir::Files).size(), 1);
}

TEST_F(EngineTest, TheServerLogsItsCallsSessionsAndFailures)
{
    const QString sample = SampleTiff(QStringLiteral("one.tif"), { 2 });
    const int good = Submit(sample, QStringLiteral("5550102"));
    ASSERT_TRUE(WaitLogAdd(kAddSent, good));
    const auto received = WaitLogAdd(kAddReceived);
    ASSERT_TRUE(received);
    // A document of two files, one of which is not there.
    const int missing = Submit(
        sample + u'+' + RootPath(QStringLiteral("missing.tif")), QStringLiteral("5550102"));
    ASSERT_TRUE(WaitLogAdd(kAddSendFailed, missing));
    {
        EngineClient client;
        ASSERT_TRUE(client.Connect(EngineClient::StartServer::No, 5000));
        auto answer = client.Request({ { QStringLiteral("op"), QStringLiteral("cancel") },
            { QStringLiteral("id"), 999999 } });
        ASSERT_TRUE(answer.has_value());
    }
    const qint64 pid = ServerPid();
    ASSERT_GT(pid, 0);
    m_control.reset();
    StopServer();

    const QString folder = platform::log::LogFolder();
    const QStringList lines = QString::fromUtf8(qvil::test::ReadFile(folder + u"/Telvox4.log"))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The suite's program log layout: process tag, date and time, kind, number, source, text.
    static const QRegularExpression layout(QStringLiteral(
        "^([A-Y]{4}) \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d (Inf|War|Err)\\[-?\\d+\\] in "
        "EngineServer::\\w+: .+$"));
    QSet<QString> tags;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = layout.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        tags.insert(match.captured(1));
    }
    EXPECT_EQ(tags.size(), 1) << "one server process wrote the log";
    const QString all = lines.join(u'\n');
    const QString expected[] = {
        QStringLiteral("Inf[0] in EngineServer::Start: engine server %1 started").arg(pid),
        QStringLiteral(
            "Inf[0] in EngineServer::submit: number \"5550102\", files \"%1\": ok, fax %2")
            .arg(sample)
            .arg(good),
        QStringLiteral("Inf[0] in EngineServer::Call: fax %1 to \"5550102\": started from port 1")
            .arg(good),
        QStringLiteral("Inf[0] in EngineServer::Call: fax %1: ended with 0 (%2), 1 page(s) sent")
            .arg(good)
            .arg(CompletionStatusText(0)),
        QStringLiteral(
            "Inf[0] in EngineServer::Call: fax %1 received on port 2 as fax %2: 1 page(s)")
            .arg(good)
            .arg(received->id),
        QStringLiteral("Err[0] in EngineServer::Call: fax %1: ").arg(missing)
            + RootPath(QStringLiteral("missing.tif")),
        QStringLiteral("War[0] in EngineServer::Call: fax %1: ended with %2 (%3)")
            .arg(missing)
            .arg(kInvalidFaxFiles)
            .arg(CompletionStatusText(kInvalidFaxFiles)),
        QStringLiteral("War[0] in EngineServer::cancel: id 999999: failed: no such fax"),
        QStringLiteral("Inf[0] in EngineServer::Stop: engine server %1 ends").arg(pid),
    };
    for (const QString& part : expected) {
        EXPECT_TRUE(all.contains(part)) << part.toStdString() << "\nnot in\n" << all.toStdString();
    }

    // Errors and warnings also reach the suite's error log, with the program's name.
    const QString errors = QString::fromUtf8(qvil::test::ReadFile(folder + u"/Errors.log"));
    EXPECT_TRUE(errors.contains(u"(Telvox4_"_qs)) << errors.toStdString();
    EXPECT_TRUE(errors.contains(u"EngineServer::cancel: id 999999: failed: no such fax"_qs));
    EXPECT_FALSE(errors.contains(u"Inf["_qs)) << errors.toStdString();
}

// The log keeps what happened, not how often it was looked at: a poll that finds what the last
// one found writes nothing, one that finds a change writes its line. An end asked by SIGTERM
// is logged with the server's end.
TEST_F(EngineTest, APollThatFindsNothingNewWritesNothingAndTheEndBySigtermIsLogged)
{
    TelvoxControl& c = Control();
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(c.Get(30).value().ToInt32().value_or(0), 2);
        ASSERT_TRUE(c.Get(93, { Variant(std::int16_t(0)) }).has_value());
        (void)List(kLogReceived);
    }
    ASSERT_TRUE(c.Put(93, Variant(false), { Variant(std::int16_t(0)) }).has_value());
    for (int i = 0; i < 20; ++i)
        ASSERT_FALSE(c.Get(93, { Variant(std::int16_t(0)) }).value().ToBool().value_or(true));
    const qint64 pid = ServerPid();
    ASSERT_GT(pid, 0);
    platform::process::ProcessWatch watch(static_cast<platform::ProcessId>(pid));
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    ASSERT_EQ(watch.Wait(30000), platform::process::kWaitObject0);

    const QStringList lines
        = QString::fromUtf8(qvil::test::ReadFile(platform::log::LogFolder() + u"/Telvox4.log"))
              .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const auto count = [&](const QString& part) {
        return std::count_if(
            lines.begin(), lines.end(), [&](const QString& line) { return line.contains(part); });
    };
    // The devices as first found, and once more after the change.
    EXPECT_EQ(count(u"EngineServer::devices: ok"_qs), 2) << lines.join(u'\n').toStdString();
    EXPECT_EQ(count(u"EngineServer::list: log 4: ok, 0 fax(es)"_qs), 1);
    EXPECT_EQ(count(u"EngineServer::setDevice: index 0, receive off: ok"_qs), 1);
    EXPECT_EQ(count(u"EngineServer::Stop: asked to end by SIGTERM"_qs), 1)
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(count(u"EngineServer::Stop: engine server %1 ends"_qs.arg(pid)), 1);
}

void RunEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Nothing to do wakes nothing: the server sleeps until a request comes or a fax that waits
// for its time is due, and then sends it at that time.
TEST_F(EngineTest, AnIdleServerSleepsUntilAFaxIsDueAndThenSendsIt)
{
    TelvoxControl& c = Control();
    const qint64 pid = ServerPid();
    ASSERT_GT(pid, 0);
    c.Get(30).value(); // answered: the server has nothing left to do
    const qint64 before = qvil::test::ContextSwitches(pid);
    RunEventsFor(2000);
    // One for the sleep after the answer above; a tick of a quarter second would be eight.
    EXPECT_LE(qvil::test::ContextSwitches(pid) - before, 1) << "the idle server was woken";

    // A busy line makes the fax wait for its retry, two seconds later.
    const QString doc = SampleTiff(QStringLiteral("one.tif"), { 2 });
    ASSERT_TRUE(c.Put(9, std::int32_t { 2 }).has_value()); // retry interval, seconds
    ASSERT_TRUE(c.Put(3, doc).has_value());
    ASSERT_TRUE(c.Put(5, QStringLiteral("5550101")).has_value());
    ASSERT_TRUE(c.Put(8, std::int32_t { 1 }).has_value());
    // From the submission: however late the test hears of each step, the two tries lie on
    // either side of the interval after it.
    const QDeadlineTimer retried(30000);
    const auto submitted = c.Call(42);
    ASSERT_TRUE(submitted.has_value());
    const int id = submitted->ToInt32().value();
    ASSERT_TRUE(WaitLogAdd(kAddPending, id));
    ASSERT_TRUE(WaitLogAdd(kAddSendFailed, id));
    EXPECT_GE(30000 - retried.remainingTime(), 1500) << "the retry waited for its interval";
    EXPECT_EQ(Fax(id).value(QStringLiteral("RetryCount")).toInt(), 1);
    const auto attempts = std::count_if(m_logAdds.begin(), m_logAdds.end(),
        [&](const LogAdd& a) { return a.id == id && a.log == kAddSending; });
    EXPECT_EQ(attempts, 2);
}

// Submits a fax due next year: it waits in the queue as pending (Log 8).
int SubmitLater(TelvoxControl& c, const QString& doc)
{
    const QDateTime later = QDateTime::currentDateTime().addYears(1);
    EXPECT_TRUE(c.Put(2, later.toString(QStringLiteral("MM-dd-yyyy"))).has_value());
    EXPECT_TRUE(c.Put(11, QStringLiteral("10:00")).has_value());
    EXPECT_TRUE(c.Put(3, doc).has_value());
    EXPECT_TRUE(c.Put(5, QStringLiteral("5550102")).has_value());
    const auto id = c.Call(42);
    EXPECT_TRUE(id.has_value());
    return id ? id->ToInt32().value() : 0;
}

TEST_F(EngineTest, EachLogValueListsTheFaxesThatHoldIt)
{
    const QString doc = SampleTiff(QStringLiteral("one.tif"), { 2 });
    const int sent = Submit(doc, QStringLiteral("5550102"));
    ASSERT_TRUE(WaitLogAdd(kAddSent, sent));
    const int failed = Submit(doc, QStringLiteral("0 999 12"));
    ASSERT_TRUE(WaitLogAdd(kAddSendFailed, failed));
    const int pending = SubmitLater(Control(), doc);
    ASSERT_TRUE(WaitLogAdd(kAddPending, pending));
    const auto received = List(kLogReceived);
    ASSERT_EQ(received.size(), 1U);

    struct Row {
        int log;
        std::vector<int> ids;
    };
    const Row rows[] = {
        { 1, {} }, // nothing on the line now
        { 2, { sent } },
        { 3, { failed } },
        { 4, received },
        { 6, {} },
        { 7, {} },
        { 8, { pending } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log);
        EXPECT_EQ(List(row.log), row.ids);
    }
    SCOPED_TRACE("5 with the outbox query");
    EXPECT_EQ(
        List(5, QStringLiteral("LOG=8 or LOG=1 or LOG=2")), (std::vector<int> { failed, pending }));
}

// A client that never heard the answer to its submit can ask whether the engine has the fax,
// by the document it gave: the engine says so whichever list the fax is in, and says no for a
// document no fax was given.
TEST_F(EngineTest, AFaxIsFoundByTheDocumentItWasGivenInEveryList)
{
    const QString sentDoc = SampleTiff(QStringLiteral("sent.tif"), { 2 });
    const QString failedDoc = SampleTiff(QStringLiteral("failed.tif"), { 2 });
    const QString pendingDoc = SampleTiff(QStringLiteral("pending.tif"), { 2 });
    const int sent = Submit(sentDoc, QStringLiteral("5550102"));
    ASSERT_TRUE(WaitLogAdd(kAddSent, sent));
    const int failed = Submit(failedDoc, QStringLiteral("0 999 12"));
    ASSERT_TRUE(WaitLogAdd(kAddSendFailed, failed));
    const int pending = SubmitLater(Control(), pendingDoc);
    ASSERT_TRUE(WaitLogAdd(kAddPending, pending));
    EXPECT_EQ(EngineHoldsFaxOf(sentDoc), std::optional<bool>(true));
    EXPECT_EQ(EngineHoldsFaxOf(failedDoc), std::optional<bool>(true));
    EXPECT_EQ(EngineHoldsFaxOf(pendingDoc), std::optional<bool>(true));
    EXPECT_EQ(EngineHoldsFaxOf(sentDoc + u".copy"_qs), std::optional<bool>(false));
}

// A store the engine cannot read is no answer: a find says it cannot look, never "not here",
// so that a fax the engine may hold is not taken for one it never had.
TEST_F(EngineTest, AFindInAStoreThatCannotBeReadIsNoAnswer)
{
    const QString doc = SampleTiff(QStringLiteral("held.tif"), { 2 });
    const int pending = SubmitLater(Control(), doc);
    ASSERT_TRUE(WaitLogAdd(kAddPending, pending));
    ASSERT_EQ(EngineHoldsFaxOf(doc), std::optional<bool>(true));
    // Another program takes the table away under the running engine.
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open(
            QFile::encodeName(EngineFolder() + QStringLiteral("/engine.db")).constData(), &db),
        SQLITE_OK);
    sqlite3_busy_timeout(db, 30000);
    EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE faxes RENAME TO faxes_away", nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    EXPECT_EQ(EngineHoldsFaxOf(doc), std::nullopt);
    EXPECT_EQ(EngineHoldsFaxOf(doc + u".other"_qs), std::nullopt);
}

// The walk over positions and the delete by position read one snapshot: a fax that leaves
// the list between the search and the delete does not make another fax go.
TEST_F(EngineTest, ADeleteByPositionRemovesTheFaxTheSearchFoundWhateverTheListDidMeanwhile)
{
    const QString doc = SampleTiff(QStringLiteral("one.tif"), { 2 });
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(SubmitLater(Control(), doc));
    TelvoxControl& c = Control();
    ASSERT_TRUE(c.Put(31, std::int16_t { 8 }).has_value());
    ASSERT_EQ(c.Get(32).value().ToInt32().value(), 4);
    int position = -1;
    for (int i = 0; i < 4 && position < 0; ++i) {
        if (c.Get(63, { Variant(std::int32_t { i }) }).value().ToInt32().value() == ids[2])
            position = i;
    }
    ASSERT_EQ(position, 2);
    // Another process takes the first fax out of the pending list (it starts sending, or is
    // deleted there): the engine's own positions move up.
    {
        TelvoxControl other;
        ASSERT_TRUE(other.Put(31, std::int16_t { 8 }).has_value());
        ASSERT_EQ(other.Get(32).value().ToInt32().value(), 4);
        ASSERT_TRUE(other.Call(45, { Variant(std::int32_t { 0 }) }).has_value());
    }
    ASSERT_TRUE(c.Call(45, { Variant(std::int32_t { position }) }).has_value());
    EXPECT_EQ(List(8), (std::vector<int> { ids[1], ids[3] })) << "the fourth fax stays";

    // The fax object of a listed fax is the snapshot's; one not listed is asked for.
    ASSERT_TRUE(c.Put(31, std::int16_t { 2 }).has_value());
    ASSERT_EQ(c.Get(32).value().ToInt32().value(), 0);
    EXPECT_EQ(Fax(ids[1]).value(QStringLiteral("Log")).toInt(), kLogPending);
    auto gone = c.Get(48, { Variant(std::int32_t { ids[2] }) });
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(gone->ToObject()) << "a deleted fax has no object";
}

// A received image the user kept when deleting its fax is no half reception: it survives the
// server's start; a ".part" file does not.
TEST_F(EngineTest, TheStartUpCleanUpRemovesOnlyUnfinishedReceptions)
{
    Control().Get(30).value(); // the server runs and has its receive folder
    StopServer();
    m_control.reset();
    const QString folder = DefaultReceivePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : { "RX00000042.tif", "RX00000043.tif.part" }) {
        QFile file(folder + u'/' + QLatin1StringView(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("II*\0");
    }
    Control().Get(30).value();
    EXPECT_TRUE(QFileInfo::exists(folder + u"/RX00000042.tif"_qs));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/RX00000043.tif.part"_qs));
}

TEST_F(EngineTest, ASecondServerForTheSameRootRefusesToStart)
{
    Control().Get(30).value();
    const QString program = platform::process::ResolveProgram(QString::fromLatin1(kServerProgram));
    platform::ProcessId pid = 0;
    ASSERT_EQ(platform::process::StartProcess(program, {}, {}, &pid), 0);
    platform::process::ProcessWatch watch(pid);
    ASSERT_EQ(watch.Wait(10000), platform::process::kWaitObject0);
    EXPECT_GT(ServerPid(), 0); // the first one still serves
}

// A client that reaches no server says which socket it looked for, and when the root's server
// runs all the same (one of an earlier version, listening where this root's programs no longer
// meet), that it listens elsewhere and how to get past it.
TEST_F(EngineTest, AClientThatReachesNoServerNamesTheSocketItLookedFor)
{
    const auto socket = ServerSocketPath();
    ASSERT_TRUE(socket.has_value()) << socket.error().toStdString();
    {
        SCOPED_TRACE("no server runs");
        EngineClient client;
        EXPECT_FALSE(client.Connect(EngineClient::StartServer::No, 500));
        EXPECT_EQ(client.LastFailure(), u"nothing answers at "_qs + *socket);
    }
    {
        SCOPED_TRACE("a server holds the root but listens elsewhere");
        std::int32_t error = 0;
        const auto elsewhere = platform::kernel::NamedMutex::Create(
            QString::fromLatin1(kServerMutexName), true, &error);
        ASSERT_TRUE(elsewhere);
        ASSERT_EQ(error, 0);
        EngineClient client;
        // The server it starts gives way to the one that holds the root.
        EXPECT_FALSE(client.Connect(EngineClient::StartServer::Yes, 3000));
        EXPECT_TRUE(client.LastFailure().startsWith(u"nothing answers at "_qs + *socket + u", "))
            << client.LastFailure().toStdString();
        EXPECT_TRUE(client.LastFailure().contains(u"end Telvox4 and try again"_qs))
            << client.LastFailure().toStdString();
    }
}

// A server that hangs while its process runs costs a client one bound, not one a request:
// until it answers what it was asked, every further request fails at once and says why; once
// it answers, the client asks it again.
TEST_F(EngineTest, AServerThatDoesNotAnswerIsWaitedForOnceUntilItAnswers)
{
    const auto folder = platform::SocketFolder();
    ASSERT_TRUE(folder.has_value()) << folder.error().toStdString();
    qvil::test::SilentServer server(*folder + u"/silent.sock"_qs,
        { { u"devices"_qs, { { u"ok"_qs, true }, { u"devices"_qs, QJsonArray() } } } });
    ASSERT_TRUE(server.Listening());
    EngineClient client(u"silent.sock"_qs, u"NoSuchProgram"_qs);
    ASSERT_TRUE(client.Connect(EngineClient::StartServer::No, 10000));
    const QJsonObject list { { u"op"_qs, u"list"_qs } };
    EXPECT_FALSE(client.Request(list, 500));
    EXPECT_EQ(client.LastFailure().toStdString(), "it did not answer within 0.5 s");
    for (const char* op : { "list", "devices" }) {
        SCOPED_TRACE(op);
        EXPECT_FALSE(client.Request({ { u"op"_qs, QLatin1StringView(op) } }, 60000));
        EXPECT_EQ(client.LastFailure().toStdString(), "it did not answer within 0.5 s");
    }
    EXPECT_EQ(server.Requests().join(u' ').toStdString(), "list") << "asked again while it hangs";

    server.AnswerLeftOnes({ { u"ok"_qs, false }, { u"error"_qs, u"too late"_qs } });
    const auto devices = client.Request({ { u"op"_qs, u"devices"_qs } }, 60000);
    ASSERT_TRUE(devices.has_value()) << client.LastFailure().toStdString();
    EXPECT_TRUE(devices->value(u"ok"_qs).toBool());
    EXPECT_EQ(server.Requests().join(u' ').toStdString(), "list devices");
}

// A request the engine reads only after its client gave up waiting (the engine was stopped, as
// "kill -STOP" stops it, and went on later) is not carried out: the client said it failed.
TEST_F(EngineTest, ARequestTheEngineReadsAfterItsClientGaveUpIsNotCarriedOut)
{
    TelvoxControl& c = Control();
    ASSERT_TRUE(c.Put(16, QStringLiteral("ReceiveID")).has_value());
    ASSERT_TRUE(c.Put(39, QStringLiteral("+1 555 0100")).has_value());
    const qint64 pid = ServerPid();
    ASSERT_GT(pid, 0);
    EngineClient client;
    ASSERT_TRUE(client.Connect(EngineClient::StartServer::No, 10000));
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    auto continueEngine = qScopeGuard([pid] { ::kill(static_cast<pid_t>(pid), SIGCONT); });
    EXPECT_FALSE(client.Request({ { u"op"_qs, u"setOption"_qs }, { u"name"_qs, u"ReceiveID"_qs },
        { u"value"_qs, u"late"_qs } }));
    EXPECT_EQ(
        client.LastFailure().toStdString(), u"its process %1 is stopped"_qs.arg(pid).toStdString());
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
    continueEngine.dismiss();

    // Answered in order: the engine has read the late request by the time it answers this one.
    const auto now
        = client.Request({ { u"op"_qs, u"getOption"_qs }, { u"name"_qs, u"ReceiveID"_qs } }, 60000);
    ASSERT_TRUE(now.has_value()) << client.LastFailure().toStdString();
    EXPECT_EQ(now->value(u"value"_qs).toString().toStdString(), "+1 555 0100");
    const QString log
        = QString::fromUtf8(qvil::test::ReadFile(platform::log::LogFolder() + u"/Telvox4.log"));
    EXPECT_TRUE(log.contains(
        u"value \"late\": failed: not carried out: its caller had given up waiting"_qs))
        << log.toStdString();
}

// The sinks of a status event read the device as the event found it: however many of its
// properties they read, the engine is asked for the devices once; a read after the event asks
// again.
TEST_F(EngineTest, WhatAStatusEventsSinksReadIsOneRequest)
{
    const auto socket = ServerSocketPath();
    ASSERT_TRUE(socket.has_value()) << socket.error().toStdString();
    const QJsonObject device { { u"faxId"_qs, 7 }, { u"statusText"_qs, u"Sending"_qs },
        { u"pages"_qs, 3 }, { u"pagesSent"_qs, 1 }, { u"sending"_qs, true },
        { u"receiving"_qs, false }, { u"speed"_qs, 14400 },
        { u"fax"_qs, QJsonObject { { u"Number"_qs, u"5550102"_qs } } } };
    qvil::test::SilentServer engine(*socket,
        { { u"devices"_qs, { { u"ok"_qs, true }, { u"devices"_qs, QJsonArray { device } } } } });
    ASSERT_TRUE(engine.Listening());
    TelvoxControl control;
    QStringList read;
    const std::pair<platform::com::DispId, const char*> properties[]
        = { { 81, "fax" }, { 89, "status" }, { 83, "pages" }, { 84, "sent" }, { 106, "sending" },
              { 107, "receiving" }, { 76, "speed" }, { 82, "number" }, { 80, "from" } };
    const std::uint32_t cookie
        = control.Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>&) {
              if (e.position != kEventFaxStatus)
                  return;
              for (const auto& [id, name] : properties) {
                  const auto value = control.Get(id, { Variant(std::int16_t { 0 }) });
                  read << QLatin1StringView(name) + u'='
                          + (value ? value->ToText().value_or(u"?"_qs) : u"failed"_qs);
              }
          });
    const auto asked = [&] { return engine.Requests().count(u"devices"_qs); };
    engine.Emit({ { u"event"_qs, u"Status"_qs }, { u"device"_qs, 0 }, { u"state"_qs, 2 } });
    const QDeadlineTimer deadline(30000);
    while (read.isEmpty() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(read,
        (QStringList { u"fax=7"_qs, u"status=Sending"_qs, u"pages=3"_qs, u"sent=1"_qs,
            u"sending=True"_qs, u"receiving=False"_qs, u"speed=14400"_qs, u"number=5550102"_qs,
            u"from="_qs }));
    EXPECT_EQ(asked(), 1) << "asked for each property";
    EXPECT_TRUE(control.Get(89, { Variant(std::int16_t { 0 }) }).has_value());
    EXPECT_EQ(asked(), 2) << "a read after the event used what the event found";
    control.Events()->Unadvise(cookie);
}

// A control starts the engine when a sink wants its events, not when a caller only looks at
// them: a receive host that unadvises at its end started an engine nobody used.
TEST_F(EngineTest, AControlStartsTheEngineForASinkNotForAnUnadvise)
{
    ASSERT_EQ(ServerPid(), 0);
    TelvoxControl control;
    platform::com::ConnectionPoint* events = control.Events();
    ASSERT_NE(events, nullptr);
    EXPECT_FALSE(events->Unadvise(1));
    EXPECT_EQ(ServerPid(), 0) << "looking at the events started an engine";
    const std::uint32_t cookie
        = events->Advise([](const platform::com::EventInfo&, std::vector<Variant>&) {});
    EXPECT_GT(ServerPid(), 0) << "the sink's engine does not run";
    EXPECT_TRUE(events->Unadvise(cookie));
}

TEST_F(EngineTest, OptionsDevicesAndDetection)
{
    TelvoxControl& c = Control();
    EXPECT_EQ(c.Get(30).value(), Variant(std::int16_t { 2 }));
    ASSERT_TRUE(c.Put(16, QStringLiteral("AutoReceive")).has_value());
    EXPECT_EQ(c.Get(39).value(), Variant(QStringLiteral("ON")));
    ASSERT_TRUE(c.Put(39, QStringLiteral("OFF")).has_value());
    EXPECT_EQ(c.Get(39).value(), Variant(QStringLiteral("OFF")));
    EXPECT_EQ(c.Get(108, { Variant(std::int16_t { 1 }) }).value(), Variant(std::int16_t { 2 }));
    EXPECT_EQ(c.Get(97, { Variant(std::int16_t { 0 }) }).value(), Variant(true));
    ASSERT_TRUE(c.Put(93, false, { Variant(std::int16_t { 1 }) }).has_value());
    EXPECT_EQ(c.Get(93, { Variant(std::int16_t { 1 }) }).value(), Variant(false));
    EXPECT_FALSE(c.Get(108, { Variant(std::int16_t { 2 }) }).has_value());

    // Modem B no longer receives: a call to it is not answered.
    const int id = Submit(SampleTiff(QStringLiteral("one.tif"), { 2 }), QStringLiteral("5550102"));
    ASSERT_TRUE(WaitLogAdd(kAddSendFailed, id));
    EXPECT_EQ(Fax(id).value(QStringLiteral("StatusIDX")).toInt(), kNoAnswer);

    bool finished = false;
    c.Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>&) {
        if (e.position == kEventDetectionFinished && e.dispId == 14)
            finished = true;
    });
    ASSERT_TRUE(c.Call(40).has_value());
    const QDeadlineTimer deadline(10000);
    while (!finished && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_TRUE(finished);
    // The server's state survives its restart.
    StopServer();
    m_control.reset();
    EXPECT_EQ(Fax(id).value(QStringLiteral("Log")).toInt(), kLogFailed);
    ASSERT_TRUE(Control().Put(16, QStringLiteral("autoreceive")).has_value());
    EXPECT_EQ(Control().Get(39).value(), Variant(QStringLiteral("OFF")));
}

TEST_F(EngineTest, DetectionLastsAsLongAsTheRootSaysAndCanLoseItsEnd)
{
    TelvoxControl& c = Control();
    int finished = 0;
    c.Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>&) {
        if (e.position == kEventDetectionFinished)
            ++finished;
    });
    struct Case {
        const char* what;
        int ms;
        bool endEvent;
    };
    const Case cases[] = {
        { "at once", 0, true },
        { "a slow detection", 700, true },
        { "an end that never comes", 0, false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        auto config = ReadModemsConfig();
        ASSERT_TRUE(config.has_value());
        config->detectionMs = row.ms;
        config->detectionEndEvent = row.endEvent;
        QString error;
        ASSERT_TRUE(WriteModemsConfig(*config, &error)) << error.toStdString();
        finished = 0;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(c.Call(40).has_value());
        // A lost end is waited for a bounded while: nothing else says it will not come.
        const QDeadlineTimer deadline(row.endEvent ? 10000 : 1000);
        while (finished == 0 && !deadline.hasExpired()) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        EXPECT_EQ(finished, row.endEvent ? 1 : 0);
        if (row.endEvent) {
            EXPECT_GE(clock.elapsed(), row.ms);
        }
    }
}

TEST_F(EngineTest, DetectionSettingsOutsideTheirRangeAreCut)
{
    QString error;
    ModemsConfig plain;
    ASSERT_TRUE(WriteModemsConfig(plain, &error));
    QFile file(ModemsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("detection")) << "a plain root's file keeps its shape";
    file.close();

    struct Case {
        const char* json;
        int ms;
        bool endEvent;
    };
    const Case cases[] = {
        { R"({"detection": {"ms": -5}})", 0, true },
        { R"({"detection": {"ms": 1e12, "endEvent": false}})", kMaxDetectionMs, false },
        { R"({"detection": "soon"})", 0, true },
        { R"({"detection": {"ms": 2500}})", 2500, true },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.json);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.json);
        file.close();
        const auto config = ReadModemsConfig();
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->detectionMs, row.ms);
        EXPECT_EQ(config->detectionEndEvent, row.endEvent);
    }
}

// Every record of a store, by id, as its bytes.
std::map<qint64, QByteArray> StoredRecords(const QString& path)
{
    std::map<qint64, QByteArray> records;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, data FROM faxes ORDER BY id", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            records[sqlite3_column_int64(s, 0)] = QByteArray(
                static_cast<const char*>(sqlite3_column_blob(s, 1)), sqlite3_column_bytes(s, 1));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return records;
}

// A store written by the engine's first layout (a sent, a received, a failed and a pending
// fax): the engine takes it over on start, lists and queues it as before, and keeps every
// record as it was.
TEST_F(EngineTest, AStoreOfTheEarlierLayoutIsTakenOverWithEveryRecord)
{
    const QString fixture = QStringLiteral(QVIL_TELVOX_TEST_DATA "/engine-earlier.db");
    const QString store = EngineFolder() + QStringLiteral("/engine.db");
    ASSERT_TRUE(QDir().mkpath(EngineFolder()));
    ASSERT_TRUE(QFile::copy(fixture, store));
    ASSERT_TRUE(QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner));
    const auto before = StoredRecords(store);
    ASSERT_EQ(before.size(), 4U);

    const QString outbox = QStringLiteral("LOG=8 or LOG=1 or LOG=2");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        EXPECT_EQ(List(kLogSent), std::vector<int> { 1 });
        EXPECT_EQ(List(kLogReceived), std::vector<int> { 2 });
        EXPECT_EQ(List(5, outbox), (std::vector<int> { 3, 4 }));
        EXPECT_EQ(List(5, QStringLiteral("log = 16")), std::vector<int> { 2 });
        EXPECT_EQ(Fax(4).value(QStringLiteral("UserData")).toString(), QStringLiteral("later"));
        m_control.reset();
        StopServer();
    }
    EXPECT_EQ(StoredRecords(store), before);

    // The queue goes on from the taken-over store.
    const int id = Submit(SampleTiff(QStringLiteral("one.tif"), { 2 }), QStringLiteral("5550102"));
    EXPECT_EQ(id, 5);
    ASSERT_TRUE(WaitLogAdd(kAddSent, id));
    ASSERT_TRUE(WaitLogAdd(kAddReceived));
    EXPECT_EQ(List(kLogSent), (std::vector<int> { 1, 5 }));
    EXPECT_EQ(List(kLogReceived), (std::vector<int> { 2, 6 }));
    EXPECT_EQ(List(5, outbox), (std::vector<int> { 3, 4 }));
}

TEST_F(EngineTest, FaxIdsAbove32767StayWhole)
{
    // A store whose ids have run past the 16-bit range.
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open(
            QFile::encodeName(EngineFolder() + QStringLiteral("/engine.db")).constData(), &db),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                  "CREATE TABLE faxes(id INTEGER PRIMARY KEY AUTOINCREMENT, data TEXT NOT NULL);"
                  "INSERT INTO faxes(id, data) VALUES(70000, '{}');"
                  "DELETE FROM faxes;",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    const int id = Submit(SampleTiff(QStringLiteral("one.tif"), { 2 }), QStringLiteral("5550102"));
    EXPECT_EQ(id, 70001);
    EXPECT_EQ(Control().Get(4).value(), Variant(std::int32_t { 70001 }));
    const auto rx = WaitLogAdd(kAddReceived);
    ASSERT_TRUE(rx);
    EXPECT_EQ(rx->id, 70002);
    EXPECT_EQ(Fax(70002).value(QStringLiteral("ID")).toInteger(), 70002);
    EXPECT_EQ(List(kLogReceived), std::vector<int> { 70002 });
}

TEST_F(EngineTest, ImportFilesBuildsAndAppends)
{
    const QString one = SampleTiff(QStringLiteral("a.tif"), { 0, 1 });
    const QString two = SampleTiff(QStringLiteral("b.tif"), { 2 });
    const QString target = RootPath(QStringLiteral("out/t.tif"));
    QDir().mkpath(RootPath(QStringLiteral("out")));
    TelvoxControl c; // ImportFiles works in the caller's process, without the engine
    EXPECT_EQ(c.Call(44, { target, one, std::int32_t { 0 } }).value(), Variant(std::int32_t { 0 }));
    EXPECT_EQ(c.Call(44, { target, two, std::int32_t { 0 } }).value(), Variant(std::int32_t { 0 }));
    auto pages = ReadFaxPages(target);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 3U);
    EXPECT_EQ((*pages)[2], test::SamplePage(2));
    // A source that is no image leaves the target as it was, and the call fails with why.
    qvil::test::WriteFile(RootPath(QStringLiteral("junk.tif")), "junk");
    const auto junk
        = c.Call(44, { target, RootPath(QStringLiteral("junk.tif")), std::int32_t { 0 } });
    ASSERT_FALSE(junk.has_value());
    EXPECT_FALSE(junk.error().description.isEmpty());
    EXPECT_EQ(ReadFaxPages(target)->size(), 3U);
}

// An imported file is byte for byte what writing its pages one by one with libtiff makes, both
// made anew and appended to, from the imaging program's images of both resolutions.
TEST_F(EngineTest, ImportedFilesAreThoseThatPageByPageWritingMakes)
{
    std::vector<FaxPage> first;
    std::vector<FaxPage> second;
    for (int kind = 0; kind < 8; ++kind)
        (kind < 5 ? first : second).push_back(test::SamplePage(kind, kind % 3 != 1));
    const auto write
        = [this](const QString& name, const std::vector<FaxPage>& pages, faxtiff::Coding coding) {
              faxtiff::Writer writer(coding);
              QString error;
              EXPECT_TRUE(writer.Open(RootPath(name), int(pages.size()), &error));
              for (const FaxPage& page : pages)
                  EXPECT_TRUE(writer.AddPage(page, &error)) << error.toStdString();
              EXPECT_TRUE(writer.Commit(&error)) << error.toStdString();
              return RootPath(name);
          };
    const QString one = write(QStringLiteral("one.tif"), first, faxtiff::Coding::OwnT4);
    const QString two = write(QStringLiteral("two.tif"), second, faxtiff::Coding::OwnT4);
    std::vector<FaxPage> both = first;
    both.insert(both.end(), second.begin(), second.end());
    const QString expectFirst
        = write(QStringLiteral("first.tif"), first, faxtiff::Coding::LibTiffRows);
    const QString expectBoth
        = write(QStringLiteral("both.tif"), both, faxtiff::Coding::LibTiffRows);

    // The imaging program's images are taken by their strips, the engine's are decoded.
    EXPECT_TRUE(faxtiff::OwnT4PagesAsLibTiffRows(one).has_value());
    EXPECT_FALSE(faxtiff::OwnT4PagesAsLibTiffRows(expectFirst).has_value());
    const QString target = RootPath(QStringLiteral("t.tif"));
    QString error;
    ASSERT_TRUE(ImportFiles(target, one, &error)) << error.toStdString();
    EXPECT_TRUE(qvil::test::ReadFile(target) == qvil::test::ReadFile(expectFirst));
    ASSERT_TRUE(ImportFiles(target, two, &error)) << error.toStdString();
    EXPECT_TRUE(qvil::test::ReadFile(target) == qvil::test::ReadFile(expectBoth));
}

// A damaged page, in the source or in the target it would be added to, fails the import with
// its error; the target keeps every byte and nothing is left beside it.
TEST_F(EngineTest, ADamagedPageFailsTheImportAndTheTargetKeepsItsBytes)
{
    const std::vector<FaxPage> targetPages = { test::SamplePage(0), test::SamplePage(1, false) };
    const std::vector<FaxPage> sourcePages
        = { test::SamplePage(2), test::SamplePage(3), test::SamplePage(4, false) };
    const QString folder = RootPath(QStringLiteral("out"));
    const QString target = RootPath(QStringLiteral("out/t.tif"));
    const QString source = RootPath(QStringLiteral("s.tif"));
    struct Case {
        const char* name;
        bool damageTarget;
        faxtiff::Coding sourceCoding;
    };
    // The imaging program's images are taken without decoding: a damaged one still fails.
    for (const Case& c : { Case { "damaged source", false, faxtiff::Coding::LibTiffRows },
             Case { "damaged target", true, faxtiff::Coding::LibTiffRows },
             Case { "damaged image of the imaging program", false, faxtiff::Coding::OwnT4 } }) {
        SCOPED_TRACE(c.name);
        const bool damageTarget = c.damageTarget;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QString error;
        ASSERT_TRUE(WriteFaxPages(target, targetPages, &error)) << error.toStdString();
        faxtiff::Writer writer(c.sourceCoding);
        ASSERT_TRUE(writer.Open(source, int(sourcePages.size()), &error));
        for (const FaxPage& page : sourcePages)
            ASSERT_TRUE(writer.AddPage(page, &error)) << error.toStdString();
        ASSERT_TRUE(writer.Commit(&error)) << error.toStdString();
        // The second page's strip, found by its coded bytes, is zeroed: no G3 decoder takes it.
        const QString damaged = damageTarget ? target : source;
        const FaxPage& second = damageTarget ? targetPages[1] : sourcePages[1];
        const auto strip = faxtiff::EncodePage(
            second, damageTarget ? faxtiff::Coding::LibTiffRows : c.sourceCoding);
        ASSERT_TRUE(strip);
        QByteArray bytes = qvil::test::ReadFile(damaged);
        const qsizetype at = bytes.indexOf(*strip);
        ASSERT_GT(at, 0);
        bytes.replace(at, strip->size(), QByteArray(strip->size(), '\0'));
        qvil::test::WriteFile(damaged, bytes);

        const QByteArray before = qvil::test::ReadFile(target);
        EXPECT_FALSE(ImportFiles(target, source, &error));
        EXPECT_EQ(error, QStringLiteral("%1: page 2 cannot be decoded").arg(damaged));
        EXPECT_EQ(qvil::test::ReadFile(target), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { QStringLiteral("t.tif") });
    }
}

/// The merge fields a cover test submits, as the control's properties and as the record the
/// renderer library takes.
struct CoverFax {
    const char* recipientName = "Ada Recipient";
    const char* recipientCompany = "Example Holdings";
    const char* dialString = "555-0102";
    const char* senderName = "Sam Sender";
    const char* senderCompany = "Smith & Sons";
    const char* senderFax = "+1 555 0199";
    const char* senderVoice = "+1 555 0198";
    const char* tsid = "A station";
    const char* subject = "Quarterly figures";
    const char* note = "Please call back before noon.";

    PgFields Fields(int totalPages) const
    {
        PgFields f {};
        f.FaxTime = { 2024, 3, 2, 5, 14, 9, 0, 0 };
        f.TotalPages = totalPages;
        f.CurrentPage = 1;
        f.RecipientName = recipientName;
        f.RecipientFaxNumber = dialString;
        f.SenderName = senderName;
        f.SenderFaxId = tsid;
        f.Subject = subject;
        f.Comments = note;
        f.SenderCompany = senderCompany;
        f.RecipientCompany = recipientCompany;
        f.SenderFaxNumber = senderFax;
        f.SenderVoiceNumber = senderVoice;
        f.Extra = "";
        return f;
    }
};

class CoverPageTest : public EngineTest {
protected:
    int SubmitWithCover(const QString& document, const QString& cover, bool fine, int retries = 0)
    {
        const CoverFax c;
        TelvoxControl& control = Control();
        const auto put = [&](platform::com::DispId id, const char* text) {
            EXPECT_TRUE(control.Put(id, QString::fromUtf8(text)).has_value()) << id;
        };
        put(1, c.note);
        put(2, "03-05-2024");
        put(6, c.recipientName);
        put(10, c.subject);
        put(11, "14:09");
        put(12, c.recipientCompany);
        put(23, c.senderCompany);
        put(24, c.senderFax);
        put(25, c.senderName);
        put(26, c.senderVoice);
        EXPECT_TRUE(control.Put(7, std::int16_t(fine ? 1 : 0)).has_value());
        EXPECT_TRUE(control.Put(21, cover).has_value());
        return Submit(document, QString::fromUtf8(c.dialString), retries);
    }

    /// The cover page as the renderer library's own bitmap call draws it, in this process.
    static QImage ReferenceCover(const QString& pgFile, const PgFields& fields, int height)
    {
        const QString path
            = platform::InstallDir() + u'/' + QString::fromLatin1(sheetpaint::kLibrary);
        // Kept loaded: the library leaves Qt objects behind that need its code.
        void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return {};
        auto create = reinterpret_cast<PgCreateFn>(dlsym(library, "pg_Create"));
        auto bitmap = reinterpret_cast<PgCreateBitmapFn>(dlsym(library, "pg_CreateBitmap"));
        auto destroy = reinterpret_cast<PgDeleteFn>(dlsym(library, "pg_Delete"));
        PgDocument* page = create(pgFile.toUtf8().constData());
        if (!page)
            return {};
        platform::gdi::HBITMAP drawn(bitmap(page, 1728, height, &fields));
        destroy(page);
        return drawn ? drawn->ToImage() : QImage();
    }

    /// Pixels where a fax page (1 = black) and a 1-bit image differ; -1 for other sizes.
    static qint64 DifferingPixels(const FaxPage& page, const QImage& image)
    {
        if (page.width != image.width() || page.height != image.height())
            return -1;
        const bool zeroIsBlack = qGray(image.color(0)) < 128;
        qint64 differing = 0;
        for (int y = 0; y < page.height; ++y) {
            const auto* row
                = reinterpret_cast<const uchar*>(page.bits.constData()) + y * page.BytesPerRow();
            for (int x = 0; x < page.width; ++x) {
                const bool black = row[x / 8] & (0x80 >> (x % 8));
                const bool imageBlack = (image.pixelIndex(x, y) == 0) == zeroIsBlack;
                differing += black != imageBlack;
            }
        }
        return differing;
    }

    QString StandardCover() const
    {
        return platform::InstallDir() + QStringLiteral("/CoverPages/Standard.pg");
    }
};

TEST_F(CoverPageTest, TheRenderedCoverGoesInFrontOfTheDocumentAtTheFaxsResolution)
{
    struct Row {
        const char* name;
        std::vector<int> documentPages;
        bool fine;
        int coverRows;
        float coverDpi;
    };
    const Row rows[] = {
        { "cover and two pages, fine", { 0, 1 }, true, 2156, 196.0F },
        { "cover only, standard", {}, false, 1078, 98.0F },
        { "standard cover and a fine page", { 2 }, false, 1078, 98.0F },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_logAdds.clear();
        const QString document = row.documentPages.empty()
            ? QString()
            : SampleTiff(QStringLiteral("doc.tif"), row.documentPages);
        const int id = SubmitWithCover(document, StandardCover(), row.fine);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(WaitLogAdd(kAddSent, id));
        const auto rx = WaitLogAdd(kAddReceived);
        ASSERT_TRUE(rx);

        const int total = 1 + static_cast<int>(row.documentPages.size());
        const QJsonObject out = Fax(id);
        EXPECT_EQ(out.value(QStringLiteral("Pages")).toInt(), total);
        EXPECT_EQ(out.value(QStringLiteral("PagesSent")).toInt(), total);
        auto got = ReadFaxPages(Fax(rx->id).value(QStringLiteral("Files")).toString());
        ASSERT_TRUE(got.has_value()) << got.error().toStdString();
        ASSERT_EQ(got->size(), static_cast<size_t>(total));

        // The same fields drawn by the library itself, in this process: pixel-identical.
        const FaxPage& cover = got->front();
        EXPECT_EQ(cover.height, row.coverRows);
        EXPECT_EQ(cover.yDpi, row.coverDpi);
        const QImage reference
            = ReferenceCover(StandardCover(), CoverFax().Fields(total), row.coverRows);
        ASSERT_FALSE(reference.isNull());
        EXPECT_EQ(DifferingPixels(cover, reference), 0);
        // Page counts are part of what is filled in: another total draws another page.
        EXPECT_GT(DifferingPixels(cover,
                      ReferenceCover(StandardCover(), CoverFax().Fields(total + 1), row.coverRows)),
            0);
        for (size_t i = 0; i < row.documentPages.size(); ++i)
            EXPECT_EQ((*got)[i + 1], test::SamplePage(row.documentPages[i])) << i;
    }
}

TEST_F(CoverPageTest, AMissingOrDamagedCoverFailsItsFaxAndTheQueueGoesOn)
{
    // Records of a type the renderer does not know, after a valid-looking start.
    qvil::test::WriteFile(RootPath(QStringLiteral("damaged.pg")),
        QByteArray("\x09\x00\x08\x00junk", 8) + QByteArray(200, '\x5a'));
    const int serverPid = static_cast<int>((Control(), ServerPid()));
    const QString document = SampleTiff(QStringLiteral("one.tif"), { 2 });
    const QString covers[] = { RootPath(QStringLiteral("missing.pg")),
        RootPath(QStringLiteral("damaged.pg")), RootPath(QStringLiteral("folder.pg")) };
    QDir().mkpath(covers[2]);
    std::vector<int> bad;
    for (const QString& cover : covers)
        bad.push_back(SubmitWithCover(document, cover, true, 3));
    const int good = SubmitWithCover(document, QString(), true);
    ASSERT_TRUE(WaitLogAdd(kAddSent, good));
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(covers[i].toStdString());
        const QJsonObject fax = Fax(bad[i]);
        EXPECT_EQ(fax.value(QStringLiteral("Log")).toInt(), kLogFailed);
        EXPECT_EQ(fax.value(QStringLiteral("StatusIDX")).toInt(), kInvalidFaxFiles);
        EXPECT_EQ(
            fax.value(QStringLiteral("Status")).toString(), CompletionStatusText(kInvalidFaxFiles));
        EXPECT_EQ(fax.value(QStringLiteral("RetryCount")).toInt(), 0);
        EXPECT_EQ(fax.value(QStringLiteral("PagesSent")).toInt(), 0);
    }
    EXPECT_EQ(ServerPid(), serverPid);
    EXPECT_EQ(List(kLogReceived).size(), 1U);
}

} // namespace
} // namespace telvox
