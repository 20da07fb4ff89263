/*
 * Exercises the fax record base through its file: what a load makes of good, bad and torn lines,
 * which changes are written or refused, and how several instances and processes share one file.
 * The tests act through one CBase and often load a second one, because only a fresh load shows
 * what reached the disk. Keys turns the records into prefixed ids in walk order, and Stats pairs
 * the counted lines with those that no longer matter. The last test starts the two child entry
 * points above it as processes of their own, so that appends and compactions really overlap.
 */
#include "import/CBase.h"

#include "foundation/mLogger.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using qvil::test::ReadFile;
using qvil::test::WriteFile;

class CBaseTest : public qvil::test::WorldRootTest {
protected:
    QString BasePath() const
    {
        return mLogger::GetAppDataFolder() + u"/Korvane/QvilOffice/Bases/faxes.base";
    }
    QString ErrorsLog() const { return ReadFile(mLogger::GetLogFolder() + u"/Errors.log"); }
};

QStringList Keys(const CBase& base)
{
    // Indexed by nSendBy, 0 to 4, so the order must follow the prefixes of the file: record 12 of
    // kind 2 reads TV12. A new kind needs an entry here, or the lookup runs past the array.
    static const char* const prefixes[] = { "XP", "2K", "TV", "IF", "TJ" };
    QStringList keys;
    for (const CBaseItem& item : base.NewEnum())
        keys << QLatin1String(prefixes[item.nSendBy]) + item.ID;
    return keys;
}

std::pair<int, int> Stats(const CBase& base)
{
    // Started at -1, a value no count can have, so that a call which fills in nothing cannot pass
    // for an empty base.
    std::int32_t all = -1;
    std::int32_t surplus = -1;
    base.GetBaseStats(all, surplus);
    return { all, surplus };
}

TEST_F(CBaseTest, MissingFileOpensEmptyAndLeavesOneLineBreak)
{
    CBase base;
    ASSERT_TRUE(base.Init());
    EXPECT_EQ(base.FileName(), BasePath());
    EXPECT_EQ(base.Count(), 0);
    EXPECT_EQ(ReadFile(BasePath()), QByteArray("\r\n"));
    CBase again;
    ASSERT_TRUE(again.Init());
    EXPECT_EQ(again.Count(), 0);
    // The lone line break is a blank line, which counts neither as a line nor as surplus.
    EXPECT_EQ(Stats(again), std::make_pair(0, 0));
}

