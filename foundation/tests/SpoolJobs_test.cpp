#include "foundation/SpoolJobs.h"

#include "foundation/mLogger.h"
#include "platform/print/Spooler.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <thread>

namespace {

using SpoolJobsTest = qvil::test::WorldRootTest;

QStringList PageNames(int count)
{
    QStringList pages;
    for (int n = 1; n <= count; ++n)
        pages << QStringLiteral("%1.emf").arg(n, 8, 10, QChar(u'0'));
    return pages;
}

QStringList EmfFiles(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral("*.emf") }, QDir::Files, QDir::Name);
}

// Makes the home of a job of the fax printer, as the spool copier does; "" when it fails.
QString MakeHome(const QString& spool, qint64 printerJob, const QStringList& pages,
    const QString& title, const QDateTime& submitted = QDateTime::fromMSecsSinceEpoch(1000))
{
    const QString work = SpoolJobs::BeginHome(spool);
    if (work.isEmpty())
        return {};
    for (const QString& page : pages)
        qvil::test::WriteFile(work + u'/' + page, page.toLatin1());
    return SpoolJobs::CommitHome(spool, work, printerJob, submitted, title);
}

QStringList JobsEntries(const QString& spool)
{
    return QDir(SpoolJobs::JobsFolderIn(spool))
        .entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray Logs()
{
    QByteArray logs;
    for (const QFileInfo& log : QDir(mLogger::GetLogFolder()).entryInfoList(QDir::Files))
        logs += qvil::test::ReadFile(log.filePath());
    return logs;
}

// The spool copier's part: a home of many pages for the fax printer's job 12.
QVIL_TEST_CHILD(make_home)
{
    return MakeHome(args.value(0), 12, PageNames(args.value(1).toInt()), u"Annual report"_qs)
               .isEmpty()
        ? 1
        : 0;
}

// A wizard's part: claims the job that waits longest, says which, keeps the claim until its
// standard input closes, then finishes the job when asked to ("finish").
QVIL_TEST_CHILD(claimant)
{
    const std::optional<SpoolJobs::ClaimedJob> job = SpoolJobs::ClaimWaitingJob(args.value(0));
    fputs(qPrintable((job ? job->home : u"none"_qs) + u'\n'), stdout);
    fflush(stdout);
    char buffer[16];
    while (fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    if (args.value(1) == u"finish")
        SpoolJobs::FinishClaimedJobs();
    return 0;
}

// Claims and finishes at once: the removal of a home, to be cut short by a kill.
QVIL_TEST_CHILD(claim_and_finish)
{
    if (!SpoolJobs::ClaimWaitingJob(args.value(0)))
        return 1;
    SpoolJobs::FinishClaimedJobs();
    return 0;
}

// A wizard that sends the job it claimed to Ann and Bob: the send is written down, then each
// hand-over to the engine and its acceptance; it says "Ann" once Ann has it and "both" once both
// have, and waits for its standard input to close after each.
QVIL_TEST_CHILD(sender)
{
    if (!SpoolJobs::ClaimWaitingJob(args.value(0)))
        return 1;
    SpoolJobs::SendStarts({ {}, u"Ann"_qs, u"Bob"_qs }, { {}, u"5550101"_qs, u"5550102"_qs });
    const QStringList said { u"Ann"_qs, u"both"_qs };
    for (int recipient = 1; recipient <= 2; ++recipient) {
        const QString token = SpoolJobs::HandOverStarts(
            SpoolJobs::kEngine, u"outbox/Fax%1.tif"_qs.arg(recipient), { recipient });
        SpoolJobs::HandOverEnds(token, SpoolJobs::HandOver::Accepted);
        fputs(qPrintable(said.at(recipient - 1) + u'\n'), stdout);
        fflush(stdout);
        char line[16];
        if (!fgets(line, sizeof line, stdin))
            return 0;
    }
    return 0;
}

// What the spool copier does with a job a run printed itself: its pages written in a work
// folder under the names they get (from the number given), committed, and, unless asked to
// stop after the commit ("commit") or before it ("write"), put into the spool folder. Returns
// whether every step it took worked.
bool PrintedByRun(const QString& spool, qint64 job, int first, const QList<QByteArray>& pages,
    const QString& title, const QString& run, const QString& stopAfter = {})
{
    const QString work = SpoolJobs::BeginHome(spool);
    if (work.isEmpty())
        return false;
    for (qsizetype i = 0; i < pages.size(); ++i)
        qvil::test::WriteFile(
            work + QStringLiteral("/%1.emf").arg(first + int(i), 8, 10, QChar(u'0')), pages[i]);
    if (stopAfter == u"write")
        return true;
    if (!SpoolJobs::CommitPrinted(
            spool, work, job, QDateTime::fromMSecsSinceEpoch(5000 + job), title, run))
        return false;
    if (stopAfter == u"commit")
        return true;
    const SpoolJobs::PlacedPages placed
        = SpoolJobs::PlacePrinted(spool, job, QDateTime::fromMSecsSinceEpoch(5000 + job));
    return placed.committed && placed.failure.isEmpty();
}

// A copier that ends at the step given ("write" or "commit") with job 7's three pages.
QVIL_TEST_CHILD(copier_ending_after)
{
    return PrintedByRun(args.value(0), 7, 2, { "page two", "page three", "page four" },
               u"letter.txt"_qs, u"1-run"_qs, args.value(1))
        ? 0
        : 1;
}

// Starts a claimant and reads the home it claimed.
QString StartClaimant(QProcess& process, const QString& spool, const QString& then = {})
{
    const QStringList command = qvil::test::ChildCommand(u"claimant"_qs, { spool, then });
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(30000))
        return {};
    return QString::fromUtf8(process.readLine()).trimmed();
}

// A job's home appears whole or not at all: a copier killed at any step while it writes leaves
// either nothing to offer or the whole job with its title, and what it left half made goes at
// the next tidy.
TEST_F(SpoolJobsTest, AHomeAppearsWholeOrNotAtAll)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    constexpr int kPages = 300;
    for (const int killAt : { 1, 2, 3, 50, 299, 300, 301, 302, 303 }) {
        SCOPED_TRACE(killAt);
        QDir(spool).removeRecursively();
        QDir().mkpath(SpoolJobs::JobsFolderIn(spool));
        qvil::test::KillChildAtNameChange(u"make_home"_qs, { spool, QString::number(kPages) },
            { SpoolJobs::JobsFolderIn(spool) }, killAt);

        const QStringList homes = SpoolJobs::Homes(spool);
        ASSERT_LE(homes.size(), 1);
        if (!homes.isEmpty()) {
            EXPECT_EQ(SpoolJobs::PagesOf(homes.first()), PageNames(kPages));
            EXPECT_EQ(SpoolJobs::TitleOf(homes.first()), u"Annual report"_qs);
            EXPECT_EQ(SpoolJobs::PrinterJobOf(homes.first()), 12);
        }
        SpoolJobs::Tidy(spool);
        EXPECT_EQ(JobsEntries(spool).size(), homes.size())
            << JobsEntries(spool).join(u' ').toStdString();
    }
}

