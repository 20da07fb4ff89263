#include "entry/Jobcatch.h"

#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WorldRoot.h"
#include "platform/gdi/Gdi.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/print/DevMode.h"
#include "platform/print/PrintDocument.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>

namespace {

namespace pp = platform::print;
namespace win = platform::windows;

// A wizard as far as its print job goes: claims the job the watcher names (or, named none, the
// one that waits longest) and writes down its title and page count (or "none"), then does what
// its line of the file "wizard.mode" says (the n-th wizard the n-th line, or the last), telling
// the watcher as the real wizard does: "finish" (shown; its fax is queued, or the user
// cancelled it), "hold" (as "finish", once the file "wizard.mode.go" is there), "stay" (shown, open
// until it is killed), "leave" (shown, then it ends as a killed one does, the job not done), "fail"
// (its pages cannot be copied: it lets the job go and says why) or "die" (it ends before a word, as
// one without a display does).
QVIL_TEST_CHILD(wizard)
{
    const auto job = SpoolJobs::ClaimWaitingJob(
        args.value(0), {}, qEnvironmentVariable(Jobcatch::kPrintJobVariable));
    const qsizetype before = qvil::test::ReadFile(args.value(1)).count('\n');
    const QList<QByteArray> modes = qvil::test::ReadFile(args.value(2)).trimmed().split('\n');
    const QByteArray mode = modes.value(before, modes.constLast()).trimmed();
    // Its line is written once the watcher knows what it told it.
    const auto writeClaim = [&] {
        QFile claims(args.value(1));
        if (claims.open(QIODevice::Append))
            claims.write(job
                    ? QStringLiteral("%1|%2\n").arg(job->title).arg(job->pagePaths.size()).toUtf8()
                    : QByteArray("none\n"));
    };
    if (mode == "die") {
        writeClaim();
        return 1;
    }
    if (mode == "fail") {
        SpoolJobs::ReleaseClaims();
        Jobcatch::ReportToWatcher(Jobcatch::WizardOutcome::Failed,
            u"its pages cannot be copied: No space left on device"_qs);
        writeClaim();
        return 0;
    }
    // "hold": its window shows only once the test says so (a file "<mode file>.go").
    if (mode == "hold") {
        writeClaim();
        const QDeadlineTimer until(60000);
        while (!QFileInfo::exists(args.value(2) + u".go"_qs) && !until.hasExpired())
            QThread::msleep(20);
    }
    if (job)
        Jobcatch::ReportToWatcher(Jobcatch::WizardOutcome::Shown);
    if (mode != "hold")
        writeClaim();
    if (mode == "finish" || mode == "hold")
        SpoolJobs::FinishClaimedJobs();
    else if (mode == "stay")
        QThread::sleep(120);
    return 0;
}

// Waits with the test's events handled: a window of the test's (a tray's stand-in) answers
// the watcher meanwhile.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A real watcher in a root whose install folder holds a main program that only writes down
// how it was started.
class JobcatchTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_install = RootPath(u"install dir"_qs);
        m_spool = RootPath(u"common/QvilSpool"_qs);
        m_starts = RootPath(u"starts.txt"_qs);
        m_claims = RootPath(u"claims.txt"_qs);
        m_mode = RootPath(u"wizard.mode"_qs);
        SetWizardMode("finish");
        QByteArray child;
        for (const QString& word :
            qvil::test::ChildCommand(u"wizard"_qs, { m_spool, m_claims, m_mode }))
            child += " '" + QFile::encodeName(word) + "'";
        qvil::test::WriteFile(m_install + u"/QvilWzrd"_qs,
            "#!/bin/sh\necho \"$(pwd)|$*\" >> '" + QFile::encodeName(m_starts) + "'\necho $$ >> '"
                + QFile::encodeName(RootPath(u"wizard.pids"_qs)) + "'\nexec" + child + "\n");
        QFile::setPermissions(
            m_install + u"/QvilWzrd"_qs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Korvane\\QvilOffice"_qs, true));
        ASSERT_TRUE(machine.SetString(u"QvilSpool"_qs, m_spool + u'/'));
        ASSERT_TRUE(machine.SetString(u"DestDir"_qs, m_install + u'/'));
        pp::PrinterInfo2 info;
        info.printerName = u"QvilOutlook"_qs;
        info.printProcessor = QString::fromUtf16(pp::kDefaultPrintProcessor);
        info.datatype = u"RAW"_qs;
        info.devMode = pp::FaxDevMode("QvilOutlook").ToBytes();
        ASSERT_EQ(pp::AddPrinter(info), 0);
    }

    void TearDown() override
    {
        QFile::remove(m_mode + u".go"_qs);
        KillWizard();
        for (QProcess* watcher : { &m_watcher, &m_second })
            if (watcher->state() != QProcess::NotRunning) {
                watcher->kill();
                watcher->waitForFinished(5000);
            }
        WorldRootTest::TearDown();
    }

