/*
 * Tests the store of manually received faxes through the text file it keeps: the lines a change
 * writes, what a load accepts from damaged lines, and how several objects and processes share the
 * file. Add and the removals write the file themselves, so many tests load a second object without
 * a Save in between to see what reached the disk. The last test starts this file's two child
 * bodies as separate processes and judges the store they leave behind.
 */
#include "transports/CManualReceivedFaxes.h"

#include "foundation/mLogger.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WorldRootTest.h"

#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>

namespace {

using qvil::test::ReadFile;
using qvil::test::WriteFile;

class CManualReceivedFaxesTest : public qvil::test::WorldRootTest {
protected:
    QString StorePath() { return CManualReceivedFaxes::Filename(); }
    QByteArray ErrorsLog() { return ReadFile(mLogger::GetLogFolder() + u"/Errors.log"); }

    // Only the TSID varies, so a test can tell its records apart. The result of Add is handed back
    // unchecked, because some callers need the new ID and others the error.
    static std::expected<CManualReceivedFax, ManualStoreError> AddOne(
        CManualReceivedFaxes& store, const QString& tsid)
    {
        return store.Add(QDateTime::currentDateTime(), 5, tsid, 1, true, {}, u"/tmp/in/a.tif"_qs,
            u"OWN"_qs, 1, 1, 9600);
    }
};

TEST_F(CManualReceivedFaxesTest, WritesTheRecordLineAndReadsItBack)
{
    // Built in UTC and then turned to local time, so the stored text is 2024.3.5.14.2.9 in
    // whatever zone the test runs.
    const QDateTime when = QDateTime(QDate(2024, 3, 5), QTime(14, 2, 9), Qt::UTC).toLocalTime();
    {
        CManualReceivedFaxes store;
        // With no file yet Load gives false, but the object can still take records.
        EXPECT_FALSE(store.Load());
        // Six records added and removed leave the store empty with its counter at 7: the next fax
        // gets ID 7, as IDs of deleted records are not handed out again.
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(AddOne(store, u"x"_qs).has_value());
        for (int i = 1; i <= 6; ++i)
            ASSERT_TRUE(store.RemoveByID(QString::number(i)).has_value());
        auto fax = store.Add(
            when, 62, u"A,B"_qs, 3, true, {}, u"C:\\In\\a.tif"_qs, u"OWN"_qs, 3, 1, 14400);
        ASSERT_TRUE(fax.has_value());
        EXPECT_EQ(fax->ID(), u"7"_qs);
        EXPECT_TRUE(store.Save());
    }
    // The comma in "A,B" is stored as \z because commas separate the fields, and each backslash is
    // doubled. The empty error text leaves an empty field between two commas, and the flag true is
    // written as 1.
    EXPECT_EQ(ReadFile(StorePath()),
        "NextID=8\r\nItem=7,2024.3.5.14.2.9,62,A\\zB,3,1,,C:\\\\In\\\\a.tif,OWN,3,1,14400\r\n");

    CManualReceivedFaxes again;
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.Count(), 1);
    const auto fax = again.ItemByID(u"7"_qs);
    ASSERT_TRUE(fax.has_value());
    EXPECT_EQ(fax->ReceiveTime(), when);
    EXPECT_EQ(fax->TSID(), u"A,B"_qs);
    EXPECT_EQ(fax->FileName(), u"C:\\In\\a.tif"_qs);
    EXPECT_EQ(fax->Speed(), 14400);
    // No number passed to Add above is 0, so this size is not one of the stored values.
    EXPECT_EQ(fax->Size(), 0);
    EXPECT_EQ(again.NextID(), 8);
}

TEST_F(CManualReceivedFaxesTest, TextsSurviveEscapingBothWays)
{
    // The fourth text already looks like the escape of a comma. Its backslash has to be doubled on
    // writing, or it would come back as ",".
    const QString texts[] = { u"a\\b"_qs, u"line1\r\nline2"_qs, u"x,y,,z"_qs, u"\\z"_qs, {} };
    CManualReceivedFaxes store;
    for (const QString& t : texts)
        ASSERT_TRUE(
            store.Add(QDateTime::currentDateTime(), 0, t, 0, false, t, t, t, 0, 0, 0).has_value());
    CManualReceivedFaxes again;
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.Count(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        const auto fax = again.Item(i + 1);
        ASSERT_TRUE(fax.has_value());
        EXPECT_EQ(fax->TSID(), texts[i]);
        EXPECT_EQ(fax->ErrorDesc(), texts[i]);
        EXPECT_EQ(fax->FileName(), texts[i]);
        EXPECT_EQ(fax->CSID(), texts[i]);
    }
    // A raw line break inside a text would cut its record into two lines.
    EXPECT_FALSE(ReadFile(StorePath()).contains("line1\r\n"));
}

