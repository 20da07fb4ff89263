#include "platform/print/Spooler.h"

#include "platform/core/ChangeWatch.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/DevMode.h"
#include "platform/process/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace platform::print;
using SpoolerTest = qvil::test::WorldRootTest;

PrinterInfo2 Printer(const QString& name, const QString& processor = {})
{
    PrinterInfo2 p;
    p.printerName = name;
    p.portName = QStringLiteral("LPT1:");
    p.driverName = QStringLiteral("Test Driver");
    p.printProcessor = processor;
    p.attributes = kPrinterAttributeLocal;
    p.devMode = FaxDevMode(name.toUtf8()).ToBytes();
    return p;
}

// Spools one job of the given bytes and returns its id (0 on failure).
std::uint32_t Spool(const QString& printer, const QString& document, const QByteArray& bytes = "x")
{
    PrinterHandle h = 0;
    if (OpenPrinter(printer, kPrinterAccessUse, &h) != 0)
        return 0;
    std::uint32_t job = 0;
    const bool ok = StartDocPrinter(h, document, {}, &job) == 0 && WritePrinter(h, bytes) == 0
        && EndDocPrinter(h) == 0;
    ClosePrinter(h);
    return ok ? job : 0;
}

std::vector<JobInfo2> Jobs(const QString& printer)
{
    PrinterHandle h = 0;
    std::vector<JobInfo2> jobs;
    if (OpenPrinter(printer, 0, &h) == 0) {
        EXPECT_EQ(EnumJobs(h, 0, 1000, &jobs), 0);
        ClosePrinter(h);
    }
    return jobs;
}

// Starts the children at once and waits for them all; each must end with 0.
void RunChildrenAtOnce(const QString& name, const QList<QStringList>& argumentLists)
{
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QStringList& arguments : argumentLists) {
        QStringList command = qvil::test::ChildCommand(name, arguments);
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedChannels);
        child->start(command.takeFirst(), command);
        children.push_back(std::move(child));
    }
    for (auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(60000));
        EXPECT_EQ(child->exitCode(), 0);
    }
}

QVIL_TEST_CHILD(SpoolJobs)
{
    for (int i = 0; i < args[1].toInt(); ++i) {
        if (Spool(args[0], QStringLiteral("job %1").arg(i)) == 0)
            return 1;
    }
    return 0;
}

QVIL_TEST_CHILD(TouchFile)
{
    QFile file(args.value(0));
    return file.open(QIODevice::WriteOnly) ? 0 : 1;
}

QVIL_TEST_CHILD(IncrementPriority)
{
    // args: printer, count. Each step reads the priority and writes it back one higher.
    PrinterHandle h = 0;
    if (OpenPrinter(args[0], kPrinterAllAccess, &h) != 0)
        return 1;
    for (int i = 0; i < args[1].toInt(); ++i) {
        if (UpdatePrinter(h, [](PrinterInfo2& info) { ++info.priority; }) != 0)
            return 2;
    }
    ClosePrinter(h);
    return 0;
}

TEST_F(SpoolerTest, PrinterNamesOfAnyContentAreHandledSafely)
{
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("QvilOutlook"))), 0);
    struct Case {
        QString name;
        std::int32_t add;
    };
    const Case cases[] = {
        { QString(), kErrorInvalidPrinterName },
        { QStringLiteral("a,b"), kErrorInvalidPrinterName },
        { QStringLiteral("\\\\server\\queue\\more"), kErrorInvalidPrinterName },
        { QStringLiteral("\\\\\\queue"), kErrorInvalidPrinterName },
        { QStringLiteral("\\\\server\\"), kErrorInvalidPrinterName },
        { QStringLiteral("local\\queue"), kErrorInvalidPrinterName },
        { QStringLiteral("\\\\server\\queue"), 0 },
        { QStringLiteral("tab\there"), kErrorInvalidPrinterName },
        { QString(kMaxPrinterNameLength + 1, u'p'), kErrorInvalidPrinterName },
        { QStringLiteral("QVILOUTLOOK"), kErrorPrinterAlreadyExists },
        { QStringLiteral("x'); DROP TABLE printers;--"), 0 },
        { QStringLiteral("../../etc/passwd"), 0 },
        { QStringLiteral("Fax \u00e9\u4e2d %s %n"), 0 },
        { QString(kMaxPrinterNameLength, u'p'), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(AddPrinter(Printer(c.name)), c.add);
        PrinterHandle h = 0;
        if (c.add == 0) {
            ASSERT_EQ(OpenPrinter(c.name, 0, &h), 0);
            PrinterInfo2 info;
            ASSERT_EQ(GetPrinter(h, &info), 0);
            EXPECT_EQ(info.printerName, c.name);
            EXPECT_NE(Spool(c.name, c.name), 0u);
            ClosePrinter(h);
        } else if (c.add == kErrorInvalidPrinterName) {
            EXPECT_EQ(OpenPrinter(c.name, 0, &h), kErrorInvalidPrinterName);
            EXPECT_EQ(h, 0u);
        }
    }
    EXPECT_EQ(EnumPrinterNames().size(), 6);
    EXPECT_TRUE(Jobs(QStringLiteral("QvilOutlook")).empty());
}