    void StartWatcher(QProcess& process,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(environment);
        process.start(platform::InstallDir() + u"/Jobcatch"_qs, {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // The tray's hidden window, as a stand-in that writes down the commands it gets (the test's
    // waits handle them).
    void StartTrayStandIn()
    {
        m_tray = std::make_unique<win::Window>(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
        ASSERT_NE(m_tray->Handle(), 0u);
        m_tray->SetCopyDataHandler(
            [this](platform::Hwnd, std::uint32_t dwData, const QByteArray& data) {
                if (const auto text = WmCopyDataCommand::DecodeCommand(dwData, data))
                    m_trayCommands << *text;
                return std::intptr_t(-1);
            });
    }

    QString ErrorsLog() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"_qs));
    }

    // Starts the watcher and waits until its window and its folder watch are up.
    void StartFirst()
    {
        ASSERT_NO_FATAL_FAILURE(StartWatcher(m_watcher));
        ASSERT_TRUE(WaitUntil([] { return Window() != 0; }));
        // The window appears once the folder is watched.
        ASSERT_TRUE(QFileInfo(m_spool + u"/DetectingDirectory"_qs).isDir());
    }

    static platform::Hwnd Window() { return win::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs); }

    static void Signal() { ASSERT_EQ(win::SendCopyData(Window(), 0, Jobcatch::kWmSetText, {}), 0); }

    // Every start the watcher made so far, once all of them have written their line.
    QStringList SettledStarts(int atLeast)
    {
        EXPECT_TRUE(WaitUntil([&] { return Starts().size() >= atLeast && !StubRunning(); }))
            << Starts().join(u'\n').toStdString();
        return Starts();
    }

    // Whether a main program of this test's install folder still runs (other tests of the
    // machine may run main programs of their own).
    bool StubRunning() const
    {
        const QByteArray stub = QFile::encodeName(m_install + u"/QvilWzrd"_qs);
        for (const QString& pid : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
            QFile cmdline(u"/proc/"_qs + pid + u"/cmdline"_qs);
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(stub))
                return true;
        }
        return false;
    }

    void SetWizardMode(const QByteArray& mode) const { qvil::test::WriteFile(m_mode, mode); }

    // What each wizard claimed, once count of them have said so.
    QStringList Claims(int count) const
    {
        const auto read = [&] {
            return QString::fromUtf8(qvil::test::ReadFile(m_claims))
                .split(u'\n', Qt::SkipEmptyParts);
        };
        EXPECT_TRUE(WaitUntil([&] { return read().size() >= count; }))
            << read().join(u'\n').toStdString();
        return read();
    }

    // Kills the n-th wizard started (0-based), or every one that still runs.
    void KillWizard(int n = -1) const
    {
        const QList<QByteArray> pids
            = qvil::test::ReadFile(RootPath(u"wizard.pids"_qs)).split('\n');
        for (int i = 0; i < pids.size(); ++i) {
            const qint64 pid = pids.at(i).trimmed().toLongLong();
            if (pid > 0 && (n < 0 || i == n))
                ::kill(pid_t(pid), SIGKILL);
        }
    }

    // A job's home, as the spool copier makes one.
    QString MakeHome(qint64 printerJob, const QString& title, int pages,
        const QDateTime& submitted = QDateTime::fromMSecsSinceEpoch(1000)) const
    {
        const QString work = SpoolJobs::BeginHome(m_spool);
        for (int n = 1; n <= pages; ++n)
            qvil::test::WriteFile(
                work + QStringLiteral("/%1.emf").arg(n, 8, 10, QChar(u'0')), "page");
        return SpoolJobs::CommitHome(m_spool, work, printerJob, submitted, title);
    }

    QStringList Starts() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(m_starts)).split(u'\n', Qt::SkipEmptyParts);
    }

    QString Marker() const { return m_spool + u"/DetectingDirectory/SpoolCopied.tmp"_qs; }

    // Starts the watcher in a mount name space of its own (and of the copiers it starts) where
    // the folder is a full file system, and waits until its window is there.
    void StartWatcherOnAFullFileSystem(const QString& folder)
    {
        const QStringList command
            = qvil::test::OnAFullFileSystem(folder, { platform::InstallDir() + u"/Jobcatch"_qs });
        m_watcher.start(command.first(), command.mid(1));
        ASSERT_TRUE(m_watcher.waitForStarted(10000));
        ASSERT_TRUE(WaitUntil([] { return Window() != 0; }))
            << m_watcher.readAllStandardError().toStdString();
    }

    QString m_install;
    QString m_spool;
    QString m_starts;
    QString m_claims;
    QString m_mode;
    QProcess m_watcher;
    QProcess m_second;
    std::unique_ptr<win::Window> m_tray;
    QStringList m_trayCommands;
};

// Each job reported starts the wizard once, the install folder's by its path, working in the
// watcher's own folder (the session's: the root here), never the install folder; a report with
// no job waiting starts nothing (the wizard would have nothing to fax).
TEST_F(JobcatchTest, EachReportedJobStartsTheWizardOnceFromTheSessionsFolder)
{
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    pp::PrinterHandle printer = 0;
    ASSERT_EQ(pp::OpenPrinter(u"QvilOutlook"_qs, pp::kPrinterAccessUse, &printer), 0);
    pp::PrinterInfo2 info;
    ASSERT_EQ(pp::GetPrinter(printer, &info), 0);
    pp::ClosePrinter(printer);
    EXPECT_EQ(info.printProcessor, u"derazoz"_qs);
    EXPECT_EQ(info.datatype, u"NT EMF 1.008"_qs);

    // The signal is handled when the send returns, and a start shows at once.
    Signal();
    EXPECT_FALSE(StubRunning());
    EXPECT_EQ(Starts(), QStringList());

    const QString expected = QFileInfo(Root()).canonicalFilePath() + u"|new;1;"_qs;
    ASSERT_FALSE(MakeHome(3, u"Price list"_qs, 2).isEmpty());
    Signal();
    EXPECT_EQ(SettledStarts(1), QStringList { expected });
    EXPECT_EQ(Claims(1), QStringList { u"Price list|2"_qs });
    ASSERT_TRUE(WaitUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }));

    // The marker made by one job and taken away by the next: one start each.
    ASSERT_FALSE(MakeHome(4, u"Letter"_qs, 1).isEmpty());
    qvil::test::WriteFile(Marker(), "\r\n");
    EXPECT_EQ(Claims(2).value(1), u"Letter|1"_qs);
    ASSERT_TRUE(WaitUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }));
    ASSERT_FALSE(MakeHome(5, u"Memo"_qs, 1).isEmpty());
    ASSERT_TRUE(QFile::remove(Marker()));
    EXPECT_EQ(Claims(3).value(2), u"Memo|1"_qs);
    ASSERT_TRUE(WaitUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }));
    Signal();
    EXPECT_EQ(SettledStarts(3), QStringList(3, expected));
}