// A claim lives as long as the process that took it: another process sees it and cannot take
// the job, and once the claimant is killed the job is free, whole, for the next. A look at a
// claim takes nothing: a wizard claiming while the watcher looks all the time still gets it.
TEST_F(SpoolJobsTest, AClaimLivesAsLongAsItsClaimantAndALookTakesNothing)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    const QString home = MakeHome(spool, 7, PageNames(3), u"B.pdf"_qs);
    ASSERT_FALSE(home.isEmpty());

    std::atomic<bool> looking = true;
    std::thread watcher([&] {
        while (looking)
            (void)SpoolJobs::IsClaimed(home);
    });
    QProcess first;
    const QString claimed = StartClaimant(first, spool);
    looking = false;
    watcher.join();
    ASSERT_EQ(claimed, home);

    EXPECT_TRUE(SpoolJobs::IsClaimed(home));
    EXPECT_FALSE(SpoolJobs::ClaimWaitingJob(spool).has_value());
    QProcess second;
    EXPECT_EQ(StartClaimant(second, spool), u"none"_qs);
    second.closeWriteChannel();
    ASSERT_TRUE(second.waitForFinished(30000));

    first.kill();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_FALSE(SpoolJobs::IsClaimed(home));
    const std::optional<SpoolJobs::ClaimedJob> again = SpoolJobs::ClaimWaitingJob(spool);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->home, home);
    EXPECT_EQ(again->title, u"B.pdf"_qs);
    EXPECT_EQ(again->pagePaths.size(), 3);
    SpoolJobs::ReleaseClaims();
}

// Jobs are claimed in the order they were printed, each by one claimant; a home with no page
// is nothing to fax and goes, with a log line.
TEST_F(SpoolJobsTest, JobsAreClaimedInPrintingOrder)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    const QString twelve = MakeHome(spool, 12, PageNames(1), u"twelve"_qs);
    const QString nine = MakeHome(spool, 9, PageNames(1), u"nine"_qs);
    const QString nineAgain
        = MakeHome(spool, 9, PageNames(2), u"nine again"_qs, QDateTime::fromMSecsSinceEpoch(2000));
    const QString empty = MakeHome(spool, 5, {}, u"empty"_qs);
    ASSERT_FALSE(twelve.isEmpty() || nine.isEmpty() || nineAgain.isEmpty() || empty.isEmpty());
    EXPECT_EQ(SpoolJobs::Homes(spool), (QStringList { empty, nine, nineAgain, twelve }));
    EXPECT_EQ(
        SpoolJobs::HomeOfPrinterJob(spool, 9, QDateTime::fromMSecsSinceEpoch(2000)), nineAgain);
    EXPECT_EQ(
        SpoolJobs::HomeOfPrinterJob(spool, 9, QDateTime::fromMSecsSinceEpoch(3000)), QString());

    QProcess first;
    EXPECT_EQ(StartClaimant(first, spool), nine);
    QStringList order;
    for (int i = 0; i < 3; ++i)
        if (const auto job = SpoolJobs::ClaimWaitingJob(spool))
            order << job->title;
    EXPECT_EQ(order, (QStringList { u"nine again"_qs, u"twelve"_qs }));
    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_TRUE(Logs().contains("has no page; it goes")) << Logs().toStdString();
    SpoolJobs::ReleaseClaims();
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(30000));
}