TEST_F(SpoolerTest, RecordsAndDefaultsRoundTrip)
{
    PrinterInfo2 p = Printer(QStringLiteral("Office"));
    p.comment = QStringLiteral("second floor");
    p.location = QStringLiteral("room 2");
    p.priority = 1;
    ASSERT_EQ(AddPrinter(p), 0);
    PrinterHandle h = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("office"), 0, &h), 0);
    PrinterInfo2 info;
    ASSERT_EQ(GetPrinter(h, &info), 0);
    EXPECT_EQ(info.printerName, u"Office");
    EXPECT_EQ(info.comment, u"second floor");
    EXPECT_EQ(info.location, u"room 2");
    EXPECT_EQ(info.printProcessor, u"winprint");
    EXPECT_EQ(info.datatype, u"NT EMF 1.008");
    EXPECT_EQ(info.devMode, p.devMode);
    EXPECT_EQ(info.jobs, 0u);

    // Only an administering handle may change the record.
    info.comment = QStringLiteral("changed");
    EXPECT_EQ(SetPrinter(h, 2, &info, 0), platform::kErrorAccessDenied);
    ClosePrinter(h);
    ASSERT_EQ(OpenPrinter(QStringLiteral("Office"), kPrinterAllAccess, &h), 0);
    EXPECT_EQ(SetPrinter(h, 2, &info, 0), 0);
    PrinterInfo2 again;
    ASSERT_EQ(GetPrinter(h, &again), 0);
    EXPECT_EQ(again.comment, u"changed");
    EXPECT_EQ(SetPrinter(h, 1, &info, 0), kErrorInvalidLevel);

    QString name;
    EXPECT_EQ(GetDefaultPrinter(&name), platform::kErrorFileNotFound);
    again.attributes |= kPrinterAttributeDefault;
    EXPECT_EQ(SetPrinter(h, 2, &again, 0), 0);
    ASSERT_EQ(GetDefaultPrinter(&name), 0);
    EXPECT_EQ(name, u"Office");
    EXPECT_EQ(SetDefaultPrinter(QStringLiteral("nobody")), kErrorInvalidPrinterName);

    // A deleted printer takes its handle's printer and the default with it.
    ASSERT_EQ(DeletePrinter(QStringLiteral("OFFICE")), 0);
    EXPECT_EQ(GetPrinter(h, &again), kErrorPrinterDeleted);
    EXPECT_EQ(GetDefaultPrinter(&name), platform::kErrorFileNotFound);
    EXPECT_EQ(ClosePrinter(h), 0);
    EXPECT_EQ(ClosePrinter(h), platform::kErrorInvalidHandle);
}