// The detecting folder, removed while watched, is made again and watched again; its removal
// reports nothing, a marker's change afterwards does.
TEST_F(JobcatchTest, ARemovedDetectingFolderIsMadeAgainAndWatchedWithoutAReport)
{
    std::atomic<int> reports = 0;
    Jobcatch::FolderWatcher watcher([&reports] { ++reports; });
    ASSERT_TRUE(watcher.Watching());
    const QString folder = m_spool + u"/DetectingDirectory"_qs;
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(folder).isDir(); }));
    EXPECT_EQ(reports.load(), 0);
    // The new folder is watched from the moment it was made: a marker written now is seen.
    qvil::test::WriteFile(Marker(), "\r\n");
    EXPECT_TRUE(WaitUntil([&] { return reports.load() >= 1; }));
    EXPECT_TRUE(watcher.Watching());
}

TEST_F(JobcatchTest, NoWizardWhileTheMainProgramPrintsToTheFaxPrinter)
{
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    {
        std::int32_t error = 0;
        const auto printing = platform::kernel::NamedEvent::Create(
            u"FaxPrinter"_qs, platform::kernel::EventReset::Manual, false, &error);
        ASSERT_NE(printing, nullptr);
        ASSERT_FALSE(MakeHome(3, u"Price list"_qs, 1).isEmpty());
        Signal();
        Signal();
        EXPECT_FALSE(StubRunning());
        EXPECT_EQ(Starts(), QStringList());
    }
    // Once the event is gone, the job is offered once.
    EXPECT_EQ(Claims(1), QStringList { u"Price list|1"_qs });
    ASSERT_TRUE(WaitUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }));
    Signal();
    EXPECT_EQ(SettledStarts(1).size(), 1);
}

TEST_F(JobcatchTest, OneWatcherPerSessionAndCommand105EndsIt)
{
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    // A second copy ends at once without touching the printer.
    pp::PrinterHandle printer = 0;
    ASSERT_EQ(pp::OpenPrinter(u"QvilOutlook"_qs, pp::kPrinterAccessAdminister, &printer), 0);
    ASSERT_EQ(
        pp::UpdatePrinter(printer, [](pp::PrinterInfo2& info) { info.datatype = u"RAW"_qs; }), 0);
    ASSERT_NO_FATAL_FAILURE(StartWatcher(m_second));
    ASSERT_TRUE(m_second.waitForFinished(20000));
    EXPECT_EQ(m_second.exitCode(), 0);
    pp::PrinterInfo2 info;
    ASSERT_EQ(pp::GetPrinter(printer, &info), 0);
    pp::ClosePrinter(printer);
    EXPECT_EQ(info.datatype, u"RAW"_qs);
    EXPECT_EQ(win::EnumWindows().size(), 1u);

    ASSERT_EQ(win::PostMessage(Window(), Jobcatch::kWmCommand, Jobcatch::kCommandExit, 0), 0);
    ASSERT_TRUE(m_watcher.waitForFinished(20000));
    EXPECT_EQ(m_watcher.exitCode(), 0);
    EXPECT_EQ(Window(), 0);
}

TEST_F(JobcatchTest, WithoutAFaxPrinterOrSpoolFolderTheWindowStillAnswers)
{
    ASSERT_EQ(pp::DeletePrinter(u"QvilOutlook"_qs), 0);
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Korvane\\QvilOffice"_qs, true));
    ASSERT_TRUE(machine.SetString(u"QvilSpool"_qs, QString()));
    ASSERT_NO_FATAL_FAILURE(StartWatcher(m_watcher));
    ASSERT_TRUE(WaitUntil([] { return Window() != 0; }));
    Signal();
    EXPECT_FALSE(StubRunning());
    EXPECT_EQ(Starts(), QStringList());
}

// Prints one page per text to the fax printer and waits until the spool copier took the job.
bool PrintToTheFaxPrinter(const QStringList& pages, bool waitForTheCopier = true)
{
    pp::PrintDocument doc;
    if (doc.StartDoc(u"QvilOutlook"_qs, pages.value(0)) != 0)
        return false;
    for (const QString& text : pages) {
        const auto surface = doc.StartPageSurface();
        if (!surface)
            return false;
        platform::gdi::DeviceContext dc(surface);
        platform::gdi::Rect rect { 100, 400, 1500, 600 };
        dc.DrawText(text, &rect, 0);
        if (doc.EndPage() != 0)
            return false;
    }
    if (doc.EndDoc() != 0)
        return false;
    return !waitForTheCopier
        || WaitUntil(
            [] {
                pp::PrinterHandle h = 0;
                std::vector<pp::JobInfo2> jobs;
                if (pp::OpenPrinter(u"QvilOutlook"_qs, 0, &h) == 0) {
                    (void)pp::EnumJobs(h, 0, 1000, &jobs);
                    pp::ClosePrinter(h);
                }
                return jobs.empty();
            },
            60000);
}

// The fax printer's print path is the real spool copier; with noCopier, the printer does not
// start it (as when the copier was killed before it took the job).
void UseTheRealSpoolCopier(const QString& spool, bool noCopier = false)
{
    ASSERT_EQ(pp::AddPrintProcessor(u"derazoz"_qs,
                  platform::process::QuoteArgument(platform::InstallDir() + u"/Jobmirror"_qs)),
        0);
    ASSERT_EQ(pp::DeletePrinter(u"QvilOutlook"_qs), 0);
    pp::PrinterInfo2 info;
    info.printerName = u"QvilOutlook"_qs;
    info.printProcessor = noCopier ? QString::fromUtf16(pp::kDefaultPrintProcessor) : u"derazoz"_qs;
    info.devMode = pp::FaxDevMode("QvilOutlook").ToBytes();
    ASSERT_EQ(pp::AddPrinter(info), 0);
    QDir().mkpath(spool + u"/DetectingDirectory"_qs);
}

