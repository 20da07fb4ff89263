// A display that goes away under the suite's windows (its X server killed, as a logout that ends
// the display first does) ends each program shown on it cleanly: one line in its log and on its
// standard error, exit code 1, no crash and no core file; the tray's receive side is whole for
// its next start. No program the suite starts for the session works in the install folder.
#include "foundation/mAppSettings.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

namespace win = platform::windows;
using qvil::test::PumpUntil;

constexpr int kDisplayLossBoundMs = 60000;
const QString kDisplayLossProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");

class DisplayLossTest : public qvil::test::InstalledRootTest {
protected:
    void TearDown() override
    {
        for (QProcess* program : { &m_tray, &m_wizard, &m_nextTray }) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished(kDisplayLossBoundMs);
            }
        }
        InstalledRootTest::TearDown();
    }

    static std::string Logs() { return qvil::test::FilesText(mLogger::GetLogFolder()); }

    // The tray's hidden window, of a process other than the one given.
    static platform::Hwnd TrayWindow(platform::ProcessId besides)
    {
        for (const win::WindowInfo& w : win::EnumWindows()) {
            if (w.className == WmCopyDataCommand::kFormWindowClass
                && w.caption == WmCopyDataCommand::kTrayCaption && w.process != besides)
                return w.handle;
        }
        return 0;
    }

    // The files a crash would have left where a program worked.
    static QStringList CoreFiles(const QString& folder)
    {
        return QDir(folder).entryList({ QStringLiteral("core*") }, QDir::Files);
    }

    // Faxes the receive side recorded as received from the engine.
    static int ReceivedRecords()
    {
        constexpr std::int32_t kEngine = 2;
        constexpr std::int32_t kReceived = 1;
        CBase base;
        if (!base.Init())
            return -1;
        int count = 0;
        for (const CBaseItem& item : base.NewEnum())
            count += item.nSendBy == kEngine && item.nFolder == kReceived ? 1 : 0;
        return count;
    }

    QProcess m_tray;
    QProcess m_wizard;
    QProcess m_nextTray;
};

