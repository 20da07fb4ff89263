// A display that goes away under the suite's windows (its X server killed, as a logout that ends
// the display first does) ends each program shown on it cleanly: one line in its log and on its
// standard error, exit code 1, no crash and no core file; the tray's receive side is whole for
// its next start, and what the session's end keeps is kept, also where the user's logging rules
// keep the toolkit's warnings back. No program the suite starts for the session works in the
// install folder.
#include "foundation/mAppSettings.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "outside/outlook/MailStore.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/FileVersion.h"
#include "platform/core/LocalSocket.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WindowDriver.h"
#include "transports/mTelvox.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {

namespace win = platform::windows;
using qvil::test::PumpUntil;

constexpr int kDisplayLossBoundMs = 60000;
const QString kDisplayLossProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");

class DisplayLossTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void TearDown() override
    {
        for (QProcess* program : { &m_tray, &m_wizard, &m_nextTray, &m_mail }) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished(kDisplayLossBoundMs);
            }
        }
        InstalledRootTest::TearDown();
    }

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

    // The program ends as every program ends when its display goes: exit code 1, no crash,
    // and one line that says so on its standard error and one in "Errors.log". Where the
    // user's logging rules keep the warnings back, that line is all it says.
    static void EndsForTheLostDisplay(
        QProcess& program, const QString& name, const QString& display)
    {
        ASSERT_TRUE(program.waitForFinished(kDisplayLossBoundMs)) << "it did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "it crashed" << Logs();
        EXPECT_EQ(program.exitCode(), 1);
        const QString said = name + u": the display " + display + u" went away (";
        const QString ends = u"; "_qs + name + u" ends";
        const QStringList lines
            = QString::fromUtf8(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        const QStringList told = lines.filter(u"went away"_qs);
        EXPECT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
        if (program.processEnvironment().value(u"QT_LOGGING_RULES"_qs) == u"*.warning=false") {
            EXPECT_EQ(lines, told) << "said despite the logging rules";
        }
        for (const QString& line : told)
            EXPECT_TRUE(line.startsWith(said) && line.endsWith(ends)) << line.toStdString();
        const QStringList logged
            = QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"))
                  .split(u"\r\n"_qs, Qt::SkipEmptyParts)
                  .filter(u"the display "_qs + display + u" went away")
                  .filter(ends);
        EXPECT_EQ(logged.size(), 1) << Logs();
    }

    // The environment of a program shown on the display whose logging rules keep back every
    // warning, the toolkit's words of a broken connection too.
    static QProcessEnvironment WarningsFiltered(const qvil::test::VirtualDisplay& display)
    {
        QProcessEnvironment environment = display.Environment();
        environment.insert(u"QT_LOGGING_RULES"_qs, u"*.warning=false"_qs);
        return environment;
    }

    // A call from 5550101 to 5550102 of that many pages on a line at that pace (audio seconds a
    // second), slow enough that the tray's fax monitor is set while the call goes on: its details
    // shown and the monitor on top.
    void SetTheMonitorOfACall(int pages, double pace)
    {
        telvox::RegisterTelvoxClasses();
        auto modems = telvox::ReadModemsConfig();
        ASSERT_TRUE(modems.has_value());
        modems->pace = pace;
        QString error;
        ASSERT_TRUE(telvox::WriteModemsConfig(*modems, &error)) << error.toStdString();
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 1100;
        page.bits.fill('\0', page.BytesPerRow() * page.height);
        const QString document = RootPath(u"fax.tif"_qs);
        ASSERT_TRUE(telvox::WriteFaxPages(
            document, std::vector<telvox::FaxPage>(std::size_t(pages), page), &error))
            << error.toStdString();
        TelvoxSendJob job;
        job.Document = document;
        job.Numbers << u"5550102"_qs;
        job.Names << u"Bob"_qs;
        job.TSID = u"5550101"_qs;
        ASSERT_TRUE(mTelvox::SendTelvox(job))
            << mTelvox::SendTelvoxFailure().toStdString() << Logs();
        // The call loads the monitor and shows it.
        const platform::Hwnd monitor
            = win::WaitForWindow(QString::fromLatin1(platform::forms::kFormWindowClass),
                u"Fax Monitor"_qs, kDisplayLossBoundMs, win::Visibility::Shown,
                [this] { return m_tray.state() == QProcess::NotRunning; });
        ASSERT_NE(monitor, 0u) << Logs();
        ASSERT_TRUE(win::ClickControl(monitor, u"btnShowDetails"_qs).has_value());
        ASSERT_TRUE(win::SetControlCheck(monitor, u"chkOnTop"_qs, win::kBstChecked).has_value());
        // The click runs after its answer: the details show once the hide button does.
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const win::ControlInfo& control :
                    win::ListControls(monitor).value_or(std::vector<win::ControlInfo> {})) {
                    if (control.name == u"btnHideDetails")
                        return control.visible;
                }
                return false;
            },
            kDisplayLossBoundMs));
    }

    // A setting of the tray's, "unset" when it has none.
    static std::string Setting(const char* name)
    {
        return mAppSettings::GetSetting(
            u"QvilOffice"_qs, u"Watchpost"_qs, QString::fromLatin1(name), u"unset"_qs)
            .toStdString();
    }

    QProcess m_tray;
    QProcess m_wizard;
    QProcess m_nextTray;
    QProcess m_mail;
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

    display.Kill();

    const struct {
        const char* program;
        QProcess* process;
    } ended[] = { { "Watchpost", &m_tray }, { "QvilWzrd", &m_wizard } };
    for (const auto& e : ended) {
        SCOPED_TRACE(e.program);
        ASSERT_NO_FATAL_FAILURE(
            EndsForTheLostDisplay(*e.process, QString::fromLatin1(e.program), display.Display()));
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

// The mail program whose display goes away keeps the mail being written in Drafts, as at the end
// of the session, with the user's logging rules keeping every warning back: the loss is known by
// the display's connection, whatever the toolkit says of it or is let say.
TEST_F(DisplayLossTest, TheMailProgramKeepsAMailBeingWrittenInDraftsWithTheWarningsFiltered)
{
    qvil::test::VirtualDisplay display;
    if (display.Display().isEmpty())
        QVIL_SKIP_OR_FAIL(display.Why().toStdString());
    QProcess setup;
    setup.start(platform::InstallDir() + u"/QvilSetup"_qs, { u"--mail-store"_qs });
    ASSERT_TRUE(setup.waitForFinished(kDisplayLossBoundMs));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    // The fax add-in's core object would start the tray, which has no part here.
    SetUserValue(kDisplayLossProductKey, u"_RunWatchpost"_qs, 0);
    m_mail.setProcessEnvironment(WarningsFiltered(display));
    m_mail.start(platform::InstallDir() + u"/OutlookHost"_qs, {});
    const auto ended = [this] { return m_mail.state() == QProcess::NotRunning; };
    const platform::Hwnd explorer = win::WaitForWindow(
        QString(), u"Inbox - Mail"_qs, kDisplayLossBoundMs, win::Visibility::Shown, ended);
    ASSERT_NE(explorer, 0u) << Logs();
    // File > New > Mail Message, as a person chooses it.
    QString newMail;
    for (const win::ControlInfo& control :
        win::ListControls(explorer).value_or(std::vector<win::ControlInfo> {})) {
        if (control.type == u"QAction" && QString(control.text).remove(u'&') == u"Mail Message")
            newMail = control.name;
    }
    ASSERT_FALSE(newMail.isEmpty());
    ASSERT_TRUE(win::ClickControl(explorer, newMail).has_value());
    const platform::Hwnd mail = win::WaitForWindow(
        QString(), u"Untitled - Message"_qs, kDisplayLossBoundMs, win::Visibility::Shown, ended);
    ASSERT_NE(mail, 0u) << Logs();
    const QString words = u"Written when the display went away."_qs;
    ASSERT_TRUE(win::SetControlText(mail, u"txtTo"_qs, u"bob@example.com"_qs).has_value());
    ASSERT_TRUE(win::SetControlText(mail, u"txtSubject"_qs, u"Plans"_qs).has_value());
    ASSERT_TRUE(win::SetControlText(mail, u"txtBody"_qs, words).has_value());

    display.Kill();

    ASSERT_NO_FATAL_FAILURE(EndsForTheLostDisplay(m_mail, u"OutlookHost"_qs, display.Display()));
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store.has_value());
    const auto drafts = (*store)->DefaultFolder(outlook::kFolderDrafts);
    ASSERT_TRUE(drafts.has_value());
    int kept = 0;
    for (const QString& id : (*store)->ItemIds(drafts->id)) {
        const auto draft = (*store)->Load(id);
        if (draft && draft->Prop(outlook::tags::kSubject).ToText().value_or(QString()) == u"Plans"
            && draft->Prop(outlook::tags::kBody).ToText().value_or(QString()).trimmed() == words)
            ++kept;
    }
    EXPECT_EQ(kept, 1) << "the mail being written is not in Drafts" << Logs();
}

