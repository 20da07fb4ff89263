// A fax run of the main program on a full disk ends with the system's reason ("No space left on
// device") and leaves nothing behind: no signal, no wait for an answer nobody can give, no job
// on the fax printer, no named object of the run. The wizard stays open with what was entered.
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

namespace win = platform::windows;
using qvil::test::PumpUntil;

constexpr int kRunBoundMs = 120000;

class FullDiskTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
            platform::ProgramVersionText());
        m_letter = RootPath(u"letter.txt"_qs);
        qvil::test::WriteFile(m_letter, "Dear Bob,\r\nhello.\r\n");
        m_kernel = RootPath(u"run/kernel"_qs);
        ASSERT_TRUE(QDir().mkpath(m_kernel));
    }

    // The fax printer's jobs of the root as the test sees it.
    static int FaxPrinterJobs()
    {
        namespace pp = platform::print;
        pp::PrinterHandle handle = 0;
        if (pp::OpenPrinter(u"QvilOutlook"_qs, pp::kPrinterAccessUse, &handle) != 0)
            return -1;
        std::vector<pp::JobInfo1> jobs;
        const std::int32_t error = pp::EnumJobs(handle, 0, 0xFFFFFFFF, &jobs);
        pp::ClosePrinter(handle);
        return error == 0 ? int(jobs.size()) : -1;
    }

    // The ids of the fax printer's jobs of the root.
    static QList<std::uint32_t> FaxPrinterJobIds()
    {
        namespace pp = platform::print;
        QList<std::uint32_t> ids;
        pp::PrinterHandle handle = 0;
        if (pp::OpenPrinter(u"QvilOutlook"_qs, pp::kPrinterAccessUse, &handle) != 0)
            return ids;
        std::vector<pp::JobInfo1> jobs;
        if (pp::EnumJobs(handle, 0, 0xFFFFFFFF, &jobs) == 0)
            for (const pp::JobInfo1& job : jobs)
                ids << job.jobId;
        pp::ClosePrinter(handle);
        return ids;
    }

    // The run's message boxes are answered by an empty dialog script, which records them; the
    // script's path ("<path>.shown" holds the boxes).
    QString AnsweredByScript(QProcess& run) const
    {
        const QString script = RootPath(u"dialogs"_qs);
        qvil::test::WriteFile(script, {});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QVIL_DIALOG_SCRIPT"_qs, script);
        run.setProcessEnvironment(env);
        return script;
    }

    // Starts the command and waits for its end, killing it when it does not end in time;
    // whether it ended by itself.
    static bool RunToItsEnd(QProcess& run, const QStringList& command)
    {
        run.start(command.first(), command.mid(1));
        if (run.waitForFinished(kRunBoundMs))
            return true;
        run.kill();
        run.waitForFinished(kRunBoundMs);
        return false;
    }

    qsizetype Received() const
    {
        return QDir(RootPath(u"outside/telvox/Received"_qs))
            .entryList({ u"*.tif"_qs }, QDir::Files)
            .size();
    }

    QString m_letter;
    QString m_kernel;
};

// "sendnow" and "preview" where the whole world root is full (its settings cannot even be
// opened) and where only its run folder is (no named object, window entry or note can be
// made): each ends at once with exit code 1 and the system's reason on its standard error,
// said once, without a message box waiting offscreen for nobody, and leaves no object file of
// the run.
TEST_F(FullDiskTest, ASendNowOrAPreviewOnAFullDiskEndsWithTheReason)
{
    struct Case {
        const char* what;
        QString full;
    };
    const Case places[] = {
        { "a full world root", Root() },
        { "a full run folder", RootPath(u"run"_qs) },
    };
    for (const char* verb : { "sendnow", "preview" }) {
        for (const Case& c : places) {
            SCOPED_TRACE(std::string(verb) + ", " + c.what);
            // Offscreen and with no dialog script: a box that waits would wait for ever.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(u"QVIL_DIALOG_SCRIPT"_qs);
            env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
            QProcess run;
            run.setProcessEnvironment(env);
            // What the run left in the kernel folder is listed where the full file system is.
            const QStringList command = qvil::test::OnAFullFileSystem(c.full,
                { u"sh"_qs, u"-c"_qs,
                    uR"("$0" "$1"; code=$?; ls -A "$2" 2>/dev/null; exit $code)"_qs,
                    platform::InstallDir() + u"/QvilWzrd"_qs,
                    QString::fromLatin1(verb) + u";;Bob#;5550102#;" + m_letter + u'#', m_kernel });
            ASSERT_TRUE(RunToItsEnd(run, command)) << "the run did not end";
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(run.exitCode(), 1) << "not ended by a signal or with success";
            const QString said = QString::fromUtf8(run.readAllStandardError());
            EXPECT_TRUE(said.contains(u"No space left on device"_qs)) << said.toStdString();
            // The box nobody could answer put its text there; the run's end does not repeat it.
            const QStringList lines = said.split(u'\n', Qt::SkipEmptyParts);
            for (const QString& line : lines)
                EXPECT_EQ(lines.count(line), 1) << said.toStdString();
            const QString left = QString::fromUtf8(run.readAllStandardOutput());
            EXPECT_FALSE(left.contains(u".obj"_qs)) << left.toStdString();
        }
    }
    // Where the spool folder had room, the run printed nothing into it.
    EXPECT_EQ(FaxPrinterJobs(), 0);
}

