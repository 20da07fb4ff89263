/*
 * Exercises the drawing context on in-memory bitmaps and checks the resulting pixels, measured
 * text sizes, mapped coordinates and saved state. MemoryDC gives a test a fresh white bitmap to
 * draw on, and IsBlack reads single pixels back. The text tests compare sizes with each other or
 * allow wide ranges, so they do not depend on exact glyph widths.
 */
#include "platform/gdi/Gdi.h"

#include "tests/support/WorldRootTest.h"

#include <QImage>

using namespace platform::gdi;

namespace {

class GdiTest : public qvil::test::WorldRootTest {
protected:
    // A memory DC on a fresh white bitmap.
    std::unique_ptr<DeviceContext> MemoryDC(int width, int height, int bits)
    {
        auto dc = DeviceContext::CreateMemoryDC();
        // Replaces the 1 by 1 bitmap of a new memory context. The context shares ownership, so the
        // temporary handle may go.
        dc->SelectObject(CreateBitmap(width, height, bits));
        return dc;
    }
    static bool IsBlack(const DeviceContext& dc, int x, int y)
    {
        // Needs a context with a bitmap selected, as CurrentBitmap is null for other surfaces.
        return dc.CurrentBitmap()->Pixels().pixel(x, y) == qRgb(0, 0, 0);
    }
    static int CountBlack(const DeviceContext& dc)
    {
        const QImage& image = dc.CurrentBitmap()->Pixels();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) == qRgb(0, 0, 0);
        return count;
    }
};

// Each case is checked in both directions, with values that divide evenly so that the way back is
// exact: 6120 * 200 / 12240 = 100 and 7920 * 300 / 15840 = 150. The twips case expects 96 dpi from
// a bitmap surface.
TEST_F(GdiTest, MappingModesMapLogicalToDevicePixels)
{
    auto dc = MemoryDC(200, 300, 1);
    struct Case {
        int mode;
        Size window, viewport;
        Point logical, device;
    };
    const Case cases[] = {
        { kMmText, {}, {}, { 7, 9 }, { 7, 9 } },
        { kMmAnisotropic, { 12240, 15840 }, { 200, 300 }, { 12240, 15840 }, { 200, 300 } },
        { kMmAnisotropic, { 12240, 15840 }, { 200, 300 }, { 6120, 7920 }, { 100, 150 } },
        { kMmTwips, {}, {}, { 1440, -720 }, { 96, 48 } }, // y grows upwards
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode comes first, because extents are ignored outside kMmAnisotropic. For the same
        // reason the empty extents of the other cases do no harm.
        dc->SetMapMode(c.mode);
        dc->SetWindowExt(c.window.cx, c.window.cy);
        dc->SetViewportExt(c.viewport.cx, c.viewport.cy);
        EXPECT_EQ(dc->LPtoDP(c.logical), c.device);
        EXPECT_EQ(dc->DPtoLP(c.device), c.logical);
    }
}

TEST_F(GdiTest, RectangleExcludesRightAndBottomEdgesAndFillsWithTheBrush)
{
    auto dc = MemoryDC(20, 20, 32);
    dc->SelectObject(CreateSolidBrush(Rgb(255, 0, 0)));
    // Covers columns 2 to 9 and rows 3 to 7, so (9, 7) is the last outlined corner while (10, 7)
    // and (9, 8) lie just outside.
    dc->Rectangle(2, 3, 10, 8);
    const QImage& image = dc->CurrentBitmap()->Pixels();
    EXPECT_EQ(image.pixel(2, 3), qRgb(0, 0, 0)); // outline with the black pen
    EXPECT_EQ(image.pixel(9, 7), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(10, 7), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(9, 8), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 0, 0));
}

TEST_F(GdiTest, MonochromeBitmapHoldsOnlyBlackAndWhite)
{
    auto dc = MemoryDC(40, 40, 1);
    dc->SelectObject(CreateSolidBrush(Rgb(200, 200, 200))); // light grey: nearer to white
    dc->SelectObject(CreatePen(kPsSolid, 3, Rgb(255, 0, 0))); // red: nearer to black
    // The grey sums to 600 and the red to 255, on either side of the limit of 382. The 3-pixel
    // outline covers columns 5 to 7, so x = 6 is in the middle of its left side.
    dc->Rectangle(5, 5, 35, 35);
    EXPECT_TRUE(IsBlack(*dc, 6, 20));
    EXPECT_FALSE(IsBlack(*dc, 20, 20));
    // The packed 1-bit export has to agree with the 32-bit pixels: index 0 is black and 1 is
    // white.
    const QImage mono = dc->CurrentBitmap()->ToImage();
    EXPECT_EQ(mono.format(), QImage::Format_Mono);
    EXPECT_EQ(mono.pixelIndex(6, 20), 0);
    EXPECT_EQ(mono.pixelIndex(20, 20), 1);
}