TEST_F(CBaseTest, ReplaysTheChangeLog)
{
    struct Case {
        const char* name;
        QByteArray file;
        QStringList keys;
        int all;
        int surplus;
    };
    // The last two numbers of a case are the lines that are neither blank nor comment, and how
    // many of them exceed the live records. In the worked example two TV12 lines, the Item and
    // RemoveItem of IF778 and the bad xx1 line make 5; only TV12 survives, so 4 are surplus. A bad
    // line counts in both.
    const std::vector<Case> cases = {
        { "worked example",
            "; faxes\r\n\r\nItem = TV12, Inbox, N, , UNFIXED\r\nItem = IF778, Inbox, N, acct1, \r\n"
            "Item = TV12, Inbox, N, , FIXED\r\nRemoveItem = IF778\r\nItem = xx1, Inbox, N, , \r\n",
            { "TV12" }, 5, 4 },
        { "blanks before a comment", "   ; note\r\nItem = TV1, Inbox, N, , \r\n", { "TV1" }, 1, 0 },
        { "a line of tabs is bad", "\t\t\r\nItem = TV1, Inbox, N, , \r\n", { "TV1" }, 2, 1 },
        { "lower case words load",
            "item = TV1, inbox, n, , fixed\r\nitem = TV2, sentitems, _, , unfixed\r\n",
            { "TV1", "TV2" }, 2, 0 },
        { "lower case prefix, bare prefix, four fields are bad",
            "Item = tv1, Inbox, N, , \r\nItem = TV, Inbox, N, , \r\nItem = TV3, Inbox, N, \r\n", {},
            3, 3 },
        { "six fields and no blanks", "Item=TV1,Inbox,N,,FIXED,extra\r\n", { "TV1" }, 1, 0 },
        { "the later line wins at its place",
            "Item = TV1, Inbox, N, , \r\nItem = TV2, Inbox, N, , \r\nItem = TV1, Inbox, _, , \r\n",
            { "TV2", "TV1" }, 3, 1 },
        { "removing an absent key", "RemoveItem = TV9\r\n", {}, 1, 1 },
        { "keys differ in case only", "Item = TVab, Inbox, N, , \r\nItem = TVAB, Inbox, N, , \r\n",
            { "TVAB" }, 2, 1 },
        { "no equals sign, leading equals, unknown word",
            "Item TV1\r\n= TV1, Inbox, N, , \r\nThing = TV1\r\nRemoveItem = \r\n", {}, 4, 4 },
        { "a torn last line", "Item = TV1, Inbox, N, , \r\nItem = TV2, Inb", { "TV1" }, 2, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(BasePath(), c.file);
        CBase base;
        ASSERT_TRUE(base.Init());
        EXPECT_EQ(Keys(base), c.keys);
        EXPECT_EQ(Stats(base), std::make_pair(c.all, c.surplus));
    }
    // Loaded once more to look at the fields: Inbox reads as folder 1, N as change 1, and the mark
    // is 1 because the second TV12 line says FIXED where the first said UNFIXED.
    WriteFile(BasePath(), cases[0].file);
    CBase base;
    ASSERT_TRUE(base.Init());
    const auto item = base.Find(u"12"_qs, 2);
    ASSERT_TRUE(item.has_value() && item->has_value());
    EXPECT_EQ((*item)->nFolder, 1);
    EXPECT_EQ((*item)->nChange, 1);
    EXPECT_EQ((*item)->nFixed, 1);
    EXPECT_TRUE(ErrorsLog().contains("ignoring bad line 7"));
}

TEST_F(CBaseTest, ALongBadLineIsLoggedOnceALoadAndCut)
{
    const QByteArray garbage(100 * 1024, 'g');
    const QByteArray file = "Item = TV1, Inbox, N, , \r\n" + garbage + "\r\nThing = TV2\r\n";
    WriteFile(BasePath(), file);
    for (int load = 1; load <= 3; ++load) {
        SCOPED_TRACE(load);
        CBase base;
        ASSERT_TRUE(base.Init());
        EXPECT_EQ(Keys(base), QStringList { u"TV1"_qs });
        const QString log = ErrorsLog();
        EXPECT_EQ(log.count(u"ignoring bad line 2 and 1 more"_qs), load) << log.size();
        // The garbage is 102,400 bytes long, so staying under 1000 characters a load proves the
        // cut, while the next check wants its first 200 characters kept.
        EXPECT_LT(log.size(), 1000 * load);
        EXPECT_TRUE(log.contains(QString::fromLatin1(garbage.left(200))))
            << log.left(500).toStdString();
    }
    // The bad lines stay in the file, for whoever mends it.
    EXPECT_EQ(ReadFile(BasePath()), file);
}

TEST_F(CBaseTest, ChangesReadBackInAnotherInstance)
{
    CBase writer;
    ASSERT_TRUE(writer.Init());
    ASSERT_TRUE(writer.SetItem(u"12"_qs, 2, 1, 1, QString(), 0));
    ASSERT_TRUE(writer.SetItem(u"778"_qs, 3, 2, 1, u"Acct1"_qs, -1));
    ASSERT_TRUE(writer.SetItem(u"x1"_qs, 0, 1, 1, QString(), -1));
    ASSERT_TRUE(writer.RemoveChange(u"12"_qs, 2));
    ASSERT_TRUE(writer.SetFixed(u"12"_qs, 2, 1));
    ASSERT_TRUE(writer.RemoveItem(u"x1"_qs, 0));
    // Removing what is not there succeeds without writing a line, which the count of 6 below
    // depends on: three SetItem calls, RemoveChange, SetFixed and one RemoveItem. Two records
    // live, so 4 lines are surplus.
    EXPECT_TRUE(writer.RemoveItem(u"absent"_qs, 0));
    EXPECT_EQ(Stats(writer), std::make_pair(6, 4));
    // A change appends the whole record again and not just the changed field. The user name is
    // stored in lower case, change 0 is written as _ and a fixed mark of -1 as an empty field.
    EXPECT_TRUE(ReadFile(BasePath())
                    .endsWith("Item = IF778, SentItems, N, acct1, \r\n"
                              "Item = XPx1, Inbox, N, , \r\n"
                              "Item = TV12, Inbox, _, , UNFIXED\r\n"
                              "Item = TV12, Inbox, _, , FIXED\r\n"
                              "RemoveItem = XPx1\r\n"));

    CBase reader;
    ASSERT_TRUE(reader.Init());
    EXPECT_EQ(Keys(writer), (QStringList { u"TV12"_qs, u"IF778"_qs }));
    // Changed in place in memory, but a replayed change moves the record to its last line.
    EXPECT_EQ(Keys(reader), (QStringList { u"IF778"_qs, u"TV12"_qs }));
    EXPECT_EQ(Stats(reader), Stats(writer));
    // Item counts from 1, and TV12 is second here because its last line comes after that of IF778.
    // Item(3) is past the end and gives error 9.
    const auto item = reader.Item(2);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->ID, u"12"_qs);
    EXPECT_EQ(item->nChange, 0);
    EXPECT_EQ(item->nFixed, 1);
    EXPECT_EQ(reader.Item(1)->sUsername, u"acct1"_qs);
    EXPECT_EQ(reader.Item(3).error().number, 9);
    EXPECT_EQ(reader.Find(u"12"_qs, 5).error().description, u"invalid id/sendby"_qs);
}

