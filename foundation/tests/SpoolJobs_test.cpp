#include "foundation/SpoolJobs.h"

#include "foundation/mLogger.h"
#include "platform/print/Spooler.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

using SpoolJobsTest = qvil::test::WorldRootTest;

// Takes the spool folder's recorded jobs, as a wizard's run does, and keeps them until its
// standard input closes.
QVIL_TEST_CHILD(job_taker)
{
    SpoolJobs::TakeRecordedJobs(args.value(0));
    fputs("taken\n", stdout);
    fflush(stdout);
    char buffer[16];
    while (fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    return 0;
}

// A run's take-over of the spool folder.
QVIL_TEST_CHILD(set_aside)
{
    (void)SpoolJobs::SetAsideWaitingJobs(args.value(0));
    return 0;
}

QStringList EmfFiles(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral("*.emf") }, QDir::Files, QDir::Name);
}

// A run that takes over the spool folder never deletes a print job that waits there: the job
// is held whole for the print watcher. Only pages of a job some live run took (it made its own
// copies) go; a job whose taker died waits again.
TEST_F(SpoolJobsTest, ATakeOverHoldsWaitingJobsAndDropsOnlyTakenOnes)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    struct Case {
        const char* name;
        const char* taker; // "none", "this process", "live process", "ended process"
        bool held;
    };
    const Case cases[] = {
        { "a job printed while no watcher ran", "none", true },
        { "the job of this run's wizard", "this process", false },
        { "the job of another run's open wizard", "live process", false },
        { "the job of a wizard that died", "ended process", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(spool).removeRecursively();
        QDir().mkpath(spool);
        qvil::test::WriteFile(spool + u"/00000001.emf"_qs, "page one");
        qvil::test::WriteFile(spool + u"/00000002.emf"_qs, "page two");
        // A page of no job, and an output of an earlier run: the caller's to delete.
        qvil::test::WriteFile(spool + u"/00000003.emf"_qs, "stray");
        qvil::test::WriteFile(spool + u"/Fax.tif"_qs, "image");
        ASSERT_TRUE(SpoolJobs::RecordJob(
            spool, u"12"_qs, { u"00000001.emf"_qs, u"00000002.emf"_qs }, u"Quarterly\nreport"_qs));
        const QString record = SpoolJobs::JobRecords(spool).value(0);
        EXPECT_EQ(SpoolJobs::RecordedTitle(record), u"Quarterly report"_qs);

        QProcess taker;
        const QString who = QString::fromLatin1(c.taker);
        if (who == u"this process") {
            SpoolJobs::TakeRecordedJobs(spool);
        } else if (who != u"none") {
            QStringList command = qvil::test::ChildCommand(u"job_taker"_qs, { spool });
            taker.start(command.takeFirst(), command);
            ASSERT_TRUE(taker.waitForReadyRead(30000));
            EXPECT_EQ(taker.readLine().trimmed(), "taken");
            if (who == u"ended process") {
                taker.closeWriteChannel();
                ASSERT_TRUE(taker.waitForFinished(30000));
            }
        }
        EXPECT_EQ(SpoolJobs::IsTaken(record), !c.held);

        EXPECT_EQ(SpoolJobs::SetAsideWaitingJobs(spool), QStringList());
        EXPECT_EQ(SpoolJobs::JobRecords(spool), QStringList());
        EXPECT_EQ(EmfFiles(spool), QStringList { u"00000003.emf"_qs });
        EXPECT_TRUE(QFileInfo::exists(spool + u"/Fax.tif"_qs));
        const QString held = SpoolJobs::HeldJobFolderIn(spool, 12);
        if (c.held) {
            EXPECT_EQ(EmfFiles(held), (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs }));
            EXPECT_EQ(qvil::test::ReadFile(held + u"/00000002.emf"_qs), "page two");
            EXPECT_EQ(SpoolJobs::HeldJobTitle(held), u"Quarterly report"_qs);
        } else {
            EXPECT_FALSE(QFileInfo::exists(held));
        }
        taker.closeWriteChannel();
        taker.waitForFinished(30000);
    }
}

// A second job held under the same id gets a folder of its own.
TEST_F(SpoolJobsTest, HeldJobsNeverShareAFolder)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    QDir().mkpath(SpoolJobs::HeldJobFolderIn(spool, 7));
    qvil::test::WriteFile(spool + u"/00000001.emf"_qs, "again");
    ASSERT_TRUE(SpoolJobs::RecordJob(spool, u"7"_qs, { u"00000001.emf"_qs }));
    EXPECT_EQ(SpoolJobs::SetAsideWaitingJobs(spool), QStringList());
    const QStringList folders
        = QDir(SpoolJobs::JobsFolderIn(spool)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 2) << folders.join(u' ').toStdString();
    EXPECT_TRUE(folders.at(1).startsWith(u"7-"_qs));
    EXPECT_EQ(EmfFiles(SpoolJobs::JobsFolderIn(spool) + u'/' + folders.at(1)),
        QStringList { u"00000001.emf"_qs });
}