// The wizard's Send where no named object can be made: the wizard stays open with its
// recipients and documents, says why, and sends once there is room again. The run then ends as
// its last send did: with 0 and no failure on its standard error, so that a script that trusts
// the code does not send the fax again.
TEST_F(FullDiskTest, TheWizardsSendOnAFullDiskKeepsTheWizardAndSendsOnceThereIsRoom)
{
    QProcess wizard;
    const QString script = AnsweredByScript(wizard);
    const QStringList command = qvil::test::OnAFullFileSystem(m_kernel,
        { platform::InstallDir() + u"/QvilWzrd"_qs, u"new;;Bob#;5550102#;"_qs + m_letter + u'#' });
    wizard.start(command.first(), command.mid(1));
    const auto end = qScopeGuard([&] {
        wizard.kill();
        wizard.waitForFinished(kRunBoundMs);
    });
    const platform::Hwnd cover
        = qvil::test::WaitForShownForm(u"New Fax Wizard - Cover Page"_qs, wizard, kRunBoundMs);
    ASSERT_NE(cover, 0u) << wizard.readAllStandardError().toStdString();
    ASSERT_TRUE(win::ClickControl(cover, u"btnNext"_qs));
    const platform::Hwnd send
        = qvil::test::WaitForShownForm(u"Send a Fax..."_qs, wizard, kRunBoundMs);
    ASSERT_NE(send, 0u);
    ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs));
    ASSERT_TRUE(PumpUntil(
        [&] {
            return qvil::test::ReadFile(script + u".shown").contains("No space left on device")
                || wizard.state() == QProcess::NotRunning;
        },
        kRunBoundMs))
        << qvil::test::ReadFile(script + u".shown").toStdString();
    ASSERT_EQ(wizard.state(), QProcess::Running) << "the wizard ended: " << wizard.exitCode() << " "
                                                 << wizard.readAllStandardError().toStdString();
    // Still the page with its recipient, and no job left on the fax printer.
    const auto info = win::GetWindowInfo(send);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->visible);
    const auto controls = win::ListControls(send);
    ASSERT_TRUE(controls);
    for (const auto& control : *controls) {
        if (control.name == u"lvRecipients") {
            EXPECT_EQ(control.items, QStringList { u"Bob"_qs });
        }
    }
    EXPECT_EQ(FaxPrinterJobs(), 0);

    ASSERT_NO_FATAL_FAILURE(qvil::test::MakeRoomOnTheFullFileSystem(wizard.processId(), m_kernel));
    const qsizetype before = Received();
    ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs));
    EXPECT_TRUE(PumpUntil([&] { return Received() == before + 1; }, kRunBoundMs))
        << qvil::test::ReadFile(script + u".shown").toStdString();
    ASSERT_TRUE(PumpUntil([&] { return wizard.state() == QProcess::NotRunning; }, kRunBoundMs));
    const QString said = QString::fromUtf8(wizard.readAllStandardError());
    EXPECT_EQ(wizard.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains(u"QvilWzrd: "_qs)) << said.toStdString();
}

