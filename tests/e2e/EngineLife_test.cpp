// The fax-modem engine runs while a program of its root calls on it: the programs' ends start
// none, and an engine nobody holds and that has nothing to send ends by itself; the next
// program that calls on it starts it again.
#include "foundation/mLogger.h"
#include "main_services/mFaxCommon.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QJsonObject>
#include <csignal>

namespace {

constexpr int kEngineLifeTimeoutMs = 60000;

class EngineLifeTest : public qvil::test::InstalledRootTest {
protected:
    static std::string Names(const std::vector<platform::process::ProcessEntry>& processes)
    {
        QStringList names;
        for (const auto& p : processes)
            names << p.name;
        return names.join(u' ').toStdString();
    }

    // The engine server's process id, asked of the server; 0 when none answers.
    static platform::ProcessId EnginePid()
    {
        telvox::EngineClient client;
        if (!client.Connect(telvox::EngineClient::StartServer::No, 1000))
            return 0;
        const auto ping = client.Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
        return ping ? platform::ProcessId(ping->value(QStringLiteral("pid")).toInteger()) : 0;
    }

    static QString EngineLog()
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Telvox4.log"));
    }
};

// Every program of the root is stopped, the engine first: the ends of the others start no
// engine again.
TEST_F(EngineLifeTest, ProgramsThatEndStartNoEngine)
{
    // The tray hosts the receive side: it calls on the engine for its events, and at its start
    // for what came while no host heard it (its log says when that is done).
    SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"LogLevel"_qs, 1);
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_TRUE(qvil::test::PumpUntil(
        [] {
            return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Watchpost.log")
                .contains("that no host had handled");
        },
        kEngineLifeTimeoutMs))
        << Names(RootProcesses());
    ASSERT_NE(EnginePid(), 0u) << "the tray started no engine";
    telvox::StopEngineServer();
    ASSERT_EQ(EnginePid(), 0u);

    std::vector<platform::process::ProcessEntry> programs = RootProcesses();
    ASSERT_FALSE(programs.empty());
    std::vector<std::unique_ptr<platform::process::ProcessWatch>> watches;
    for (const auto& p : programs) {
        watches.push_back(std::make_unique<platform::process::ProcessWatch>(p.pid));
        // As at the end of the session.
        ::kill(static_cast<pid_t>(p.pid), SIGTERM);
    }
    for (std::size_t i = 0; i < watches.size(); ++i)
        ASSERT_EQ(watches[i]->Wait(kEngineLifeTimeoutMs), platform::process::kWaitObject0)
            << programs[i].name.toStdString() << " did not end";
    // An engine started by an ending program is up before that program has ended: its client
    // waits for the server's answer.
    const auto left = RootProcesses();
    EXPECT_TRUE(left.empty()) << "still running: " << Names(left);
}

// Started by a client that then goes, with nothing to send, the engine ends by itself; the
// next client starts it again and is served.
TEST_F(EngineLifeTest, AnEngineNobodyCallsOnEndsAndTheNextCallerStartsItAgain)
{
    {
        telvox::EngineClient client;
        ASSERT_TRUE(client.Connect(telvox::EngineClient::StartServer::Yes));
        const auto set = client.Request({ { QStringLiteral("op"), QStringLiteral("setOption") },
            { QStringLiteral("name"), QString::fromLatin1(telvox::kIdleEndOption) },
            { QStringLiteral("value"), QStringLiteral("1") } });
        ASSERT_TRUE(set && set->value(QStringLiteral("ok")).toBool());
    }
    const platform::ProcessId first = EnginePid();
    ASSERT_NE(first, 0u);
    platform::process::ProcessWatch ended(first);
    ASSERT_EQ(ended.Wait(kEngineLifeTimeoutMs), platform::process::kWaitObject0)
        << "the engine nobody calls on runs on";
    EXPECT_TRUE(EngineLog().contains(u"no client and nothing to send"_qs))
        << EngineLog().toStdString();

    telvox::RegisterTelvoxClasses();
    telvox::TelvoxControl control;
    const auto devices = control.Get(30);
    ASSERT_TRUE(devices.has_value()) << "the next caller is served";
    EXPECT_EQ(devices->ToInt32().value_or(0), 2) << "the root's two virtual modems";
    const platform::ProcessId second = EnginePid();
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
}

// A fax that waits for its retry keeps the engine, whoever calls on it: with no program
// running, the retry is made at its time and the fax is sent.
TEST_F(EngineLifeTest, AFaxWaitingForItsRetryIsRetriedAtItsTimeWithNoProgramRunning)
{
    // The first try finds nobody to answer; the number answers once the line is changed.
    telvox::ModemsConfig line;
    line.modems = { telvox::VirtualModem { 1, u"5550101"_qs },
        telvox::VirtualModem { 2, u"5550102"_qs, false } };
    QString error;
    ASSERT_TRUE(telvox::WriteModemsConfig(line, &error)) << error.toStdString();
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 200;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    const QString document = RootPath(u"letter.tif"_qs);
    ASSERT_TRUE(telvox::WriteFaxPages(document, { page }, &error)) << error.toStdString();

    qint64 id = 0;
    {
        telvox::EngineClient client;
        ASSERT_TRUE(client.Connect(telvox::EngineClient::StartServer::Yes));
        const auto set = client.Request({ { u"op"_qs, u"setOption"_qs },
            { u"name"_qs, QString::fromLatin1(telvox::kIdleEndOption) },
            { u"value"_qs, u"1"_qs } });
        ASSERT_TRUE(set && set->value(u"ok"_qs).toBool());
        // The retries fall due well after the idle end would have come; there are enough of
        // them that one made before the test has changed the line is no fault.
        const QJsonObject fax { { u"Number"_qs, u"5550102"_qs }, { u"Files"_qs, document },
            { u"Retries"_qs, 99 }, { u"RetryInterval"_qs, 6 }, { u"TSID"_qs, u"Retry test"_qs } };
        const auto submitted = client.Request({ { u"op"_qs, u"submit"_qs }, { u"fax"_qs, fax } });
        ASSERT_TRUE(submitted && submitted->value(u"ok"_qs).toBool());
        id = submitted->value(u"id"_qs).toInteger();
    }
    // Nobody calls on the engine from here: what it does shows in its log alone.
    const QString retried = u"fax %1: ended with %2"_qs.arg(id);
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] { return EngineLog().contains(retried.arg(telvox::kNoAnswer)); }, kEngineLifeTimeoutMs))
        << EngineLog().toStdString();
    line.modems[1].receive = true;
    ASSERT_TRUE(telvox::WriteModemsConfig(line, &error)) << error.toStdString();
    EXPECT_TRUE(
        qvil::test::PumpUntil([&] { return EngineLog().contains(retried.arg(telvox::kCompleted)); },
            kEngineLifeTimeoutMs))
        << "the retry was not made:\n"
        << EngineLog().toStdString();
    // Once the fax is sent the engine may end; before, it must not have.
    const QString log = EngineLog();
    const QString waited = log.left(log.indexOf(retried.arg(telvox::kCompleted)));
    EXPECT_FALSE(waited.contains(u"no client and nothing to send"_qs))
        << "the engine ended while its fax waited:\n"
        << waited.toStdString();
}

} // namespace