// Xor with white and kR2Not each undo themselves, so the second round must restore what the first
// one changed.
TEST_F(GdiTest, InvertingTwiceLeavesThePixelsAsTheyWere)
{
    auto dc = MemoryDC(30, 30, 1);
    dc->Rectangle(0, 0, 12, 12);
    // A deep copy, which later drawing cannot alter.
    const QImage before = dc->CurrentBitmap()->Pixels().copy();
    auto handles = MemoryDC(6, 6, 1); // a white pattern, as selection handles use it
    for (int round = 0; round < 2; ++round) {
        dc->BitBlt(8, 8, 6, 6, *handles, 0, 0, kSrcInvert);
        dc->SetROP2(kR2Not);
        // With no fill, the rectangle inverts its outline only.
        dc->SelectObject(CreateHollowBrush());
        dc->Rectangle(4, 4, 25, 25);
        // Without this check the test would also pass if neither operation drew anything.
        if (round == 0) {
            EXPECT_NE(dc->CurrentBitmap()->Pixels(), before);
        }
    }
    EXPECT_EQ(dc->CurrentBitmap()->Pixels(), before);
}

TEST_F(GdiTest, StretchDibitsHonoursRowOrderAndPalette)
{
    // 8 x 2 pixels: the first stored row all ones, the second all zeros.
    const std::uint8_t bits[8] = { 0xFF, 0, 0, 0, 0x00, 0, 0, 0 };
    // A positive height means bottom-up rows and a negative one top-down, so the same bytes must
    // give opposite pictures.
    for (int height : { 2, -2 }) {
        SCOPED_TRACE(height);
        auto dc = MemoryDC(8, 2, 1);
        // The palette is the reverse of the usual order: set bits are black here, so a palette
        // that was ignored would show up.
        MonoDib dib { 8, height, { kWhite, kBlack }, bits, sizeof bits };
        ASSERT_TRUE(dc->StretchDIBits(0, 0, 8, 2, 0, 0, 8, 2, dib, kSrcCopy));
        // Bottom-up: the first stored row is the bottom one.
        const int onesRow = height > 0 ? 1 : 0;
        EXPECT_TRUE(IsBlack(*dc, 3, onesRow));
        EXPECT_FALSE(IsBlack(*dc, 3, 1 - onesRow));
    }
    auto dc = MemoryDC(8, 2, 1);
    MonoDib shortDib { 8, 4, { kWhite, kBlack }, bits, sizeof bits }; // claims 4 rows, holds 2
    EXPECT_FALSE(dc->StretchDIBits(0, 0, 8, 2, 0, 0, 8, 4, shortDib, kSrcCopy));
}

TEST_F(GdiTest, DrawTextBreaksBetweenWordsAndAligns)
{
    auto dc = MemoryDC(400, 200, 1);
    LogFont font;
    // A negative height asks for an em size of 20 pixels instead of a cell height.
    font.height = -20;
    font.SetFace(QStringLiteral("Arial"));
    dc->SelectObject(CreateFontIndirect(font));
    dc->SetBkMode(kTransparent);

    Rect oneLine { 0, 0, 400, 200 };
    const int single
        = dc->DrawText(QStringLiteral("alpha beta gamma"), &oneLine, kDtWordBreak | kDtCalcRect);
    Rect narrow { 0, 0, 70, 200 };
    // The box is meant to be too narrow for two of the words side by side, which gives three
    // lines.
    const int wrapped
        = dc->DrawText(QStringLiteral("alpha beta gamma"), &narrow, kDtWordBreak | kDtCalcRect);
    EXPECT_GT(single, 0);
    EXPECT_EQ(wrapped, 3 * single);
    Rect breaks { 0, 0, 400, 200 };
    // The box has room for both words on one line, so the second line comes from the break alone.
    // "\r\n" must count once, not twice.
    EXPECT_EQ(
        dc->DrawText(QByteArray("one\r\ntwo"), &breaks, kDtWordBreak | kDtCalcRect), 2 * single);

    struct Case {
        std::uint32_t format;
        int inkLeftMin, inkLeftMax;
    };
    for (const Case& c :
        { Case { kDtLeft, 0, 5 }, Case { kDtCenter, 150, 200 }, Case { kDtRight, 300, 400 } }) {
        SCOPED_TRACE(c.format);
        auto target = MemoryDC(400, 40, 1);
        target->SelectObject(CreateFontIndirect(font));
        Rect box { 0, 0, 400, 40 };
        target->DrawText(QStringLiteral("Wide"), &box, kDtWordBreak | c.format);
        int left = 400;
        // Walks the columns from the left and stops at the first one with a black pixel, which is
        // where the text begins. The test on left ends the outer loop after the inner break.
        for (int x = 0; x < 400 && left == 400; ++x) {
            for (int y = 0; y < 40; ++y) {
                if (IsBlack(*target, x, y)) {
                    left = x;
                    break;
                }
            }
        }
        EXPECT_GE(left, c.inkLeftMin);
        EXPECT_LE(left, c.inkLeftMax);
    }
}

