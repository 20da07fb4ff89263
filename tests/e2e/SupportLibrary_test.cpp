// The main program's verbs that reach the support library and the fax printer set-up, run as
// the desktop program would run them, in an installed world root.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace {

using namespace platform::print;

class SupportLibraryTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    QByteArray ErrorsLog() const
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    }
    QByteArray ProgramLog() const
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/QvilWzrd.log");
    }
    // Runs the main program to its end; its exit code, or -1.
    static int Run(const QString& install, const QString& commandLine)
    {
        QProcess wizard;
        wizard.start(install + u"/QvilWzrd", { commandLine });
        if (!wizard.waitForFinished(60000)) {
            wizard.kill();
            return -1;
        }
        return wizard.exitStatus() == QProcess::NormalExit ? wizard.exitCode() : -1;
    }
};

// A run of the main program whose verb shows a modal window of the support library.
class RunWithWindow {
public:
    RunWithWindow(const QString& verb, const QString& caption,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_run.setProcessEnvironment(environment);
        m_run.start(platform::InstallDir() + u"/QvilWzrd", { verb });
        if (m_run.waitForStarted())
            m_window = qvil::test::WaitForShownForm(caption, m_run, 30000);
    }
    ~RunWithWindow()
    {
        if (m_run.state() != QProcess::NotRunning) {
            m_run.kill();
            m_run.waitForFinished();
        }
    }

    /// The window; 0 when it was not shown within the bound.
    platform::Hwnd Window() const { return m_window; }
    QByteArray Errors() { return m_run.readAllStandardError(); }
    /// Closes the window from this process, as any other program can, and answers the run's
    /// exit code once it has ended (-1 when it does not end).
    int CloseWindow()
    {
        if (!platform::windows::CloseWindow(m_window) || !m_run.waitForFinished(30000))
            return -1;
        return m_run.exitCode();
    }

private:
    QProcess m_run;
    platform::Hwnd m_window = 0;
};

TEST_F(SupportLibraryTest, BugreportWritesTheReportAndShowsItUntilClosedFromOutside)
{
    // The copy goes where the user picks in the save picker.
    const QString copy = RootPath(QStringLiteral("sent to support/report.log"));
    QDir().mkpath(RootPath(QStringLiteral("sent to support")));
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, "file:" + copy.toUtf8() + "\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
    RunWithWindow run(QStringLiteral("bugreport"), QStringLiteral("Problem report"), environment);
    ASSERT_NE(run.Window(), 0u) << run.Errors().toStdString();
    const QString path = mLogger::GetLogFolder() + u"/BugReport.log";
    EXPECT_TRUE(QFile::exists(path));
    ASSERT_TRUE(platform::windows::ClickControl(run.Window(), QStringLiteral("btnSave")));
    // The click is queued: its effect shows in the status line once it has run.
    QString status;
    for (const QDeadlineTimer deadline(30000); !deadline.hasExpired() && status.isEmpty();) {
        const auto text
            = platform::windows::GetControlText(run.Window(), QStringLiteral("lblStatus"));
        ASSERT_TRUE(text.has_value());
        status = *text;
    }
    EXPECT_EQ(status, u"Saved as " + copy);
    // Closed from another process, the report window returns and the run ends.
    EXPECT_EQ(run.CloseWindow(), 0);
    EXPECT_EQ(qvil::test::ReadFile(copy), qvil::test::ReadFile(path));

    const QString report = QString::fromUtf8(qvil::test::ReadFile(path));
    EXPECT_TRUE(report.startsWith(u"Product version: "_qs + platform::ProgramVersionText()
        + u"\r\nQvilWzrd version: 1.00.0001\r\nOS:"_qs))
        << report.toStdString();
    EXPECT_TRUE(report.contains(u"\r\nDefaultPhoneFax = TELVOX\r\n"));
    EXPECT_TRUE(
        report.contains(u"\r\nPrinterName = 'QvilOutlook'\r\n\tDriverName = 'QvilOutlook'\r\n"
                        u"\tPrintProcessor = derazoz\r\n\tDatatype = NT EMF 1.008\r\n"));
    // The main program's own log is in it, up to the report's start.
    const qsizetype log = report.indexOf(u"] QvilWzrd.log Context:\r\n");
    ASSERT_GT(log, 0);
    EXPECT_GT(report.indexOf(u"Inf[0] in callback_OnReport: ->", log), log);
    EXPECT_TRUE(ErrorsLog().isEmpty()) << ErrorsLog().toStdString();
    EXPECT_TRUE(ProgramLog().contains("Inf[0] in Main: }"));
}

TEST_F(SupportLibraryTest, HelpShowsTheStartPageUntilClosedFromOutside)
{
    RunWithWindow run(QStringLiteral("help"), QStringLiteral("QvilOffice Help - Contents"));
    ASSERT_NE(run.Window(), 0u) << run.Errors().toStdString();
    EXPECT_EQ(run.CloseWindow(), 0);
    EXPECT_TRUE(ErrorsLog().isEmpty()) << ErrorsLog().toStdString();
    EXPECT_TRUE(ProgramLog().contains("Inf[0] in Main: }"));
}

