/*
 * Emulates a Windows-style drawing context on top of QPainter. A DeviceContext holds a surface and
 * a State of mapping, tools, colours and pen position; drawing calls convert logical coordinates
 * with LPtoDP, open a short-lived QPainter on the surface's device and build pens, brushes and
 * fonts from the State of that moment. No painter outlives its call, so mapping and tools must be
 * set before drawing. Bitmaps keep 32-bit pixels even when they count as 1-bit: colours are turned
 * into black or white before painting, colour blits are snapped afterwards, and real 1-bit data is
 * packed only on export.
 */
#include "platform/gdi/Gdi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::gdi {

namespace {

// Larger glyphs than this only come from damaged files and would cost seconds to rasterise.
constexpr int kMaxFontPixels = 4096;

// A ColorRef holds red in the low byte, then green, then blue, so 0x0000FF is pure red. On a 1-bit
// surface the channel sum is held against 382, half of 765 rounded down: red sums to 255 and turns
// black, a grey of 200 sums to 600 and turns white.
QColor ToQColor(ColorRef color, bool monochrome)
{
    const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    if (monochrome)
        return (r + g + b > 382) ? QColor(Qt::white) : QColor(Qt::black); // the nearer of the two
    return QColor(r, g, b);
}

// Modes without a case here paint as a plain copy. kR2Black and kR2White are among them, and
// LineTo gets their effect by replacing the pen's colour.
QPainter::CompositionMode Rop2Mode(int rop2)
{
    switch (rop2) {
    case kR2Not:
        // Inverts what is already there whatever the pen's colour, so drawing the same line twice
        // brings the old pixels back.
        return QPainter::RasterOp_NotDestination;
    case kR2NotCopyPen:
        return QPainter::RasterOp_NotSource;
    case kR2XorPen:
        return QPainter::RasterOp_SourceXorDestination;
    default:
        return QPainter::CompositionMode_Source;
    }
}

// Covers the operations that combine a source with the target. BitBlt hands kWhiteness,
// kBlackness, kDstInvert and kPatCopy to PatBlt before it asks for a mode here.
QPainter::CompositionMode BlitMode(RasterOp rop)
{
    switch (rop) {
    case kSrcInvert:
        return QPainter::RasterOp_SourceXorDestination;
    case kSrcAnd:
        return QPainter::RasterOp_SourceAndDestination;
    case kSrcPaint:
        return QPainter::RasterOp_SourceOrDestination;
    case kNotSrcCopy:
        return QPainter::RasterOp_NotSource;
    default:
        return QPainter::CompositionMode_Source;
    }
}

// Shares ownership of the bitmap, so one selected into a memory context stays alive after the
// caller drops its handle.
class BitmapSurface final : public Surface {
public:
    explicit BitmapSurface(HBITMAP bitmap)
        : m_bitmap(std::move(bitmap))
    {
    }
    // Gives out the bitmap's own image, so painting lands directly in the pixels that
    // CurrentBitmap and ToImage read.
    QPaintDevice* Device() override { return &m_bitmap->Pixels(); }
    Size PixelSize() const override { return { m_bitmap->Width(), m_bitmap->Height() }; }
    bool IsMonochrome() const override { return m_bitmap->IsMonochrome(); }
    // A non-null image is what lets BitBlt read from this surface and SnapToMono rewrite it.
    const QImage* Image() const override { return &m_bitmap->Pixels(); }
    const HBITMAP& Bitmap() const { return m_bitmap; }

private:
    HBITMAP m_bitmap;
};

// Wraps a device owned elsewhere. The raw pointer is not deleted here, so the device must outlive
// every context that draws on it. The resolution is the caller's, not the device's own, and it
// sets the scale of kMmTwips.
class DeviceSurface final : public Surface {
public:
    DeviceSurface(QPaintDevice* device, int dpiX, int dpiY)
        : m_device(device)
        , m_dpiX(dpiX)
        , m_dpiY(dpiY)
    {
    }
    QPaintDevice* Device() override { return m_device; }
    Size PixelSize() const override
    {
        // A null device is allowed and has an empty size; the drawing calls test for it and return
        // failure.
        return m_device ? Size { m_device->width(), m_device->height() } : Size {};
    }
    int DpiX() const override { return m_dpiX; }
    int DpiY() const override { return m_dpiY; }

private:
    QPaintDevice* m_device;
    int m_dpiX;
    int m_dpiY;
};

// Em size over cell height (ascent + descent) of a family, for fonts asked for by cell height.
double EmPerCell(const QFont& font)
{
    // The ratio does not depend on the size asked for, so one entry per family, bold and italic
    // serves the whole process. The lock covers both lookup and insertion, as contexts on
    // different threads share the hash.
    static QMutex mutex;
    static QHash<QString, double> cache;
    const QString key = font.family() + (font.bold() ? u"/b" : u"/") + (font.italic() ? u"i" : u"");
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QFont probe(font);
    // A large probe size keeps rounding in the metrics small. If ascent and descent came to 1150,
    // the ratio would be about 0.87 and a 20-pixel cell would get an em of 17 pixels.
    probe.setPixelSize(1000);
    const QFontMetricsF metrics(probe);
    const double cell = metrics.ascent() + metrics.descent();
    // A font that reports no height gets a ratio of 1 instead of a division by zero.
    const double ratio = cell > 0 ? 1000.0 / cell : 1.0;
    cache.insert(key, ratio);
    return ratio;
}

// Only the size of scaleY matters, not its sign, so an upward y axis gives the same font. A
// negative height is the em size itself, a positive one is a cell height converted by EmPerCell.
// For example, -240 in twips at 96 dpi is scaled by 1/15 to -16 and gives an em of 16 pixels.
QFont RealiseFont(const LogFont& logFont, double scaleY)
{
    // The files must be registered before the family is asked for, or Qt may pick a substitute.
    LoadFixedFonts();
    QFont font(MappedFamily(logFont.Face()));
    // Smoothed glyph edges would put greys on a 1-bit surface, and DrawText does not call
    // SnapToMono afterwards.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    // Weight 0 means unspecified and becomes the normal 400. CreateFontIndirect lets weights up to
    // 1000 through, so the upper end is cut to 900 here.
    const int weight = logFont.weight == 0 ? 400 : std::clamp(int(logFont.weight), 100, 900);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(logFont.italic != 0);
    font.setUnderline(logFont.underline != 0);
    font.setStrikeOut(logFont.strikeOut != 0);
    double em;
    const double height = double(logFont.height) * std::abs(scaleY);
    if (logFont.height == 0)
        em = 16 * EmPerCell(font); // the default: a 16-pixel cell
    else if (logFont.height < 0)
        em = -height;
    else
        em = height * EmPerCell(font);
    // Qt rejects a pixel size of zero, which a small height under a small scale would round to.
    font.setPixelSize(std::clamp(int(std::lround(em)), 1, kMaxFontPixels));
    return font;
}

// Everything that SaveDC copies and RestoreDC brings back. The surface is kept outside, in Impl,
// so a restore does not undo the selection of a bitmap. Tools are shared handles: a saved copy
// keeps them alive without duplicating them.
struct State {
    int mapMode = kMmText;
    Size windowExt { 1, 1 };
    Size viewportExt { 1, 1 };
    Point windowOrg;
    Point viewportOrg;
    // Pen, brush and font start out set and SelectObject refuses null, so MakePen, MakeBrush and
    // DrawText use them without a check.
    HPEN pen = CreatePen(kPsSolid, 0, kBlack);
    HBRUSH brush = CreateSolidBrush(kWhite);
    HFONT font = CreateFontIndirect(LogFont {});
    int rop2 = kR2CopyPen;
    int bkMode = kOpaque;
    ColorRef textColor = kBlack;
    ColorRef bkColor = kWhite;
    // Held in logical units, so a change of mapping between MoveTo and LineTo moves the starting
    // point on the device.
    Point position;
};

// One line of laid-out text: its characters and width in device pixels.
struct TextLine {
    QString text;
    int width = 0;
};

} // namespace