// The held jobs of a spool folder: the folders of "Jobs" named by a job id.
QStringList HeldFolders(const QString& spool)
{
    QStringList held;
    const QDir jobs(SpoolJobs::JobsFolderIn(spool));
    for (const QString& name : jobs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        name.section(u'-', 0, 0).toLongLong(&number);
        if (number)
            held << jobs.filePath(name);
    }
    return held;
}

// A run killed while it sets a waiting job aside leaves the job whole, in the spool folder
// or held, never in two parts; the next run's take-over holds it as one job with its title.
TEST_F(SpoolJobsTest, AJobSetAsideByARunThatIsKilledStaysWhole)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    constexpr int kPages = 1500;
    QStringList pages;
    for (int n = 1; n <= kPages; ++n)
        pages << QStringLiteral("%1.emf").arg(n, 8, 10, QChar(u'0'));
    for (const int killAt : { 1, 2, 3, 5, 40, 700 }) {
        SCOPED_TRACE(killAt);
        QDir(spool).removeRecursively();
        for (const QString& page : pages)
            qvil::test::WriteFile(spool + u'/' + page, page.toLatin1());
        ASSERT_TRUE(SpoolJobs::RecordJob(spool, u"12"_qs, pages, u"Annual report"_qs));
        qvil::test::KillChildAtNameChange(
            u"set_aside"_qs, { spool }, { spool, SpoolJobs::JobsFolderIn(spool) }, killAt);

        EXPECT_EQ(SpoolJobs::SetAsideWaitingJobs(spool), QStringList());
        const QStringList held = HeldFolders(spool);
        ASSERT_EQ(held.size(), 1) << held.join(u' ').toStdString();
        EXPECT_EQ(EmfFiles(held.first()), pages);
        EXPECT_EQ(qvil::test::ReadFile(held.first() + u"/00000700.emf"_qs), "00000700.emf");
        EXPECT_EQ(SpoolJobs::HeldJobTitle(held.first()), u"Annual report"_qs);
        EXPECT_EQ(EmfFiles(spool), QStringList());
        EXPECT_EQ(SpoolJobs::JobRecords(spool), QStringList());
    }
}

// Pages a run printed itself are that run's fax alone: once that run has ended without taking
// them away, the next run that takes the folder drops them with one log line (and nothing is
// held for the watcher); the pages of the run taking over are its own to clear.
TEST_F(SpoolJobsTest, PagesAnEndedRunPrintedAreDroppedWithOneLogLine)
{
    const QString spool = RootPath(QStringLiteral("spool"));
    qvil::test::WriteFile(spool + u"/00000001.emf"_qs, "ended run's page 1");
    qvil::test::WriteFile(spool + u"/00000002.emf"_qs, "ended run's page 2");
    ASSERT_TRUE(SpoolJobs::RecordPrinted(spool, u"30"_qs,
        { u"00000001.emf"_qs, u"00000002.emf"_qs }, u"libtasn1.pdf"_qs, u"1-ended"_qs));
    qvil::test::WriteFile(spool + u"/00000003.emf"_qs, "this run's page");
    ASSERT_TRUE(SpoolJobs::RecordPrinted(
        spool, u"31"_qs, { u"00000003.emf"_qs }, u"letter.txt"_qs, platform::print::ThisRun()));

    EXPECT_EQ(SpoolJobs::SetAsideWaitingJobs(spool), QStringList());
    EXPECT_EQ(EmfFiles(spool), QStringList { u"00000003.emf"_qs });
    EXPECT_EQ(HeldFolders(spool), QStringList());
    EXPECT_EQ(SpoolJobs::TitleOfPage(spool, u"00000003.emf"_qs), QString());
    QByteArray logs;
    for (const QFileInfo& log : QDir(mLogger::GetLogFolder()).entryInfoList(QDir::Files))
        logs += qvil::test::ReadFile(log.filePath());
    EXPECT_EQ(logs.count("2 page(s) of \"libtasn1.pdf\" that an ended run printed are dropped"), 1)
        << logs.toStdString();
    EXPECT_FALSE(logs.contains("letter.txt")) << logs.toStdString();
}

} // namespace
