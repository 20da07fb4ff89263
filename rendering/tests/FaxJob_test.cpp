#include "rendering/FaxJob.h"

#include "rendering/SpoolPages.h"
#include "tests/support/WorldRootTest.h"

#include <functional>

namespace {

FaxJob Sample()
{
    FaxJob job;
    job.SendBy = 4;
    job.Attachments = { QString(), u"/docs/a.pdf"_qs, u"/docs/b.txt"_qs };
    job.CoverpageType = 1;
    job.CoverpageFile = u"/covers/basic.pg"_qs;
    job.RecipientNames = u"Ann, Bob"_qs;
    job.RecipientNumbers = u"+1 555 0100, +1 555 0101"_qs;
    job.RecipientCount = 2;
    job.Subject = u"Offer"_qs;
    job.Note = u"See attached"_qs;
    job.DateText = u"03/09/24 10:00"_qs;
    job.Sender.FullName = u"Carl"_qs;
    return job;
}

TEST(FaxJobTest, SameFaxRules)
{
    struct Case {
        const char* name;
        std::function<void(FaxJob&)> change;
        bool sameWithDate;
        bool sameWithoutDate;
    };
    const Case cases[] = {
        { "unchanged", [](FaxJob&) {}, true, true },
        { "date", [](FaxJob& j) { j.DateText = u"later"_qs; }, false, true },
        { "outputs, count and EMF flag are not compared",
            [](FaxJob& j) {
                j.IsEmf = true;
                j.RecipientCount = 9;
                j.PreviewTiff = u"x.tif"_qs;
                j.CoverInBody = true;
            },
            true, true },
        { "transport", [](FaxJob& j) { j.SendBy = 3; }, false, false },
        { "quality", [](FaxJob& j) { j.Quality = 1; }, false, false },
        { "subject case", [](FaxJob& j) { j.Subject = u"offer"_qs; }, false, false },
        { "sender", [](FaxJob& j) { j.Sender.Company = u"Korvane"_qs; }, false, false },
        { "attachment order", [](FaxJob& j) { j.Attachments.swapItemsAt(1, 2); }, false, false },
        { "one attachment less", [](FaxJob& j) { j.Attachments.removeLast(); }, false, false },
    };
    const FaxJob base = Sample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaxJob other = Sample();
        c.change(other);
        EXPECT_EQ(IsSameFaxJob(base, other, true), c.sameWithDate);
        EXPECT_EQ(IsSameFaxJob(base, other, false), c.sameWithoutDate);
        EXPECT_EQ(IsSameFaxJob(other, base, false), c.sameWithoutDate);
    }
    FaxJob emptyA;
    FaxJob emptyB;
    emptyB.Attachments.clear();
    EXPECT_TRUE(IsSameFaxJob(emptyA, emptyB, true));
}

using SpoolPagesTest = qvil::test::WorldRootTest;

TEST_F(SpoolPagesTest, PageNamesAndTheHighestPage)
{
    EXPECT_EQ(SpoolPages::PageFileName(u"/spool"_qs, 7), u"/spool/00000007.emf");
    EXPECT_EQ(SpoolPages::PageFileName(u"/spool/"_qs, 12345678), u"/spool/12345678.emf");
    struct Case {
        QString name;
        bool page;
    };
    const Case cases[] = {
        { u"00000001.emf"_qs, true },
        { u"00000002.EMF"_qs, true },
        { u"00000003.Emf"_qs, true },
        { u"0000001.emf"_qs, false },
        { u"000000011.emf"_qs, false },
        { u"0000000a.emf"_qs, false },
        { u"00000001.emf.part"_qs, false },
        { u"spool.zqo"_qs, false },
    };
    EXPECT_EQ(SpoolPages::HighestPageNumber(Root()), -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(SpoolPages::IsPageFileName(c.name), c.page);
        qvil::test::WriteFile(RootPath(c.name), "x");
    }
    qvil::test::WriteFile(RootPath(u"00000000.emf"_qs), "cover");
    EXPECT_EQ(SpoolPages::HighestPageNumber(Root()), 3);
}

} // namespace