// A claimant that lets go leaves the job for the next; one that finishes it (its fax is queued,
// or the user cancelled) removes it. A finish cut short by a kill leaves the job whole and
// waiting, or gone: never a part of it.
TEST_F(SpoolJobsTest, FinishingRemovesTheJobWholeReleasingKeepsIt)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    const QString home = MakeHome(spool, 3, PageNames(2), u"letter"_qs);
    ASSERT_TRUE(SpoolJobs::ClaimWaitingJob(spool).has_value());
    SpoolJobs::ReleaseClaims();
    EXPECT_FALSE(SpoolJobs::IsClaimed(home));
    EXPECT_EQ(SpoolJobs::PagesOf(home), PageNames(2));

    QProcess claimant;
    ASSERT_EQ(StartClaimant(claimant, spool, u"finish"_qs), home);
    claimant.closeWriteChannel();
    ASSERT_TRUE(claimant.waitForFinished(30000));
    EXPECT_EQ(SpoolJobs::Homes(spool), QStringList());

    for (const int killAt : { 1, 2, 3, 4, 500 }) {
        SCOPED_TRACE(killAt);
        const QString big = MakeHome(spool, 4, PageNames(400), u"big"_qs);
        ASSERT_FALSE(big.isEmpty());
        qvil::test::KillChildAtNameChange(
            u"claim_and_finish"_qs, { spool }, { SpoolJobs::JobsFolderIn(spool), big }, killAt);
        SpoolJobs::Tidy(spool);
        const QStringList homes = SpoolJobs::Homes(spool);
        if (!homes.isEmpty()) {
            EXPECT_EQ(SpoolJobs::PagesOf(homes.first()), PageNames(400));
            EXPECT_FALSE(SpoolJobs::IsClaimed(homes.first()));
            QDir(homes.first()).removeRecursively();
        }
        EXPECT_EQ(JobsEntries(spool), QStringList());
    }
}

// Jobs an older version left waiting in the spool folder (recorded, or held in a folder of
// "Jobs" that a record still names) get homes of their own at the next settling, whole and
// with their titles; the spool folder keeps nothing of them.
TEST_F(SpoolJobsTest, JobsAnOlderVersionLeftWaitingGetHomes)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    const QString jobs = SpoolJobs::JobsFolderIn(spool);
    for (const QString& page : PageNames(3))
        qvil::test::WriteFile(spool + u'/' + page, page.toLatin1());
    qvil::test::WriteFile(
        jobs + u"/job-21"_qs, "00000001.emf\n00000002.emf\n00000003.emf\nTitle=Old report\n");
    // Held by the older version, with copies of its pages still in the spool folder.
    qvil::test::WriteFile(jobs + u"/30/00000001.emf"_qs, "held page");
    qvil::test::WriteFile(jobs + u"/30/Title.txt"_qs, "Held letter");
    qvil::test::WriteFile(spool + u"/00000009.emf"_qs, "copy of the held page");
    qvil::test::WriteFile(jobs + u"/job-30"_qs, "00000009.emf\nTitle=Held letter\nHeld=30\n");

    EXPECT_EQ(SpoolJobs::Settle(spool), QStringList());

    const QStringList homes = SpoolJobs::Homes(spool);
    ASSERT_EQ(homes.size(), 2) << JobsEntries(spool).join(u' ').toStdString();
    EXPECT_EQ(SpoolJobs::TitleOf(homes.at(0)), u"Old report"_qs);
    EXPECT_EQ(SpoolJobs::PagesOf(homes.at(0)), PageNames(3));
    EXPECT_EQ(qvil::test::ReadFile(homes.at(0) + u"/00000002.emf"_qs), "00000002.emf");
    EXPECT_EQ(SpoolJobs::TitleOf(homes.at(1)), u"Held letter"_qs);
    EXPECT_EQ(SpoolJobs::PagesOf(homes.at(1)), QStringList { u"00000001.emf"_qs });
    EXPECT_EQ(EmfFiles(spool), QStringList());
    EXPECT_EQ(JobsEntries(spool), (QStringList { u"21"_qs, u"30"_qs }));
}

// The next run's settling of the spool folder, which gives an older version's job its home.
QVIL_TEST_CHILD(settle)
{
    (void)SpoolJobs::Settle(args.value(0));
    return 0;
}

// An older version's job gets one home, whatever step of the settling a kill cuts short, the
// removal of its pages from the spool folder included: the next settling (a run's take-over,
// which then deletes the spool folder's files but those kept) finds the job whole in that home,
// or still waiting whole, and never makes a second job of the pages left.
TEST_F(SpoolJobsTest, AnOlderVersionsJobGetsOneHomeWhereverItsSettlingIsKilled)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    const QString jobs = SpoolJobs::JobsFolderIn(spool);
    constexpr int kPages = 4;
    int killed = 0;
    for (int killAt = 1; killAt < 100; ++killAt) {
        SCOPED_TRACE(killAt);
        QDir(spool).removeRecursively();
        QByteArray record;
        for (const QString& page : PageNames(kPages)) {
            qvil::test::WriteFile(spool + u'/' + page, page.toLatin1());
            record += page.toLatin1() + '\n';
        }
        qvil::test::WriteFile(jobs + u"/job-4242"_qs, record + "Title=Old report\n");
        if (!qvil::test::KillChildAtNameChange(u"settle"_qs, { spool }, { spool, jobs }, killAt))
            break;
        ++killed;

        const QStringList kept = SpoolJobs::Settle(spool);
        EXPECT_EQ(kept, QStringList());
        for (const QString& name : QDir(spool).entryList(QDir::Files))
            if (!kept.contains(name))
                QFile::remove(spool + u'/' + name);
        const QStringList homes = SpoolJobs::Homes(spool);
        ASSERT_EQ(homes.size(), 1) << JobsEntries(spool).join(u' ').toStdString();
        EXPECT_EQ(QFileInfo(homes.first()).fileName(), u"4242"_qs);
        EXPECT_EQ(SpoolJobs::TitleOf(homes.first()), u"Old report"_qs);
        EXPECT_EQ(SpoolJobs::PagesOf(homes.first()), PageNames(kPages));
        for (const QString& page : PageNames(kPages))
            EXPECT_EQ(qvil::test::ReadFile(homes.first() + u'/' + page), page.toLatin1());
        EXPECT_EQ(JobsEntries(spool), QStringList { u"4242"_qs });
    }
    // Every step was cut short once: the home's making, the commit and each page's removal.
    EXPECT_GT(killed, 2 * kPages);
}