// With a scale of 1 the height counts in device pixels, whatever mapping a context has.
QFont FontOf(const LogFont& logFont)
{
    return RealiseFont(logFont, 1.0);
}

// Stops at the first NUL, or at the end of the field if there is none, so a completely filled
// field is read without running past it.
QString LogFont::Face() const
{
    const auto end = std::find(faceName.begin(), faceName.end(), '\0');
    return QString::fromUtf8(faceName.data(), end - faceName.begin());
}

// One byte is kept for the terminator, so a 32-byte field stores at most 31. Thirty letters x and
// one two-byte letter make 32 bytes: the length starts at 31, byte 31 is a continuation byte, so
// it steps back to 30 and the last letter is dropped whole.
void LogFont::SetFace(const QString& face)
{
    QByteArray bytes = face.toUtf8();
    qsizetype length = std::min<qsizetype>(bytes.size(), qsizetype(faceName.size()) - 1);
    while (length > 0 && length < bytes.size() && (uchar(bytes[length]) & 0xC0) == 0x80)
        --length; // never cut inside a character
    // Clearing the whole field first supplies the terminator and removes the tail of a longer
    // earlier name.
    faceName.fill('\0');
    std::memcpy(faceName.data(), bytes.constData(), size_t(length));
}

// Sizes below 1 are raised to 1, so there is an image to paint on even for a zero or negative
// request. A depth other than 1 counts as 32, and both depths store RGB32 pixels.
Bitmap::Bitmap(int width, int height, int bitsPerPixel)
    : m_image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32)
    , m_bitsPerPixel(bitsPerPixel == 1 ? 1 : 32)
{
    // QImage leaves new pixels uninitialised.
    m_image.fill(Qt::white);
}