TEST_F(SpoolerTest, JobCommands)
{
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Queue"))), 0);
    const std::uint32_t a = Spool(QStringLiteral("Queue"), QStringLiteral("a"));
    const std::uint32_t b = Spool(QStringLiteral("Queue"), QStringLiteral("b"));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    PrinterHandle h = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("Queue"), 0, &h), 0);

    struct Case {
        std::uint32_t command;
        std::uint32_t setBits;
        std::uint32_t clearedBits;
    };
    const Case cases[] = {
        { kJobControlPause, kJobStatusPaused, 0 },
        { kJobControlResume, 0, kJobStatusPaused },
        { kJobControlRestart, kJobStatusRestart, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(SetJob(h, a, 0, nullptr, c.command), 0);
        JobInfo2 job;
        ASSERT_EQ(GetJob(h, a, &job), 0);
        EXPECT_EQ(job.status & c.setBits, c.setBits);
        EXPECT_EQ(job.status & c.clearedBits, 0u);
    }
    EXPECT_EQ(SetJob(h, a, 0, nullptr, 9), kErrorInvalidPrinterCommand);
    EXPECT_EQ(SetJob(h, 99999, 0, nullptr, kJobControlPause), platform::kErrorInvalidParameter);

    for (const std::uint32_t command : { kJobControlCancel, kJobControlDelete }) {
        SCOPED_TRACE(command);
        const std::uint32_t job = Spool(QStringLiteral("Queue"), QStringLiteral("doomed"));
        QString spool;
        ASSERT_EQ(GetSpoolFilePath(h, job, &spool), 0);
        EXPECT_TRUE(QFileInfo::exists(spool));
        ASSERT_EQ(SetJob(h, job, 0, nullptr, command), 0);
        EXPECT_FALSE(QFileInfo::exists(spool));
        JobInfo2 gone;
        EXPECT_EQ(GetJob(h, job, &gone), platform::kErrorInvalidParameter);
    }
    ASSERT_EQ(Jobs(QStringLiteral("Queue")).size(), 2u);
    ClosePrinter(h);
}

TEST_F(SpoolerTest, TheNewestJobIdOutlivesItsJob)
{
    EXPECT_EQ(NewestJobId(), 0u);
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Queue"))), 0);
    const std::uint32_t job = Spool(QStringLiteral("Queue"), QStringLiteral("brief"));
    ASSERT_NE(job, 0u);
    EXPECT_EQ(NewestJobId(), job);
    PrinterHandle h = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("Queue"), 0, &h), 0);
    ASSERT_EQ(SetJob(h, job, 0, nullptr, kJobControlDelete), 0);
    ClosePrinter(h);
    // A waiter that looked before the job came still sees that one came and went.
    EXPECT_EQ(NewestJobId(), job);
    EXPECT_GT(Spool(QStringLiteral("Queue"), QStringLiteral("next")), job);
}

TEST_F(SpoolerTest, JobPositionsMoveTheQueue)
{
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Queue"))), 0);
    std::vector<std::uint32_t> ids;
    for (const char* name : { "a", "b", "c" })
        ids.push_back(Spool(QStringLiteral("Queue"), QString::fromLatin1(name)));
    PrinterHandle h = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("Queue"), kPrinterAccessAdminister, &h), 0);
    JobInfo1 job;
    ASSERT_EQ(GetJob(h, ids[2], &job), 0);
    EXPECT_EQ(job.position, 3u);
    job.position = 1;
    job.statusText = QStringLiteral("held");
    ASSERT_EQ(SetJob(h, ids[2], 1, &job, 0), 0);
    std::vector<JobInfo1> jobs;
    ASSERT_EQ(EnumJobs(h, 0, 10, &jobs), 0);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].document, u"c");
    EXPECT_EQ(jobs[0].statusText, u"held");
    EXPECT_EQ(jobs[1].document, u"a");
    EXPECT_EQ(jobs[2].document, u"b");
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(jobs[i].position, i + 1);

    // Past the end of the queue is the end; paging through the queue.
    job.position = 50;
    ASSERT_EQ(SetJob(h, ids[2], 1, &job, 0), 0);
    ASSERT_EQ(EnumJobs(h, 1, 5, &jobs), 0);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].document, u"c");
    ClosePrinter(h);
}

