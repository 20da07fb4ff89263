/*
 * Exercises the job list CPrinterJobs and its entries, CPrinterJobInfo. Two tests fill an entry
 * straight from a spooler record; the others name a printer with SetDeviceName and compare the
 * list with the jobs put in its queue through Spool. Changes reach that queue either through the
 * list's own commands or through the platform spooler calls, and in the second case the list is
 * refreshed before it is read again.
 */
#include "rendering/CPrinterJobs.h"

#include "platform/print/Spooler.h"
#include "rendering/tests/PrinterTestSupport.h"

#include <ctime>

namespace {

namespace pp = platform::print;
using CPrinterJobsTest = qvil::test::PrinterTest;

// Counts with a new object on each call, so that no list read earlier can affect the result.
std::uint32_t JobCount(const QString& printer)
{
    CPrinterJobs jobs;
    jobs.SetDeviceName(printer);
    return std::uint32_t(jobs.Count());
}

TEST_F(CPrinterJobsTest, StatusTexts)
{
    struct Case {
        std::uint32_t status;
        QString ownText;
        QString expected;
    };
    // Not every set bit gives a word: 0x1 | 0x2 gives only "Error", and adding 0x400 | 0x20 drops
    // that too. A bit without a text, 0x1000, gives an empty string, and the job's own text
    // replaces whatever the bits would give.
    const Case cases[] = {
        { 0x1 | 0x2, {}, u"Error"_qs },
        { 0x1 | 0x8, {}, u"Paused - Spooling"_qs },
        { 0x8 | 0x10, {}, u"Spooling - Printing"_qs },
        { 0x1 | 0x2 | 0x400 | 0x20, {}, u"User intervention - Offline"_qs },
        { 0x800 | 0x80 | 0x100 | 0x200 | 0x40 | 0x4, {},
            u"Paper out - Deleting - Restarting - Printed - Deleted - Blocked"_qs },
        { 0x1000, {}, QString() },
        { 0x1 | 0x8, u"Sent to the fax line"_qs, u"Sent to the fax line"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        pp::JobInfo2 record;
        record.jobId = 26;
        record.status = c.status;
        record.statusText = c.ownText;
        CPrinterJobInfo job;
        job.Init(record);
        EXPECT_EQ(job.StatusText(), c.expected);
        // Pausing is read from the lowest bit, so it holds even where the text says "Error" or is
        // the job's own.
        EXPECT_EQ(job.IsPaused(), (c.status & 1) != 0);
    }
    // A key is the job number in upper-case hexadecimal without a prefix: 26 is 1A.
    EXPECT_EQ(CPrinterJobs::Key(26), u"1A");
}

TEST_F(CPrinterJobsTest, SubmittedIsLocalTimeInWholeSeconds)
{
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "EET-2"); // two hours east of universal time, no daylight saving
    // The C library takes up a changed TZ here; the same pair of calls follows when the old value
    // is put back.
    tzset();
    pp::JobInfo2 record;
    record.submitted = QDateTime(QDate(2024, 3, 9), QTime(23, 30, 15, 678), Qt::UTC);
    CPrinterJobInfo job;
    job.Init(record);
    const QDateTime local = job.Submitted();
    qputenv("TZ", previous);
    tzset();
    // 23:30:15.678 universal time plus two hours is 01:30:15 on the next day, with the
    // milliseconds dropped.
    EXPECT_EQ(local.date(), QDate(2024, 3, 10));
    EXPECT_EQ(local.time(), QTime(1, 30, 15));
}

TEST_F(CPrinterJobsTest, RefreshFollowsTheQueueAndKeepsTheLargestSize)
{
    AddPrinter(u"Queue"_qs);
    const std::uint32_t a = Spool(u"Queue"_qs, u"a"_qs, 500);
    const std::uint32_t b = Spool(u"Queue"_qs, u"b"_qs, 10);
    CPrinterJobs jobs;
    jobs.SetDeviceName(u"Queue"_qs);
    ASSERT_EQ(jobs.Count(), 2);
    const auto first = jobs.Item(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Document(), u"a");
    EXPECT_EQ(first->SizeMax(), 500);
    EXPECT_EQ(jobs.Item(CPrinterJobs::Key(std::int32_t(b)))->Document(), u"b");
    // Positions run from 1 to Count, so with two jobs both 3 and 0 give null, as does a key that
    // no job has.
    EXPECT_EQ(jobs.Item(3), nullptr);
    EXPECT_EQ(jobs.Item(0), nullptr);
    EXPECT_EQ(jobs.Item(u"FFFF"_qs), nullptr);

    // A job that shrinks keeps its largest size; objects taken earlier keep their values.
    pp::PrinterHandle h = 0;
    ASSERT_EQ(pp::OpenPrinter(u"Queue"_qs, 0, &h), 0);
    // Pauses the job through the spooler and not through the list, which is why Refresh has to
    // follow.
    ASSERT_EQ(pp::SetJob(h, a, 0, nullptr, pp::kJobControlPause), 0);
    ASSERT_EQ(pp::ClosePrinter(h), 0);
    jobs.Refresh();
    // Refresh puts new objects into the list and leaves the held one as it was, so a caller must
    // fetch the item again to see the pause.
    EXPECT_FALSE(first->IsPaused());
    EXPECT_TRUE(jobs.Item(1)->IsPaused());
    EXPECT_EQ(jobs.Item(1)->SizeMax(), 500);

    // A job that disappears leaves the list; an empty queue gives an empty list.
    ASSERT_TRUE(jobs.ControlCancel(std::int32_t(a)));
    // No Refresh comes between: after ControlCancel the list already lacks the job, and b moves
    // from position 2 to 1.
    EXPECT_EQ(jobs.NewEnum().size(), 1u);
    EXPECT_EQ(jobs.Item(1)->JobId(), std::int32_t(b));
    ASSERT_TRUE(jobs.ControlCancel(std::int32_t(b)));
    EXPECT_TRUE(jobs.NewEnum().empty());
    EXPECT_EQ(jobs.Count(), 0);
}

TEST_F(CPrinterJobsTest, JobCommands)
{
    AddPrinter(u"Queue"_qs);
    std::vector<std::int32_t> ids;
    for (const QString& name : { u"a"_qs, u"b"_qs, u"c"_qs })
        ids.push_back(std::int32_t(Spool(u"Queue"_qs, name)));
    CPrinterJobs jobs;
    jobs.SetDeviceName(u"Queue"_qs);

    struct Case {
        const char* name;
        std::function<bool()> command;
        QString order;
        std::int32_t firstStatus;
    };
    // The rows share one queue and depend on their order, each starting from what the row before
    // left. From abc, moving a down gives bac and moving c up gives bca; a move past either end
    // returns true and changes nothing. The status is that of job a, which keeps 0x800 from the
    // restart on.
    const Case cases[] = {
        { "pause", [&] { return jobs.ControlPause(ids[0]); }, u"abc"_qs, 0x1 },
        { "resume", [&] { return jobs.ControlResume(ids[0]); }, u"abc"_qs, 0 },
        { "restart", [&] { return jobs.ControlRestart(ids[0]); }, u"abc"_qs, 0x800 },
        { "move down", [&] { return jobs.PositionMoveDown(ids[0]); }, u"bac"_qs, 0x800 },
        { "move up", [&] { return jobs.PositionMoveUp(ids[2]); }, u"bca"_qs, 0x800 },
        { "move up at the top", [&] { return jobs.PositionMoveUp(ids[1]); }, u"bca"_qs, 0x800 },
        { "move down at the end", [&] { return jobs.PositionMoveDown(ids[0]); }, u"bca"_qs, 0x800 },
        { "cancel", [&] { return jobs.ControlCancel(ids[1]); }, u"ca"_qs, 0x800 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.command());
        jobs.Refresh();
        QString order;
        for (const auto& job : jobs.NewEnum())
            order += job->Document();
        EXPECT_EQ(order, c.order);
        // Looked up by key, since the moves change a's position.
        EXPECT_EQ(jobs.Item(CPrinterJobs::Key(ids[0]))->Status(), c.firstStatus);
    }
    // The last command cancels the job that the table's last row has already removed, so a
    // repeated cancel gives false.
    for (const auto& unknown : std::initializer_list<std::function<bool()>> {
             [&] { return jobs.ControlPause(99999); }, [&] { return jobs.PositionMoveUp(99999); },
             [&] { return jobs.ControlCancel(ids[1]); } })
        EXPECT_FALSE(unknown());
}

TEST_F(CPrinterJobsTest, CancelRemovesTheJobOnEveryWindowsVersion)
{
    AddPrinter(u"Queue"_qs);
    const QByteArray previous = qgetenv("QVIL_WINVER");
    for (const char* version : { "6.0.6002.2", "3.51.1057.2", "4.10.2222.1" }) {
        SCOPED_TRACE(version);
        qputenv("QVIL_WINVER", version);
        const std::int32_t job = std::int32_t(Spool(u"Queue"_qs, u"x"_qs));
        CPrinterJobs jobs;
        jobs.SetDeviceName(u"Queue"_qs);
        EXPECT_TRUE(jobs.ControlCancel(job));
        // Each pass spools one job into the same queue, so zero also shows that the earlier passes
        // left nothing behind.
        EXPECT_EQ(jobs.Count(), 0);
    }
    qputenv("QVIL_WINVER", previous);
}

TEST_F(CPrinterJobsTest, AnUnknownPrinterCountsNoJobs)
{
    CPrinterJobs jobs;
    jobs.SetDeviceName(u"Nobody's printer"_qs);
    EXPECT_EQ(jobs.Count(), 0);
    // A missing printer is not reported as an error; only the commands show it, by returning
    // false.
    EXPECT_EQ(jobs.GetPrinterError(), 0);
    EXPECT_FALSE(jobs.ControlPause(1));
    EXPECT_EQ(JobCount(u"Nobody's printer"_qs), 0u);
}

} // namespace
