#pragma once

// A world root set up as an installation does, with the engine's two modems on the line and the
// mail program registered: the root in which a test runs the real tray and its console.
#include "foundation/CLang.h"
#include "main_services/WmCopyDataCommand.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <csignal>
#include <utility>

namespace qvil::test {

/// Queues a fax of one blank page to a number, due in a year (a row of the console's Outbox);
/// its engine id, 0 when the engine took none.
inline int QueueLaterFax(telvox::TelvoxControl& engine, const QString& file, const QString& number)
{
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 100;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    QString error;
    EXPECT_TRUE(telvox::WriteFaxPages(file, { page }, &error)) << error.toStdString();
    const QDateTime later = QDateTime::currentDateTime().addYears(1);
    EXPECT_TRUE(engine.Put(2, later.toString(u"MM-dd-yyyy"_qs)).has_value());
    EXPECT_TRUE(engine.Put(11, u"10:00"_qs).has_value());
    EXPECT_TRUE(engine.Put(3, file).has_value());
    EXPECT_TRUE(engine.Put(5, number).has_value());
    const auto id = engine.Call(42);
    EXPECT_TRUE(id.has_value());
    return id ? id->ToInt32().value_or(0) : 0;
}

class TrayRootTest : public WorldRootTest {
    // The tests answer the windows they open, so they say so as every driver does.
    qvil::test::DrivingWindows m_driving;

public:
    static constexpr int kTrayTimeoutMs = 60000;

protected:
    /// languageProgram: the program whose section of the language file the test reads.
    explicit TrayRootTest(QString languageProgram)
        : m_languageProgram(std::move(languageProgram))
    {
    }

    void SetUp() override
    {
        WorldRootTest::SetUp();
        // The programs a test starts talk to no session bus of the machine's.
        m_previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NO_FATAL_FAILURE(RunInstalledSetup());
        telvox::RegisterTelvoxClasses();
        ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
        QString error;
        ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        ASSERT_TRUE(Lang().InitEx(m_languageProgram));
    }

    void TearDown() override
    {
        EndTray(SIGKILL);
        telvox::StopEngineServer();
        if (!m_previousBus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousBus);
        WorldRootTest::TearDown();
    }

    static platform::Hwnd Tray()
    {
        return platform::windows::FindWindow(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
    }

    /// Ends the tray and waits for its end: SIGTERM runs its ordered exit, which unloads the
    /// console; SIGKILL ends it where it is (stopped or not).
    static void EndTray(int signal = SIGKILL)
    {
        const auto info = platform::windows::GetWindowInfo(Tray());
        if (!info)
            return;
        platform::process::ProcessWatch watch(info->process);
        ::kill(static_cast<pid_t>(info->process), signal);
        (void)watch.Wait(kTrayTimeoutMs);
    }

    /// Makes command (with "%1" or "%L" for the file) the "open" command of fax images (".tif"),
    /// registered under the class className.
    static void SetTiffOpenCommand(const QString& className, const QString& command)
    {
        namespace reg = platform::registry;
        const std::pair<QString, QString> values[] = { { QStringLiteral(".tif"), className },
            { className + QStringLiteral("\\shell\\open\\command"), command } };
        for (const auto& [subKey, value] : values) {
            reg::Key key = 0;
            ASSERT_EQ(reg::CreateKey(reg::kClassesRoot, subKey, reg::kKeySetValue, &key), 0);
            EXPECT_EQ(reg::SetValue(key, QString(), reg::kRegSz, reg::TextData(value)), 0);
            reg::CloseKey(key);
        }
    }

    /// Serves the event loop until done holds (true) or the bound passes (false).
    template <typename Done> static bool WaitUntil(Done done)
    {
        const QDeadlineTimer deadline(kTrayTimeoutMs);
        for (;;) {
            if (done())
                return true;
            if (deadline.hasExpired())
                return false;
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

private:
    QString m_languageProgram;
    QByteArray m_previousBus;
};

} // namespace qvil::test
