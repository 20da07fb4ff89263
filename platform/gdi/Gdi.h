#pragma once

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class QFont;
class QPaintDevice;

/// The drawing layer the cover page code is written against: device contexts with the
/// Windows mapping modes, raster operations and text layout, drawing with QPainter onto a
/// surface. A memory device context draws on a bitmap (1-bit or colour); other surfaces (a
/// widget, later a printer page) plug in behind the same device context.
///
/// Coordinates are logical units that the device context maps to device pixels itself, so
/// fonts keep their aspect in MM_ANISOTROPIC and everything lands on whole pixels. Drawing is
/// never antialiased, so a 1-bit target holds exactly what Windows would put there.
namespace platform::gdi {

/// A Windows COLORREF: 0x00BBGGRR.
using ColorRef = std::uint32_t;

constexpr ColorRef Rgb(int r, int g, int b)
{
    return ColorRef(r & 0xFF) | (ColorRef(g & 0xFF) << 8) | (ColorRef(b & 0xFF) << 16);
}
constexpr ColorRef kBlack = 0x000000;
constexpr ColorRef kWhite = 0xFFFFFF;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

/// A Windows RECT: the right and bottom edges lie outside.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// The Windows LOGFONTA with its 14 members. The face name is a NUL-terminated 8-bit text.
struct LogFont {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    std::array<char, 32> faceName {};

    /// The face name up to its NUL (never beyond the field).
    QString Face() const;
    /// Sets the face name, cut to 31 bytes at a character boundary.
    void SetFace(const QString& face);
    friend bool operator==(const LogFont&, const LogFont&) = default;
};

enum MapMode : int {
    kMmText = 1,
    kMmTwips = 6,
    kMmAnisotropic = 8,
};

/// ROP2 modes of pens and brushes.
enum Rop2 : int {
    kR2Black = 1,
    kR2NotCopyPen = 4,
    kR2Not = 6,
    kR2XorPen = 7,
    kR2CopyPen = 13,
    kR2White = 16,
};

/// Raster operations of block transfers.
enum RasterOp : std::uint32_t {
    kSrcCopy = 0x00CC0020,
    kSrcPaint = 0x00EE0086,
    kSrcAnd = 0x008800C6,
    kSrcInvert = 0x00660046,
    kNotSrcCopy = 0x00330008,
    kPatCopy = 0x00F00021,
    kDstInvert = 0x00550009,
    kBlackness = 0x00000042,
    kWhiteness = 0x00FF0062,
};

enum BkMode : int {
    kTransparent = 1,
    kOpaque = 2,
};

/// DrawText format flags (the values stored in cover page files).
enum DrawTextFlag : std::uint32_t {
    kDtLeft = 0x0000,
    kDtCenter = 0x0001,
    kDtRight = 0x0002,
    kDtVCenter = 0x0004,
    kDtBottom = 0x0008,
    kDtWordBreak = 0x0010,
    kDtSingleLine = 0x0020,
    kDtExpandTabs = 0x0040,
    kDtNoClip = 0x0100,
    kDtExternalLeading = 0x0200,
    kDtCalcRect = 0x0400,
    kDtNoPrefix = 0x0800,
};

/// Pen styles with their Windows values.
enum PenStyle : int {
    kPsSolid = 0,
    kPsDash = 1,
    kPsDot = 2,
    kPsDashDot = 3,
    kPsDashDotDot = 4,
    kPsNull = 5,
};

struct Pen {
    int style = kPsSolid;
    int width = 0; ///< logical units; 0 is one device pixel
    ColorRef color = kBlack;
};

struct Brush {
    bool hollow = false; ///< BS_NULL: nothing is painted
    ColorRef color = kWhite;
};

struct Font {
    LogFont logFont;
};

/// A bitmap: 1 bit per pixel (black and white) or colour. Pixels are kept in a 32-bit image
/// while drawing; a 1-bit bitmap only ever holds pure black and pure white there.
class Bitmap {
public:
    /// A white bitmap; sizes below 1 become 1.
    Bitmap(int width, int height, int bitsPerPixel);

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    int BitsPerPixel() const { return m_bitsPerPixel; }
    bool IsMonochrome() const { return m_bitsPerPixel == 1; }

    /// The pixels as they are drawn on (32-bit).
    QImage& Pixels() { return m_image; }
    const QImage& Pixels() const { return m_image; }

    /// The bitmap in its own depth: QImage::Format_Mono (index 0 black, 1 white) for a 1-bit
    /// bitmap, else RGB32.
    QImage ToImage() const;

private:
    QImage m_image;
    int m_bitsPerPixel;
};

using HPEN = std::shared_ptr<const Pen>;
using HBRUSH = std::shared_ptr<const Brush>;
using HFONT = std::shared_ptr<const Font>;
using HBITMAP = std::shared_ptr<Bitmap>;

/// CreatePen. Windows draws a styled pen wider than one unit solid; so does this one. An
/// unknown style is drawn solid.
HPEN CreatePen(int style, int width, ColorRef color);
HBRUSH CreateSolidBrush(ColorRef color);
/// GetStockObject(NULL_BRUSH).
HBRUSH CreateHollowBrush();
/// CreateFontIndirect. A face the machine lacks maps to a fixed free font; null only for a
/// description no font can have: a height or width beyond kMaxFontExtent logical units either
/// way, or a weight above 1000.
HFONT CreateFontIndirect(const LogFont& logFont);
constexpr int kMaxFontExtent = 16384;
/// The Qt font a device context draws the description with at one logical unit a pixel (its
/// face, cell or character height, weight, italic, underline and strike-out), for a control
/// that shows a text as the page draws it. Weights are clamped to 100..900, 0 is 400.
QFont FontOf(const LogFont& logFont);
/// CreateBitmap with one plane; a bit count other than 1 gives a colour bitmap.
HBITMAP CreateBitmap(int width, int height, int bitsPerPixel);

/// A 1-bit device-independent bitmap as StretchDIBits takes it: rows padded to 32 bits,
/// bottom-up for a positive height and top-down for a negative one, two palette entries.
struct MonoDib {
    int width = 0;
    int height = 0;
    std::array<ColorRef, 2> palette { kBlack, kWhite };
    const std::uint8_t* bits = nullptr;
    std::size_t bitsSize = 0; ///< bytes at bits; rows beyond it are not read