TEST_F(SpoolerTest, PrinterCommands)
{
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Queue"))), 0);
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Other"))), 0);
    Spool(QStringLiteral("Queue"), QStringLiteral("a"));
    Spool(QStringLiteral("Queue"), QStringLiteral("b"));
    Spool(QStringLiteral("Other"), QStringLiteral("keep"));
    PrinterHandle user = 0;
    PrinterHandle admin = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("Queue"), kPrinterAccessUse, &user), 0);
    ASSERT_EQ(OpenPrinter(QStringLiteral("Queue"), kPrinterAccessAdminister, &admin), 0);
    EXPECT_EQ(SetPrinter(user, 0, nullptr, kPrinterControlPause), platform::kErrorAccessDenied);

    struct Case {
        std::uint32_t command;
        std::int32_t result;
        std::uint32_t status;
        std::uint32_t jobs;
    };
    const Case cases[] = {
        { kPrinterControlPause, 0, kPrinterStatusPaused, 2 },
        { kPrinterControlResume, 0, 0, 2 },
        { 7, kErrorInvalidPrinterCommand, 0, 2 },
        { kPrinterControlPurge, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(SetPrinter(admin, 0, nullptr, c.command), c.result);
        PrinterInfo2 info;
        ASSERT_EQ(GetPrinter(admin, &info), 0);
        EXPECT_EQ(info.status, c.status);
        EXPECT_EQ(info.jobs, c.jobs);
    }
    EXPECT_EQ(Jobs(QStringLiteral("Other")).size(), 1u);
    ClosePrinter(user);
    ClosePrinter(admin);
}

