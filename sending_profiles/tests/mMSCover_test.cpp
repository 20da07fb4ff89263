// The fax service's cover pages drawn for the preview and onto a printer's page.
#include "sending_profiles/mMSCover.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "tests/support/WorldRootTest.h"

#include <QPainter>

namespace {

using mMSCoverTest = qvil::test::WorldRootTest;

// Dark pixels of an image in a rectangle given in points of the letter page.
int DarkIn(const QImage& image, double x, double y, double w, double h)
{
    const double sx = image.width() / 612.0;
    const double sy = image.height() / 792.0;
    int dark = 0;
    for (int row = int(y * sy); row < int((y + h) * sy); ++row)
        for (int col = int(x * sx); col < int((x + w) * sx); ++col)
            dark += qGray(image.pixel(col, row)) < 128;
    return dark;
}

const char kCover[] = "QVIL-COV 1\nfield 200 100 14 0 RecipientName\nfield 200 200 14 0 Subject\n";

TEST_F(mMSCoverTest, TheFaxsFieldsAreDrawnOntoThePrintersPage)
{
    const QString path = RootPath(QStringLiteral("a.cov"));
    qvil::test::WriteFile(path, kCover);
    QImage page(850, 1100, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        UserInfo sender;
        sender.FullName = QStringLiteral("Ann");
        ASSERT_TRUE(mMSCover::PrintMSCover_(painter, path, sender, QStringLiteral("5550102"),
            QStringLiteral("Bob Builder"), QString(), QString(), 2, QDateTime::currentDateTime()));
    }
    EXPECT_GT(DarkIn(page, 200, 100, 200, 20), 50); // the recipient's name
    EXPECT_EQ(DarkIn(page, 200, 200, 200, 20), 0); // no subject, nothing drawn

    QPainter none(&page);
    EXPECT_FALSE(mMSCover::PrintMSCover_(
        none, RootPath(QStringLiteral("missing.cov")), UserInfo {}, {}, {}, {}, {}, 1, {}));
}

TEST_F(mMSCoverTest, ThePreviewShowsTheLanguagesSampleTexts)
{
    ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    const QString path = RootPath(QStringLiteral("a.cov"));
    qvil::test::WriteFile(path, kCover);
    const QImage preview = mMSCover::RenderMSCover(path, 306, 396);
    ASSERT_EQ(preview.size(), QSize(306, 396));
    EXPECT_GT(DarkIn(preview, 200, 100, 200, 20), 5);
    EXPECT_GT(DarkIn(preview, 200, 200, 200, 20), 5);

    qvil::test::WriteFile(path, "not a cover page");
    EXPECT_TRUE(mMSCover::RenderMSCover(path, 306, 396).isNull());
}

} // namespace