// A colour bitmap is returned as it is, sharing its data until one side is written to. A
// monochrome one is packed eight pixels to a byte, the leftmost in the highest bit: x = 10 goes to
// byte 1, bit 0x20.
QImage Bitmap::ToImage() const
{
    if (!IsMonochrome())
        return m_image;
    QImage mono(m_image.size(), QImage::Format_Mono);
    // Index 0 is black and index 1 white, so a set bit stands for a white pixel.
    mono.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
    const int width = m_image.width();
    for (int y = 0; y < m_image.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
        uchar* dst = mono.scanLine(y);
        // The loop below only sets bits, so the row has to start at zero, padding bytes included.
        std::memset(dst, 0, size_t(mono.bytesPerLine()));
        for (int x = 0; x < width; ++x) {
            // One channel is enough to tell black from white, as all three are equal in both.
            if (qGreen(src[x]) >= 128)
                dst[x >> 3] |= uchar(0x80 >> (x & 7));
        }
    }
    return mono;
}

// Dash patterns exist only for thin pens: kPsDash with width 3 becomes a solid pen of width 3,
// while a null pen stays null at any width. Negative widths become 0, which MakePen draws one
// device pixel wide at every scale.
HPEN CreatePen(int style, int width, ColorRef color)
{
    auto pen = std::make_shared<Pen>();
    // The range test relies on kPsSolid being the lowest style value and kPsNull the highest.
    pen->style = (style < kPsSolid || style > kPsNull) ? kPsSolid : style;
    if (width > 1 && pen->style != kPsNull)
        pen->style = kPsSolid;
    pen->width = std::max(width, 0);
    pen->color = color;
    return pen;
}

HBRUSH CreateSolidBrush(ColorRef color)
{
    auto brush = std::make_shared<Brush>();
    brush->color = color;
    return brush;
}

// A hollow brush paints nothing, but callers see it differently: FillRect returns false for it,
// while PatBlt with kPatCopy succeeds and leaves the pixels alone.
HBRUSH CreateHollowBrush()
{
    auto brush = std::make_shared<Brush>();
    brush->hollow = true;
    return brush;
}

// Returns null if height or width lies beyond kMaxFontExtent in either direction, or the weight is
// outside 0 to 1000. Passing that null on to SelectObject leaves the earlier font selected.
HFONT CreateFontIndirect(const LogFont& logFont)
{
    // std::abs of the most negative int would overflow; compare both ways instead.
    const auto outside = [](std::int32_t v) { return v > kMaxFontExtent || v < -kMaxFontExtent; };
    if (outside(logFont.height) || outside(logFont.width) || logFont.weight < 0
        || logFont.weight > 1000)
        return nullptr;
    auto font = std::make_shared<Font>();
    font->logFont = logFont;
    return font;
}

HBITMAP CreateBitmap(int width, int height, int bitsPerPixel)
{
    return std::make_shared<Bitmap>(width, height, bitsPerPixel);
}

std::shared_ptr<Surface> PaintDeviceSurface(QPaintDevice* device, int dpiX, int dpiY)
{
    return std::make_shared<DeviceSurface>(device, dpiX, dpiY);
}

// Matching ignores case and surrounding spaces. Names absent from the table fall back to
// Liberation Sans, so layout does not depend on which Windows fonts a machine has.
QString MappedFamily(const QString& windowsFace)
{
    struct Entry {
        const char* face;
        const char* family;
    };
    static constexpr Entry kTable[] = {
        { "arial", "Liberation Sans" },
        { "helvetica", "Liberation Sans" },
        { "ms sans serif", "Liberation Sans" },
        { "microsoft sans serif", "Liberation Sans" },
        { "microsoft sans seri", "Liberation Sans" }, // as a 19-character face field holds it
        { "tahoma", "Liberation Sans" },
        { "verdana", "Liberation Sans" },
        { "segoe ui", "Liberation Sans" },
        { "system", "Liberation Sans" },
        { "arial narrow", "Liberation Sans Narrow" },
        { "times new roman", "Liberation Serif" },
        { "times", "Liberation Serif" },
        { "ms serif", "Liberation Serif" },
        { "georgia", "Liberation Serif" },
        { "courier new", "Liberation Mono" },
        { "courier", "Liberation Mono" },
        { "lucida console", "Liberation Mono" },
        { "consolas", "Liberation Mono" },
    };
    const QString face = windowsFace.trimmed().toLower();
    for (const Entry& entry : kTable) {
        if (face == QLatin1String(entry.face))
            return QString::fromLatin1(entry.family);
    }
    // The test runs on the lower-cased copy, but the caller's own capitals are returned.
    if (face.startsWith(u"liberation "))
        return windowsFace.trimmed();
    return QStringLiteral("Liberation Sans");
}

// Returns whether at least one font file was accepted. The files are registered once per process,
// so repeated calls from RealiseFont cost little.
bool LoadFixedFonts()
{
    static std::once_flag once;
    static bool loaded = false;
    // This must come before the once flag. A call made too early then returns false without using
    // up the single attempt, and a later call can still load the fonts.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // Threads arriving during the first load wait here, so the result is settled by the time they
    // read it.
    std::call_once(once, [] {
        const QDir folder(QStringLiteral("/usr/share/fonts/truetype/liberation"));
        const QStringList files = folder.entryList({ QStringLiteral("*.ttf") }, QDir::Files);
        for (const QString& file : files) {
            if (QFontDatabase::addApplicationFont(folder.filePath(file)) >= 0)
                loaded = true;
        }
    });
    return loaded;
}

