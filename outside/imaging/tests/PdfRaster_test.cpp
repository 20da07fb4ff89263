// The grey-to-fax conversion of the PDF rasteriser.
#include "outside/imaging/PdfRaster.h"

#include "tests/support/ChildProcess.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <barrier>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace imaging {
namespace {

struct GreyPicture {
    int width;
    int height;
    std::vector<unsigned char> pixels;
};

GreyPicture Uniform(int width, int height, unsigned char value)
{
    return { width, height,
        std::vector<unsigned char>(static_cast<size_t>(width) * height, value) };
}

int BlackIn(const FaxBitmap& page, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const auto byte = static_cast<unsigned char>(page.bits[y * page.BytesPerRow() + x / 8]);
            count += (byte >> (7 - x % 8)) & 1;
        }
    }
    return count;
}

TEST(GreyToFaxTest, ThresholdsTextAndPaperAndDithersTones)
{
    const struct {
        unsigned char grey;
        double minBlack;
        double maxBlack;
    } cases[] = {
        { 255, 0.0, 0.0 },
        { 0, 1.0, 1.0 },
        { 40, 1.0, 1.0 }, // dark text colours stay solid
        { 220, 0.0, 0.0 }, // light paper tints stay paper
        { 128, 0.45, 0.55 },
        { 96, 0.58, 0.68 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.grey));
        const GreyPicture picture = Uniform(kFaxWidth, 200, row.grey);
        const FaxBitmap page = GreyToFax(
            picture.pixels.data(), picture.width, picture.height, picture.width, 204, 196);
        ASSERT_EQ(page.width, kFaxWidth);
        ASSERT_EQ(page.height, 200);
        const double share = static_cast<double>(page.BlackPixels()) / (kFaxWidth * 200.0);
        EXPECT_GE(share, row.minBlack);
        EXPECT_LE(share, row.maxBlack);
    }
}

TEST(GreyToFaxTest, ErrorsOfAGreyAreaDoNotSpreadIntoPaperAndNarrowPagesAreCentred)
{
    // A 400-pixel picture: left half mid grey, right half white.
    GreyPicture picture = Uniform(400, 100, 255);
    for (int y = 0; y < 100; ++y)
        std::fill_n(picture.pixels.begin() + y * 400, 200, static_cast<unsigned char>(128));
    const FaxBitmap page = GreyToFax(picture.pixels.data(), 400, 100, 400, 204, 196);
    const int left = (kFaxWidth - 400) / 2;
    EXPECT_EQ(BlackIn(page, 0, 0, left, 100), 0);
    EXPECT_GT(BlackIn(page, left, 0, left + 200, 100), 200 * 100 * 4 / 10);
    EXPECT_EQ(BlackIn(page, left + 200, 0, kFaxWidth, 100), 0);
}

TEST(GreyToFaxTest, CoverageLaysEachPixelOnWhitePaper)
{
    // Black ink everywhere; what shows is decided by the coverage alone.
    const struct {
        unsigned char coverage;
        double minBlack;
        double maxBlack;
    } cases[] = {
        { 0, 0.0, 0.0 }, // nothing drawn: paper, whatever the colour channel says
        { 255, 1.0, 1.0 }, { 128, 0.45, 0.55 }, // half-covered black is mid grey
        { 40, 0.0, 0.0 }, // a faint wash stays paper
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.coverage));
        const GreyPicture ink = Uniform(kFaxWidth, 100, 0);
        const GreyPicture coverage = Uniform(kFaxWidth, 100, row.coverage);
        const FaxBitmap page = GreyToFax(ink.pixels.data(), kFaxWidth, 100, kFaxWidth, 204, 196,
            coverage.pixels.data(), kFaxWidth);
        const double share = static_cast<double>(page.BlackPixels()) / (kFaxWidth * 100.0);
        EXPECT_GE(share, row.minBlack);
        EXPECT_LE(share, row.maxBlack);
    }
}

TEST(GreyToFaxTest, SolidInkAndPaperMapPixelForPixel)
{
    // Random solid pixels (no tone to dither), with and without coverage, on a full-width and
    // on a narrow, centred picture: every pixel lands on its own bit.
    std::mt19937 random(12);
    for (const int width : { kFaxWidth, 1001 }) {
        for (const bool withCoverage : { false, true }) {
            SCOPED_TRACE(testing::Message() << width << (withCoverage ? " with coverage" : ""));
            const int height = 40;
            std::vector<unsigned char> colour(static_cast<size_t>(width * height));
            std::vector<unsigned char> coverage(colour.size());
            std::vector<bool> expected(colour.size());
            for (size_t i = 0; i < colour.size(); ++i) {
                const bool dark = random() % 3 == 0;
                colour[i] = static_cast<unsigned char>(dark ? random() % 65 : 192 + random() % 64);
                coverage[i] = random() % 4 == 0 ? 0 : 255;
                expected[i] = dark && (!withCoverage || coverage[i] == 255);
            }
            const FaxBitmap page = GreyToFax(colour.data(), width, height, width, 204, 196,
                withCoverage ? coverage.data() : nullptr, width);
            const int left = (kFaxWidth - width) / 2;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const int bit = left + x;
                    const bool black
                        = (static_cast<unsigned char>(page.bits[y * page.BytesPerRow() + bit / 8])
                              >> (7 - bit % 8))
                        & 1;
                    ASSERT_EQ(black, expected[static_cast<size_t>(y * width + x)])
                        << "at " << x << "," << y;
                }
            }
        }
    }
}

// The imaging program draws the pages of a fax on several threads at once from its start: the
// first pages drawn together must not trip over what the drawing library makes on first use
// (its colour profiles, which it made without a lock: a double free, once in some twenty runs).
QVIL_TEST_CHILD(DrawFirstPagesTogether)
{
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), QStringLiteral("A page drawn on its own thread"));
    }
    constexpr int kThreads = 8;
    std::barrier together(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> drawn = 0;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            auto pages = PdfPages::Load(pdf, QStringLiteral("page.pdf"));
            together.arrive_and_wait();
            if (pages && (*pages)->RenderPage(0, FaxQuality::Fine))
                ++drawn;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return drawn == kThreads ? 0 : 1;
}

TEST(PdfPagesTest, FirstPagesDrawnTogetherOnManyThreadsAreAllDrawn)
{
    // The fault lies in a moment at each process's start: many fresh processes look for it.
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(qvil::test::RunChild(QStringLiteral("DrawFirstPagesTogether")), 0);
    }
}

} // namespace
} // namespace imaging