// A job some of whose pages went from its home after it was printed is offered with the pages
// left, and says which of the pages it was printed with are gone: in the middle, at its start
// or its end. A home made before the pages were recorded knows its pages from their numbers.
TEST_F(SpoolJobsTest, AClaimedJobSaysWhichOfItsPagesAreGone)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    const struct {
        const char* what;
        QList<int> removed;
        bool recorded;
        QList<int> missing;
        int printed;
    } cases[] = {
        { "whole", {}, true, {}, 5 },
        { "two in the middle", { 2, 4 }, true, { 2, 4 }, 5 },
        { "the first", { 1 }, true, { 1 }, 5 },
        { "the last two", { 4, 5 }, true, { 4, 5 }, 5 },
        { "an older home, one in the middle", { 3 }, false, { 3 }, 5 },
        { "an older home, whole", {}, false, {}, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(spool).removeRecursively();
        const QString home = MakeHome(spool, 40, PageNames(5), u"Minutes"_qs);
        ASSERT_FALSE(home.isEmpty());
        if (!c.recorded) {
            ASSERT_TRUE(QFile::remove(home + u"/Pages.txt"_qs));
        }
        for (const int page : c.removed)
            ASSERT_TRUE(QFile::remove(home + u'/' + PageNames(5).at(page - 1)));
        const std::optional<SpoolJobs::ClaimedJob> job = SpoolJobs::ClaimWaitingJob(spool);
        ASSERT_TRUE(job.has_value());
        EXPECT_EQ(job->pagePaths.size(), 5 - c.removed.size());
        EXPECT_EQ(job->missingPages, c.missing);
        EXPECT_EQ(job->printedPages, c.printed);
        SpoolJobs::ReleaseClaims();
    }
}

// Pages a run printed itself are that run's fax alone: once that run has ended without taking
// them away, the next run that takes the folder drops them with one log line; the pages of the
// run taking over are its own to clear.
TEST_F(SpoolJobsTest, PagesAnEndedRunPrintedAreDroppedWithOneLogLine)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    ASSERT_TRUE(PrintedByRun(spool, 30, 1, { "ended run's page 1", "ended run's page 2" },
        u"libtasn1.pdf"_qs, u"1-ended"_qs));
    ASSERT_TRUE(PrintedByRun(
        spool, 31, 3, { "this run's page" }, u"letter.txt"_qs, platform::print::ThisRun()));
    EXPECT_EQ(EmfFiles(spool),
        (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs, u"00000003.emf"_qs }));
    EXPECT_EQ(SpoolJobs::TitleOfPage(spool, u"00000003.emf"_qs), u"letter.txt"_qs);

    EXPECT_EQ(SpoolJobs::Settle(spool), QStringList());
    EXPECT_EQ(EmfFiles(spool), QStringList { u"00000003.emf"_qs });
    EXPECT_EQ(SpoolJobs::Homes(spool), QStringList());
    EXPECT_EQ(SpoolJobs::TitleOfPage(spool, u"00000003.emf"_qs), QString());
    const QByteArray logs = Logs();
    EXPECT_EQ(logs.count("2 page(s) of \"libtasn1.pdf\" that an ended run printed are dropped"), 1)
        << logs.toStdString();
    EXPECT_FALSE(logs.contains("letter.txt")) << logs.toStdString();
}