// The surface must not be null, as the scales, Mono and GetSurface use it unchecked. A null device
// inside the surface is a different matter and is tested by each drawing call.
struct DeviceContext::Impl {
    std::shared_ptr<Surface> surface;
    // Set by CreateMemoryDC alone; without it a bitmap cannot be selected.
    bool memory = false;
    State state;
    std::vector<State> saved;

    // Device pixels per logical unit. An inch has 1440 twips, so 1440 units at 96 dpi make 96
    // pixels. In kMmAnisotropic a window of 12240 on a viewport of 200 maps 6120 to 100.
    double ScaleX() const
    {
        switch (state.mapMode) {
        case kMmTwips:
            return surface->DpiX() / 1440.0;
        case kMmAnisotropic:
            return state.windowExt.cx ? double(state.viewportExt.cx) / state.windowExt.cx : 1.0;
        default:
            return 1.0;
        }
    }
    // Negative in kMmTwips, where y grows upwards while device rows grow downwards: at 96 dpi a
    // logical y of -720 lands on row 48. Code that needs a size rather than a direction takes
    // std::abs of it.
    double ScaleY() const
    {
        switch (state.mapMode) {
        case kMmTwips:
            return -surface->DpiY() / 1440.0;
        case kMmAnisotropic:
            return state.windowExt.cy ? double(state.viewportExt.cy) / state.windowExt.cy : 1.0;
        default:
            return 1.0;
        }
    }
    bool Mono() const { return surface->IsMonochrome(); }

    QColor Color(ColorRef color) const { return ToQColor(color, Mono()); }

    // The pen's width scales with the horizontal factor only, and never drops below one pixel, so
    // thin lines survive a small scale. A width of 30 twips at 96 dpi gives 2 pixels.
    QPen MakePen() const
    {
        const Pen& pen = *state.pen;
        if (pen.style == kPsNull)
            return Qt::NoPen;
        const int width
            = pen.width == 0 ? 1 : std::max(1, int(std::lround(pen.width * std::abs(ScaleX()))));
        QPen qpen(Color(pen.color), width);
        switch (pen.style) {
        case kPsDash:
            qpen.setStyle(Qt::DashLine);
            break;
        case kPsDot:
            qpen.setStyle(Qt::DotLine);
            break;
        case kPsDashDot:
            qpen.setStyle(Qt::DashDotLine);
            break;
        case kPsDashDotDot:
            qpen.setStyle(Qt::DashDotDotLine);
            break;
        default:
            break;
        }
        qpen.setCapStyle(width > 1 ? Qt::RoundCap : Qt::FlatCap);
        qpen.setJoinStyle(width > 1 ? Qt::RoundJoin : Qt::MiterJoin);
        return qpen;
    }
    QBrush MakeBrush() const
    {
        if (state.brush->hollow)
            return Qt::NoBrush;
        return QBrush(Color(state.brush->color));
    }

    // Turns the colours drawn onto a 1-bit surface from a colour source into black and white.
    void SnapToMono(const QRect& area)
    {
        if (!Mono())
            return;
        // Image() offers a const view of the same pixels that Device() gives out for painting, so
        // the cast does not write to an object that was created const.
        auto* image = const_cast<QImage*>(surface->Image());
        if (!image)
            return;
        // Cutting to the image keeps the row and column accesses in range when a blit hangs over
        // an edge. QRect's bottom and right are the last row and column inside, hence the <= in
        // both loops.
        const QRect clipped = area.intersected(image->rect());
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            // scanLine detaches shared data first, so a copy handed out earlier by ToImage keeps
            // its pixels.
            auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
            for (int x = clipped.left(); x <= clipped.right(); ++x) {
                const QRgb p = line[x];
                // The threshold matches ToQColor, so a copied pixel and a painted colour of the
                // same shade come out alike.
                line[x] = (qRed(p) + qGreen(p) + qBlue(p) > 382) ? 0xFFFFFFFF : 0xFF000000;
            }
        }
    }
};

DeviceContext::DeviceContext(std::shared_ptr<Surface> surface)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->surface = std::move(surface);
}

// Starts on a 1 by 1 monochrome bitmap, so the context has a valid surface from the outset. The
// first bitmap selected returns that small one as its predecessor.
std::unique_ptr<DeviceContext> DeviceContext::CreateMemoryDC()
{
    auto dc
        = std::make_unique<DeviceContext>(std::make_shared<BitmapSurface>(CreateBitmap(1, 1, 1)));
    dc->m_impl->memory = true;
    return dc;
}

DeviceContext::~DeviceContext() = default;

// An unknown mode changes nothing and returns 0 instead of the previous mode.
int DeviceContext::SetMapMode(int mode)
{
    const int previous = m_impl->state.mapMode;
    if (mode != kMmText && mode != kMmTwips && mode != kMmAnisotropic)
        return 0;
    m_impl->state.mapMode = mode;
    if (mode == kMmTwips) {
        // ScaleX and ScaleY work out the twips factor from the resolution and do not read these
        // extents. They matter after a switch to kMmAnisotropic, which keeps them and so begins at
        // the twips scale.
        m_impl->state.windowExt = { 1440, 1440 };
        m_impl->state.viewportExt = { m_impl->surface->DpiX(), -m_impl->surface->DpiY() };
    }
    return previous;
}