TEST_F(CManualReceivedFaxesTest, LoadKeepsGoodLinesAndLogsDamagedOnes)
{
    // The content is a whole store file; ids and nextId are what must remain after loading it. A
    // null logged means the log is not checked for that case.
    struct Case {
        const char* content;
        QStringList ids;
        std::int32_t nextId;
        const char* logged;
    };
    // A record with 11 fields is dropped, while one with 13 is kept, as is one with an unreadable
    // date. Of two records with the same ID the first stays. The order of lines counts for the
    // counter: NextID=2 followed by item 9 gives 10, but item 9 followed by NextID=3 gives 3.
    // Without a usable NextID line it is one above the item's ID, so "NextID =5", refused for its
    // space, and item 1 give 2.
    const std::vector<Case> cases = {
        { "nextid=5\r\nitem=2,2024.1.1.0.0.0,1,T,1,1,,f,C,1,0,0\r\n", { "2" }, 5, nullptr },
        { "NextID =5\r\nItem=1,2024.1.1.0.0.0,1,T,1,1,,f,C,1,0,0\r\n", { "1" }, 2,
            "unknown cmd in line(NextID =5)" },
        { "Item=1,2024.1.1.0.0.0,1,T,1,1,,f,C,1,0\r\nItem=2,2024.1.1.0.0.0,1,T,1,1,,f,C,1,0,0,"
          "X\r\n",
            { "2" }, 3, "Load_ParseItem" },
        { "Item=4,d,1,T,1,1,,f,C,1,0,0\r\nItem=4,d,1,T,1,1,,f,C,1,0,0\r\n", { "4" }, 5,
            "cant add item, sLine=Item=4" },
        { "NextID=2\r\nItem=9,d,1,T,1,1,,f,C,1,0,0\r\n", { "9" }, 10, "Load_UnpackDate" },
        { "Item=9,d,1,T,1,1,,f,C,1,0,0\r\nNextID=3\r\n", { "9" }, 3, nullptr },
        { "garbage\r\nItem=\r\nItem=x,d,1,T,1,1,,f,C,1,0,0\r\nItem=1,2024.1.1,1,T,1,1,,f,C,1,0,"
          "0\r\n",
            { "1" }, 2, "no '=' in line(garbage)" },
        { "Item=1,2024.1.1.0.0.0,1,T\\q\\,1,1,,f,C,1,0,0\r\n", { "1" }, 2,
            "invalid escape symbol" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // Starts each case with no log, so an entry from an earlier case cannot satisfy this one.
        QFile::remove(mLogger::GetLogFolder() + u"/Errors.log");
        WriteFile(StorePath(), c.content);
        CManualReceivedFaxes store;
        EXPECT_TRUE(store.Load());
        QStringList ids;
        for (int i = 1; i <= store.Count(); ++i)
            ids << store.Item(i)->ID();
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(store.NextID(), c.nextId);
        if (c.logged) {
            EXPECT_TRUE(ErrorsLog().contains(c.logged)) << ErrorsLog().toStdString();
        }
    }
    // The escapes: upper-case letters read as lower-case ones, an unknown one stays.
    WriteFile(StorePath(), "Item=1,2024.1.1,1,A\\ZB\\N\\q,1,0,,f\\,C,1,0,0\r\n");
    CManualReceivedFaxes store;
    ASSERT_TRUE(store.Load());
    // \Z gives a comma and \N a line feed, while \q keeps its backslash.
    EXPECT_EQ(store.Item(1)->TSID(), u"A,B\n\\q"_qs);
    // The backslash before the comma does not escape it: the field still ends there and the
    // backslash stays in the name.
    EXPECT_EQ(store.Item(1)->FileName(), u"f\\"_qs);
    // A date of three parts instead of six does not cost the record; it gets this fixed time
    // instead.
    EXPECT_EQ(store.Item(1)->ReceiveTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}

TEST_F(CManualReceivedFaxesTest, MissingPositionsAndIdsFailToTheCaller)
{
    CManualReceivedFaxes store;
    ASSERT_TRUE(AddOne(store, u"a"_qs).has_value());
    // Positions run from 1 to Count, so with one record both 0 and 2 are outside.
    EXPECT_EQ(store.Item(0).error().number, 9);
    EXPECT_EQ(store.Item(2).error().number, 9);
    EXPECT_FALSE(store.ItemByID(u"2"_qs).has_value());
    EXPECT_FALSE(store.RemoveByID(u"2"_qs).has_value());
    EXPECT_FALSE(store.Remove(5).has_value());
    EXPECT_TRUE(store.Remove(1).has_value());
    EXPECT_EQ(store.Count(), 0);
}

// Records another process adds or deletes between this object's load and its change are
// neither lost nor brought back.
TEST_F(CManualReceivedFaxesTest, ChangesOfAnotherObjectAreKept)
{
    CManualReceivedFaxes window;
    CManualReceivedFaxes console;
    ASSERT_TRUE(AddOne(window, u"first"_qs).has_value());
    ASSERT_TRUE(AddOne(window, u"second"_qs).has_value());
    ASSERT_TRUE(console.Load());
    ASSERT_TRUE(console.RemoveByID(u"1"_qs).has_value());
    // The window still holds record 1 in memory; its next change must not revive it.
    auto third = AddOne(window, u"third"_qs);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->ID(), u"3"_qs);
    // This object last saw a counter of 3, and the window has used that ID since. Getting 4 shows
    // that Add takes the counter from the file, not from memory.
    auto fourth = AddOne(console, u"fourth"_qs);
    ASSERT_TRUE(fourth.has_value());
    EXPECT_EQ(fourth->ID(), u"4"_qs);
    // The window has not loaded since record 4 was added, so a Save that wrote out only its own
    // memory would lose that record.
    EXPECT_TRUE(window.Save());
    CManualReceivedFaxes check;
    ASSERT_TRUE(check.Load());
    QStringList ids;
    for (int i = 1; i <= check.Count(); ++i)
        ids << check.Item(i)->ID();
    EXPECT_EQ(ids, (QStringList { u"2"_qs, u"3"_qs, u"4"_qs }));
}

// A program stopped while it changes the store (kill -STOP, a debugger) held every other
// program's change, and so its window, for good. The store is read past it; a change fails at
// once, naming it, and is made once it is continued.
TEST_F(CManualReceivedFaxesTest, AProgramStoppedInItsChangeIsNamedAndWaitedForByNobody)
{
    {
        CManualReceivedFaxes window;
        ASSERT_TRUE(AddOne(window, u"first"_qs).has_value());
    }
    qvil::test::StoreHolder holder;
    QString why;
    ASSERT_TRUE(
        holder.Hold(qvil::test::StoreHolder::Kind::StoppedInItsLock, StorePath() + u".lock", &why))
        << why.toStdString();
    const QString named = u"held by "_qs + holder.Label() + u", which is stopped";
    // The work returns its results as a tuple, and they are checked only once it is known to have
    // ended within the 60 seconds.
    const auto [ended, result] = qvil::test::EndsWhileHeld(
        holder,
        [] {
            CManualReceivedFaxes store;
            const bool read = store.Load();
            const int count = store.Count();
            const auto added = AddOne(store, u"second"_qs);
            return std::make_tuple(
                read, count, added ? QString() : added.error().description, store.Save());
        },
        60000);
    ASSERT_TRUE(ended) << "the store waited for the stopped program";
    const auto& [read, count, refused, saved] = result;
    EXPECT_TRUE(read);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(refused.contains(named)) << refused.toStdString();
    EXPECT_FALSE(saved);
    // One entry for the refused Add and one for the failed Save; the Load, which reads past the
    // lock, adds none.
    EXPECT_EQ(QString::fromUtf8(ErrorsLog()).count(named), 2) << ErrorsLog().toStdString();

    CManualReceivedFaxes store;
    EXPECT_TRUE(AddOne(store, u"second"_qs).has_value());
    ASSERT_TRUE(store.Load());
    // The first record and this new one: the refused attempt left nothing in the file.
    EXPECT_EQ(store.Count(), 2);
}

TEST_F(CManualReceivedFaxesTest, DatesAreStoredInUtcByTheZoneRulesOfTheirInstant)
{
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read the changed TZ. The local times below are built after this, so they
    // are Berlin times.
    tzset();
    struct Case {
        QDateTime local;
        const char* stored;
    };
    // Berlin is two hours ahead of UTC in July and one in January, so 14:00:05 is stored as
    // 12:00:05 and 13:00 as 12:00. On 27 October 2024 the clocks go back at 3:00, so 4:30 is
    // already winter time and becomes 3:30, not 2:30.
    const std::vector<Case> cases = {
        { QDateTime(QDate(2024, 7, 1), QTime(14, 0, 5)), "2024.7.1.12.0.5" },
        { QDateTime(QDate(2024, 1, 1), QTime(13, 0)), "2024.1.1.12.0.0" },
        { QDateTime(QDate(2024, 10, 27), QTime(4, 30)), "2024.10.27.3.30.0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Without the old file the new record is the only one, so Item(1) below is surely this
        // case's.
        QFile::remove(StorePath());
        CManualReceivedFaxes store;
        ASSERT_TRUE(store.Add(c.local, 0, {}, 1, true, {}, u"f"_qs, {}, 1, 0, 0).has_value());
        EXPECT_TRUE(ReadFile(StorePath()).contains(QByteArray(QByteArray(",") + c.stored + ",")));
        CManualReceivedFaxes again;
        ASSERT_TRUE(again.Load());
        EXPECT_EQ(again.Item(1)->ReceiveTime(), c.local);
    }
    // The zone belongs to the whole process, so it is put back for the tests that follow. An empty
    // earlier value is treated as unset.
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

// Takes the TSID to write and the number of records. Exit code 1 means an Add failed and 2 that
// the final Save did, which the parent sees as a failed run.
QVIL_TEST_CHILD(AddManualFaxes)
{
    CManualReceivedFaxes store;
    store.Load();
    const int count = args.value(1).toInt();
    for (int i = 0; i < count; ++i)
        if (!store
                 .Add(QDateTime::currentDateTime(), i, args.value(0), 1, true, {},
                     u"/nowhere/x.tif"_qs, {}, 1, 0, 0)
                 .has_value())
            return 1;
    return store.Save() ? 0 : 2;
}

// Removes IDs 1 up to its argument, each as a change of its own, so the removals mix with the
// other processes' adds. An ID that is already gone ends it with 1.
QVIL_TEST_CHILD(RemoveManualFaxes)
{
    CManualReceivedFaxes store;
    store.Load();
    const int last = args.value(0).toInt();
    for (int id = 1; id <= last; ++id)
        if (!store.RemoveByID(QString::number(id)).has_value())
            return 1;
    return 0;
}

TEST_F(CManualReceivedFaxesTest, ProcessesAddingAndDeletingAtOnceLoseAndReviveNothing)
{
    constexpr int kEach = 40;
    constexpr int kOld = 30;
    {
        CManualReceivedFaxes store;
        for (int i = 0; i < kOld; ++i)
            ASSERT_TRUE(AddOne(store, u"old"_qs).has_value());
    }
    std::vector<std::unique_ptr<QProcess>> children;
    const std::vector<std::pair<QString, QStringList>> runs = {
        { u"AddManualFaxes"_qs, { u"alpha"_qs, QString::number(kEach) } },
        { u"AddManualFaxes"_qs, { u"beta"_qs, QString::number(kEach) } },
        { u"RemoveManualFaxes"_qs, { QString::number(kOld) } },
    };
    // All three are started before any is waited for, so that their changes overlap.
    for (const auto& [child, childArgs] : runs) {
        const QStringList command = qvil::test::ChildCommand(child, childArgs);
        auto p = std::make_unique<QProcess>();
        p->start(command.first(), command.mid(1));
        ASSERT_TRUE(p->waitForStarted(30000));
        children.push_back(std::move(p));
    }
    for (auto& p : children) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    CManualReceivedFaxes store;
    ASSERT_TRUE(store.Load());
    // The 30 old records are gone and both adders' 40 are there, which makes 80.
    ASSERT_EQ(store.Count(), 2 * kEach);
    QSet<QString> ids;
    int alpha = 0;
    for (int i = 1; i <= store.Count(); ++i) {
        ids.insert(store.Item(i)->ID());
        alpha += store.Item(i)->TSID() == u"alpha"_qs ? 1 : 0;
        // The old records had IDs 1 to 30, so a lower ID here would be a deleted record brought
        // back.
        EXPECT_GT(store.Item(i)->ID().toInt(), kOld);
    }
    // Fewer different IDs than records would mean that two processes were given the same one.
    EXPECT_EQ(ids.size(), 2 * kEach);
    EXPECT_EQ(alpha, kEach);
    // 30 old and 80 new records use IDs 1 to 110, each once and without gaps, so the next is 111.
    EXPECT_EQ(store.NextID(), kOld + 2 * kEach + 1);
}

} // namespace