// "help" with a topic opens the help at that page; a topic that is no page of the help opens
// its start page, without leading out of the help folder.
TEST_F(SupportLibraryTest, HelpOpensAtTheTopicNamedOrAtTheStartPage)
{
    const struct {
        const char* line;
        const char* caption;
    } cases[] = {
        { "help;interfax_login.htm;", "QvilOffice Help - Your InterFax account" },
        { "help;Sent_and_Received_Fax_Messages.htm", "QvilOffice Help - Sent and received faxes" },
        { "help;INTERFAX_LOGIN.HTM", "QvilOffice Help - Your InterFax account" },
        { "help;No_Such_Page.htm", "QvilOffice Help - Contents" },
        { "help;../English.lng", "QvilOffice Help - Contents" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunWithWindow run(QString::fromLatin1(c.line), QString::fromLatin1(c.caption));
        ASSERT_NE(run.Window(), 0u) << run.Errors().toStdString();
        EXPECT_EQ(run.CloseWindow(), 0);
    }
}

TEST_F(SupportLibraryTest, AboutShowsTheVersionTextsUnlessAnotherCopyRuns)
{
    RunWithWindow about(QStringLiteral("about"), QStringLiteral("About QvilOffice"));
    ASSERT_NE(about.Window(), 0u) << about.Errors().toStdString();

    // While that copy runs, another "about" brings it to the front and shows nothing itself.
    ASSERT_EQ(Run(platform::InstallDir(), QStringLiteral("about")), 0);
    int boxes = 0;
    for (const platform::windows::WindowInfo& window : platform::windows::EnumWindows())
        boxes += window.caption == u"About QvilOffice" ? 1 : 0;
    EXPECT_EQ(boxes, 1);

    EXPECT_EQ(about.CloseWindow(), 0);
    EXPECT_TRUE(ErrorsLog().isEmpty()) << ErrorsLog().toStdString();
}

TEST_F(SupportLibraryTest, FirstrunPutsChangedFaxPrinterSettingsBack)
{
    PrinterHandle handle = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("QvilOutlook"), kPrinterAllAccess, &handle), 0);
    PrinterInfo2 changed = qvil::test::ChangedFaxPrinter(QStringLiteral("QvilOutlook"));
    changed.devMode = qvil::test::StoredPrinter(QStringLiteral("QvilOutlook")).devMode;
    ASSERT_EQ(SetPrinter(handle, 2, &changed, 0), 0);
    ClosePrinter(handle);

    SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"LogLevel"_qs, 1);
    qint64 firstrunMs = 0;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        QElapsedTimer took;
        took.start();
        ASSERT_EQ(Run(platform::InstallDir(), QStringLiteral("firstrun")), 0);
        firstrunMs = took.elapsed();
        // The printer-settings command is not waited for by the main program; the test waits
        // for it, so that what it writes is checked too.
        for (const platform::ProcessId pid :
            platform::process::FindProcessesByName(QStringLiteral("rundll32"))) {
            platform::process::ProcessWatch watch(pid);
            EXPECT_EQ(watch.Wait(30000), platform::process::kWaitObject0);
        }
        qvil::test::ExpectFaxPrinterSettings(
            qvil::test::StoredPrinter(QStringLiteral("QvilOutlook")));
    }
    EXPECT_TRUE(ErrorsLog().isEmpty()) << ErrorsLog().toStdString();
    // With the engine the answer mode is read four times a run: again a second after the
    // first, and twice, a second apart, after the printer.
    EXPECT_EQ(ProgramLog().count("in TelvoxServer_AutoReceive: Option="), 8)
        << ProgramLog().toStdString();
    EXPECT_GE(firstrunMs, 2000);
    // The answer-mode half: the setting follows the engine's automatic answering (on).
    CWinReg key;
    ASSERT_TRUE(key.InitForRead(CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice"_qs));
    EXPECT_EQ(key.GetString(u"AutoReceive"_qs, u"<none>"_qs), u"1"_qs);
}

TEST_F(SupportLibraryTest, WithoutTheSupportLibraryTheRunFailsAtItsStartAndSaysWhy)
{
    // An install folder of the test's own, without the library.
    const QString install = RootPath(QStringLiteral("install"));
    QDir().mkpath(install);
    for (const char* name : { "QvilWzrd", "English.lng" })
        ASSERT_TRUE(QFile::link(platform::InstallDir() + u'/' + QLatin1StringView(name),
            install + u'/' + QLatin1StringView(name)));
    const QByteArray previous = qgetenv("QVIL_INSTALL_DIR");
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(install));
    const int result = Run(install, QStringLiteral("test;;A#;1#;;0"));
    qputenv("QVIL_INSTALL_DIR", previous);
    EXPECT_EQ(result, 1);
    const QByteArray errors = ErrorsLog();
    // The command line and the failure, in one entry of one line.
    EXPECT_TRUE(
        errors.contains("mMisc::Main: test;;A#;1#;;0\\r\\nFile not found: LibKorvane.so\r\n"))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains("Err[53]")) << errors.toStdString();
    // The run returned at once: no verb, no end of run.
    const QByteArray log = ProgramLog();
    EXPECT_TRUE(log.contains("Inf[0] in Main: {"));
    EXPECT_FALSE(log.contains("FromZedOvizeza"));
    EXPECT_FALSE(log.contains("exitApp"));
    EXPECT_FALSE(log.contains("in Main: }"));
}

} // namespace