// A job printed while no watcher ran waits in its home and is offered at the watcher's start;
// a page in the spool folder (a run's, left by a crash) is never offered. Jobs are offered in
// printing order, each to a wizard of its own.
TEST_F(JobcatchTest, JobsAreOfferedInPrintingOrderEachToItsOwnWizard)
{
    ASSERT_NO_FATAL_FAILURE(UseTheRealSpoolCopier(m_spool));
    qvil::test::WriteFile(m_spool + u"/00000003.emf"_qs, "stray");
    SetWizardMode("stay\nstay\nfinish");
    ASSERT_TRUE(PrintToTheFaxPrinter({ u"first job"_qs }));
    ASSERT_TRUE(PrintToTheFaxPrinter({ u"second job"_qs, u"its page two"_qs }));
    EXPECT_TRUE(Starts().isEmpty());
    ASSERT_EQ(SpoolJobs::Homes(m_spool).size(), 2);

    ASSERT_NO_FATAL_FAILURE(StartFirst());
    EXPECT_EQ(Claims(2), (QStringList { u"first job|1"_qs, u"second job|2"_qs }));
    // A third job while both wizards are open is a fax of its own.
    ASSERT_TRUE(PrintToTheFaxPrinter({ u"third job"_qs }));
    EXPECT_EQ(Claims(3).value(2), u"third job|1"_qs);
    EXPECT_EQ(qvil::test::ReadFile(m_spool + u"/00000003.emf"_qs), "stray");
}

// A job reported again and again while its wizard is open gets that one wizard.
TEST_F(JobcatchTest, AJobIsOfferedOnceWhileItsWizardIsOpen)
{
    SetWizardMode("stay");
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    ASSERT_FALSE(MakeHome(7, u"Price list"_qs, 1).isEmpty());
    Signal();
    ASSERT_EQ(Claims(1), QStringList { u"Price list|1"_qs });
    for (int i = 0; i < 3; ++i)
        Signal();
    EXPECT_FALSE(StubRunning());
    EXPECT_EQ(Starts().size(), 1);
}

// A wizard that ends leaving its job neither sent nor cancelled (killed at once after it took
// the job, or later) has the job offered again at once, with a log line; a job whose wizards
// keep dying is not offered for ever.
TEST_F(JobcatchTest, AJobWhoseWizardEndsWithoutSendingIsOfferedAgainAtOnce)
{
    const QString log = mLogger::GetLogFolder() + u"/Errors.log"_qs;
    SetWizardMode("leave\nleave\nstay\nleave\nfinish");
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    const QString home = MakeHome(7, u"Price list"_qs, 2);
    ASSERT_EQ(Claims(3), QStringList(3, u"Price list|2"_qs));
    EXPECT_TRUE(qvil::test::ReadFile(log).contains("ended without sending or cancelling it"))
        << qvil::test::ReadFile(log).toStdString();
    ASSERT_NO_FATAL_FAILURE(KillWizard(2));
    ASSERT_EQ(Claims(4).size(), 4);
    // Offered as often as a job is; then it waits for the watcher's next start.
    ASSERT_TRUE(WaitUntil([&] {
        return qvil::test::ReadFile(log).contains("it waits until the tray starts again");
    })) << qvil::test::ReadFile(log).toStdString()
        << Starts().join(u'\n').toStdString();
    EXPECT_FALSE(StubRunning());
    EXPECT_EQ(Starts().size(), Jobcatch::JobOffers::kMaxOffers);
    EXPECT_EQ(SpoolJobs::Homes(m_spool), QStringList { home });
    EXPECT_EQ(SpoolJobs::PagesOf(home).size(), 2);

    // The next watcher offers it again.
    ASSERT_EQ(win::PostMessage(Window(), Jobcatch::kWmCommand, Jobcatch::kCommandExit, 0), 0);
    ASSERT_TRUE(m_watcher.waitForFinished(20000));
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    EXPECT_EQ(Claims(5).value(4), u"Price list|2"_qs);
    EXPECT_TRUE(WaitUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }));
}

// A copier killed before it let the job go leaves the job on the fax printer, maybe with its
// home made already: the watcher starts a copier, which lets the job go (making the home only
// where there is none), and the job is offered once, whole.
TEST_F(JobcatchTest, AJobLeftOnTheFaxPrinterIsTakenByACopierTheWatcherStarts)
{
    ASSERT_NO_FATAL_FAILURE(UseTheRealSpoolCopier(m_spool, true));
    const auto faxJobs = [] {
        pp::PrinterHandle h = 0;
        std::vector<pp::JobInfo2> jobs;
        if (pp::OpenPrinter(u"QvilOutlook"_qs, 0, &h) == 0) {
            (void)pp::EnumJobs(h, 0, 1000, &jobs);
            pp::ClosePrinter(h);
        }
        return jobs;
    };
    for (const bool homeMade : { false, true }) {
        SCOPED_TRACE(homeMade);
        ASSERT_TRUE(PrintToTheFaxPrinter({ u"left job"_qs, u"page two"_qs }, false));
        const auto jobs = faxJobs();
        ASSERT_EQ(jobs.size(), 1u);
        if (homeMade) {
            ASSERT_FALSE(MakeHome(jobs[0].jobId, u"left job"_qs, 2, jobs[0].submitted).isEmpty());
        }
        ASSERT_NO_FATAL_FAILURE(StartFirst());
        EXPECT_TRUE(WaitUntil([&] { return faxJobs().empty(); }, 60000));
        EXPECT_EQ(Claims(homeMade ? 2 : 1).constLast(), u"left job|2"_qs);
        EXPECT_TRUE(WaitUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }));
        EXPECT_EQ(Starts().size(), homeMade ? 2 : 1);
        ASSERT_EQ(win::PostMessage(Window(), Jobcatch::kWmCommand, Jobcatch::kCommandExit, 0), 0);
        ASSERT_TRUE(m_watcher.waitForFinished(20000));
        // The printer prints without a copier again for the next round.
        ASSERT_NO_FATAL_FAILURE(UseTheRealSpoolCopier(m_spool, true));
    }
}