TEST_F(DisplayLossTest, TheTrayAndAWizardEndCleanlyAndTheNextTrayReceives)
{
    qvil::test::VirtualDisplay display;
    if (display.Display().isEmpty())
        QVIL_SKIP_OR_FAIL(display.Why().toStdString());
    // The tray with its console, as a session shows them, and a wizard beside them.
    m_tray.setProcessEnvironment(display.Environment());
    m_tray.start(platform::InstallDir() + u"/Watchpost"_qs, { u"-showconsole"_qs });
    ASSERT_TRUE(PumpUntil(
        [] { return qvil::test::ShownWindowCaptioned(u"QvilOffice - Fax Console"_qs) != 0; },
        kDisplayLossBoundMs))
        << Logs();
    // The user's layout, which the tray's end keeps without a window: the sent items shown.
    const platform::Hwnd console = qvil::test::ShownWindowCaptioned(u"QvilOffice - Fax Console"_qs);
    ASSERT_TRUE(win::SelectTreeNode(console, u"treFolders"_qs, u"SENTITEMS"_qs).has_value());
    QProcessEnvironment wizardEnvironment = display.Environment();
    wizardEnvironment.insert(u"QVIL_DIALOG_SCRIPT"_qs, RootPath(u"dialogs"_qs));
    qvil::test::WriteFile(RootPath(u"dialogs"_qs), "");
    m_wizard.setProcessEnvironment(wizardEnvironment);
    m_wizard.start(platform::InstallDir() + u"/QvilWzrd"_qs, { u"new;;Bob#;5550102#;"_qs });
    ASSERT_NE(qvil::test::WaitForShownForm(
                  u"New Fax Wizard - Cover Page"_qs, m_wizard, kDisplayLossBoundMs),
        0u)
        << Logs();
    const platform::ProcessId lostTray = platform::ProcessId(m_tray.processId());
    const QString trayFolder
        = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(lostTray)).symLinkTarget();
    const QString errorsLog = mLogger::GetLogFolder() + u"/Errors.log";

    display.Kill();

    const struct {
        const char* program;
        QProcess* process;
    } ended[] = { { "Watchpost", &m_tray }, { "QvilWzrd", &m_wizard } };
    for (const auto& e : ended) {
        SCOPED_TRACE(e.program);
        ASSERT_TRUE(e.process->waitForFinished(kDisplayLossBoundMs)) << "it did not end";
        EXPECT_EQ(e.process->exitStatus(), QProcess::NormalExit) << "it crashed" << Logs();
        EXPECT_EQ(e.process->exitCode(), 1);
        const QString said = QString::fromLatin1(e.program) + u": the display " + display.Display()
            + u" went away (";
        const QString ends = u"; "_qs + QString::fromLatin1(e.program) + u" ends";
        const QStringList told = QString::fromUtf8(e.process->readAllStandardError())
                                     .split(u'\n', Qt::SkipEmptyParts)
                                     .filter(u"went away"_qs);
        EXPECT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
        for (const QString& line : told)
            EXPECT_TRUE(line.startsWith(said) && line.endsWith(ends)) << line.toStdString();
        const QStringList logged
            = QString::fromUtf8(qvil::test::ReadFile(errorsLog))
                  .split(u"\r\n"_qs, Qt::SkipEmptyParts)
                  .filter(u"the display "_qs + display.Display() + u" went away")
                  .filter(ends);
        EXPECT_EQ(logged.size(), 1) << Logs();
    }
    EXPECT_EQ(CoreFiles(platform::InstallDir()).join(u' ').toStdString(), "");
    EXPECT_EQ(CoreFiles(trayFolder).join(u' ').toStdString(), "");
    EXPECT_EQ(
        mAppSettings::GetSetting(u"QvilOffice"_qs, u"Watchpost"_qs, u"Folder"_qs), u"SENTITEMS")
        << "the console's layout was not kept";

    // The receive side is whole for the next start: a tray started again takes the session over
    // and records a fax that arrives.
    m_nextTray.start(platform::InstallDir() + u"/Watchpost"_qs, {});
    ASSERT_TRUE(PumpUntil([&] { return TrayWindow(lostTray) != 0; }, kDisplayLossBoundMs))
        << Logs();
    SetUserValue(
        kDisplayLossProductKey, u"frmSendnowFirstTime.Show"_qs, platform::ProgramVersionText());
    const QString letter = RootPath(u"letter.txt"_qs);
    qvil::test::WriteFile(letter, "Dear Bob,\r\nhello.\r\n");
    QProcess send;
    qvil::test::StartMainProgram(
        send, u"sendnow;;Bob#;555-0102#;"_qs + letter + u'#', RootPath(u"dialogs"_qs));
    ASSERT_TRUE(send.waitForFinished(kDisplayLossBoundMs * 2));
    EXPECT_EQ(send.exitCode(), 0) << Logs();
    EXPECT_TRUE(PumpUntil([] { return ReceivedRecords() == 1; }, kDisplayLossBoundMs * 2))
        << "received faxes recorded: " << ReceivedRecords() << Logs();
}

// The tray started by the suite's own road, and the print watcher and the engine it starts, run
// in the session's folder (the root, where QVIL_ROOT names it): none holds the install folder,
// where a crash would leave its core and which a system's installation does not let it write.
TEST_F(DisplayLossTest, NoProgramStartedForTheSessionWorksInTheInstallFolder)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_TRUE(PumpUntil([] { return TrayWindow(0) != 0; }, kDisplayLossBoundMs)) << Logs();
    ASSERT_TRUE(PumpUntil(
        [] {
            return win::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs) != 0
                && win::FindWindow(
                       WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption)
                != 0;
        },
        kDisplayLossBoundMs))
        << Logs();
    const QStringList expected { u"Watchpost"_qs, u"Jobcatch"_qs, u"Telvox4"_qs };
    QStringList seen;
    ASSERT_TRUE(PumpUntil(
        [&] {
            seen.clear();
            for (const platform::process::ProcessEntry& p : RootProcesses())
                if (expected.contains(p.name))
                    seen << p.name;
            return seen.size() == expected.size();
        },
        kDisplayLossBoundMs))
        << seen.join(u' ').toStdString();
    for (const platform::process::ProcessEntry& p : RootProcesses()) {
        if (!expected.contains(p.name))
            continue;
        SCOPED_TRACE(p.name.toStdString());
        const QString folder = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(p.pid)).symLinkTarget();
        EXPECT_EQ(folder.toStdString(), QFileInfo(Root()).canonicalFilePath().toStdString());
    }
}

} // namespace