// A problem report that cannot be written (its log folder is full) is told in the library's box
// and ends the run with 1 and one line on standard error with the system's reason.
TEST_F(FullDiskTest, AProblemReportThatCannotBeWrittenEndsTheRunWithTheReason)
{
    const QString logs = mLogger::GetLogFolder();
    ASSERT_TRUE(QDir().mkpath(logs));
    QProcess run;
    const QString script = AnsweredByScript(run);
    ASSERT_TRUE(RunToItsEnd(run,
        qvil::test::OnAFullFileSystem(
            logs, { platform::InstallDir() + u"/QvilWzrd"_qs, u"bugreport"_qs })))
        << "the run did not end";
    const QString shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"));
    EXPECT_TRUE(shown.contains(u"The problem report could not be made: "_qs + logs
        + u"/BugReport.log cannot be written: No space left on device"_qs))
        << shown.toStdString();
    const QString said = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 1) << said.toStdString();
    QStringList lines;
    for (const QString& line : said.split(u'\n'))
        if (line.startsWith(u"QvilWzrd: "_qs))
            lines << line;
    ASSERT_EQ(lines.size(), 1) << said.toStdString();
    EXPECT_TRUE(
        lines.first().contains(u"BugReport.log cannot be written: No space left on device"_qs))
        << said.toStdString();
}

// A run whose room runs out, or whose folder may not be written, says the system's reason for
// it: the engine's outbox on a full disk, and a run folder that is read-only (where the note of
// why a document did not print cannot be made). The run ends with 1; nothing says "No such
// file or directory" for a folder that is there.
TEST_F(FullDiskTest, ASendNowSaysTheSystemsReasonWhereItsFolderCannotBeWritten)
{
    const QString outbox = RootPath(u"common/Korvane/QvilOffice/Outbox"_qs);
    ASSERT_TRUE(QDir().mkpath(outbox));
    struct Case {
        const char* what;
        QStringList (*place)(const QString&, const QStringList&);
        QString folder;
        QString said;
        QString logged;
    };
    // The run folder first: the engine the second run starts sees the full outbox of its own
    // mount name space.
    const Case cases[] = {
        { "a read-only run folder", qvil::test::OnAReadOnlyFolder, RootPath(u"run"_qs),
            u"could not be printed to the fax printer: Read-only file system"_qs, {} },
        { "a full outbox", qvil::test::OnAFullFileSystem, outbox,
            u"could not be copied into the fax engine's outbox: "_qs,
            u"Telvox.ImportFiles error: "_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The boxes a user would see are answered and recorded.
        QProcess run;
        const QString script = AnsweredByScript(run);
        QFile::remove(script + u".shown"_qs);
        const QStringList command = c.place(c.folder,
            { platform::InstallDir() + u"/QvilWzrd"_qs,
                u"sendnow;;Bob#;5550102#;"_qs + m_letter + u'#' });
        ASSERT_TRUE(RunToItsEnd(run, command)) << "the run did not end";
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 1);
        const QString said = QString::fromUtf8(run.readAllStandardError());
        const QString shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"_qs));
        EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
        EXPECT_FALSE(QString(said + shown).contains(u"No such file or directory"_qs))
            << said.toStdString() << shown.toStdString();
        if (!c.logged.isEmpty()) {
            for (const QString& told : { said, shown }) {
                EXPECT_TRUE(told.contains(c.said + u"cannot create "_qs + outbox + u"/Fax"_qs))
                    << told.toStdString();
                EXPECT_TRUE(told.contains(u"No space left on device"_qs)) << told.toStdString();
            }
            const QString errors = QString::fromUtf8(
                qvil::test::ReadFile(RootPath(u"appdata/Korvane/QvilOffice/Logs/Errors.log"_qs)));
            const qsizetype at = errors.indexOf(c.logged);
            ASSERT_GE(at, 0) << errors.toStdString();
            EXPECT_TRUE(errors.mid(at, errors.indexOf(u'\n', at) - at)
                            .contains(u"No space left on device"_qs))
                << errors.toStdString();
        }
    }
}

