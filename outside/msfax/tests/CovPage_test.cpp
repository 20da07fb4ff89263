// The ".cov" cover page format: what reads, what is refused, and where merge fields land.
#include "outside/msfax/CovPage.h"

#include "tests/support/WorldRootTest.h"

namespace {

using CovPageTest = qvil::test::WorldRootTest;

// Black pixels in a band of rows (points from the top, at the page's resolution).
qsizetype BlackInRows(const faxtiff::FaxPage& page, double fromPt, double toPt)
{
    qsizetype black = 0;
    const int from = static_cast<int>(fromPt * page.yDpi / 72);
    const int to = std::min(page.height, static_cast<int>(toPt * page.yDpi / 72));
    for (int y = from; y < to; ++y)
        for (int x = 0; x < page.BytesPerRow(); ++x)
            black
                += std::popcount(static_cast<unsigned char>(page.bits[y * page.BytesPerRow() + x]));
    return black;
}

TEST_F(CovPageTest, MergeFieldsAreDrawnWhereThePageSaysAndOnlyWithAValue)
{
    const QString path = RootPath(QStringLiteral("a.cov"));
    qvil::test::WriteFile(path,
        "QVIL-COV 1\n; a comment\ntext 72 72 20 1 FAX\nfield 72 300 14 0 RecipientName\n"
        "field 72 500 14 0 Note\nline 72 700 540 700 2\n");
    auto page = msfax::ReadCovFile(path);
    ASSERT_TRUE(page.has_value()) << page.error().toStdString();
    ASSERT_EQ(page->items.size(), 4U);

    const faxtiff::FaxPage drawn = msfax::RenderCovPage(
        *page, { { QStringLiteral("RecipientName"), QStringLiteral("Ada Lovelace") } }, true);
    EXPECT_EQ(drawn.width, 1728);
    EXPECT_EQ(drawn.height, 11 * 196);
    EXPECT_GT(BlackInRows(drawn, 72, 100), 0);
    EXPECT_GT(BlackInRows(drawn, 300, 320), 200); // the recipient's name
    EXPECT_EQ(BlackInRows(drawn, 500, 520), 0); // a field without a value stays blank
    EXPECT_GT(BlackInRows(drawn, 698, 703), 1000); // the rule
}

TEST_F(CovPageTest, DamagedFilesAreRefusedWithTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        { "not a cover page\n", "not a cover page" },
        { "QVIL-COV 1\nfield 72 72 10 0 Shoesize\n", "line 2: unknown field Shoesize" },
        { "QVIL-COV 1\ncircle 1 2 3\n", "line 2: unknown item circle" },
        { "QVIL-COV 1\ntext 72 x 10 0 Hello\n", "line 2: bad text item" },
        { "QVIL-COV 1\n\nline 1 2 3\n", "line 3: bad line" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString path = RootPath(QStringLiteral("bad.cov"));
        qvil::test::WriteFile(path, c.text);
        auto page = msfax::ReadCovFile(path);
        ASSERT_FALSE(page.has_value());
        EXPECT_TRUE(page.error().contains(QLatin1StringView(c.error)))
            << page.error().toStdString();
    }
    EXPECT_FALSE(msfax::ReadCovFile(RootPath(QStringLiteral("missing.cov"))).has_value());
}

} // namespace