// A wizard that never showed its job (it ended before a word, as one without a display does, or
// said it could not copy the pages) is no refusal of the user's: the job is offered again after
// a pause, not at once, no offer of the user's is spent, the user is told in the tray once for
// each reason, and a start of the tray offers it again at once.
TEST_F(JobcatchTest, AWizardThatNeverShowsItsJobIsOfferedAgainAfterAPauseAndTold)
{
    ASSERT_NO_FATAL_FAILURE(StartTrayStandIn());
    SetWizardMode("die\nfail\nfinish");
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    ASSERT_FALSE(MakeHome(7, u"Price list"_qs, 2).isEmpty());
    Signal();
    // The line is written once the tray took the command.
    ASSERT_TRUE(WaitUntil([&] {
        return ErrorsLog().contains(
            u"ended before it showed it; it is offered again in 10 s (told in the tray)"_qs);
    })) << ErrorsLog().toStdString();
    ASSERT_EQ(m_trayCommands.size(), 1);
    EXPECT_TRUE(m_trayCommands.first().startsWith(u"PrintJobHeld,10,Price list\nthe fax wizard"_qs))
        << m_trayCommands.first().toStdString();
    EXPECT_TRUE(m_trayCommands.first().endsWith(u"ended before it showed it"_qs));
    // Reports that come during the pause offer nothing: the job waits for its pause's end.
    for (int i = 0; i < 3; ++i)
        Signal();
    EXPECT_EQ(Claims(1).size(), 1);
    EXPECT_EQ(Starts().size(), 1);

    // The next wizard says why it could not show the job: a new reason is told too, with the
    // next, longer pause.
    ASSERT_TRUE(WaitUntil([&] { return m_trayCommands.size() == 2; }, 60000))
        << ErrorsLog().toStdString();
    EXPECT_EQ(m_trayCommands.at(1),
        u"PrintJobHeld,30,Price list\nits pages cannot be copied: No space left on device"_qs);
    EXPECT_EQ(Starts().size(), 2);
    EXPECT_FALSE(ErrorsLog().contains(u"ended without sending or cancelling it"_qs));

    // The tray starts: its watcher finds this one running in the same session, tells it, and
    // ends; the job is offered at once.
    ASSERT_NO_FATAL_FAILURE(StartWatcher(m_second));
    ASSERT_TRUE(m_second.waitForFinished(20000));
    EXPECT_EQ(m_second.exitCode(), 0);
    EXPECT_EQ(Claims(3).value(2), u"Price list|2"_qs);
    EXPECT_TRUE(WaitUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }));
    EXPECT_EQ(m_watcher.state(), QProcess::Running);
    EXPECT_EQ(m_trayCommands.size(), 2);
}

// Jobs printed at once: no second wizard starts before the first shows its job, each wizard
// takes the job it was started for (a job held back is not handed to the wizard started for
// the next), the log names that job, and a wizard that sent its fax is never logged as one that
// ended without sending or cancelling it.
TEST_F(JobcatchTest, JobsPrintedAtOnceGetOneWizardAtATimeEachForItsOwnJob)
{
    const QString log = mLogger::GetLogFolder() + u"/Errors.log"_qs;
    SetWizardMode("hold\ndie\nfinish");
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    const QString first = MakeHome(3, u"First"_qs, 1);
    const QString second = MakeHome(4, u"Second"_qs, 2);
    const QString third = MakeHome(5, u"Third"_qs, 1);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty() || third.isEmpty());
    Signal();
    ASSERT_EQ(Claims(1), QStringList { u"First|1"_qs });
    // Its window has not shown yet: the reports of the other two start nothing.
    Signal();
    Signal();
    EXPECT_EQ(Starts().size(), 1);
    qvil::test::WriteFile(m_mode + u".go"_qs, "");
    // The second job's wizard ends before a word: that job is held back, and the third job's
    // wizard takes the third job, not the one held back.
    ASSERT_EQ(Claims(3), (QStringList { u"First|1"_qs, u"Second|2"_qs, u"Third|1"_qs }));
    EXPECT_TRUE(WaitUntil([&] { return SpoolJobs::Homes(m_spool) == QStringList { second }; }));
    const QString text = QString::fromUtf8(qvil::test::ReadFile(log));
    EXPECT_TRUE(text.contains(u"the print job in "_qs + second + u" (\"Second\") is held back"_qs))
        << text.toStdString();
    EXPECT_FALSE(text.contains(u"ended without sending or cancelling it"_qs)) << text.toStdString();
    EXPECT_FALSE(text.contains(first) || text.contains(third)) << text.toStdString();
}

// A run of the main program that makes a fax without a window (a "sendnow" that renders): a
// wizard started then would only wait for it, so none is; the job is offered once that run
// has ended.
TEST_F(JobcatchTest, NoWizardWhileARunOfTheMainProgramGoesOnWithoutAWindow)
{
    // A program named as the main program, in this root, with no window.
    const QString busy = RootPath(u"busy/QvilWzrd"_qs);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(busy).path()));
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_qs, busy));
    QProcess run;
    run.start(busy, { u"600"_qs });
    ASSERT_TRUE(run.waitForStarted(10000));
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    ASSERT_FALSE(MakeHome(3, u"Price list"_qs, 1).isEmpty());
    Signal();
    Signal();
    EXPECT_FALSE(StubRunning());
    EXPECT_EQ(Starts(), QStringList());
    run.kill();
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(Claims(1), QStringList { u"Price list|1"_qs });
    EXPECT_TRUE(WaitUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }));
    EXPECT_EQ(Starts().size(), 1);
}