// A job is done the moment the transport took its fax for every recipient: its home goes then,
// while the wizard still runs. A wizard killed between two recipients leaves a job that knows
// who has it: the next claimant learns that Ann has it and is to offer it to Bob only.
TEST_F(SpoolJobsTest, AJobIsDoneTheMomentATransportTookItForEveryRecipient)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    for (const bool killedBetween : { false, true }) {
        SCOPED_TRACE(killedBetween ? "killed between the recipients" : "sent to both");
        const QString home = MakeHome(spool, 8, PageNames(2), u"Invoice"_qs);
        ASSERT_FALSE(home.isEmpty());
        QProcess sender;
        const QStringList command = qvil::test::ChildCommand(u"sender"_qs, { spool });
        sender.start(command.first(), command.mid(1));
        ASSERT_TRUE(sender.waitForStarted(10000) && sender.waitForReadyRead(30000));
        ASSERT_EQ(sender.readLine().trimmed(), "Ann");
        EXPECT_EQ(SpoolJobs::Homes(spool), QStringList { home });
        EXPECT_TRUE(SpoolJobs::IsClaimed(home));
        if (killedBetween) {
            sender.kill();
            ASSERT_TRUE(sender.waitForFinished(30000));
            const std::optional<SpoolJobs::ClaimedJob> job = SpoolJobs::ClaimWaitingJob(spool);
            ASSERT_TRUE(job.has_value());
            EXPECT_EQ(job->haveIt, (QList<SpoolJobs::Recipient> { { u"Ann"_qs, u"5550101"_qs } }));
            EXPECT_EQ(job->mayHaveIt, QList<SpoolJobs::Recipient>());
            EXPECT_EQ(job->rest, (QList<SpoolJobs::Recipient> { { u"Bob"_qs, u"5550102"_qs } }));
            EXPECT_EQ(job->pagePaths.size(), 2);
            SpoolJobs::FinishClaimedJobs();
            continue;
        }
        sender.write("go on\n");
        ASSERT_TRUE(sender.waitForReadyRead(30000));
        ASSERT_EQ(sender.readLine().trimmed(), "both");
        EXPECT_EQ(SpoolJobs::Homes(spool), QStringList());
        sender.closeWriteChannel();
        ASSERT_TRUE(sender.waitForFinished(30000));
    }
}

// What a claimant finds of an earlier claimant's send, by the record it left: who has the fax,
// who may have it, and whom it is to be offered to; a hand-over whose outcome was not written
// down is asked of its transport, and one it cannot answer is no refusal. A job nobody has is
// offered whole, a job with nobody of its last send left to send it to is done, and a line cut
// short by a kill counts for nothing.
TEST_F(SpoolJobsTest, AClaimantLearnsWhoHasTheJobFromTheRecordOfItsSends)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    const QString sendToAnnAndBob = u"send\nto 5550101\tAnn\nto 5550102\tBob\n"_qs;
    // The engine holds the fax given "outbox/Took.tif", not the one given "outbox/Lost.tif"; it
    // does not answer for "outbox/Silent.tif", and the other transports cannot be asked.
    QStringList asked;
    const SpoolJobs::HandOverCheck check = [&](const QString& transport, const QString& keep) {
        asked << transport + u':' + keep;
        if (transport != SpoolJobs::kEngine || keep.endsWith(u"Silent.tif"_qs))
            return std::optional<bool>();
        return std::optional<bool>(keep.endsWith(u"Took.tif"_qs));
    };
    const struct {
        const char* what;
        QString record;
        QStringList have;
        QStringList mayHave;
        QStringList rest;
        bool done;
    } cases[] = {
        { "Ann took it", sendToAnnAndBob + u"hand t1 1 engine\toutbox/A.tif\ntook t1\n"_qs,
            { u"Ann"_qs }, {}, { u"Bob"_qs }, false },
        { "both took it",
            sendToAnnAndBob + u"hand t1 1 engine\ta\ntook t1\nhand t2 2 engine\tb\ntook t2\n"_qs,
            {}, {}, {}, true },
        { "Ann's acceptance cut short, the engine has it",
            sendToAnnAndBob + u"hand t1 1 engine\toutbox/Took.tif\ntook t1"_qs, { u"Ann"_qs }, {},
            { u"Bob"_qs }, false },
        { "Ann's fax never reached the engine",
            sendToAnnAndBob + u"hand t1 1 engine\toutbox/Lost.tif\n"_qs, {}, {}, {}, false },
        { "the engine does not answer",
            sendToAnnAndBob + u"hand t1 1 engine\toutbox/Silent.tif\n"_qs, {}, { u"Ann"_qs },
            { u"Bob"_qs }, false },
        { "the fax service, its outcome not known: nobody is left",
            sendToAnnAndBob + u"hand t1 * fax service\t\n"_qs, {}, {}, {}, true },
        { "the fax service may have it for Ann, then a second send took it for Bob",
            sendToAnnAndBob
                + u"hand t1 1 fax service\t\nsend\nto 5550102\tBob\nhand t2 1 engine\tb\n"
                  u"took t2\n"_qs,
            {}, {}, {}, true },
        { "the engine does not answer for Ann, and a second send is refused for Bob",
            sendToAnnAndBob
                + u"hand t1 1 engine\toutbox/Silent.tif\nsend\nto 5550102\tBob\nhand t2 1 "
                  u"engine\tb\nrefused t2\n"_qs,
            {}, { u"Ann"_qs }, { u"Bob"_qs }, false },
        { "the mail program refused it", sendToAnnAndBob + u"hand t1 * e-mail\t\nrefused t1\n"_qs,
            {}, {}, {}, false },
        { "a send cut short before its first hand-over", sendToAnnAndBob, {}, {}, {}, false },
        { "Ann took it, then a second send to Bob and Cid",
            sendToAnnAndBob
                + u"hand t1 1 engine\ta\ntook t1\nsend\nto 5550102\tBob\nto 5550103\tCid\n"_qs,
            { u"Ann"_qs }, {}, { u"Bob"_qs, u"Cid"_qs }, false },
        { "the second send took it too",
            sendToAnnAndBob
                + u"hand t1 1 engine\ta\ntook t1\nsend\nto 5550102\tBob\nhand t2 * internet "
                  u"fax\t\ntook t2\n"_qs,
            {}, {}, {}, true },
        // Ann's answer was lost, so she was not listed for the second send; only then did the
        // engine say it never took her fax: she is still owed it.
        { "the engine said it never took Ann's fax once a second send had gone to Bob",
            sendToAnnAndBob
                + u"hand t1 1 engine\toutbox/Silent.tif\nsend\nto 5550102\tBob\nrefused t1\n"
                  u"hand t2 1 engine\tb\ntook t2\n"_qs,
            { u"Bob"_qs }, {}, { u"Ann"_qs }, false },
        { "the engine, asked now, never took Ann's fax, lost before a second send to Bob",
            sendToAnnAndBob
                + u"hand t1 1 engine\toutbox/Lost.tif\nsend\nto 5550102\tBob\nhand t2 1 "
                  u"engine\tb\ntook t2\n"_qs,
            { u"Bob"_qs }, {}, { u"Ann"_qs }, false },
        // Her refusal was known when the second send was made without her: the user's choice.
        { "Ann refused, then a second send took it for Bob",
            sendToAnnAndBob
                + u"hand t1 1 engine\ta\nrefused t1\nsend\nto 5550102\tBob\nhand t2 1 "
                  u"engine\tb\ntook t2\n"_qs,
            {}, {}, {}, true },
    };
    const auto names = [](const QList<SpoolJobs::Recipient>& recipients) {
        QStringList shown;
        for (const SpoolJobs::Recipient& r : recipients)
            shown << r.name;
        return shown;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(spool).removeRecursively();
        const QString home = MakeHome(spool, 50, PageNames(1), u"Order"_qs);
        ASSERT_FALSE(home.isEmpty());
        qvil::test::WriteFile(home + u"/Sends.txt"_qs, c.record.toUtf8());
        const std::optional<SpoolJobs::ClaimedJob> job = SpoolJobs::ClaimWaitingJob(spool, check);
        EXPECT_EQ(job.has_value(), !c.done);
        EXPECT_EQ(QFileInfo::exists(home), !c.done);
        if (job) {
            EXPECT_EQ(names(job->haveIt), c.have);
            EXPECT_EQ(names(job->mayHaveIt), c.mayHave);
            EXPECT_EQ(names(job->rest), c.rest);
        }
        SpoolJobs::ReleaseClaims();
        // What the engine said is written down: it is not asked again.
        if (!c.done && c.record.contains(u"Took.tif"_qs)) {
            asked.clear();
            ASSERT_TRUE(SpoolJobs::ClaimWaitingJob(spool, check).has_value());
            EXPECT_EQ(asked, QStringList());
            SpoolJobs::ReleaseClaims();
        }
    }
}

