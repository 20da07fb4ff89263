// The steps the import run's sources share: an update that records each listed fax once and
// sweeps only after a complete listing, and the import loop's marks, progress and cancel.
#include "import/mImportSteps.h"

#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>

namespace {

using qvil::test::ReadFile;
using qvil::test::WriteFile;

// The kind under test. Records of kind 2 stand beside it to show that the steps leave other kinds
// alone.
constexpr std::int32_t kKind = 4;

class mImportStepsTest : public qvil::test::WorldRootTest {
protected:
    // Keys each record as kind:id, such as "4:7", so that the same id under two kinds stays two
    // entries. Two records with equal kind and id would collapse into one here.
    static std::map<QString, CBaseItem> Records(const CBase& base)
    {
        std::map<QString, CBaseItem> out;
        for (const CBaseItem& item : base.NewEnum())
            out[QString::number(item.nSendBy) + u':' + item.ID] = item;
        return out;
    }
};

// Id 1 is known and keeps its nChange of 0, while 7 is new and gets 1. The second Note of 7
// succeeds but changes nothing: folder 1 and nFixed 0 from the first call stay, not 2 and -1.
TEST_F(mImportStepsTest, AnIdListedTwiceIsRecordedOnceAndTheSweepKeepsOtherKinds)
{
    CBase base;
    ASSERT_TRUE(base.Init());
    ASSERT_TRUE(base.SetItem(u"1"_qs, kKind, 1, 0, {}, 1)); // known, listed again
    ASSERT_TRUE(base.SetItem(u"9"_qs, kKind, 1, 0, {}, 1)); // no longer listed
    ASSERT_TRUE(base.SetItem(u"9"_qs, 2, 1, 0, {}, 1)); // another kind's
    mImportSteps::BaseUpdate update(base, kKind, u"test"_qs);
    EXPECT_TRUE(update.Note(u"1"_qs, 1, {}, 0));
    EXPECT_TRUE(update.Note(u"7"_qs, 1, {}, 0));
    EXPECT_TRUE(update.Note(u"7"_qs, 2, {}, -1));
    update.Sweep();
    EXPECT_TRUE(update.Found());

    // Counted in the raw file, because a duplicate line would be hidden by the map that Records
    // builds.
    const QByteArray file = ReadFile(base.FileName());
    EXPECT_EQ(file.count("TJ7"), 1) << file.constData();
    CBase reread;
    ASSERT_TRUE(reread.Init());
    const auto records = Records(reread);
    // Left are 4:1, 4:7 and 2:9. The sweep took 4:9, which was not noted, but not the 9 of kind 2.
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records.at(u"4:1"_qs).nChange, 0);
    EXPECT_EQ(records.at(u"4:7"_qs).nChange, 1);
    EXPECT_EQ(records.at(u"4:7"_qs).nFolder, 1);
    EXPECT_EQ(records.at(u"4:7"_qs).nFixed, 0);
    EXPECT_TRUE(records.contains(u"2:9"_qs));
}

// A failed write makes the listing incomplete, so an unlisted record no longer proves that its fax
// is gone. The sweep must then do nothing.
TEST_F(mImportStepsTest, ARecordThatCannotBeWrittenEndsTheUpdateAndNothingIsSwept)
{
    CBase base;
    ASSERT_TRUE(base.Init());
    ASSERT_TRUE(base.SetItem(u"9"_qs, kKind, 1, 0, {}, 1));
    // Kept so that the file can be put back byte for byte before the sweep; the record of id 9 has
    // to be there for its survival to mean anything.
    const QByteArray before = ReadFile(base.FileName());
    // A folder in the file's place: the append fails.
    ASSERT_TRUE(QFile::remove(base.FileName()));
    ASSERT_TRUE(QDir().mkdir(base.FileName()));
    mImportSteps::BaseUpdate update(base, kKind, u"test.Update"_qs);
    EXPECT_FALSE(update.Note(u"7"_qs, 1, {}, 0));
    EXPECT_TRUE(update.Failed());
    EXPECT_FALSE(update.Note(u"8"_qs, 1, {}, 0)) << "the update has ended";
    EXPECT_FALSE(update.Found());
    // Writable again: a sweep that ran now would remove the unlisted record.
    ASSERT_TRUE(QDir().rmdir(base.FileName()));
    WriteFile(base.FileName(), before);
    update.Sweep();
    ASSERT_TRUE(base.Find(u"9"_qs, kKind).value().has_value());
    EXPECT_TRUE(ReadFile(mLogger::GetLogFolder() + u"/Errors.log").contains("cannot record"));
}

TEST_F(mImportStepsTest, TheLoopClearsOnlyFaxesDoneReportsItsShareAndStopsOnCancel)
{
    for (const bool cancel : { false, true }) {
        SCOPED_TRACE(cancel ? "cancelled" : "whole run");
        CBase base;
        // Each pass has its own file, so the cancelled run does not start from marks the whole run
        // has already cleared.
        ASSERT_TRUE(base.InitEx(RootPath(cancel ? u"cancel.base"_qs : u"run.base"_qs)));
        ASSERT_TRUE(base.SetItem(u"1"_qs, kKind, 1, 1, {}, 1));
        ASSERT_TRUE(base.SetItem(u"2"_qs, kKind, 1, 1, {}, 1)); // its import fails
        ASSERT_TRUE(base.SetItem(u"3"_qs, 2, 1, 1, {}, 1)); // another kind's
        ASSERT_TRUE(base.SetItem(u"4"_qs, kKind, 1, 0, {}, 1)); // done already
        QStringList visited;
        std::vector<double> reported;
        mImportSteps::ImportLoop loop;
        loop.kind = kKind;
        // Only ids 1 and 2 are of this kind and still marked, so each is worth 25 / 2 = 12.5
        // points, reported in two halves of 6.25: 81.25 and 87.5 for the first, 93.75 and 100 for
        // the second. A closing 100 follows.
        loop.from = 75;
        loop.share = 25;
        loop.importOne = [&](const CBaseItem& record) {
            visited << record.ID;
            // False stands for a failed import, whose mark has to stay at 1 so that a later run
            // can try it again.
            return record.ID != u"2";
        };
        mImportSteps::ImportChanged(base, loop, [&](double percent) {
            reported.push_back(percent);
            // Cancelling at the very first report still leaves id 1 visited and its mark cleared:
            // the fax in hand is finished, and id 2 is not begun.
            return cancel;
        });
        if (cancel) {
            EXPECT_EQ(visited, QStringList { u"1"_qs });
            EXPECT_EQ(reported, std::vector<double> { 81.25 });
        } else {
            EXPECT_EQ(visited, (QStringList { u"1"_qs, u"2"_qs }));
            EXPECT_EQ(reported, (std::vector<double> { 81.25, 87.5, 93.75, 100, 100 }));
        }
        // These hold for both passes. Id 2 keeps its mark either because its import failed or
        // because the loop never reached it.
        EXPECT_EQ(base.Find(u"1"_qs, kKind).value()->nChange, 0);
        EXPECT_EQ(base.Find(u"2"_qs, kKind).value()->nChange, 1);
        EXPECT_EQ(base.Find(u"3"_qs, 2).value()->nChange, 1);
    }
}

} // namespace