// The tray of a new session starts its watcher: a watcher of another session gives way to it.
// A watcher whose display is gone ends when a job's wizard cannot open there, and the job waits
// whole for the next session's watcher.
TEST_F(JobcatchTest, AWatcherOfAnotherSessionOrOfAGoneDisplayGivesWay)
{
    QProcessEnvironment first = QProcessEnvironment::systemEnvironment();
    first.insert(u"XDG_SESSION_ID"_qs, u"first"_qs);
    ASSERT_NO_FATAL_FAILURE(StartWatcher(m_watcher, first));
    ASSERT_TRUE(WaitUntil([] { return Window() != 0; }));
    QProcessEnvironment second = first;
    second.insert(u"XDG_SESSION_ID"_qs, u"second"_qs);
    ASSERT_NO_FATAL_FAILURE(StartWatcher(m_second, second));
    ASSERT_TRUE(m_watcher.waitForFinished(30000)) << ErrorsLog().toStdString();
    EXPECT_EQ(m_watcher.exitCode(), 0);
    ASSERT_TRUE(WaitUntil([this] {
        const auto info = win::GetWindowInfo(Window());
        return info && qint64(info->process) == m_second.processId();
    }));
    EXPECT_TRUE(
        ErrorsLog().contains(u"XDG_SESSION_ID=first is ended: another session started its tray"_qs))
        << ErrorsLog().toStdString();
    ASSERT_EQ(win::PostMessage(Window(), Jobcatch::kWmCommand, Jobcatch::kCommandExit, 0), 0);
    ASSERT_TRUE(m_second.waitForFinished(20000));

    // A watcher on a real X display, whose server then ends.
    qvil::test::VirtualDisplay display;
    if (display.Display().isEmpty())
        GTEST_SKIP() << display.Why().toStdString();
    QProcessEnvironment onDisplay = QProcessEnvironment::systemEnvironment();
    onDisplay.remove(u"QT_QPA_PLATFORM"_qs);
    onDisplay.remove(u"WAYLAND_DISPLAY"_qs);
    onDisplay.insert(u"DISPLAY"_qs, display.Display());
    ASSERT_NO_FATAL_FAILURE(StartWatcher(m_watcher, onDisplay));
    ASSERT_TRUE(WaitUntil([] { return Window() != 0; }));
    for (const QString& pid : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        const QByteArray command = qvil::test::ReadFile(u"/proc/"_qs + pid + u"/cmdline"_qs);
        if (command.startsWith(QFile::encodeName(QStandardPaths::findExecutable(u"Xvfb"_qs)))
            && command.split('\0').contains(display.Display().toUtf8()))
            ::kill(pid.toInt(), SIGKILL);
    }
    SetWizardMode("die");
    const QString home = MakeHome(3, u"Price list"_qs, 1);
    ASSERT_FALSE(home.isEmpty());
    Signal();
    ASSERT_TRUE(m_watcher.waitForFinished(30000)) << ErrorsLog().toStdString();
    EXPECT_EQ(m_watcher.exitCode(), 0);
    EXPECT_TRUE(ErrorsLog().contains(
        u"the display "_qs + display.Display() + u" of this print watcher is gone"_qs))
        << ErrorsLog().toStdString();
    EXPECT_EQ(Starts().size(), 1);
    EXPECT_EQ(SpoolJobs::Homes(m_spool), QStringList { home });
    EXPECT_FALSE(SpoolJobs::IsClaimed(home));

    // The next session's watcher offers it.
    SetWizardMode("finish");
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    EXPECT_EQ(Claims(2).value(1), u"Price list|1"_qs);
    EXPECT_TRUE(WaitUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }));
}

// What a killed wizard's removal of its done job left ("Jobs/.gone-*", pages in it) goes at the
// watcher's next look, whether or not another job waits; a folder of a process that still
// runs stays.
TEST_F(JobcatchTest, AHomeBeingRemovedByAKilledProcessGoesAtTheNextLook)
{
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    QProcess ended;
    ended.start(u"/bin/true"_qs, {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QString jobs = SpoolJobs::JobsFolderIn(m_spool);
    const QString left = jobs + QStringLiteral("/.gone-%1-1-7").arg(endedPid);
    const QString busy = jobs + QStringLiteral("/.gone-%1-1-8").arg(::getpid());
    qvil::test::WriteFile(left + u"/00000001.emf"_qs, "page");
    qvil::test::WriteFile(busy + u"/00000001.emf"_qs, "page");
    ASSERT_TRUE(SpoolJobs::Homes(m_spool).isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(left); }))
        << QDir(jobs).entryList(QDir::AllEntries | QDir::Hidden).join(u' ').toStdString();
    EXPECT_TRUE(QFileInfo::exists(busy + u"/00000001.emf"_qs));
}