// The spooler's store held by another program: one stopped inside its write is not waited for,
// one that keeps the store alive is waited for once. The call fails with the store's reason,
// which names the holder; the calls after it fail at once with the same reason while it holds
// the store, and once it lets go the store serves again.
TEST_F(SpoolerTest, AStoreAnotherProgramHoldsIsWaitedForOnceAtMostAndNamed)
{
    using Kind = qvil::test::StoreHolder::Kind;
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Fax"))), 0);
    const QString store = platform::RootFolderPath(platform::RootFolder::Spool) + u"/spooler.db";
    const auto previous = SetStoreLockWait(std::chrono::milliseconds(300));
    const auto restore = qScopeGuard([previous] { SetStoreLockWait(previous); });
    const struct {
        const char* name;
        Kind kind;
        const char* why;
    } rows[] = {
        { "stopped inside its write", Kind::StoppedInItsWrite, "which is stopped" },
        { "keeping its write, alive", Kind::KeepsItsWrite,
            "which did not let go of it within 0.3 s" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetStoreLockWait(std::chrono::milliseconds(300));
        qvil::test::StoreHolder holder;
        QString why;
        ASSERT_TRUE(holder.Hold(row.kind, store, &why)) << why.toStdString();
        PrinterHandle h = 0;
        ASSERT_EQ(OpenPrinter(QStringLiteral("Fax"), kPrinterAccessUse, &h), 0);
        const auto close = qScopeGuard([h] { ClosePrinter(h); });
        std::uint32_t job = 0;
        EXPECT_EQ(StartDocPrinter(h, QStringLiteral("held"), {}, &job), platform::kErrorCantWrite);
        const QString reason = QStringLiteral("the print spooler's store is held by process %1 "
                                              "(%2), %3")
                                   .arg(holder.Pid())
                                   .arg(holder.ProgramName(), QLatin1String(row.why));
        EXPECT_EQ(StoreFailure(), reason);

        // Longer than any test may wait: only a call that does not wait again ends.
        SetStoreLockWait(std::chrono::hours(1));
        const auto [atOnce, second] = qvil::test::EndsWhileHeld(
            holder,
            [h] {
                std::uint32_t again = 0;
                const std::int32_t error = StartDocPrinter(h, QStringLiteral("again"), {}, &again);
                return std::make_pair(error, StoreFailure());
            },
            60000);
        const auto& [error, said] = second;
        EXPECT_TRUE(atOnce) << "the second call waited for the store again";
        if (atOnce) {
            EXPECT_EQ(error, platform::kErrorCantWrite);
            EXPECT_EQ(said, reason);
        } else if (error == 0) {
            AbortPrinter(h);
        }

        ASSERT_EQ(StartDocPrinter(h, QStringLiteral("free"), {}, &job), 0);
        EXPECT_EQ(AbortPrinter(h), 0);
        EXPECT_TRUE(Jobs(QStringLiteral("Fax")).empty());
    }
}

// A program stopped while it opens the spooler's store: it holds the turn in which programs
// set a new store up, says so and stops itself there (kill -STOP, a debugger).
QVIL_TEST_CHILD(TakeSetupTurnAndStop)
{
    const int fd = ::open(QFile::encodeName(args.value(0)).constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    ::raise(SIGSTOP);
    return 0;
}

// A program stopped while it opens the store would hold every print of every program for ever:
// the next program to open the store goes on past it and prints.
TEST_F(SpoolerTest, AProgramStoppedWhileItOpensTheStoreHoldsNoOtherProgram)
{
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Fax"))), 0);
    qvil::test::StoreHolder stopped;
    QString why;
    ASSERT_TRUE(stopped.HoldByStoppedChild(QStringLiteral("TakeSetupTurnAndStop"),
        { platform::RootFolderPath(platform::RootFolder::Spool) + u"/spooler.db.lock" }, &why))
        << why.toStdString();

    EXPECT_EQ(
        qvil::test::RunChild(QStringLiteral("SpoolJobs"), { QStringLiteral("Fax"), u"1"_qs }), 0);
    EXPECT_EQ(Jobs(QStringLiteral("Fax")).size(), 1u);
}

TEST_F(SpoolerTest, JobsAreSpooledWholeAndAbortedDocumentsLeaveNothing)
{
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Queue"))), 0);
    PrinterHandle h = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("Queue"), 0, &h), 0);
    EXPECT_EQ(WritePrinter(h, "early"), kErrorSplNoStartDoc);
    std::uint32_t job = 0;
    EXPECT_EQ(StartDocPrinter(h, QStringLiteral("d"), QStringLiteral("RAW"), &job),
        kErrorInvalidDatatype);
    ASSERT_EQ(StartDocPrinter(h, QStringLiteral("d"), {}, &job), 0);
    EXPECT_EQ(StartDocPrinter(h, QStringLiteral("d"), {}, &job), kErrorInvalidPrinterState);
    ASSERT_EQ(WritePrinter(h, "abc"), 0);
    ASSERT_EQ(EndPagePrinter(h), 0);
    JobInfo2 info;
    ASSERT_EQ(GetJob(h, job, &info), 0);
    EXPECT_EQ(info.status & kJobStatusSpooling, kJobStatusSpooling);
    EXPECT_EQ(info.size, 3u);
    EXPECT_EQ(info.totalPages, 1u);
    EXPECT_EQ(info.printerName, u"Queue");
    EXPECT_EQ(info.datatype, u"NT EMF 1.008");
    EXPECT_EQ(DevMode::FromBytes(info.devMode).paperSize, kDmPaperA4);
    EXPECT_LE(qAbs(info.submitted.secsTo(QDateTime::currentDateTimeUtc())), 60);
    QString spool;
    ASSERT_EQ(GetSpoolFilePath(h, job, &spool), 0);
    ASSERT_EQ(EndDocPrinter(h), 0);
    ASSERT_EQ(GetJob(h, job, &info), 0);
    EXPECT_EQ(info.status & kJobStatusSpooling, 0u);
    EXPECT_EQ(qvil::test::ReadFile(spool), "abc");

    // Closing a handle with a document open aborts the document.
    ASSERT_EQ(StartDocPrinter(h, QStringLiteral("lost"), {}, &job), 0);
    ASSERT_EQ(GetSpoolFilePath(h, job, &spool), 0);
    ClosePrinter(h);
    EXPECT_FALSE(QFileInfo::exists(spool));
    EXPECT_EQ(Jobs(QStringLiteral("Queue")).size(), 1u);
}

TEST_F(SpoolerTest, SeveralProcessesSpoolAtOnce)
{
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Shared"))), 0);
    constexpr int kPerChild = 15;
    const QStringList arguments { QStringLiteral("Shared"), QString::number(kPerChild) };
    ASSERT_NO_FATAL_FAILURE(
        RunChildrenAtOnce(QStringLiteral("SpoolJobs"), { arguments, arguments, arguments }));
    const std::vector<JobInfo2> jobs = Jobs(QStringLiteral("Shared"));
    ASSERT_EQ(jobs.size(), 3u * kPerChild);
    QSet<std::uint32_t> ids;
    for (size_t i = 0; i < jobs.size(); ++i) {
        ids.insert(jobs[i].jobId);
        EXPECT_EQ(jobs[i].position, i + 1);
    }
    EXPECT_EQ(ids.size(), qsizetype(jobs.size()));
}