int DeviceContext::GetMapMode() const
{
    return m_impl->state.mapMode;
}

// Takes effect only in kMmAnisotropic, so the mode has to be set first. Zero is refused because
// the scale divides by this extent. The old extent is returned even when the new one is ignored.
Size DeviceContext::SetWindowExt(int cx, int cy)
{
    const Size previous = m_impl->state.windowExt;
    if (m_impl->state.mapMode == kMmAnisotropic && cx != 0 && cy != 0)
        m_impl->state.windowExt = { cx, cy };
    return previous;
}

// Follows the same rules as SetWindowExt. A zero here would make the scale zero, and DPtoLP
// divides by the scale. A negative extent is accepted and flips the axis.
Size DeviceContext::SetViewportExt(int cx, int cy)
{
    const Size previous = m_impl->state.viewportExt;
    if (m_impl->state.mapMode == kMmAnisotropic && cx != 0 && cy != 0)
        m_impl->state.viewportExt = { cx, cy };
    return previous;
}

// Origins, unlike extents, apply in every mapping mode, kMmText included.
Point DeviceContext::SetWindowOrg(int x, int y)
{
    return std::exchange(m_impl->state.windowOrg, Point { x, y });
}

Point DeviceContext::SetViewportOrg(int x, int y)
{
    return std::exchange(m_impl->state.viewportOrg, Point { x, y });
}

// Subtracts the window origin, scales, rounds, then adds the viewport origin. With window origin
// 100, scale 0.5 and viewport origin 10, x = 300 becomes 110. The subtraction is done in double,
// as distant int coordinates could overflow.
Point DeviceContext::LPtoDP(Point logical) const
{
    const State& s = m_impl->state;
    return {
        int(std::lround((double(logical.x) - s.windowOrg.x) * m_impl->ScaleX())) + s.viewportOrg.x,
        int(std::lround((double(logical.y) - s.windowOrg.y) * m_impl->ScaleY())) + s.viewportOrg.y
    };
}

// Undoes LPtoDP only up to rounding: at 1/15 pixel per unit, logical 7 maps to device 0 and comes
// back as 0.
Point DeviceContext::DPtoLP(Point device) const
{
    const State& s = m_impl->state;
    return { int(std::lround((double(device.x) - s.viewportOrg.x) / m_impl->ScaleX()))
            + s.windowOrg.x,
        int(std::lround((double(device.y) - s.viewportOrg.y) / m_impl->ScaleY())) + s.windowOrg.y };
}