// The disk is full: the copiers the watcher starts every other second for the job that stays
// on the fax printer cannot write it. The user hears it once, in the tray, with the reason; the
// log says it once; and once there is room the job is taken and offered, and the log says so.
TEST_F(JobcatchTest, ACopierThatCannotWriteSaysSoOnceAndAgainWhenItCan)
{
    // A full file system of its own below "Jobs", in a mount name space of the watcher's and of
    // the copiers it starts.
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_NO_FATAL_FAILURE(UseTheRealSpoolCopier(m_spool, true));
    ASSERT_NO_FATAL_FAILURE(StartTrayStandIn());
    const QString jobs = SpoolJobs::JobsFolderIn(m_spool);
    ASSERT_TRUE(QDir().mkpath(jobs));
    // Printed first: the watcher's start puts the fax printer on the copier, whose start by
    // this process would write outside the full file system.
    ASSERT_TRUE(PrintToTheFaxPrinter({ u"Quarterly report"_qs }, false));
    ASSERT_NO_FATAL_FAILURE(StartWatcherOnAFullFileSystem(jobs));

    // The copier logs per machine.
    const QString copierLogs = platform::SpecialFolderPath(platform::SpecialFolder::CommonAppData)
        + u"/Korvane/QvilOffice/Logs"_qs;
    const QString copierLog = copierLogs + u"/Errors.log"_qs;
    // Each copier's start is in its log.
    const auto starts
        = [&] { return qvil::test::ReadFile(copierLogs + u"/Jobmirror.log"_qs).count("InitLog"); };
    // Three copiers tried while the disk stayed full.
    ASSERT_TRUE(WaitUntil([&] { return starts() >= 3; }, 60000)) << ErrorsLog().toStdString();
    EXPECT_EQ(qvil::test::ReadFile(copierLog).count("the page files cannot be written"), 1)
        << qvil::test::ReadFile(copierLog).toStdString();
    EXPECT_EQ(ErrorsLog().count(u"stay on the fax printer and no spool copier runs"_qs), 1)
        << ErrorsLog().toStdString();
    EXPECT_TRUE(qvil::test::ReadFile(copierLog).contains("No space left on device"))
        << qvil::test::ReadFile(copierLog).toStdString();
    EXPECT_EQ(m_trayCommands,
        QStringList { u"PrintJobNotTaken,Quarterly report\nNo space left on device"_qs });
    EXPECT_TRUE(Starts().isEmpty());

    // Room again: the next copier takes the job, the log says so, and the job is offered.
    ASSERT_NO_FATAL_FAILURE(qvil::test::MakeRoomOnTheFullFileSystem(m_watcher.processId(), jobs));
    EXPECT_EQ(Claims(1), QStringList { u"Quarterly report|1"_qs })
        << qvil::test::ReadFile(copierLogs + u"/Jobmirror.log"_qs).toStdString();
    EXPECT_TRUE(qvil::test::ReadFile(copierLogs + u"/Jobmirror.log"_qs)
                    .contains("the page files can be written again"));
    EXPECT_EQ(qvil::test::ReadFile(copierLog).count("the page files cannot be written"), 1);
    EXPECT_EQ(m_trayCommands.size(), 1);

    // Full again, for the next job: a failure after a success is news, told as the first was.
    // The fax printer, paused, starts no copier outside the full file system for it: the
    // watcher's copiers take it.
    ASSERT_NO_FATAL_FAILURE(qvil::test::FillTheFullFileSystemAgain(m_watcher.processId(), jobs));
    pp::PrinterHandle printer = 0;
    ASSERT_EQ(pp::OpenPrinter(u"QvilOutlook"_qs, pp::kPrinterAccessAdminister, &printer), 0);
    ASSERT_EQ(pp::SetPrinter(printer, 0, nullptr, pp::kPrinterControlPause), 0);
    pp::ClosePrinter(printer);
    ASSERT_TRUE(PrintToTheFaxPrinter({ u"Annual report"_qs }, false));
    EXPECT_TRUE(WaitUntil([&] { return m_trayCommands.size() >= 2; }, 60000))
        << qvil::test::ReadFile(copierLog).toStdString() << ErrorsLog().toStdString()
        << qvil::test::ReadFile(copierLogs + u"/Jobmirror.log"_qs).toStdString();
    EXPECT_EQ(
        m_trayCommands.value(1), u"PrintJobNotTaken,Annual report\nNo space left on device"_qs);
    EXPECT_EQ(qvil::test::ReadFile(copierLog).count("the page files cannot be written"), 2)
        << qvil::test::ReadFile(copierLog).toStdString();
}

// Each wizard that cannot show the job has a reason of its own process ("the fax wizard (process
// 4711) ended before it showed it"): the same reason for the user, told in the tray once, not at
// every try.
TEST_F(JobcatchTest, AReasonThatDiffersOnlyByItsProcessIsToldOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartTrayStandIn());
    SetWizardMode("die\ndie\nstay");
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    ASSERT_FALSE(MakeHome(7, u"Price list"_qs, 1).isEmpty());
    Signal();
    // The watcher's own log has every hold; the second comes after the first pause.
    const auto log = [] {
        return QString::fromUtf8(
            qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Jobcatch.log"_qs));
    };
    ASSERT_TRUE(WaitUntil([&] { return log().count(u"is held back"_qs) >= 2; }, 60000))
        << log().toStdString();
    EXPECT_EQ(Starts().size(), 2);
    EXPECT_EQ(m_trayCommands.size(), 1) << m_trayCommands.join(u'\n').toStdString();
    EXPECT_EQ(log().count(u"(told in the tray)"_qs), 1) << log().toStdString();
    EXPECT_TRUE(log().contains(u"ended before it showed it; it is offered again in 30 s"_qs))
        << log().toStdString();
}

// What the user reads as one reason: a process id or a folder's name changes nothing, anything
// else does.
TEST(JobcatchReasonTest, ReasonsThatDifferByAProcessOrAFolderOnlyAreTheSame)
{
    const struct {
        QString one;
        QString other;
        bool same;
    } rows[] = {
        { u"the fax wizard (process 12) ended before it showed it"_qs,
            u"the fax wizard (process 3456) ended before it showed it"_qs, true },
        { u"its pages cannot be copied to /r/temp/QvilPages-12-Price list-AbC123: No space left "
          "on device"_qs,
            u"its pages cannot be copied to /r/temp/QvilPages-99-Price list-xYz789: No space left "
            "on device"_qs,
            true },
        { u"the main program cannot be started from /opt/a/ (error 2)"_qs,
            u"the main program cannot be started from /opt/b c/ (error 2)"_qs, true },
        { u"the main program cannot be started from /opt/a/ (error 2)"_qs,
            u"the main program cannot be started from /opt/a/ (error 13)"_qs, false },
        { u"its pages cannot be copied to /r/x: No space left on device"_qs,
            u"its pages cannot be copied to /r/x: Permission denied"_qs, false },
        { u"a run of QvilOffice (process 5) shows \"Options\""_qs,
            u"a run of QvilOffice (process 6) shows \"TIF generation failed\""_qs, false },
        { u"no display could be opened (DISPLAY is not set)"_qs,
            u"no display could be opened (DISPLAY is not set)"_qs, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QString(row.one + u" / "_qs + row.other).toStdString());
        EXPECT_EQ(Jobcatch::SameReason(row.one, row.other), row.same);
    }
}