// A job records the fax run its process prints for; a program started while it prints for
// one prints for the same run, and one started after prints for none.
TEST_F(SpoolerTest, AJobRecordsTheRunItsProgramPrintsFor)
{
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Fax"))), 0);
    const QStringList one { QStringLiteral("Fax"), QStringLiteral("1") };
    const QString before = PrintingFor();
    SetPrintingFor(QStringLiteral("4711-run"));
    ASSERT_NE(Spool(QStringLiteral("Fax"), QStringLiteral("in the run")), 0u);
    ASSERT_NO_FATAL_FAILURE(RunChildrenAtOnce(QStringLiteral("SpoolJobs"), { one }));
    SetPrintingFor(QString());
    ASSERT_NE(Spool(QStringLiteral("Fax"), QStringLiteral("after the run")), 0u);
    ASSERT_NO_FATAL_FAILURE(RunChildrenAtOnce(QStringLiteral("SpoolJobs"), { one }));
    SetPrintingFor(before);
    QStringList runs;
    for (const JobInfo2& job : Jobs(QStringLiteral("Fax")))
        runs << job.printedFor;
    EXPECT_EQ(runs, (QStringList { u"4711-run"_qs, u"4711-run"_qs, QString(), QString() }));
}

TEST_F(SpoolerTest, ChangesFromSeveralProcessesAtOnceAreNotLost)
{
    // A change that read the record and wrote it back in two steps would lose the changes
    // other processes made in between.
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Busy"))), 0);
    const QStringList arguments { QStringLiteral("Busy"), QStringLiteral("200") };
    ASSERT_NO_FATAL_FAILURE(RunChildrenAtOnce(
        QStringLiteral("IncrementPriority"), { arguments, arguments, arguments }));
    PrinterHandle h = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("Busy"), 0, &h), 0);
    PrinterInfo2 info;
    ASSERT_EQ(GetPrinter(h, &info), 0);
    ClosePrinter(h);
    EXPECT_EQ(info.priority, 600u);
    EXPECT_EQ(info.driverName, QStringLiteral("Test Driver"));

    // Without administer access nothing is written.
    ASSERT_EQ(OpenPrinter(QStringLiteral("Busy"), kPrinterAccessUse, &h), 0);
    EXPECT_EQ(UpdatePrinter(h, [](PrinterInfo2& p) { p.priority = 7; }), 5);
    ClosePrinter(h);
}

TEST_F(SpoolerTest, APrintProcessorsProgramStartsAfterEachJob)
{
    const QString marker = RootPath(QStringLiteral("processed"));
    QStringList command = qvil::test::ChildCommand(QStringLiteral("TouchFile"), { marker });
    for (QString& part : command)
        part = platform::process::QuoteArgument(part);
    ASSERT_EQ(AddPrintProcessor(QStringLiteral("capture"), command.join(u' ')), 0);
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Fax"), QStringLiteral("CAPTURE"))), 0);
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Plain"))), 0);

    // A paused printer keeps its jobs; a plain printer starts nothing.
    PrinterHandle h = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("Fax"), kPrinterAccessAdminister, &h), 0);
    ASSERT_EQ(SetPrinter(h, 0, nullptr, kPrinterControlPause), 0);
    ASSERT_NE(Spool(QStringLiteral("Fax"), QStringLiteral("held")), 0u);
    ASSERT_NE(Spool(QStringLiteral("Plain"), QStringLiteral("plain")), 0u);
    ASSERT_EQ(SetPrinter(h, 0, nullptr, kPrinterControlResume), 0);
    ClosePrinter(h);
    EXPECT_FALSE(QFileInfo::exists(marker));

    ASSERT_NE(Spool(QStringLiteral("Fax"), QStringLiteral("fax")), 0u);
    QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(marker) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(marker));

    QString stored;
    EXPECT_EQ(GetPrintProcessorCommand(QStringLiteral("capture"), &stored), 0);
    EXPECT_EQ(
        GetPrintProcessorCommand(QStringLiteral("none"), &stored), kErrorUnknownPrintProcessor);
}

