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
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <functional>

namespace {

namespace pp = platform::print;
namespace win = platform::windows;

// The watcher's take-up of the job held longest.
QVIL_TEST_CHILD(take_up)
{
    return Jobcatch::TakeUpHeldJob(args.value(0)) ? 0 : 1;
}

// A wizard as far as its job goes: it takes the recorded jobs of the spool folder and stays
// open (until it is killed).
QVIL_TEST_CHILD(take_the_job)
{
    SpoolJobs::TakeRecordedJobs(args.value(0));
    QThread::sleep(60);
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
        qvil::test::WriteFile(m_install + u"/QvilWzrd"_qs,
            "#!/bin/sh\necho \"$(pwd)|$*\" >> '" + QFile::encodeName(m_starts) + "'\n");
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

    QStringList Starts() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(m_starts)).split(u'\n', Qt::SkipEmptyParts);
    }

    QString Marker() const { return m_spool + u"/DetectingDirectory/SpoolCopied.tmp"_qs; }

    QString m_install;
    QString m_spool;
    QString m_starts;
    QProcess m_watcher;
    QProcess m_second;
};

TEST_F(JobcatchTest, EachSignalStartsTheWizardOnceFromTheInstallFolder)
{
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    pp::PrinterHandle printer = 0;
    ASSERT_EQ(pp::OpenPrinter(u"QvilOutlook"_qs, pp::kPrinterAccessUse, &printer), 0);
    pp::PrinterInfo2 info;
    ASSERT_EQ(pp::GetPrinter(printer, &info), 0);
    pp::ClosePrinter(printer);
    EXPECT_EQ(info.printProcessor, u"derazoz"_qs);
    EXPECT_EQ(info.datatype, u"NT EMF 1.008"_qs);

    const QString expected = m_install + u"|new;1;"_qs;
    Signal();
    EXPECT_EQ(SettledStarts(1), QStringList { expected });

    // The marker made by one job and taken away by the next: one start each.
    qvil::test::WriteFile(Marker(), "\r\n");
    EXPECT_EQ(SettledStarts(2).size(), 2);
    ASSERT_TRUE(QFile::remove(Marker()));
    EXPECT_EQ(SettledStarts(3), QStringList(3, expected));
}

TEST_F(JobcatchTest, ARemovedDetectingFolderIsMadeAgainWithoutAStart)
{
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    const QString folder = m_spool + u"/DetectingDirectory"_qs;
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(folder).isDir(); }));
    // The removal started nothing: the message after it is the only start.
    Signal();
    ASSERT_EQ(SettledStarts(1).size(), 1);
    // Watched again: a job's marker starts the wizard. The marker is toggled until the new
    // watch sees it; each toggle seen is one start.
    int toggles = 0;
    ASSERT_TRUE(WaitUntil([&] {
        if (Starts().size() > 1)
            return true;
        if (QFile::exists(Marker()))
            QFile::remove(Marker());
        else
            qvil::test::WriteFile(Marker(), "\r\n");
        ++toggles;
        return WaitUntil([&] { return Starts().size() > 1; }, 200);
    }));
    const qsizetype starts = SettledStarts(2).size();
    EXPECT_GE(starts, 2);
    EXPECT_LE(starts, 1 + toggles);
}

TEST_F(JobcatchTest, NoWizardWhileTheMainProgramPrintsToTheFaxPrinter)
{
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    {
        std::int32_t error = 0;
        const auto printing = platform::kernel::NamedEvent::Create(
            u"FaxPrinter"_qs, platform::kernel::EventReset::Manual, false, &error);
        ASSERT_NE(printing, nullptr);
        Signal();
        Signal();
    }
    // Once the event is gone, a signal starts exactly one wizard: none of the held ones did.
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
    EXPECT_EQ(SettledStarts(1).size(), 1);
}