// Sorts the corners, so left <= right and top <= bottom hold even under a flipped axis or with
// swapped input. The drawing calls rely on this when they subtract edges to get a width and
// height.
Rect DeviceContext::LPtoDP(const Rect& logical) const
{
    const Point a = LPtoDP(Point { logical.left, logical.top });
    const Point b = LPtoDP(Point { logical.right, logical.bottom });
    return { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

HPEN DeviceContext::SelectObject(HPEN pen)
{
    if (!pen)
        return nullptr;
    return std::exchange(m_impl->state.pen, std::move(pen));
}

HBRUSH DeviceContext::SelectObject(HBRUSH brush)
{
    if (!brush)
        return nullptr;
    return std::exchange(m_impl->state.brush, std::move(brush));
}

HFONT DeviceContext::SelectObject(HFONT font)
{
    if (!font)
        return nullptr;
    return std::exchange(m_impl->state.font, std::move(font));
}

// Replaces the whole surface but leaves mapping, tools and saved states as they are. Contexts not
// made by CreateMemoryDC refuse and return null.
HBITMAP DeviceContext::SelectObject(HBITMAP bitmap)
{
    if (!m_impl->memory || !bitmap)
        return nullptr;
    HBITMAP previous = CurrentBitmap();
    m_impl->surface = std::make_shared<BitmapSurface>(std::move(bitmap));
    return previous;
}

// Null for a context on another kind of surface, such as one from PaintDeviceSurface.
HBITMAP DeviceContext::CurrentBitmap() const
{
    if (auto* surface = dynamic_cast<BitmapSurface*>(m_impl->surface.get()))
        return surface->Bitmap();
    return nullptr;
}

int DeviceContext::SaveDC()
{
    m_impl->saved.push_back(m_impl->state);
    return int(m_impl->saved.size());
}

// A positive number is one that SaveDC returned, counted from 1; a negative one counts back from
// the newest. With three states saved, -1 picks index 2 and 1 picks index 0. The chosen state and
// all newer ones are dropped, so the same number fails until it is handed out again.
bool DeviceContext::RestoreDC(int saved)
{
    const int count = int(m_impl->saved.size());
    const int index = saved < 0 ? count + saved : saved - 1;
    if (saved == 0 || index < 0 || index >= count)
        return false;
    // Copied out before the stack is cut, because resize destroys this entry.
    m_impl->state = m_impl->saved[size_t(index)];
    m_impl->saved.resize(size_t(index));
    return true;
}

int DeviceContext::SetROP2(int mode)
{
    return std::exchange(m_impl->state.rop2, mode);
}
int DeviceContext::SetBkMode(int mode)
{
    return std::exchange(m_impl->state.bkMode, mode);
}
ColorRef DeviceContext::SetTextColor(ColorRef color)
{
    return std::exchange(m_impl->state.textColor, color);
}
ColorRef DeviceContext::SetBkColor(ColorRef color)
{
    return std::exchange(m_impl->state.bkColor, color);
}

Point DeviceContext::MoveTo(int x, int y)
{
    return std::exchange(m_impl->state.position, Point { x, y });
}

// Both ends go through the mapping now in force. The position moves to the new point even if there
// is no device and the call returns false.
bool DeviceContext::LineTo(int x, int y)
{
    const Point from = LPtoDP(m_impl->state.position);
    const Point to = LPtoDP(Point { x, y });
    m_impl->state.position = { x, y };
    QPaintDevice* device = m_impl->surface->Device();
    if (!device)
        return false;
    QPainter painter(device);
    painter.setCompositionMode(Rop2Mode(m_impl->state.rop2));
    QPen pen = m_impl->MakePen();
    // For these two modes the result is a fixed colour, so only the pen's width and style still
    // count.
    if (m_impl->state.rop2 == kR2Black)
        pen.setColor(Qt::black);
    else if (m_impl->state.rop2 == kR2White)
        pen.setColor(Qt::white);
    painter.setPen(pen);
    painter.drawLine(QPoint(from.x, from.y), QPoint(to.x, to.y));
    return true;
}

// The right and bottom edges are excluded: 2, 3, 10, 8 touches columns 2 to 9 and rows 3 to 7. The
// brush fills the whole area first and the outline goes over it. An area less than a pixel wide or
// high fails.
bool DeviceContext::Rectangle(int left, int top, int right, int bottom)
{
    const Rect r = LPtoDP(Rect { left, top, right, bottom });
    QPaintDevice* device = m_impl->surface->Device();
    if (!device || r.right - r.left < 1 || r.bottom - r.top < 1)
        return false;
    QPainter painter(device);
    painter.setCompositionMode(Rop2Mode(m_impl->state.rop2));
    const QPen pen = m_impl->MakePen();
    const QBrush brush = m_impl->MakeBrush();
    if (brush.style() != Qt::NoBrush) {
        painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), brush);
    }
    if (pen.style() != Qt::NoPen) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const int inset = pen.width() / 2; // the outline stays inside the rectangle
        // QPainter draws an outline one pixel beyond the given width and height, hence the -1.
        // From 5 to 35 with a 3-pixel pen the inset is 1, the path runs from 6 to 33 and the
        // stroke covers 5 to 34.
        painter.drawRect(QRect(r.left + inset, r.top + inset, r.right - r.left - 1 - 2 * inset,
            r.bottom - r.top - 1 - 2 * inset));
    }
    return true;
}

// Uses the brush passed in, not the selected one, and ignores the ROP2 mode.
bool DeviceContext::FillRect(const Rect& rect, const Brush& brush)
{
    const Rect r = LPtoDP(rect);
    QPaintDevice* device = m_impl->surface->Device();
    if (!device || brush.hollow)
        return false;
    QPainter painter(device);
    painter.fillRect(
        QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), m_impl->Color(brush.color));
    return true;
}

// Handles the operations that need no source image; others return false with nothing painted.
bool DeviceContext::PatBlt(int x, int y, int width, int height, RasterOp rop)
{
    const Rect r = LPtoDP(Rect { x, y, x + width, y + height });
    QPaintDevice* device = m_impl->surface->Device();
    if (!device)
        return false;
    const QRect area(r.left, r.top, r.right - r.left, r.bottom - r.top);
    QPainter painter(device);
    switch (rop) {
    case kWhiteness:
        painter.fillRect(area, Qt::white);
        return true;
    case kBlackness:
        painter.fillRect(area, Qt::black);
        return true;
    case kDstInvert:
        // This mode inverts the target and ignores the fill colour, so the black below has no
        // influence.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.fillRect(area, Qt::black);
        return true;
    case kPatCopy:
        if (!m_impl->state.brush->hollow)
            painter.fillRect(area, m_impl->Color(m_impl->state.brush->color));
        return true;
    default:
        return false;
    }
}