// Spools part of a document and keeps it open: says its job id, finishes the document once its
// standard input closes. args: printer, document name.
QVIL_TEST_CHILD(SpoolAndWait)
{
    return qvil::test::SpoolPartOfADocument(
        args.value(0), args.value(1), qvil::test::AtInputEnd::FinishTheDocument);
}

// A job whose program ended while it spooled (killed between its start and its end) can never be
// finished: it goes from its queue with its spool file, and the waiters of the queue are told of
// that program's end. A job a live program still spools stays, and so do finished ones and the
// jobs of other printers.
TEST_F(SpoolerTest, AJobLeftSpoolingByAProgramThatEndedIsRemoved)
{
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Fax"))), 0);
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Other"))), 0);
    const std::uint32_t finished = Spool(QStringLiteral("Fax"), QStringLiteral("finished"));
    ASSERT_NE(finished, 0u);
    struct Spooling {
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        std::uint32_t job = 0;
    };
    const auto start = [](const QString& printer, const QString& document, Spooling* s) {
        QStringList command
            = qvil::test::ChildCommand(QStringLiteral("SpoolAndWait"), { printer, document });
        s->process->start(command.takeFirst(), command);
        ASSERT_TRUE(s->process->waitForReadyRead(60000));
        s->job = s->process->readLine().trimmed().toUInt();
        ASSERT_NE(s->job, 0u);
    };
    Spooling killed;
    Spooling alive;
    Spooling other;
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral("Fax"), QStringLiteral("killed"), &killed));
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral("Fax"), QStringLiteral("alive"), &alive));
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral("Other"), QStringLiteral("other"), &other));
    PrinterHandle h = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("Fax"), kPrinterAccessUse, &h), 0);
    QString spool;
    ASSERT_EQ(GetSpoolFilePath(h, killed.job, &spool), 0);
    std::vector<JobInfo2> removed;
    ASSERT_EQ(RemoveAbandonedJobs(h, &removed), 0);
    EXPECT_TRUE(removed.empty());

    platform::ChangeWatch watch;
    ASSERT_TRUE(WatchJobs(watch));
    watch.Drain();
    killed.process->kill();
    ASSERT_TRUE(killed.process->waitForFinished(30000));
    EXPECT_TRUE(watch.WaitForChange(30000)) << "the end of a spooling program is not told";
    other.process->kill();
    ASSERT_TRUE(other.process->waitForFinished(30000));

    ASSERT_EQ(RemoveAbandonedJobs(h, &removed), 0);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].jobId, killed.job);
    EXPECT_EQ(removed[0].document, u"killed"_qs);
    EXPECT_FALSE(QFileInfo::exists(spool));
    QList<std::uint32_t> ids;
    for (const JobInfo2& job : Jobs(QStringLiteral("Fax")))
        ids << job.jobId;
    EXPECT_EQ(ids, (QList<std::uint32_t> { finished, alive.job }));
    EXPECT_EQ(Jobs(QStringLiteral("Other")).size(), 1u);

    // The live one ends its document: complete, and never taken for abandoned.
    alive.process->closeWriteChannel();
    ASSERT_TRUE(alive.process->waitForFinished(30000));
    EXPECT_EQ(alive.process->exitCode(), 0);
    ASSERT_EQ(RemoveAbandonedJobs(h, &removed), 0);
    EXPECT_TRUE(removed.empty());
    JobInfo2 info;
    ASSERT_EQ(GetJob(h, alive.job, &info), 0);
    EXPECT_EQ(info.status & kJobStatusSpooling, 0u);
    ClosePrinter(h);
}

// Holds a file as a spooling program holds its spool file, until its standard input closes.
QVIL_TEST_CHILD(HoldFile)
{
    const int fd = ::open(QFile::encodeName(args.value(0)).constData(), O_RDWR | O_CLOEXEC);
    struct flock range { };
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &range) != 0)
        return 1;
    std::puts("held");
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    return 0;
}