// A program stopped while it writes the base (kill -STOP, a debugger) held the tray's record of
// every received fax, and so the tray, for good. The base is read past it; a change fails at
// once, naming it (the catch-up records the fax later), and is written once it is continued.
TEST_F(CBaseTest, AProgramStoppedInItsWriteIsNamedAndWaitedForByNobody)
{
    {
        // The writer is gone before the lock is taken, so the only holder the base can meet below
        // is the stopped program.
        CBase writer;
        ASSERT_TRUE(writer.Init());
        ASSERT_TRUE(writer.SetItem(u"12"_qs, 2, 1, 1, QString(), 0));
    }
    qvil::test::StoreHolder holder;
    QString why;
    ASSERT_TRUE(
        holder.Hold(qvil::test::StoreHolder::Kind::StoppedInItsLock, BasePath() + u".lock", &why))
        << why.toStdString();
    const QString named = u"held by "_qs + holder.Label() + u", which is stopped";
    const auto [ended, result] = qvil::test::EndsWhileHeld(
        holder,
        [] {
            CBase base;
            const bool read = base.Init();
            const QStringList keys = Keys(base);
            const bool written = base.SetItem(u"13"_qs, 2, 1, 1, QString(), 0);
            const bool compacted = base.CompactBase();
            return std::make_tuple(read, keys, written, compacted);
        },
        60000);
    ASSERT_TRUE(ended) << "the base waited for the stopped program";
    const auto& [read, keys, written, compacted] = result;
    EXPECT_TRUE(read);
    EXPECT_EQ(keys, QStringList { u"TV12"_qs });
    EXPECT_FALSE(written);
    EXPECT_FALSE(compacted);
    // Three things were tried against the lock, yet two entries name its holder: the refused
    // SetItem and the refused CompactBase. The load succeeded.
    EXPECT_EQ(ErrorsLog().count(named), 2) << ErrorsLog().toStdString();

    CBase base;
    ASSERT_TRUE(base.Init());
    EXPECT_TRUE(base.SetItem(u"13"_qs, 2, 1, 1, QString(), 0));
    EXPECT_EQ(Keys(base), (QStringList { u"TV12"_qs, u"TV13"_qs }));
}