bool DeviceContext::BitBlt(
    int x, int y, int width, int height, const DeviceContext& source, int sx, int sy, RasterOp rop)
{
    // May be null for operations that read no source, so it is tested only after those have gone
    // to PatBlt.
    const QImage* sourceImage = source.GetSurface().Image();
    QPaintDevice* device = m_impl->surface->Device();
    if (!device)
        return false;
    const Rect target = LPtoDP(Rect { x, y, x + width, y + height });
    const QRect targetRect(
        target.left, target.top, target.right - target.left, target.bottom - target.top);
    QPainter painter(device);
    if (rop == kWhiteness || rop == kBlackness || rop == kDstInvert || rop == kPatCopy) {
        // Qt allows one active painter per device, and PatBlt opens its own.
        painter.end();
        return PatBlt(x, y, width, height, rop);
    }
    if (!sourceImage)
        return false;
    // Only the starting point goes through the source's mapping. The size is that of the target in
    // device pixels, so pixels are copied one to one and never stretched.
    const Point origin = source.LPtoDP(Point { sx, sy });
    // A copy of the source part, so that a transfer within one bitmap reads unchanged pixels.
    const QImage part
        = sourceImage->copy(origin.x, origin.y, targetRect.width(), targetRect.height());
    painter.setCompositionMode(BlitMode(rop));
    painter.drawImage(targetRect.topLeft(), part);
    painter.end();
    // A colour source can bring shades onto a 1-bit target. The painter has ended by now, so the
    // snap sees finished pixels.
    if (!source.GetSurface().IsMonochrome())
        m_impl->SnapToMono(targetRect);
    return true;
}