// A spool file that no job names was left by a program that ended between the file's making and
// its job's start: it goes at the next look, unless a live program holds it (its job is about to
// be seen). Other files stay.
TEST_F(SpoolerTest, ASpoolFileNoJobNamesGoesUnlessItsWriterLives)
{
    ASSERT_EQ(AddPrinter(Printer(QStringLiteral("Fax"))), 0);
    const std::uint32_t finished = Spool(QStringLiteral("Fax"), QStringLiteral("finished"));
    ASSERT_NE(finished, 0u);
    const QString folder = SpoolFilesFolder();
    qvil::test::WriteFile(folder + u"/00901.SPL"_qs, "");
    qvil::test::WriteFile(folder + u"/00902.SPL"_qs, "");
    qvil::test::WriteFile(folder + u"/notes.txt"_qs, "not a spool file");
    QProcess holder;
    QStringList command
        = qvil::test::ChildCommand(QStringLiteral("HoldFile"), { folder + u"/00902.SPL"_qs });
    holder.start(command.takeFirst(), command);
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    ASSERT_EQ(holder.readLine().trimmed(), "held");

    PrinterHandle h = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("Fax"), kPrinterAccessUse, &h), 0);
    QString spool;
    ASSERT_EQ(GetSpoolFilePath(h, finished, &spool), 0);
    std::vector<JobInfo2> removed;
    ASSERT_EQ(RemoveAbandonedJobs(h, &removed), 0);
    EXPECT_TRUE(removed.empty());
    QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(
        left, (QStringList { QFileInfo(spool).fileName(), u"00902.SPL"_qs, u"notes.txt"_qs }));

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    ASSERT_EQ(RemoveAbandonedJobs(h, &removed), 0);
    left = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList { QFileInfo(spool).fileName(), u"notes.txt"_qs }));
    ClosePrinter(h);
}

TEST_F(SpoolerTest, ProfileSectionsListPrintersAndTheDefault)
{
    QString text;
    EXPECT_EQ(GetProfileString(QStringLiteral("PrinterPorts"), {}, {}, &text, 512), 0u);
    EXPECT_EQ(GetProfileString(QStringLiteral("Windows"), QStringLiteral("device"),
                  QStringLiteral("none"), &text, 1024),
        4u);
    EXPECT_EQ(text, u"none");

    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names.append(
            QStringLiteral("Printer number %1 with a long name").arg(i, 2, 10, QChar(u'0')));
        ASSERT_EQ(AddPrinter(Printer(names.last())), 0);
    }
    QString all;
    for (const QString& name : names)
        all += name + QChar(0);
    // Cut lists report the buffer size less two, as callers test to grow their buffer.
    ASSERT_EQ(GetProfileString(QStringLiteral("printerports"), {}, {}, &text, 512), 510u);
    EXPECT_EQ(text, all.left(510) + QChar(0));
    ASSERT_EQ(GetProfileString(QStringLiteral("PrinterPorts"), {}, {}, &text, 4096),
        std::uint32_t(all.size()));
    EXPECT_EQ(text, all);
    ASSERT_EQ(GetProfileString(QStringLiteral("PrinterPorts"), names[3], {}, &text, 1024), 20u);
    EXPECT_EQ(text, u"winspool,LPT1:,15,45");

    EXPECT_TRUE(WriteProfileString(
        QStringLiteral("Windows"), QStringLiteral("device"), names[5] + u",winspool,LPT1:"));
    GetProfileString(QStringLiteral("Windows"), QStringLiteral("device"), {}, &text, 1024);
    EXPECT_EQ(text, names[5] + u",winspool,LPT1:");
    EXPECT_FALSE(WriteProfileString(
        QStringLiteral("Windows"), QStringLiteral("device"), QStringLiteral("nobody,x,y")));
}

TEST(SpoolerMessagesTest, KnownCodesHaveTextsWithLineEnds)
{
    EXPECT_EQ(SystemMessage(kErrorInvalidPrinterName), u"The printer name is invalid.\r\n");
    EXPECT_EQ(SystemMessage(5), u"Access is denied.\r\n");
    EXPECT_TRUE(SystemMessage(123456).isEmpty());
    // The error boxes of in-process servers show HRESULTs; one made from a system code reads as
    // that code.
    EXPECT_EQ(SystemMessage(std::int32_t(0x80004003)), u"Invalid pointer\r\n");
    EXPECT_EQ(SystemMessage(std::int32_t(0x80070005)), u"Access is denied.\r\n");
    EXPECT_TRUE(SystemMessage(std::int32_t(0x8007FFFF)).isEmpty());
}

} // namespace