// An import works from the base as it loaded it; a delete made meanwhile by another run (the
// console) must stay a delete, even after that run compacted the file.
TEST_F(CBaseTest, AChangeToARecordAnotherRunRemovedIsNotWritten)
{
    // Each change aims at record 7, which the stale instance still holds in memory and the file no
    // longer has.
    const std::vector<std::pair<const char*, std::function<bool(CBase&)>>> changes {
        { "RemoveChange", [](CBase& b) { return b.RemoveChange(u"7"_qs, 4); } },
        { "SetFixed", [](CBase& b) { return b.SetFixed(u"7"_qs, 4, 1); } },
        { "SetItem", [](CBase& b) { return b.SetItem(u"7"_qs, 4, 1, 0, QString(), 1); } },
    };
    for (const bool compacted : { false, true }) {
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(std::string(name) + (compacted ? ", compacted after the delete" : ""));
            QFile::remove(BasePath());
            CBase seed;
            ASSERT_TRUE(seed.Init());
            ASSERT_TRUE(seed.SetItem(u"7"_qs, 4, 1, 1, QString(), 0));
            ASSERT_TRUE(seed.SetItem(u"8"_qs, 4, 1, 1, QString(), 0));

            CBase stale;
            ASSERT_TRUE(stale.Init());
            CBase console;
            ASSERT_TRUE(console.Init());
            ASSERT_TRUE(console.RemoveItem(u"7"_qs, 4));
            ASSERT_TRUE(console.SetItem(u"9"_qs, 4, 1, 1, QString(), 0));
            // Without compaction the file still ends 7 with a RemoveItem line. Afterwards no line
            // speaks of 7 at all, and its absence alone must tell the stale instance that the
            // record was removed.
            if (compacted) {
                ASSERT_TRUE(console.CompactBase());
            }
            const QByteArray before = ReadFile(BasePath());

            EXPECT_FALSE(change(stale));
            EXPECT_EQ(ReadFile(BasePath()), before);
            // Records it did not hold, and the others' records, are written and seen.
            EXPECT_TRUE(stale.RemoveChange(u"8"_qs, 4));
            // Record 10 is missing from the file just as 7 is, but this instance did not hold it
            // before, so it is a new record and not a removed one.
            EXPECT_TRUE(stale.SetItem(u"10"_qs, 4, 1, 1, QString(), 0));
            EXPECT_EQ(Keys(stale), (QStringList { u"TJ8"_qs, u"TJ9"_qs, u"TJ10"_qs }));
            CBase reader;
            ASSERT_TRUE(reader.Init());
            // In memory 8 was changed in place and stays first; in the file its new line follows
            // that of 9, so a replay puts 9 ahead of it.
            EXPECT_EQ(Keys(reader), (QStringList { u"TJ9"_qs, u"TJ8"_qs, u"TJ10"_qs }));
            EXPECT_EQ(reader.Find(u"8"_qs, 4).value()->nChange, 0);
        }
    }
}

