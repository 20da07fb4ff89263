// The tray killed while its console is open, as a crash or an out-of-memory kill ends it: the
// next "Fax Console" of the main program or of the desktop window starts a new tray at once,
// and its console shows.
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {

namespace win = platform::windows;
using qvil::test::PumpUntil;

constexpr int kTrayKillBoundMs = 60000;
const QString kTrayKillProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");

class TrayKillTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        // The desktop window opens without its first-run set-up and wizard.
        SetUserValue(kTrayKillProductKey, u"QvilDesktop.FirstRun"_qs, 0);
    }

    void TearDown() override
    {
        if (m_desktop.state() != QProcess::NotRunning) {
            m_desktop.kill();
            m_desktop.waitForFinished(5000);
        }
        InstalledRootTest::TearDown();
    }

    static platform::Hwnd ShownConsole()
    {
        return qvil::test::ShownWindowCaptioned(u"QvilOffice - Fax Console"_qs);
    }

    // The log folder's files, for a failure's message.
    static std::string Logs() { return qvil::test::FilesText(mLogger::GetLogFolder()); }

    QProcess m_desktop;
};

TEST_F(TrayKillTest, AKilledTraysConsoleComesBackFromTheMainProgramAndTheDesktop)
{
    m_desktop.setProcessChannelMode(QProcess::ForwardedChannels);
    m_desktop.start(platform::InstallDir() + u"/QvilDesktop"_qs, {});
    const platform::Hwnd desktop
        = qvil::test::WaitForShownForm(u"QvilOffice Desktop Fax"_qs, m_desktop, kTrayKillBoundMs);
    ASSERT_NE(desktop, 0u);
    mFaxCommon::RunAndNotifyFaxConsole(WmCopyDataCommand::kShowConsole);

    for (int round = 0; round < 20; ++round) {
        const bool fromDesktop = round % 2 != 0;
        SCOPED_TRACE(testing::Message() << "round " << round << (fromDesktop ? " (desktop)" : ""));
        ASSERT_TRUE(PumpUntil([] { return ShownConsole() != 0; }, kTrayKillBoundMs)) << Logs();
        const auto info = win::GetWindowInfo(ShownConsole());
        ASSERT_TRUE(info.has_value());
        const platform::ProcessId killed = info->process;
        platform::process::ProcessWatch end(killed);
        ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
        ASSERT_EQ(end.Wait(kTrayKillBoundMs), platform::process::kWaitObject0);

        if (fromDesktop) {
            ASSERT_TRUE(win::ClickControl(desktop, u"BUTTON_CONSOLE"_qs).has_value());
        } else {
            QProcess main;
            main.setProcessChannelMode(QProcess::ForwardedChannels);
            main.start(platform::InstallDir() + u"/QvilWzrd"_qs, { u"faxconsole"_qs });
            ASSERT_TRUE(main.waitForFinished(kTrayKillBoundMs));
            EXPECT_EQ(main.exitCode(), 0);
        }
        ASSERT_TRUE(PumpUntil(
            [&] {
                const auto shown = win::GetWindowInfo(ShownConsole());
                return shown && shown->process != killed;
            },
            kTrayKillBoundMs))
            << "no new tray showed its console" << Logs();
    }
}

} // namespace