// Three lines of a 30-pixel font cannot fit into a box 10 pixels high, so black pixels below row
// 10 appear exactly when clipping is off.
TEST_F(GdiTest, DrawTextStaysInsideItsBoxUnlessNoClip)
{
    LogFont font;
    font.height = -30;
    for (bool clip : { true, false }) {
        SCOPED_TRACE(clip);
        auto dc = MemoryDC(200, 100, 1);
        dc->SelectObject(CreateFontIndirect(font));
        Rect box { 0, 0, 200, 10 };
        dc->DrawText(QStringLiteral("Hg\r\nHg\r\nHg"), &box,
            kDtWordBreak | (clip ? 0u : std::uint32_t(kDtNoClip)));
        int below = 0;
        for (int y = 10; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                below += IsBlack(*dc, x, y);
        EXPECT_EQ(below == 0, clip);
    }
}

TEST_F(GdiTest, AmpersandIsAPrefixUnlessNoPrefix)
{
    LogFont font;
    font.height = -20;
    // kDtCalcRect only measures, so the box may be far wider than the bitmap. As its left edge is
    // 0, the right edge it returns is the text's width.
    auto measure = [&](const char* text, std::uint32_t format) {
        auto dc = MemoryDC(10, 10, 1);
        dc->SelectObject(CreateFontIndirect(font));
        Rect box { 0, 0, 1000, 100 };
        dc->DrawText(QByteArray(text), &box, format | kDtSingleLine | kDtCalcRect);
        return box.right;
    };
    EXPECT_EQ(measure("A&B", 0), measure("AB", 0));
    // Both sides show the same three characters, one from a doubled mark and one from a mark taken
    // literally.
    EXPECT_EQ(measure("A&&B", 0), measure("A&B", kDtNoPrefix));
    EXPECT_GT(measure("A&B", kDtNoPrefix), measure("AB", 0));
}

// Covers matching without regard to case, a narrow face that must not end up with the plain Arial
// family, and the fallback for an unknown name.
TEST_F(GdiTest, WindowsFacesMapToFixedFreeFonts)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Arial", "Liberation Sans" },
        { "TIMES NEW ROMAN", "Liberation Serif" },
        { "Courier New", "Liberation Mono" },
        { "Arial Narrow", "Liberation Sans Narrow" },
        { "No Such Face", "Liberation Sans" },
        { "", "Liberation Sans" },
    };
    for (const auto& [face, family] : cases) {
        SCOPED_TRACE(face);
        EXPECT_EQ(MappedFamily(QString::fromUtf8(face)), QString::fromUtf8(family));
    }
}

TEST_F(GdiTest, FaceNameIsCutAtACharacterBoundary)
{
    LogFont font;
    // Thirty one-byte letters and one two-byte letter need 32 bytes, one more than fits beside the
    // terminator. Cutting at 31 would leave half a letter.
    font.SetFace(QString(30, u'x') + QStringLiteral("é"));
    EXPECT_EQ(font.Face(), QString(30, u'x'));
    font.faceName.fill('y'); // no NUL at all: never read past the field
    EXPECT_EQ(font.Face().size(), 32);
}

TEST_F(GdiTest, SaveAndRestoreBringBackTheState)
{
    auto dc = MemoryDC(10, 10, 1);
    // The number is the depth of the stack after saving, 1 here. Restoring removes that entry,
    // which is why the same number fails at the end.
    const int saved = dc->SaveDC();
    dc->SetMapMode(kMmTwips);
    dc->SetROP2(kR2Not);
    EXPECT_TRUE(dc->RestoreDC(saved));
    EXPECT_EQ(dc->GetMapMode(), kMmText);
    // SetROP2 returns the mode it replaces, which shows that the restore brought kR2CopyPen back.
    EXPECT_EQ(dc->SetROP2(kR2CopyPen), kR2CopyPen);
    EXPECT_FALSE(dc->RestoreDC(saved)); // used up
}

} // namespace
