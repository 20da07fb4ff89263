// The tray killed while its console is open, as a crash or an out-of-memory kill ends it: the
// next "Fax Console" of the main program or of the desktop window starts a new tray at once,
// and its console shows. A tray that does not answer (stopped) holds no run of the main
// program longer than a user would wait.
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QProcess>
#include <QScopeGuard>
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

// A tray that does not answer (stopped, as "kill -STOP" stops it): a "sendnow" hands its fax
// on and ends with 0, after one bounded wait for the tray, and says so once on its standard
// error in the user's words, with nothing of the window table's.
TEST_F(TrayKillTest, ASendnowDoesNotWaitOnATrayThatDoesNotAnswer)
{
    SetUserValue(
        kTrayKillProductKey, u"frmSendnowFirstTime.Show"_qs, platform::ProgramVersionText());
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    const auto tray = win::GetWindowInfo(WmCopyDataCommand::FindTray());
    ASSERT_TRUE(tray.has_value());
    ASSERT_EQ(::kill(pid_t(tray->process), SIGSTOP), 0);
    const auto continueTray = qScopeGuard([&] { ::kill(pid_t(tray->process), SIGCONT); });
    const QString document = RootPath(u"letter.txt"_qs);
    qvil::test::WriteFile(document, "Dear Bob,\r\nhello.\r\n");

    QProcess run;
    run.start(platform::InstallDir() + u"/QvilWzrd"_qs,
        { u"sendnow;;Bob#;555-0102#;"_qs + document + u'#' });
    ASSERT_TRUE(run.waitForFinished(300000)) << Logs();
    const QString said = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains(u"window table"_qs)) << said.toStdString();
    EXPECT_TRUE(said.contains(u"QvilWzrd: the tray program Watchpost did not answer within 10 "
                              u"seconds; its balloons and fax console may not show this until it "
                              u"answers again\n"_qs))
        << said.toStdString();
    EXPECT_EQ(said.count(u"did not answer"_qs), 1) << said.toStdString();
}

} // namespace
