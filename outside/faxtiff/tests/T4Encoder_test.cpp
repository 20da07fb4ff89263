#include "outside/faxtiff/T4Encoder.h"

#include "outside/faxtiff/FaxTiff.h"
#include "tests/support/WorldRootTest.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace faxtiff {
namespace {

using T4EncoderTest = qvil::test::WorldRootTest;

using PixelRule = std::function<bool(int x, int y)>;

FaxPage Page(int width, int height, float yDpi, const PixelRule& black)
{
    FaxPage page;
    page.width = width;
    page.height = height;
    page.yDpi = yDpi;
    page.bits = QByteArray(static_cast<qsizetype>(page.BytesPerRow()) * height, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (black(x, y))
                page.bits[y * page.BytesPerRow() + x / 8] |= static_cast<char>(0x80 >> (x % 8));
        }
    }
    return page;
}

// Every page is coded, stored and decoded again by libtiff, which must give back each pixel:
// the kinds cover every mode of the two-dimensional coding and every table of run codes.
TEST_F(T4EncoderTest, LibTiffDecodesEveryPixelBack)
{
    std::mt19937 random(20261212);
    std::vector<bool> noise(400 * 1728);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = random() % 2 == 0;
    const struct {
        const char* kind;
        int width;
        float yDpi;
        PixelRule black;
    } cases[] = {
        { "blank", kFaxWidth, kFineYDpi, [](int, int) { return false; } },
        { "all black", kFaxWidth, kFineYDpi, [](int, int) { return true; } },
        { "noise", kFaxWidth, kFineYDpi,
            [&](int x, int y) { return noise[static_cast<size_t>(y * 1728 + x)]; } },
        { "noise, standard resolution", kFaxWidth, kDraftYDpi,
            [&](int x, int y) { return noise[static_cast<size_t>(y * 1728 + x)]; } },
        // Edges that lean by 0 to 6 pixels a row: vertical modes and horizontal mode.
        { "leaning edges", kFaxWidth, kFineYDpi,
            [](int x, int y) {
                const int lean = (y / 20) % 7;
                return ((x + y * lean) / 90) % 2 == 0 && x % 400 > 30;
            } },
        // Runs of every length from 0 to over 1700 in both colours: all make-up codes.
        { "growing runs", kFaxWidth, kFineYDpi,
            [](int x, int y) { return y > 0 && (x / (y * 7)) % 2 == 1; } },
        { "width not a multiple of 8", 1001, kFineYDpi,
            [](int x, int y) { return x == 1000 || (x + y) % 13 == 0; } },
        // Lines wider than A4 need the shared make-up codes beyond 1728.
        { "wide line", 6000, kFineYDpi,
            [](int x, int y) { return y % 3 == 0 ? x >= 5000 : x < y * 50; } },
        { "one pixel wide", 1, kFineYDpi, [](int, int y) { return y % 2 == 0; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const FaxPage page = Page(c.width, 400, c.yDpi, c.black);
        const QString path = RootPath(QStringLiteral("page.tif"));
        Writer writer;
        QString error;
        ASSERT_TRUE(writer.Open(path, 1, &error)) << error.toStdString();
        ASSERT_TRUE(writer.AddPage(page, &error)) << error.toStdString();
        ASSERT_TRUE(writer.Commit(&error)) << error.toStdString();
        const auto read = ReadPages(path);
        ASSERT_TRUE(read) << read.error().toStdString();
        ASSERT_EQ(read->size(), 1U);
        const FaxPage& back = read->front().bitmap;
        ASSERT_EQ(back.width, page.width);
        ASSERT_EQ(back.height, page.height);
        EXPECT_EQ(back.bits, page.bits);
    }
}

TEST(T4EncoderSizeTest, EveryRowStartsWithAnEolEndingOnAByteBoundary)
{
    // A blank row is EOL, tag bit, white run of 1728 (make-up 1728 and terminating 0): in two
    // rows the second EOL must start on a fresh byte after the fill bits.
    const FaxPage page = Page(kFaxWidth, 2, kFineYDpi, [](int, int) { return false; });
    const QByteArray coded
        = EncodeT4TwoD(reinterpret_cast<const unsigned char*>(page.bits.constData()), page.width,
            page.height, page.BytesPerRow(), 4);
    // Fill 4 bits, EOL 12 -> bytes 0-1 end with EOL's last bit.
    ASSERT_GE(coded.size(), 4);
    EXPECT_EQ(static_cast<unsigned char>(coded[0]), 0x00);
    EXPECT_EQ(static_cast<unsigned char>(coded[1]), 0x01);
    EXPECT_TRUE(EncodeT4TwoD(nullptr, 0, 0, 0, 4).isEmpty());
}

} // namespace
} // namespace faxtiff