// A process knows what its own sends reached, with a claimed job or without one: a hand-over
// whose answer was lost is asked of its transport when the sends are settled, the answer is
// written down in the claimed job's record too, and it is not asked again.
TEST_F(SpoolJobsTest, AProcessSettlesItsOwnSendsAndWritesTheAnswersDown)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    QStringList asked;
    const SpoolJobs::HandOverCheck check = [&](const QString&, const QString& keep) {
        asked << keep;
        return std::optional<bool>(keep.endsWith(u"Took.tif"_qs));
    };
    const auto names = [](const QList<SpoolJobs::Recipient>& recipients) {
        QStringList shown;
        for (const SpoolJobs::Recipient& r : recipients)
            shown << r.name;
        return shown;
    };
    for (const bool claimed : { false, true }) {
        SCOPED_TRACE(claimed ? "a claimed job's send" : "a send of the process's own");
        asked.clear();
        QString home;
        if (claimed) {
            home = MakeHome(spool, 70, PageNames(1), u"Order"_qs);
            ASSERT_TRUE(SpoolJobs::ClaimWaitingJob(spool).has_value());
        }
        SpoolJobs::ForgetOwnSends();
        SpoolJobs::SendStarts({ {}, u"Ann"_qs, u"Bob"_qs, u"Cid"_qs },
            { {}, u"5550101"_qs, u"5550102"_qs, u"5550103"_qs });
        SpoolJobs::HandOverEnds(
            SpoolJobs::HandOverStarts(SpoolJobs::kEngine, u"outbox/A.tif"_qs, { 1 }),
            SpoolJobs::HandOver::Accepted);
        // Bob's answer was lost; the engine never stored his fax.
        const QString lost
            = SpoolJobs::HandOverStarts(SpoolJobs::kEngine, u"outbox/B.tif"_qs, { 2 });
        EXPECT_FALSE(lost.isEmpty());
        const SpoolJobs::SendsSoFar sends = SpoolJobs::SettleOwnSends(check);
        EXPECT_EQ(asked, QStringList { u"outbox/B.tif"_qs });
        EXPECT_EQ(names(sends.haveIt), QStringList { u"Ann"_qs });
        EXPECT_EQ(names(sends.mayHaveIt), QStringList());
        EXPECT_EQ(names(sends.rest), (QStringList { u"Bob"_qs, u"Cid"_qs }));
        EXPECT_EQ(names(sends.lastSend), (QStringList { u"Ann"_qs, u"Bob"_qs, u"Cid"_qs }));
        EXPECT_EQ(names(sends.neverTook), QStringList { u"Bob"_qs });
        EXPECT_TRUE(SpoolJobs::SettleOwnSends(check).neverTook.isEmpty())
            << "what the engine said is said once";
        EXPECT_EQ(asked.size(), 1) << "what the engine said is not asked again";
        if (claimed) {
            const QString record = QString::fromUtf8(qvil::test::ReadFile(home + u"/Sends.txt"_qs));
            EXPECT_TRUE(record.contains(u"refused "_qs + lost)) << record.toStdString();
            SpoolJobs::FinishClaimedJobs();
        }
        // A transport that cannot answer leaves the recipient one who may have it.
        SpoolJobs::ForgetOwnSends();
        SpoolJobs::SendStarts({ {}, u"Dee"_qs }, { {}, u"5550104"_qs });
        (void)SpoolJobs::HandOverStarts(
            SpoolJobs::kFaxService, QString(), SpoolJobs::kEveryRecipient);
        const SpoolJobs::SendsSoFar unknown = SpoolJobs::SettleOwnSends({});
        EXPECT_EQ(names(unknown.mayHaveIt), QStringList { u"Dee"_qs });
        EXPECT_TRUE(unknown.rest.isEmpty());
        SpoolJobs::ForgetOwnSends();
        EXPECT_TRUE(SpoolJobs::SettleOwnSends({}).lastSend.isEmpty());
    }
}