TEST_F(CBaseTest, RefusedChangesWriteNothing)
{
    struct Case {
        const char* name;
        QString id;
        int kind;
        int folder;
        int change;
        QString user;
        int fixed;
        const char* logged;
    };
    // Each case spoils one argument. The later ones would break the line format: a comma adds a
    // field, and a line break starts a second line, such as a RemoveItem for TV5, the record
    // seeded below.
    const std::vector<Case> cases = {
        { "kind", u"1"_qs, 5, 1, 1, {}, 0, "invalid id/sendby" },
        { "folder", u"1"_qs, 2, 3, 1, {}, 0, "invalid folder" },
        { "change", u"1"_qs, 2, 1, 2, {}, 0, "invalid change" },
        { "fixed", u"1"_qs, 2, 1, 1, {}, 2, "invalid fixed" },
        { "interfax without user", u"1"_qs, 3, 1, 1, {}, -1, "Username required for interfax" },
        { "comma in the id", u"1,Inbox"_qs, 2, 1, 1, {}, 0, "cannot be stored" },
        { "line break in the id", u"1\r\nItem = TV2"_qs, 2, 1, 1, {}, 0, "cannot be stored" },
        { "NUL in the id", u"1"_qs + QChar(0), 2, 1, 1, {}, 0, "cannot be stored" },
        { "line feed in the user", u"1"_qs, 3, 1, 1, u"a\nRemoveItem = TV5"_qs, -1,
            "cannot be stored" },
        { "empty id", QString(), 2, 1, 1, {}, 0, "cannot be stored" },
    };
    CBase base;
    ASSERT_TRUE(base.Init());
    ASSERT_TRUE(base.SetItem(u"5"_qs, 2, 1, 1, QString(), 0));
    const QByteArray before = ReadFile(BasePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(base.SetItem(c.id, c.kind, c.folder, c.change, c.user, c.fixed));
        EXPECT_TRUE(ErrorsLog().contains(c.logged));
        EXPECT_EQ(ReadFile(BasePath()), before);
        EXPECT_EQ(base.Count(), 1);
    }
    EXPECT_FALSE(base.SetFixed(u"5"_qs, 2, 7));
    // Record 6 does not exist. Changing it is refused, whereas RemoveItem on an absent record
    // counts as done.
    EXPECT_FALSE(base.RemoveChange(u"6"_qs, 2));
    EXPECT_FALSE(base.SetFixed(u"6"_qs, 2, 1));
    EXPECT_EQ(ReadFile(BasePath()), before);
    EXPECT_EQ(base.Find(u"5"_qs, 2)->value().nFixed, 0);
}

TEST_F(CBaseTest, AFailedWriteIsAFailureAndChangesNothing)
{
    CBase base;
    ASSERT_TRUE(base.Init());
    ASSERT_TRUE(base.SetItem(u"1"_qs, 2, 1, 1, QString(), 0));
    // A folder in the file's place: every append fails, whoever runs the test.
    ASSERT_TRUE(QFile::remove(BasePath()));
    ASSERT_TRUE(QDir().mkdir(BasePath()));
    EXPECT_FALSE(base.SetItem(u"2"_qs, 2, 1, 1, QString(), 0));
    EXPECT_FALSE(base.RemoveChange(u"1"_qs, 2));
    EXPECT_FALSE(base.SetFixed(u"1"_qs, 2, 1));
    EXPECT_FALSE(base.RemoveItem(u"1"_qs, 2));
    // Memory follows the file only after a successful append, so the four failures leave the
    // record, its mark and both counts as they were.
    EXPECT_EQ(Keys(base), QStringList { u"TV1"_qs });
    EXPECT_EQ(base.Find(u"1"_qs, 2)->value().nChange, 1);
    EXPECT_EQ(Stats(base), std::make_pair(1, 0));
    CBase unreadable;
    EXPECT_FALSE(unreadable.Init());
    EXPECT_TRUE(unreadable.FileName().isEmpty());
}

TEST_F(CBaseTest, AnAppendAfterATornLineStillLoads)
{
    WriteFile(BasePath(), "Item = TV1, Inbox, N, , \r\nItem = TV2, Inb");
    CBase base;
    ASSERT_TRUE(base.Init());
    // The torn line has no line break at its end. The append has to start a line of its own, or
    // TV3 would run into the remains of TV2 and be lost with it.
    ASSERT_TRUE(base.SetItem(u"3"_qs, 2, 1, 1, QString(), 0));
    CBase reader;
    ASSERT_TRUE(reader.Init());
    EXPECT_EQ(Keys(reader), (QStringList { u"TV1"_qs, u"TV3"_qs }));
}