// The tray whose display goes away keeps the fax monitor's settings as at a log-off, with the
// user's logging rules keeping every warning back: the details shown and the monitor on top are
// what its next call opens with.
TEST_F(DisplayLossTest, TheTrayKeepsTheFaxMonitorsSettingsWithTheWarningsFiltered)
{
    qvil::test::VirtualDisplay display;
    if (display.Display().isEmpty())
        QVIL_SKIP_OR_FAIL(display.Why().toStdString());
    m_tray.setProcessEnvironment(WarningsFiltered(display));
    m_tray.start(platform::InstallDir() + u"/Watchpost"_qs, {});
    ASSERT_TRUE(PumpUntil([] { return TrayWindow(0) != 0; }, kDisplayLossBoundMs)) << Logs();
    ASSERT_NO_FATAL_FAILURE(SetTheMonitorOfACall(2, 0.5));
    ASSERT_EQ(Setting("frmTelvoxStatus.OnTop"), "unset") << "kept before the display went";

    display.Kill();

    ASSERT_NO_FATAL_FAILURE(EndsForTheLostDisplay(m_tray, u"Watchpost"_qs, display.Display()));
    EXPECT_EQ(Setting("frmTelvoxStatus.ShowDetails"), "1") << Logs();
    EXPECT_EQ(Setting("frmTelvoxStatus.OnTop"), "1") << Logs();
}

