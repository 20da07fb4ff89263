#include "entry/Jobcatch.h"

#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mLogger.h"
#include "platform/core/WorldRoot.h"
#include "platform/gdi/Gdi.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/print/DevMode.h"
#include "platform/print/PrintDocument.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <csignal>
#include <functional>

namespace {

namespace pp = platform::print;
namespace win = platform::windows;

// A wizard as far as its print job goes: claims the job that waits longest and writes down
// its title and page count (or "none"), then does what its line of the file "wizard.mode" says
// (the n-th wizard the n-th line, or the last): "finish" (its fax is queued, or the user
// cancelled it), "stay" (open until it is killed) or "leave" (it ends as a killed one does,
// the job not done).
QVIL_TEST_CHILD(wizard)
{
    const auto job = SpoolJobs::ClaimWaitingJob(args.value(0));
    const qsizetype before = qvil::test::ReadFile(args.value(1)).count('\n');
    const QList<QByteArray> modes = qvil::test::ReadFile(args.value(2)).trimmed().split('\n');
    const QByteArray mode = modes.value(before, modes.constLast()).trimmed();
    QFile claims(args.value(1));
    if (claims.open(QIODevice::Append)) {
        claims.write(job
                ? QStringLiteral("%1|%2\n").arg(job->title).arg(job->pagePaths.size()).toUtf8()
                : QByteArray("none\n"));
        claims.close();
    }
    if (mode == "finish")
        SpoolJobs::FinishClaimedJobs();
    else if (mode == "stay")
        QThread::sleep(120);
    return 0;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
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
        KillWizard();
        for (QProcess* watcher : { &m_watcher, &m_second })
            if (watcher->state() != QProcess::NotRunning) {
                watcher->kill();
                watcher->waitForFinished(5000);
            }
        WorldRootTest::TearDown();
    }

    void StartWatcher(QProcess& process)
    {
        process.start(platform::InstallDir() + u"/Jobcatch"_qs, {});
        ASSERT_TRUE(process.waitForStarted(10000));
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

    QString m_install;
    QString m_spool;
    QString m_starts;
    QString m_claims;
    QString m_mode;
    QProcess m_watcher;
    QProcess m_second;
};

// Each job reported starts the wizard once, from the install folder; a report with no job
// waiting starts nothing (the wizard would have nothing to fax).
TEST_F(JobcatchTest, EachReportedJobStartsTheWizardOnceFromTheInstallFolder)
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

    const QString expected = m_install + u"|new;1;"_qs;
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
        return qvil::test::ReadFile(log).contains("waits until the print watcher starts again");
    }));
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