// A process that claimed a job an earlier claimant handed over in part knows who has its fax
// from the job's record, as it knows what its own sends reached: a hand-over the earlier
// claimant did not live to see answered is asked of its transport, and what it says counts. Bob
// may have it while the engine is silent; once it says it never took his fax, the claimant
// learns so once, to send it to him.
TEST_F(SpoolJobsTest, AClaimantsSendsKnowWhoHasTheFaxFromTheJobsRecord)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    const auto names = [](const QList<SpoolJobs::Recipient>& recipients) {
        QStringList shown;
        for (const SpoolJobs::Recipient& r : recipients)
            shown << r.name;
        return shown;
    };
    for (const bool engineTookBobs : { true, false }) {
        SCOPED_TRACE(engineTookBobs ? "the engine holds Bob's fax" : "it never took it");
        QDir(spool).removeRecursively();
        const QString home = MakeHome(spool, 80, PageNames(1), u"Order"_qs);
        ASSERT_FALSE(home.isEmpty());
        // Ann's fax the engine took; Bob's it was given when the claimant ended.
        qvil::test::WriteFile(home + u"/Sends.txt"_qs,
            "send\nto 5550101\tAnn\nto 5550102\tBob\nto 5550103\tCid\nhand t1 1 engine\ta\n"
            "took t1\nhand t2 2 engine\toutbox/B.tif\n");
        std::optional<bool> engineHasBobs;
        const SpoolJobs::HandOverCheck check
            = [&](const QString&, const QString&) { return engineHasBobs; };
        const std::optional<SpoolJobs::ClaimedJob> job = SpoolJobs::ClaimWaitingJob(spool, check);
        ASSERT_TRUE(job.has_value());
        EXPECT_EQ(names(job->mayHaveIt), QStringList { u"Bob"_qs });
        SpoolJobs::ForgetOwnSends();
        const SpoolJobs::SendsSoFar silent = SpoolJobs::SettleOwnSends(check);
        EXPECT_EQ(names(silent.haveIt), QStringList { u"Ann"_qs });
        EXPECT_TRUE(silent.neverTook.isEmpty());
        engineHasBobs = engineTookBobs;
        SpoolJobs::SendStarts({ {}, u"Cid"_qs }, { {}, u"5550103"_qs });
        const SpoolJobs::SendsSoFar sends = SpoolJobs::SettleOwnSends(check);
        EXPECT_EQ(names(sends.haveIt),
            (engineTookBobs ? QStringList { u"Ann"_qs, u"Bob"_qs } : QStringList { u"Ann"_qs }));
        EXPECT_EQ(
            names(sends.neverTook), (engineTookBobs ? QStringList() : QStringList { u"Bob"_qs }));
        EXPECT_EQ(names(sends.rest), QStringList { u"Cid"_qs });
        EXPECT_EQ(names(sends.lastSend), QStringList { u"Cid"_qs });
        EXPECT_TRUE(SpoolJobs::SettleOwnSends(check).neverTook.isEmpty()) << "said once";
        SpoolJobs::ReleaseClaims();
        SpoolJobs::ForgetOwnSends();
        EXPECT_TRUE(SpoolJobs::SettleOwnSends(check).haveIt.isEmpty())
            << "a job let go is no matter";
    }
}