    static int Stride(int width) { return ((width + 31) / 32) * 4; }
};

/// What a device context draws on.
class Surface {
public:
    virtual ~Surface() = default;
    /// The paint device, or nullptr when nothing can be drawn (then drawing does nothing).
    virtual QPaintDevice* Device() = 0;
    virtual Size PixelSize() const = 0;
    /// Pixels per inch, for MM_TWIPS.
    virtual int DpiX() const { return 96; }
    virtual int DpiY() const { return 96; }
    /// True when every colour is drawn as black or white.
    virtual bool IsMonochrome() const { return false; }
    /// The pixels when the surface is an image (block transfers read from it), else nullptr.
    virtual const QImage* Image() const { return nullptr; }
};

/// A surface over any paint device the caller owns (a widget while it paints).
std::shared_ptr<Surface> PaintDeviceSurface(QPaintDevice* device, int dpiX = 96, int dpiY = 96);

/// A device context: drawing state (mapping, selected objects, modes) over a surface.
class DeviceContext {
public:
    /// A device context over the surface.
    explicit DeviceContext(std::shared_ptr<Surface> surface);
    /// CreateCompatibleDC: a memory device context holding a 1 x 1 1-bit bitmap.
    static std::unique_ptr<DeviceContext> CreateMemoryDC();
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // Mapping.
    int SetMapMode(int mode);
    int GetMapMode() const;
    Size SetWindowExt(int cx, int cy);
    Size SetViewportExt(int cx, int cy);
    Point SetWindowOrg(int x, int y);
    Point SetViewportOrg(int x, int y);
    Point LPtoDP(Point logical) const;
    Point DPtoLP(Point device) const;
    /// A logical rectangle in device pixels, normalised (left <= right, top <= bottom).
    Rect LPtoDP(const Rect& logical) const;

    // Objects; each Select returns the object it replaced.
    HPEN SelectObject(HPEN pen);
    HBRUSH SelectObject(HBRUSH brush);
    HFONT SelectObject(HFONT font);
    /// Memory device contexts only: draws on the bitmap from now on; nullptr is refused and
    /// answers nullptr.
    HBITMAP SelectObject(HBITMAP bitmap);
    HBITMAP CurrentBitmap() const;

    // State.
    int SaveDC();
    /// Restores a saved state (a negative number counts back from the last); false when
    /// there is no such state.
    bool RestoreDC(int saved);
    int SetROP2(int mode);
    int SetBkMode(int mode);
    ColorRef SetTextColor(ColorRef color);
    ColorRef SetBkColor(ColorRef color);

    // Drawing.
    Point MoveTo(int x, int y);
    /// A line from the current position up to, not including, (x, y).
    bool LineTo(int x, int y);
    /// Outline with the pen, interior with the brush; right and bottom edges excluded.
    bool Rectangle(int left, int top, int right, int bottom);
    bool FillRect(const Rect& rect, const Brush& brush);
    bool PatBlt(int x, int y, int width, int height, RasterOp rop);
    /// Copies device pixels of the source's bitmap; false when the source has no image.
    bool BitBlt(int x, int y, int width, int height, const DeviceContext& source, int sx, int sy,
        RasterOp rop);
    /// Stretches a part of a 1-bit DIB onto a logical rectangle (nearest pixel); a negative
    /// destination height flips it, as in MM_TWIPS pages. False for an empty or short DIB.
    bool StretchDIBits(int x, int y, int width, int height, int sx, int sy, int sWidth, int sHeight,
        const MonoDib& dib, RasterOp rop);
    /// Lays out and draws text in the rectangle with the DrawText flags. The text is the
    /// caller's 8-bit text (UTF-8). Returns the height of the text in logical units; with
    /// kDtCalcRect draws nothing and sets the rectangle's right and bottom.
    int DrawText(const QByteArray& text, Rect* rect, std::uint32_t format);
    int DrawText(const QString& text, Rect* rect, std::uint32_t format);

    /// The surface drawn on.
    Surface& GetSurface() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// The free font a Windows face name is drawn with ("Arial" -> "Liberation Sans"); faces
/// not in the table take Liberation Sans, so a page looks the same on every machine.
QString MappedFamily(const QString& windowsFace);

/// Registers the fixed font files by path, once per process, so text never depends on what
/// fontconfig would pick. Needs a Qt GUI application; false when no file could be added.
bool LoadFixedFonts();

} // namespace platform::gdi