bool DeviceContext::StretchDIBits(int x, int y, int width, int height, int sx, int sy, int sWidth,
    int sHeight, const MonoDib& dib, RasterOp rop)
{
    // Palette colours pass through Color below, so a 1-bit target receives black and white at once
    // and needs no SnapToMono.
    QPaintDevice* device = m_impl->surface->Device();
    const int rows = std::abs(dib.height);
    const int stride = MonoDib::Stride(dib.width);
    // The buffer must hold every row the height claims, as QImage reads it without knowing its
    // size. At 8 pixels wide a row takes 4 bytes, so 4 rows need 16 and a buffer of 8 is refused.
    if (!device || !dib.bits || dib.width <= 0 || rows == 0
        || dib.bitsSize < size_t(stride) * size_t(rows) || sWidth <= 0 || sHeight <= 0)
        return false;
    // Borrows the caller's bits without copying, so they must stay valid until the call returns.
    QImage image(dib.bits, dib.width, rows, stride, QImage::Format_Mono);
    image.setColorTable(
        { m_impl->Color(dib.palette[0]).rgb(), m_impl->Color(dib.palette[1]).rgb() });
    int sourceTop = sy;
    if (dib.height > 0) { // bottom-up: the first row in memory is the bottom one
        image = image.mirrored(false, true);
        // In a bottom-up bitmap sy counts from the bottom row. With 10 rows, sy = 2 and sHeight =
        // 3, the part starts at row 5 of the flipped image.
        sourceTop = rows - sy - sHeight;
    }
    const QRect sourceRect = QRect(sx, sourceTop, sWidth, sHeight).intersected(image.rect());
    if (sourceRect.isEmpty())
        return false;
    const Point a = LPtoDP(Point { x, y });
    const Point b = LPtoDP(Point { x + width, y + height });
    QImage part = image.copy(sourceRect);
    // A flipped axis swaps the target's corners. The target rectangle below is sorted, so the
    // picture itself has to be mirrored; in kMmTwips a positive height leads here.
    if (a.x > b.x || a.y > b.y)
        part = part.mirrored(a.x > b.x, a.y > b.y);
    const QRect targetRect(
        std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
    if (targetRect.isEmpty())
        return false;
    QPainter painter(device);
    // Smoothing would blend neighbouring pixels into shades outside the two palette colours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setCompositionMode(BlitMode(rop));
    painter.drawImage(targetRect, part);
    return true;
}

int DeviceContext::DrawText(const QByteArray& text, Rect* rect, std::uint32_t format)
{
    return DrawText(QString::fromUtf8(text), rect, format);
}

// Cleans up the text, cuts it into lines measured in device pixels, then either stores the size in
// rect for kDtCalcRect or paints. Both ways share the same line breaking, so a measured box fits
// the painted text. Returns the height as a positive number of logical units, or 0 if there is no
// rectangle, GUI application or, when painting, device.
int DeviceContext::DrawText(const QString& input, Rect* rect, std::uint32_t format)
{
    // Fonts need Qt's GUI application; without one no text can be laid out.
    if (!rect || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    const double scaleX = m_impl->ScaleX();
    const double scaleY = m_impl->ScaleY();
    const QFont font = RealiseFont(m_impl->state.font->logFont, scaleY);
    const QFontMetrics metrics(font);
    // Word widths are summed as fractions while breaking lines, since rounding each word would add
    // up to a visible error. The whole-pixel metrics place the finished lines.
    const QFontMetricsF exactMetrics(font);
    const Rect box = LPtoDP(*rect);
    const int boxWidth = box.right - box.left;

    QString text;
    text.reserve(input.size());
    if (format & kDtNoPrefix) {
        text = input;
    } else { // "&" marks the next letter as a mnemonic and is not shown; "&&" shows one "&"
        for (qsizetype i = 0; i < input.size(); ++i) {
            // Skipping the mark and appending what follows covers both cases: "A&B" gives AB and
            // "A&&B" gives A&B. A single mark at the very end is dropped.
            if (input[i] == u'&' && i + 1 < input.size())
                ++i;
            else if (input[i] == u'&')
                continue;
            text.append(input[i]);
        }
    }
    // A tab becomes a fixed run of spaces, whatever column it stands in.
    if (format & kDtExpandTabs)
        text.replace(u'\t', QStringLiteral("        "));

    QStringList paragraphs;
    // Line breaks are removed, not replaced by spaces, so two lines run together without a gap.
    if (format & kDtSingleLine) {
        text.remove(u'\r');
        text.remove(u'\n');
        paragraphs << text;
    } else {
        // The pair is folded first; otherwise its "\r" would become a second break and add an
        // empty line.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        paragraphs = text.split(u'\n');
    }

    std::vector<TextLine> lines;
    for (const QString& paragraph : std::as_const(paragraphs)) {
        if (!(format & kDtWordBreak) || (format & kDtSingleLine)) {
            lines.push_back({ paragraph, metrics.horizontalAdvance(paragraph) });
            continue;
        }
        // Greedy breaking between words; a word wider than the box keeps its own line. Each
        // word is measured once and the line's width summed, so a long paragraph of narrow
        // words costs its length, not its length squared.
        qsizetype start = 0;
        // The <= lets an empty paragraph through once, so a blank line still takes up its height.
        while (start <= paragraph.size()) {
            qsizetype lineEnd = start;
            qsizetype scan = start;
            qreal lineWidth = 0;
            while (scan < paragraph.size()) {
                // Spaces are taken together with the word after them, so the sum includes the gaps
                // between words.
                qsizetype wordEnd = scan;
                while (wordEnd < paragraph.size() && paragraph[wordEnd] == u' ')
                    ++wordEnd;
                while (wordEnd < paragraph.size() && paragraph[wordEnd] != u' ')
                    ++wordEnd;
                const qreal widthF = lineWidth
                    + exactMetrics.horizontalAdvance(paragraph.mid(scan, wordEnd - scan));
                const int width = int(std::lround(widthF));
                // The first word is accepted whatever its width, so each round moves forward and
                // the loop ends. In a box of 70, words of 50 and 40 pixels come to 90 with any gap
                // on top, and the second moves to the next line.
                if (width > boxWidth && lineEnd > start)
                    break;
                lineEnd = wordEnd;
                scan = wordEnd;
                lineWidth = widthF;
                if (width > boxWidth)
                    break;
            }
            QString line = paragraph.mid(start, lineEnd - start);
            // Trailing spaces would push centred and right-aligned text to the left.
            while (line.endsWith(u' '))
                line.chop(1);
            lines.push_back({ line, metrics.horizontalAdvance(line) });
            // The spaces at a break belong to neither line, so the next one starts with a word.
            start = lineEnd;
            while (start < paragraph.size() && paragraph[start] == u' ')
                ++start;
            if (start >= paragraph.size())
                break;
        }
    }

    const int lineHeight
        = metrics.height() + ((format & kDtExternalLeading) ? metrics.leading() : 0);
    const int textHeight = lineHeight * int(lines.size());
    const auto toLogicalY = [&](int pixels) { return int(std::lround(pixels / std::abs(scaleY))); };

    if (format & kDtCalcRect) {
        int widest = 0;
        for (const TextLine& line : lines)
            widest = std::max(widest, line.width);
        // Left and top stay fixed and the far edges move. A widest line of 100 pixels in twips at
        // 96 dpi adds 1500 units.
        rect->right = rect->left + int(std::lround(widest / std::abs(scaleX)));
        // When y grows upwards, the bottom lies at a smaller value than the top, so the height is
        // subtracted.
        rect->bottom = rect->top + (scaleY < 0 ? -1 : 1) * toLogicalY(textHeight);
        return toLogicalY(textHeight);
    }

    QPaintDevice* device = m_impl->surface->Device();
    if (!device)
        return 0;
    int top = box.top;
    // Vertical alignment applies to single-line text only; other text starts at the top of the
    // box.
    if (format & kDtSingleLine) {
        if (format & kDtVCenter)
            top = box.top + (box.bottom - box.top - lineHeight) / 2;
        else if (format & kDtBottom)
            top = box.bottom - lineHeight;
    }
    QPainter painter(device);
    if (!(format & kDtNoClip))
        painter.setClipRect(QRect(box.left, box.top, boxWidth, box.bottom - box.top));
    painter.setFont(font);
    painter.setPen(m_impl->Color(m_impl->state.textColor));
    for (const TextLine& line : lines) {
        int left = box.left;
        if (format & kDtCenter)
            left = box.left + (boxWidth - line.width) / 2;
        else if (format & kDtRight)
            left = box.right - line.width;
        // The background covers just the line's own width and height, not the whole box.
        if (m_impl->state.bkMode == kOpaque)
            painter.fillRect(
                QRect(left, top, line.width, lineHeight), m_impl->Color(m_impl->state.bkColor));
        // QPainter places text by its baseline, which lies the ascent below the top of the line.
        painter.drawText(QPoint(left, top + metrics.ascent()), line.text);
        top += lineHeight;
        if (top > box.bottom && !(format & kDtNoClip))
            break; // the rest is clipped away
    }
    return toLogicalY(textHeight);
}

// The reference is good only until another bitmap is selected, which replaces the surface.
Surface& DeviceContext::GetSurface() const
{
    return *m_impl->surface;
}

} // namespace platform::gdi