// A tray that has filed a received fax in the mail store holds a mail session; with the user's
// logging rules keeping every warning back, its display going away still ends it cleanly, its
// receive side releasing that session once, and the console's layout and the fax monitor's
// settings are kept.
TEST_F(DisplayLossTest,
    ATrayThatFiledAFaxInTheMailStoreKeepsItsLayoutAndSettingsWithTheWarningsFiltered)
{
    qvil::test::VirtualDisplay display;
    if (display.Display().isEmpty())
        QVIL_SKIP_OR_FAIL(display.Why().toStdString());
    // The mail store set up by the real set-up: the receive side files each fax in its Inbox.
    QProcess setup;
    setup.start(platform::InstallDir() + u"/QvilSetup"_qs, { u"--mail-store"_qs });
    ASSERT_TRUE(setup.waitForFinished(kDisplayLossBoundMs));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    m_tray.setProcessEnvironment(WarningsFiltered(display));
    m_tray.start(platform::InstallDir() + u"/Watchpost"_qs, { u"-showconsole"_qs });
    ASSERT_TRUE(PumpUntil(
        [] { return qvil::test::ShownWindowCaptioned(u"QvilOffice - Fax Console"_qs) != 0; },
        kDisplayLossBoundMs))
        << Logs();
    const platform::Hwnd console = qvil::test::ShownWindowCaptioned(u"QvilOffice - Fax Console"_qs);
    ASSERT_TRUE(win::SelectTreeNode(console, u"treFolders"_qs, u"SENTITEMS"_qs).has_value());
    ASSERT_NO_FATAL_FAILURE(SetTheMonitorOfACall(1, 1));
    const auto filed = [] {
        auto store = outlook::MailStore::Open();
        if (!store)
            return std::size_t(0);
        const auto inbox = (*store)->DefaultFolder(outlook::kFolderInbox);
        return inbox ? (*store)->ItemIds(inbox->id).size() : std::size_t(0);
    };
    ASSERT_TRUE(PumpUntil([&] { return filed() == 1; }, kDisplayLossBoundMs * 2))
        << "the received fax was not filed in the mail store" << Logs();
    const QString trayFolder
        = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(m_tray.processId())).symLinkTarget();

    display.Kill();

    ASSERT_NO_FATAL_FAILURE(EndsForTheLostDisplay(m_tray, u"Watchpost"_qs, display.Display()));
    EXPECT_EQ(CoreFiles(trayFolder).join(u' ').toStdString(), "");
    EXPECT_EQ(
        mAppSettings::GetSetting(u"QvilOffice"_qs, u"Watchpost"_qs, u"Folder"_qs), u"SENTITEMS")
        << "the console's layout was not kept" << Logs();
    EXPECT_EQ(Setting("frmTelvoxStatus.ShowDetails"), "1") << Logs();
    EXPECT_EQ(Setting("frmTelvoxStatus.OnTop"), "1") << Logs();
}