// The watcher's part: a job whose claimant died after the transports took its fax for every
// recipient (or may have, when the engine does not answer) goes without being offered; the
// engine is asked again only when the record changed, and a job claimed by a living wizard is
// not looked at.
TEST_F(SpoolJobsTest, AJobTheTransportTookGoesWithoutAnOffer)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    const QString home = MakeHome(spool, 60, PageNames(2), u"Offer"_qs);
    ASSERT_FALSE(home.isEmpty());
    const QString record = u"send\nto 5550101\tAnn\nto 5550102\tBob\nhand t1 1 "
                           u"engine\toutbox/Fax0.tif\n"_qs;
    qvil::test::WriteFile(home + u"/Sends.txt"_qs, record.toUtf8());
    int asked = 0;
    std::optional<bool> answer;
    const SpoolJobs::HandOverCheck check = [&](const QString&, const QString& keep) {
        ++asked;
        EXPECT_EQ(keep, u"outbox/Fax0.tif"_qs);
        return answer;
    };
    EXPECT_EQ(SpoolJobs::FinishHandedOverJobs(spool, check), QStringList());
    EXPECT_EQ(SpoolJobs::FinishHandedOverJobs(spool, check), QStringList());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(SpoolJobs::IsClaimed(home));

    QProcess claimant;
    ASSERT_EQ(StartClaimant(claimant, spool), home);
    qvil::test::WriteFile(home + u"/Sends.txt"_qs,
        (record + u"hand t2 2 engine\toutbox/Fax1.tif\ntook t2\n"_qs).toUtf8());
    answer = true;
    EXPECT_EQ(SpoolJobs::FinishHandedOverJobs(spool, check), QStringList());
    EXPECT_EQ(asked, 1);
    claimant.kill();
    ASSERT_TRUE(claimant.waitForFinished(30000));

    EXPECT_EQ(SpoolJobs::FinishHandedOverJobs(spool, check), QStringList { home });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(SpoolJobs::Homes(spool), QStringList());
    EXPECT_TRUE(Logs().contains("was handed over to a transport for every recipient"))
        << Logs().toStdString();
}

// The pages of a run's job are that run's whole job once committed: a copier that ended after
// the commit left them for the next one, which puts them into the spool folder, each once, and
// no tidying takes them meanwhile; one that ended before it left nothing in the spool folder,
// and its work goes at the next tidy. The numbers go on from those the spool folder has.
TEST_F(SpoolJobsTest, ARunsCommittedPagesArePlacedOnceWhateverEndedTheirCopier)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    const QDateTime submitted = QDateTime::fromMSecsSinceEpoch(5007);
    const struct {
        const char* what;
        const char* endedAfter;
        bool committed;
    } cases[] = {
        { "ended before the commit", "write", false },
        { "ended after the commit", "commit", true },
        { "ended once they were in place", "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(spool).removeRecursively();
        qvil::test::WriteFile(spool + u"/00000001.emf"_qs, "printed before");
        EXPECT_EQ(SpoolJobs::NextPrintedPageNumber(spool), 2);
        ASSERT_EQ(qvil::test::RunChild(
                      u"copier_ending_after"_qs, { spool, QString::fromLatin1(c.endedAfter) }),
            0);

        // The watcher's tidying runs now and then, whatever a copier left.
        SpoolJobs::Tidy(spool);
        const SpoolJobs::PlacedPages placed = SpoolJobs::PlacePrinted(spool, 7, submitted);
        EXPECT_EQ(placed.committed, c.committed);
        EXPECT_EQ(placed.failure, QString());
        if (!c.committed) {
            EXPECT_EQ(EmfFiles(spool), QStringList { u"00000001.emf"_qs });
            EXPECT_EQ(JobsEntries(spool), QStringList());
            continue;
        }
        const QStringList pages { u"00000002.emf"_qs, u"00000003.emf"_qs, u"00000004.emf"_qs };
        EXPECT_EQ(placed.pages, pages);
        EXPECT_EQ(EmfFiles(spool), QStringList { u"00000001.emf"_qs } + pages);
        EXPECT_EQ(qvil::test::ReadFile(spool + u"/00000003.emf"_qs), "page three");
        EXPECT_EQ(JobsEntries(spool), QStringList { u"printed-7"_qs });
        EXPECT_EQ(SpoolJobs::TitleOfPage(spool, u"00000004.emf"_qs), u"letter.txt"_qs);
        EXPECT_EQ(SpoolJobs::NextPrintedPageNumber(spool), 5);
        // Another look at the same job adds nothing; another job of the same number is not it.
        EXPECT_EQ(SpoolJobs::PlacePrinted(spool, 7, submitted).pages, pages);
        EXPECT_FALSE(SpoolJobs::PlacePrinted(spool, 7, submitted.addMSecs(1)).committed);
        EXPECT_EQ(EmfFiles(spool), QStringList { u"00000001.emf"_qs } + pages);
    }
}

// A committed page is never put over another file of its name: the placing fails, says which,
// and the file and the page both stay.
TEST_F(SpoolJobsTest, ACommittedPageNeverReplacesAnotherFile)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    ASSERT_TRUE(PrintedByRun(
        spool, 8, 1, { "page one", "page two" }, u"a.txt"_qs, u"1-run"_qs, u"commit"_qs));
    qvil::test::WriteFile(spool + u"/00000002.emf"_qs, "not this job's");
    const SpoolJobs::PlacedPages placed
        = SpoolJobs::PlacePrinted(spool, 8, QDateTime::fromMSecsSinceEpoch(5008));
    EXPECT_TRUE(placed.committed);
    EXPECT_TRUE(placed.failure.contains(u"00000002.emf"_qs)) << placed.failure.toStdString();
    EXPECT_EQ(qvil::test::ReadFile(spool + u"/00000002.emf"_qs), "not this job's");
    EXPECT_EQ(qvil::test::ReadFile(spool + u"/00000001.emf"_qs), "page one");
}

} // namespace