// A sendnow where the spool folder's disk is full: the spool copier cannot write the printed
// pages, and the run ends with the system's reason, the one the copier met, in its box, on its
// standard error and in Errors.log; it gives up on that copier's word, not once a copier it
// started has ended without taking the job. A text and a PDF (whose viewer waits for the queue
// itself) alike.
TEST_F(FullDiskTest, AFullSpoolFolderEndsTheRunWithTheCopiersReason)
{
    const QString spool = QDir::cleanPath(mCommon::GetSpoolFolder());
    ASSERT_TRUE(QDir().mkpath(spool));
    const QString pdf = RootPath(u"letter.pdf"_qs);
    qvil::test::WriteFile(pdf, qvil::test::PagesPdf(1));
    const QString errorsLog = mLogger::GetLogFolder() + u"/Errors.log"_qs;
    const QString runLog = mLogger::GetLogFolder() + u"/QvilWzrd.log"_qs;
    // The job the run before named as dropped: the next run's copier drops it.
    std::uint32_t dropped = 0;
    for (const QString& document : { m_letter, pdf }) {
        SCOPED_TRACE(document.toStdString());
        const qsizetype errorsBefore = qvil::test::ReadFile(errorsLog).size();
        const qsizetype runBefore = qvil::test::ReadFile(runLog).size();
        QProcess run;
        const QString script = AnsweredByScript(run);
        QFile::remove(script + u".shown"_qs);
        // The folder that holds the spool folder is full: the run's take-over, which empties
        // the spool folder, makes no room.
        const QStringList command = qvil::test::OnAFullFileSystem(QFileInfo(spool).path(),
            { platform::InstallDir() + u"/QvilWzrd"_qs,
                u"sendnow;;Bob#;5550102#;"_qs + document + u'#' });
        ASSERT_TRUE(RunToItsEnd(run, command)) << "the run did not end";
        EXPECT_EQ(run.exitCode(), 1);
        const QString said = QString::fromUtf8(run.readAllStandardError());
        const QString shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"_qs));
        const QString errors = QString::fromUtf8(qvil::test::ReadFile(errorsLog).mid(errorsBefore));
        for (const QString& told : { said, shown, errors }) {
            EXPECT_TRUE(told.contains(u"No space left on device"_qs)) << told.toStdString();
            EXPECT_FALSE(told.contains(u"ended without taking"_qs)) << told.toStdString();
        }
        // The run's job goes with the run, as it says: it does not stay for a later copier.
        EXPECT_FALSE(said.contains(u"stays on the fax printer"_qs)) << said.toStdString();
        const QRegularExpression droppedJob(u"job (\\d+), \"[^\"]*\", is dropped from the fax "
                                            u"printer"_qs);
        const QRegularExpressionMatch named = droppedJob.match(said);
        EXPECT_TRUE(named.hasMatch()) << said.toStdString();
        if (dropped != 0) {
            EXPECT_FALSE(FaxPrinterJobIds().contains(dropped))
                << "job " << dropped << " stayed on the fax printer";
        }
        dropped = named.captured(1).toUInt();
        EXPECT_TRUE(said.contains(QFileInfo(document).fileName())) << said.toStdString();
        const QByteArray log = qvil::test::ReadFile(runLog).mid(runBefore);
        EXPECT_TRUE(log.contains("could not write the printed pages")) << log.toStdString();
        EXPECT_FALSE(log.contains("did not empty in time")) << log.toStdString();
        // The copier's note to the run was taken; none is left behind.
        EXPECT_EQ(QDir(RootPath(u"run/CopyFailures"_qs)).entryList(QDir::Files), QStringList());
    }
}

// The print helper on a full world root, with no log written there before: its log cannot take
// a line, so the error it logs reaches standard error with the reason, besides its own line.
TEST_F(FullDiskTest, ThePrintHelpersErrorTheLogCannotTakeReachesStandardError)
{
    const QString logs = RootPath(u"appdata/Korvane/QvilOffice/Logs"_qs);
    for (const char* name : { "Errors.log", "QvilPrintTo.log" })
        QFile::remove(logs + u'/' + QLatin1StringView(name));
    QProcess helper;
    const QStringList command = qvil::test::OnAFullFileSystem(
        Root(), { platform::InstallDir() + u"/QvilPrintTo"_qs, m_letter, u"QvilOutlook"_qs });
    ASSERT_TRUE(RunToItsEnd(helper, command)) << "the print helper did not end";
    EXPECT_EQ(helper.exitCode(), 1);
    const QString said = QString::fromUtf8(helper.readAllStandardError());
    EXPECT_TRUE(said.contains(u"\nlog: "_qs + logs
        + u"/Errors.log cannot be written (No space left on device): Err[0] in QvilPrintTo: "
          u"cannot print to \"QvilOutlook\": No space left on device"_qs))
        << said.toStdString();
}