// The toolkit's plain warnings are heard by a program with windows whatever the user's logging
// rules say, so that it knows its display is gone before the toolkit ends it; what it passes on
// to its standard error is still what the rules let through. A request of another protocol to the
// tray's window is refused with such a warning.
TEST_F(DisplayLossTest, AProgramWithWindowsSaysOnlyTheWarningsTheLoggingRulesLetThrough)
{
    const struct {
        const char* rules; // QT_LOGGING_RULES; "" for none
        bool said;
    } rows[] = { { "", true }, { "*.warning=false", false }, { "default.warning=false", false } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rules);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"QT_LOGGING_RULES"_qs);
        if (*row.rules != '\0')
            environment.insert(u"QT_LOGGING_RULES"_qs, QString::fromLatin1(row.rules));
        m_tray.setProcessEnvironment(environment);
        m_tray.start(platform::InstallDir() + u"/Watchpost"_qs, {});
        ASSERT_TRUE(PumpUntil([] { return TrayWindow(0) != 0; }, kDisplayLossBoundMs)) << Logs();
        const QString entry = RootPath(u"run/windows/"_qs)
            + QStringLiteral("%1.win").arg(TrayWindow(0), 8, 16, QLatin1Char('0'));
        const QString socketPath = QJsonDocument::fromJson(qvil::test::ReadFile(entry))
                                       .object()
                                       .value(u"socket"_qs)
                                       .toString();
        platform::LocalSocket socket;
        ASSERT_TRUE(socket.ConnectTo(socketPath, kDisplayLossBoundMs)) << socketPath.toStdString();
        ASSERT_EQ(socket.write(QByteArray(24, '\0')), 24);
        // The refusal is answered at once, and the connection ended.
        ASSERT_TRUE(socket.waitForReadyRead(kDisplayLossBoundMs));
        ::kill(pid_t(m_tray.processId()), SIGTERM);
        ASSERT_TRUE(m_tray.waitForFinished(kDisplayLossBoundMs));
        EXPECT_EQ(m_tray.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(m_tray.readAllStandardError())
                      .contains(u"window table: refused a malformed request"_qs),
            row.said);
    }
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