// A document the copiers cannot take (a full disk) is told once, however often they try; once
// it has left the fax printer without a copy (the user cancelled it, or it was a run's that
// ended), the next document that cannot be taken is told again.
TEST_F(JobcatchTest, ACopierFailureIsToldAgainOnceItsDocumentHasLeftTheFaxPrinter)
{
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_NO_FATAL_FAILURE(UseTheRealSpoolCopier(m_spool, true));
    ASSERT_NO_FATAL_FAILURE(StartTrayStandIn());
    const QString jobs = SpoolJobs::JobsFolderIn(m_spool);
    ASSERT_TRUE(QDir().mkpath(jobs));
    ASSERT_NO_FATAL_FAILURE(StartWatcherOnAFullFileSystem(jobs));
    // Paused, the fax printer starts no copier outside the full file system: the watcher's
    // copiers take its jobs.
    pp::PrinterHandle printer = 0;
    ASSERT_EQ(pp::OpenPrinter(u"QvilOutlook"_qs, pp::kPrinterAccessAdminister, &printer), 0);
    ASSERT_EQ(pp::SetPrinter(printer, 0, nullptr, pp::kPrinterControlPause), 0);
    const auto jobsOnPrinter = [&printer] {
        std::vector<pp::JobInfo1> queued;
        (void)pp::EnumJobs(printer, 0, 100, &queued);
        return queued;
    };
    const QString watcherLog = mLogger::GetLogFolder() + u"/Jobcatch.log"_qs;

    ASSERT_TRUE(PrintToTheFaxPrinter({ u"Quarterly report"_qs }, false));
    ASSERT_TRUE(WaitUntil([&] { return !m_trayCommands.isEmpty(); }, 60000))
        << ErrorsLog().toStdString();
    // The user cancels it; the watcher sees it gone.
    const auto queued = jobsOnPrinter();
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_EQ(pp::SetJob(printer, queued.front().jobId, 0, nullptr, pp::kJobControlDelete), 0);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return qvil::test::ReadFile(watcherLog)
                .contains("no job is left on the fax printer that a copier could not take");
        },
        60000))
        << qvil::test::ReadFile(watcherLog).toStdString();

    ASSERT_TRUE(PrintToTheFaxPrinter({ u"Annual report"_qs }, false));
    EXPECT_TRUE(WaitUntil([&] { return m_trayCommands.size() >= 2; }, 60000))
        << ErrorsLog().toStdString();
    EXPECT_EQ(m_trayCommands,
        (QStringList { u"PrintJobNotTaken,Quarterly report\nNo space left on device"_qs,
            u"PrintJobNotTaken,Annual report\nNo space left on device"_qs }));
    pp::ClosePrinter(printer);
}

// A program in the middle of a document on the fax printer: it says the job's id and waits to
// be killed, as a print helper killed with its run is.
QVIL_TEST_CHILD(spooling_program)
{
    return qvil::test::SpoolPartOfADocument(
        u"QvilOutlook"_qs, u"letter.txt"_qs, qvil::test::AtInputEnd::EndWithout);
}

// A job whose program was killed while it spooled can never be taken: the watcher takes it off
// the fax printer with its spool file and says so in its log, so no run waits for it. A job a
// live program spools stays.
TEST_F(JobcatchTest, AJobLeftSpoolingByAProgramThatEndedLeavesTheFaxPrinter)
{
    const auto start = [](QProcess& program) {
        QStringList command = qvil::test::ChildCommand(u"spooling_program"_qs);
        program.start(command.takeFirst(), command);
        EXPECT_TRUE(program.waitForReadyRead(60000));
        return program.readLine().trimmed().toUInt();
    };
    QProcess killed;
    QProcess alive;
    const std::uint32_t left = start(killed);
    const std::uint32_t spooling = start(alive);
    ASSERT_TRUE(left != 0 && spooling != 0);
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(30000));
    const auto jobs = [] {
        QList<std::uint32_t> ids;
        pp::PrinterHandle h = 0;
        std::vector<pp::JobInfo2> list;
        if (pp::OpenPrinter(u"QvilOutlook"_qs, 0, &h) == 0) {
            (void)pp::EnumJobs(h, 0, 1000, &list);
            pp::ClosePrinter(h);
        }
        for (const pp::JobInfo2& job : list)
            ids << job.jobId;
        return ids;
    };
    ASSERT_EQ(jobs(), (QList<std::uint32_t> { left, spooling }));

    ASSERT_NO_FATAL_FAILURE(StartFirst());
    EXPECT_TRUE(WaitUntil([&] { return jobs() == QList<std::uint32_t> { spooling }; }, 60000));
    const QString log = mLogger::GetLogFolder() + u"/Jobcatch.log"_qs;
    EXPECT_TRUE(WaitUntil([&] {
        return qvil::test::ReadFile(log).contains(
            QStringLiteral("job %1 (\"letter.txt\") was left spooling by a program that has ended")
                .arg(left)
                .toUtf8());
    })) << qvil::test::ReadFile(log).toStdString();
    EXPECT_EQ(QDir(pp::SpoolFilesFolder()).entryList(QDir::Files).size(), 1);
    alive.kill();
    ASSERT_TRUE(alive.waitForFinished(30000));
}

} // namespace