// Prints one page per text to the fax printer and waits until the spool copier took the job.
bool PrintToTheFaxPrinter(const QStringList& pages)
{
    pp::PrintDocument doc;
    if (doc.StartDoc(u"QvilOutlook"_qs, u"watcher test"_qs) != 0)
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
    return WaitUntil(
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

// The main program writes down which page files the wizard would take, and the fax printer's
// print path is the real spool copier.
void UseTheRealSpoolCopier(const QString& install, const QString& spool, const QString& starts)
{
    qvil::test::WriteFile(install + u"/QvilWzrd"_qs,
        "#!/bin/sh\necho \"$*|$(cd '" + QFile::encodeName(spool)
            + "' && ls *.emf *.EMF 2>/dev/null | tr '\\n' ' ')\" >> '" + QFile::encodeName(starts)
            + "'\n");
    ASSERT_EQ(pp::AddPrintProcessor(u"derazoz"_qs,
                  platform::process::QuoteArgument(platform::InstallDir() + u"/Jobmirror"_qs)),
        0);
    ASSERT_EQ(pp::DeletePrinter(u"QvilOutlook"_qs), 0);
    pp::PrinterInfo2 info;
    info.printerName = u"QvilOutlook"_qs;
    info.printProcessor = u"derazoz"_qs;
    info.devMode = pp::FaxDevMode("QvilOutlook").ToBytes();
    ASSERT_EQ(pp::AddPrinter(info), 0);
    QDir().mkpath(spool + u"/DetectingDirectory"_qs);
}

TEST_F(JobcatchTest, AJobPrintedWhileNoWatcherRanIsOfferedAloneAndStrayPagesNever)
{
    ASSERT_NO_FATAL_FAILURE(UseTheRealSpoolCopier(m_install, m_spool, m_starts));
    // A page of no job the spooler knew, as a run that crashed leaves one.
    qvil::test::WriteFile(m_spool + u"/00000003.emf"_qs, "stray");

    // Printed while no watcher runs: the page waits (held apart from the stray page); the
    // watcher's start offers it alone.
    ASSERT_TRUE(PrintToTheFaxPrinter({ u"first job"_qs }));
    EXPECT_TRUE(Starts().isEmpty());
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    EXPECT_EQ(SettledStarts(1), QStringList { u"new;1;|00000001.emf "_qs });
    EXPECT_EQ(QDir(m_spool + u"/Unclaimed"_qs).entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(m_spool + u"/00000003.emf"_qs));
    const QString errors
        = QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"_qs));
    EXPECT_TRUE(errors.contains(u"of no print job (00000003.emf)"_qs)) << errors.toStdString();

    // The wizard's run ends and empties the folder; the next job is a fax of its own.
    ASSERT_TRUE(QFile::remove(m_spool + u"/00000001.emf"_qs));
    ASSERT_TRUE(PrintToTheFaxPrinter({ u"second job"_qs, u"its page two"_qs }));
    EXPECT_EQ(SettledStarts(2),
        (QStringList { u"new;1;|00000001.emf "_qs, u"new;1;|00000001.emf 00000002.emf "_qs }));
    EXPECT_EQ(QDir(m_spool + u"/Jobs"_qs).entryList(QDir::Files).size(), 1)
        << "the first job's record went with its pages";
}

// A held job the watcher takes up on its own gets one wizard: the spool copier's report of it,
// which comes when the copier could not take the job up itself, starts no second one. A later
// report starts the wizard again.
TEST_F(JobcatchTest, AHeldJobTheWatcherTookUpIsOfferedOnceWhateverReportFollows)
{
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    // Held as the copier holds a job: written apart, made held by one rename.
    const QString part = SpoolJobs::JobsFolderIn(m_spool) + u"/.part-test"_qs;
    qvil::test::WriteFile(part + u"/00000001.emf"_qs, "page one");
    ASSERT_TRUE(SpoolJobs::WriteHeldJobTitle(part, u"Price list"_qs));
    ASSERT_TRUE(QDir().rename(part, SpoolJobs::HeldJobFolderIn(m_spool, 7)));
    ASSERT_EQ(SettledStarts(1).size(), 1);
    ASSERT_TRUE(QFileInfo::exists(m_spool + u"/00000001.emf"_qs));

    Signal();
    EXPECT_EQ(SettledStarts(1).size(), 1);
    Signal();
    EXPECT_EQ(SettledStarts(2).size(), 2);
}

// A job printed while a wizard's run holds the spool folder, or while another job's pages
// wait there, is held apart and becomes the next fax once the folder is empty and unused: the
// run's clean-up never takes it, and it never joins the other job.
TEST_F(JobcatchTest, AJobPrintedWhileAnotherWaitsIsHeldUntilTheFolderIsFree)
{
    ASSERT_NO_FATAL_FAILURE(UseTheRealSpoolCopier(m_install, m_spool, m_starts));
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    ASSERT_TRUE(PrintToTheFaxPrinter({ u"first job"_qs }));
    EXPECT_EQ(SettledStarts(1), QStringList { u"new;1;|00000001.emf "_qs });
    const auto heldJobs
        = [&] { return QDir(m_spool + u"/Jobs"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    {
        // The wizard's run holds the folder; it has taken copies of its page.
        SpoolFolderLock run(m_spool);
        ASSERT_TRUE(QFile::remove(m_spool + u"/00000001.emf"_qs));
        ASSERT_TRUE(PrintToTheFaxPrinter({ u"second job"_qs, u"its page two"_qs }));
        ASSERT_EQ(heldJobs().size(), 1);
        EXPECT_EQ(QDir(m_spool + u"/Jobs/"_qs + heldJobs().first()).entryList(QDir::Files),
            (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs, u"Title.txt"_qs }));
        EXPECT_EQ(QDir(m_spool).entryList({ u"*.emf"_qs }, QDir::Files), QStringList());
    }
    // The run has ended: the held job is offered alone.
    EXPECT_EQ(SettledStarts(2).value(1), u"new;1;|00000001.emf 00000002.emf "_qs);
    EXPECT_EQ(heldJobs(), QStringList());

    // Its pages still wait (no run took them): the next job does not join them.
    ASSERT_TRUE(PrintToTheFaxPrinter({ u"third job"_qs }));
    EXPECT_EQ(heldJobs().size(), 1);
    EXPECT_EQ(SettledStarts(3).value(2), u"new;1;|00000001.emf 00000002.emf "_qs);
    ASSERT_TRUE(QFile::remove(m_spool + u"/00000001.emf"_qs));
    ASSERT_TRUE(QFile::remove(m_spool + u"/00000002.emf"_qs));
    EXPECT_EQ(SettledStarts(4).value(3), u"new;1;|00000001.emf "_qs);
    EXPECT_EQ(SettledStarts(4).size(), 4) << Starts().join(u'\n').toStdString();
    EXPECT_EQ(heldJobs(), QStringList());
}

// A watcher killed while it takes a held job up into the spool folder leaves the job whole:
// the next run's take-over holds it again as one job with its title.
TEST_F(JobcatchTest, AJobTakenUpByAWatcherThatIsKilledStaysWhole)
{
    constexpr int kPages = 1500;
    QStringList pages;
    for (int n = 1; n <= kPages; ++n)
        pages << QStringLiteral("%1.emf").arg(n, 8, 10, QChar(u'0'));
    const auto emf = [](const QString& folder) {
        return QDir(folder).entryList({ u"*.emf"_qs }, QDir::Files, QDir::Name);
    };
    for (const int killAt : { 1, 2, 3, 40, 700 }) {
        SCOPED_TRACE(killAt);
        QDir(m_spool).removeRecursively();
        const QString folder = SpoolJobs::HeldJobFolderIn(m_spool, 12);
        for (const QString& page : pages)
            qvil::test::WriteFile(folder + u'/' + page, page.toLatin1());
        ASSERT_TRUE(SpoolJobs::WriteHeldJobTitle(folder, u"Annual report"_qs));
        qvil::test::KillChildAtNameChange(
            u"take_up"_qs, { m_spool }, { m_spool, SpoolJobs::JobsFolderIn(m_spool) }, killAt);

        EXPECT_EQ(SpoolJobs::SetAsideWaitingJobs(m_spool), QStringList());
        QStringList held;
        for (const QString& name :
            QDir(SpoolJobs::JobsFolderIn(m_spool)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (name.front().isDigit())
                held << SpoolJobs::JobsFolderIn(m_spool) + u'/' + name;
        ASSERT_EQ(held.size(), 1) << held.join(u' ').toStdString();
        EXPECT_EQ(emf(held.first()), pages);
        EXPECT_EQ(qvil::test::ReadFile(held.first() + u"/00000700.emf"_qs), "00000700.emf");
        EXPECT_EQ(SpoolJobs::HeldJobTitle(held.first()), u"Annual report"_qs);
        EXPECT_EQ(emf(m_spool), QStringList());
        EXPECT_EQ(SpoolJobs::JobRecords(m_spool), QStringList());
    }
}

} // namespace

namespace {

// A wizard that is killed leaves the job it took waiting in the spool folder, taken by nobody:
// the running watcher offers it again as soon as that wizard has gone.
TEST_F(JobcatchTest, AJobWhoseWizardIsKilledIsOfferedAgainAtOnce)
{
    const QString pidFile = RootPath(u"wizard.pid"_qs);
    QByteArray child;
    for (const QString& word : qvil::test::ChildCommand(u"take_the_job"_qs, { m_spool }))
        child += " '" + QFile::encodeName(word) + "'";
    qvil::test::WriteFile(m_install + u"/QvilWzrd"_qs,
        "#!/bin/sh\necho \"$(pwd)|$*\" >> '" + QFile::encodeName(m_starts) + "'\necho $$ > '"
            + QFile::encodeName(pidFile) + "'\nexec" + child + "\n");
    const auto killWizard = [&] {
        const qint64 pid = qvil::test::ReadFile(pidFile).trimmed().toLongLong();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    };
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    const QString part = SpoolJobs::JobsFolderIn(m_spool) + u"/.part-test"_qs;
    qvil::test::WriteFile(part + u"/00000001.emf"_qs, "page one");
    ASSERT_TRUE(QDir().rename(part, SpoolJobs::HeldJobFolderIn(m_spool, 7)));
    const QString record = SpoolJobs::JobsFolderIn(m_spool) + u"/job-7"_qs;
    const QString log = mLogger::GetLogFolder() + u"/Jobcatch.log"_qs;
    ASSERT_TRUE(WaitUntil([&] {
        return qvil::test::ReadFile(log).contains("a wizard took the print job of");
    })) << Starts().join(u'\n').toStdString();
    ASSERT_EQ(Starts().size(), 1);

    ASSERT_NO_FATAL_FAILURE(killWizard());
    EXPECT_TRUE(WaitUntil([&] { return Starts().size() == 2; }))
        << Starts().join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_spool + u"/00000001.emf"_qs));
    EXPECT_TRUE(WaitUntil([&] { return SpoolJobs::IsTaken(record); }));
    ASSERT_NO_FATAL_FAILURE(killWizard());
}

} // namespace