// The tray and the print watcher, started where the whole world root is full (its settings
// cannot even be opened) and where only its run folder is (no named object or window entry can
// be made): neither can run, and each ends with exit code 1 and the system's reason on its
// standard error, not with 0 as a second instance would.
TEST_F(FullDiskTest, TheTrayAndThePrintWatcherThatCannotStartEndWithOne)
{
    struct Place {
        const char* what;
        QString full;
    };
    const Place places[] = {
        { "a full world root", Root() },
        { "a full run folder", RootPath(u"run"_qs) },
    };
    for (const char* program : { "Watchpost", "Jobcatch" }) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(program) + ", " + place.what);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
            env.insert(u"QVIL_WINDOW_DRIVER"_qs, u"1"_qs);
            env.remove(u"DBUS_SESSION_BUS_ADDRESS"_qs);
            QProcess run;
            run.setProcessEnvironment(env);
            const QStringList command = qvil::test::OnAFullFileSystem(
                place.full, { platform::InstallDir() + u'/' + QLatin1StringView(program) });
            ASSERT_TRUE(RunToItsEnd(run, command)) << "it did not end";
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
            const QString said = QString::fromUtf8(run.readAllStandardError());
            EXPECT_EQ(run.exitCode(), 1) << said.toStdString();
            EXPECT_TRUE(said.contains(u"No space left on device"_qs)) << said.toStdString();
        }
    }
}

// A sendnow shown on a display where the run folder is full: no window entry can be written
// there, yet its windows are found and answered from outside as anywhere else (a driver sees the
// files as the run does): its first-use choice, and then the box that says why the fax was not
// made.
TEST_F(FullDiskTest, WindowsShownOnAFullRunFolderAreFoundAndAnsweredFromOutside)
{
    qvil::test::VirtualDisplay display;
    if (display.Display().isEmpty())
        QVIL_SKIP_OR_FAIL(display.Why().toStdString());
    SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs, QString());
    QProcessEnvironment env = display.Environment();
    env.remove(u"QVIL_DIALOG_SCRIPT"_qs);
    QProcess run;
    run.setProcessEnvironment(env);
    const QStringList command = qvil::test::OnAFullFileSystem(RootPath(u"run"_qs),
        { platform::InstallDir() + u"/QvilWzrd"_qs,
            u"sendnow;;Bob#;5550102#;"_qs + m_letter + u'#' });
    run.start(command.first(), command.mid(1));
    const auto end = qScopeGuard([&] {
        run.kill();
        run.waitForFinished(kRunBoundMs);
    });
    ASSERT_TRUE(run.waitForStarted(kRunBoundMs));
    // The run's own program runs once its full file system is made.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return QFileInfo(u"/proc/%1/exe"_qs.arg(run.processId()))
                       .symLinkTarget()
                       .endsWith(u"/QvilWzrd"_qs)
                || run.state() == QProcess::NotRunning;
        },
        kRunBoundMs));
    // The window driver, where it sees the run's full run folder.
    const auto drive = [&](const QStringList& arguments) {
        QProcess driver;
        const QStringList line = qvil::test::BesideTheFullFileSystem(run.processId(),
            QStringList { qvil::test::WinCtlProgram(), u"--wait"_qs, QString::number(kRunBoundMs),
                u"--shown"_qs }
                + arguments);
        driver.start(line.first(), line.mid(1));
        EXPECT_TRUE(driver.waitForFinished(kRunBoundMs + 10000));
        EXPECT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
        return QString::fromUtf8(driver.readAllStandardOutput());
    };
    drive({ u"--class"_qs, u"ThunderRT6FormDC"_qs, u"--caption"_qs, u"QvilOffice"_qs, u"click"_qs,
        u"btnSendNow"_qs });
    const QString said = drive({ u"--class"_qs, u"#32770"_qs, u"text"_qs, u"lblMessage"_qs });
    EXPECT_TRUE(said.contains(u"No space left on device"_qs)) << said.toStdString();
    drive({ u"--class"_qs, u"#32770"_qs, u"click"_qs, u"OK"_qs });
    ASSERT_TRUE(run.waitForFinished(kRunBoundMs)) << "the run still waits";
    EXPECT_EQ(run.exitCode(), 1) << run.readAllStandardError().toStdString();
}

} // namespace