TEST_F(CBaseTest, CompactionKeepsWhatOthersAppended)
{
    CBase early;
    ASSERT_TRUE(early.Init());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(early.SetItem(QString::number(i), 2, 1, 1, QString(), 0));
    ASSERT_TRUE(early.RemoveChange(u"0"_qs, 2));
    ASSERT_TRUE(early.RemoveItem(u"1"_qs, 2));

    CBase late;
    ASSERT_TRUE(late.Init());
    ASSERT_TRUE(late.SetItem(u"9"_qs, 3, 1, 1, u"User"_qs, -1));

    // This instance loaded before IF9 was appended, so compacting from its memory would drop that
    // record. The result shows the file was read again: six lines shrink to three, ordered by each
    // record's last line, and the instance takes over that order.
    ASSERT_TRUE(early.CompactBase());
    EXPECT_EQ(ReadFile(BasePath()),
        QByteArray("Item = TV2, Inbox, N, , UNFIXED\r\nItem = TV0, Inbox, _, , UNFIXED\r\n"
                   "Item = IF9, Inbox, N, user, \r\n"));
    EXPECT_EQ(Keys(early), (QStringList { u"TV2"_qs, u"TV0"_qs, u"IF9"_qs }));
    EXPECT_EQ(Stats(early), std::make_pair(3, 0));
    EXPECT_FALSE(QFile::exists(BasePath() + u".tmp"));
}

// Takes an id prefix and a count. The base is loaded once and kept, so its appends go on while
// another process replaces the file; exit code 2 means the load failed, 3 that a record was
// refused.
QVIL_TEST_CHILD(base_appender)
{
    CBase base;
    if (!base.Init())
        return 2;
    for (int i = 0; i < args.value(1).toInt(); ++i) {
        if (!base.SetItem(args.value(0) + QString::number(i), 2, 1, 1, QString(), 0))
            return 3;
    }
    return 0;
}

QVIL_TEST_CHILD(base_compacter)
{
    for (int i = 0; i < args.value(0).toInt(); ++i) {
        // A fresh instance each round, so every compaction starts from the file as it is at that
        // moment.
        CBase base;
        if (!base.Init() || !base.CompactBase())
            return 4;
    }
    return 0;
}

TEST_F(CBaseTest, ConcurrentAppendsAndCompactionsLoseNothing)
{
    const int perWriter = 300;
    std::vector<std::unique_ptr<QProcess>> children;
    // The prefixes a and b keep the writers' ids apart, so the base must end with exactly 600
    // records whatever the interleaving.
    const QList<QStringList> commands = {
        qvil::test::ChildCommand(u"base_appender"_qs, { u"a"_qs, QString::number(perWriter) }),
        qvil::test::ChildCommand(u"base_appender"_qs, { u"b"_qs, QString::number(perWriter) }),
        qvil::test::ChildCommand(u"base_compacter"_qs, { u"60"_qs }),
    };
    for (const QStringList& command : commands) {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedChannels);
        child->start(command.first(), command.mid(1));
        ASSERT_TRUE(child->waitForStarted(10000));
        children.push_back(std::move(child));
    }
    // Waiting begins only after all three have started; waiting inside the loop above would run
    // them one after another and test nothing concurrent.
    for (const auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(90000));
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0);
    }
    CBase base;
    ASSERT_TRUE(base.Init());
    EXPECT_EQ(base.Count(), 2 * perWriter);
    for (int i = 0; i < perWriter; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(base.Find(u"a"_qs + QString::number(i), 2)->has_value());
        EXPECT_TRUE(base.Find(u"b"_qs + QString::number(i), 2)->has_value());
    }
}

} // namespace
