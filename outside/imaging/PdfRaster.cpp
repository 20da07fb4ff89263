#include "outside/imaging/PdfRaster.h"

#include "outside/imaging/PopplerDocument.h"

#include <GfxState.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <QFile>
#include <QFileInfo>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <splash/SplashBitmap.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {
namespace {

// Grey values at or below / at or above these are text, line art or paper and are simply
// thresholded; values between them are tones and are dithered.
constexpr int kToneLow = 64;
constexpr int kToneHigh = 192;
// A page taller than this many rows (about 1 m at fine resolution) is scaled down to it, so
// a hostile page size cannot ask for gigabytes.
constexpr int kMaxRows = 8000;

/// A page's crop box as the reader sees it: the page's own rotation applied.
struct PageSize {
    double widthPt = 0;
    double heightPt = 0;
};

PageSize UprightSize(Page& page)
{
    PageSize size { std::abs(page.getCropWidth()), std::abs(page.getCropHeight()) };
    if (page.getRotate() % 180 != 0)
        std::swap(size.widthPt, size.heightPt);
    return size;
}

std::unique_ptr<SplashOutputDev> MakeDevice(bool antialias)
{
    // Fax pages keep the coverage of each pixel and lay it on the paper while turning grey
    // into black and white: one pass over the page instead of two.
    SplashColor paper {};
    paper[0] = 0xFF;
    auto device
        = std::make_unique<SplashOutputDev>(splashModeMono8, 1, false, antialias ? paper : nullptr);
    // For fax pages anti-aliasing would put grey seams round every glyph, which the dithering
    // would turn into speckles; solid edges threshold cleanly and render faster too.
    device->setFontAntialias(antialias);
    device->setVectorAntialias(antialias);
    device->setFreeTypeHinting(false, false);
    return device;
}

// The drawing library makes its colour profiles when it builds its first page state, without a
// lock: threads drawing their first pages at once freed a profile twice. One state built before
// any page is drawn makes them.
void MakeColourProfilesOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const PDFRectangle box(0, 0, 1, 1);
        const GfxState state(72, 72, &box, 0, false);
    });
}

// Tells documents apart for a device kept across documents: a new document may be allocated
// where a closed one was.
std::atomic<quint64> g_documentSerial { 0 };

} // namespace

struct FaxDevice::Impl {
    std::unique_ptr<SplashOutputDev> device;
    quint64 document = 0;
};

FaxDevice::FaxDevice()
    : m_impl(std::make_unique<Impl>())
{
}

FaxDevice::~FaxDevice() = default;

struct PdfPages::Impl {
    QByteArray bytes;
    std::unique_ptr<PDFDoc> document;
    QString name;
    quint64 serial = ++g_documentSerial;
    // One drawing device per document and purpose: it keeps its glyph cache and its page
    // bitmap from one page to the next, which is most of the cost of a text page.
    std::unique_ptr<SplashOutputDev> faxDevice;
    std::unique_ptr<SplashOutputDev> printDevice;

    SplashOutputDev& Device(bool antialias, FaxDevice* shared)
    {
        if (shared && !antialias) {
            // Its fonts are the last document's: they go when it starts on this one.
            FaxDevice::Impl& kept = *shared->m_impl;
            if (!kept.device)
                kept.device = MakeDevice(false);
            if (kept.document != serial) {
                kept.device->startDoc(document.get());
                kept.document = serial;
            }
            return *kept.device;
        }
        std::unique_ptr<SplashOutputDev>& device = antialias ? printDevice : faxDevice;
        if (!device) {
            device = MakeDevice(antialias);
            device->startDoc(document.get());
        }
        return *device;
    }

    /// Draws page index (0-based) in grey; the bitmap belongs to the device and lives until
    /// its next page.
    std::expected<SplashBitmap*, QString> Draw(int index, double xDpi, double yDpi, int rotate,
        bool antialias, FaxDevice* shared = nullptr)
    {
        MakeColourProfilesOnce();
        SplashOutputDev& device = Device(antialias, shared);
        // Drawn as printed: annotations meant only for the screen stay off the page.
        document->displayPage(&device, index + 1, xDpi, yDpi, rotate, false, true, true);
        SplashBitmap* bitmap = device.getBitmap();
        if (!bitmap || bitmap->getMode() != splashModeMono8 || bitmap->getWidth() <= 0
            || bitmap->getHeight() <= 0)
            return std::unexpected(
                QStringLiteral("%1: page %2 cannot be drawn").arg(name).arg(index + 1));
        return bitmap;
    }

    std::expected<Page*, QString> PageAt(int index)
    {
        if (index < 0 || index >= document->getNumPages())
            return std::unexpected(QStringLiteral("%1 has no page %2").arg(name).arg(index + 1));
        Page* page = document->getPage(index + 1);
        if (!page)
            return std::unexpected(
                QStringLiteral("%1: page %2 cannot be read").arg(name).arg(index + 1));
        return page;
    }
};

PdfPages::PdfPages(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

PdfPages::~PdfPages()
{
    // The devices hold pointers into the document: they go first.
    m_impl->faxDevice.reset();
    m_impl->printDevice.reset();
}

std::expected<std::unique_ptr<PdfPages>, QString> PdfPages::Open(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::unexpected(QStringLiteral("%1 does not exist").arg(path));
    if (info.size() == 0)
        return std::unexpected(QStringLiteral("%1 is empty").arg(path));
    if (info.size() > kMaxPdfBytes)
        return std::unexpected(
            QStringLiteral("%1 is too large (%2 bytes)").arg(path).arg(info.size()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(
            QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    return Load(file.readAll(), path);
}

std::expected<std::unique_ptr<PdfPages>, QString> PdfPages::Load(
    const QByteArray& bytes, const QString& name)
{
    auto impl = std::make_unique<Impl>();
    impl->bytes = bytes;
    impl->name = name;
    auto document = OpenPopplerDocument(impl->bytes, name);
    if (!document)
        return std::unexpected(document.error());
    impl->document = std::move(*document);
    return std::unique_ptr<PdfPages>(new PdfPages(std::move(impl)));
}

int PdfPages::PageCount() const
{
    return m_impl->document->getNumPages();
}

const QByteArray& PdfPages::Bytes() const
{
    return m_impl->bytes;
}

std::expected<FaxBitmap, QString> PdfPages::RenderPage(
    int index, FaxQuality quality, FaxDevice* device) const
{
    auto page = m_impl->PageAt(index);
    if (!page)
        return std::unexpected(page.error());
    auto [widthPt, heightPt] = UprightSize(**page);
    if (widthPt < 1 || heightPt < 1)
        return std::unexpected(
            QStringLiteral("%1: page %2 has no size").arg(m_impl->name).arg(index + 1));
    // A landscape page is turned upright: the fax line is the narrow side of the paper.
    int rotate = 0;
    if (widthPt > heightPt) {
        rotate = 90;
        std::swap(widthPt, heightPt);
    }
    const double yDpi = quality == FaxQuality::Draft ? kDraftYDpi : kFineYDpi;
    double scale = std::min(1.0, kFaxWidth / (widthPt / 72.0 * kFaxXDpi));
    scale = std::min(scale, kMaxRows / (heightPt / 72.0 * yDpi));

    auto drawn = m_impl->Draw(index, kFaxXDpi * scale, yDpi * scale, rotate, false, device);
    if (!drawn)
        return std::unexpected(drawn.error());
    const SplashBitmap& bitmap = **drawn;
    return GreyToFax(bitmap.getDataPtr(), bitmap.getWidth(), bitmap.getHeight(),
        bitmap.getRowSize(), kFaxXDpi, static_cast<float>(yDpi), bitmap.getAlphaPtr(),
        bitmap.getWidth());
}

std::expected<QImage, QString> PdfPages::RenderPageImage(int index, double dpi) const
{
    auto page = m_impl->PageAt(index);
    if (!page)
        return std::unexpected(page.error());
    const auto [widthPt, heightPt] = UprightSize(**page);
    // The same bound on the size as for fax pages: no page larger than about 1 m a side.
    const double longest = std::max(widthPt, heightPt) / 72.0;
    const double useDpi = std::min(dpi, longest > 0 ? 40.0 * 100.0 / longest : dpi);
    auto drawn = m_impl->Draw(index, useDpi, useDpi, 0, true);
    if (!drawn)
        return std::unexpected(drawn.error());
    const SplashBitmap& bitmap = **drawn;
    QImage out(bitmap.getWidth(), bitmap.getHeight(), QImage::Format_Grayscale8);
    for (int y = 0; y < bitmap.getHeight(); ++y) {
        std::memcpy(out.scanLine(y),
            bitmap.getDataPtr() + static_cast<qsizetype>(y) * bitmap.getRowSize(),
            static_cast<size_t>(bitmap.getWidth()));
    }
    const int dotsPerMeter = static_cast<int>(std::lround(useDpi / 0.0254));
    out.setDotsPerMeterX(dotsPerMeter);
    out.setDotsPerMeterY(dotsPerMeter);
    return out;
}

namespace {

// The grey a pixel shows on white paper: its colour weighted by its coverage.
inline int OnPaper(int colour, int coverage)
{
    if (coverage == 255)
        return colour;
    return 255 - ((255 - colour) * coverage + 127) / 255;
}

inline uint64_t Load8(const unsigned char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Eight pixels that are certainly paper: no coverage at all, or (without coverage) all at or
// above 192, which is exactly "both top bits set".
inline bool PaperGroup(const unsigned char* colour, const unsigned char* coverage)
{
    constexpr uint64_t kTopBits = 0xC0C0C0C0C0C0C0C0ULL;
    static_assert(kToneHigh == 192);
    if (coverage)
        return Load8(coverage) == 0;
    return (Load8(colour) & kTopBits) == kTopBits;
}

// Bit order of a byte reversed: the SIMD mask has the first pixel in its lowest bit, a fax row
// in its highest.
constexpr auto kReversed = [] {
    std::array<unsigned char, 256> table {};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reversed = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            reversed |= ((i >> bit) & 1U) << (7 - bit);
        table[i] = static_cast<unsigned char>(reversed);
    }
    return table;
}();

// Sixteen pixels of solid ink and paper only (coverage none or full, no tone to dither) become
// their sixteen bits at once: the bulk of a text page. False when the group needs the careful
// path; *bits is then untouched.
inline bool SolidGroup16([[maybe_unused]] const unsigned char* colour,
    [[maybe_unused]] const unsigned char* coverage, [[maybe_unused]] unsigned* bits)
{
#if defined(__SSE2__)
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour));
    __m128i full = _mm_set1_epi8(-1);
    if (coverage) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage));
        full = _mm_cmpeq_epi8(a, _mm_set1_epi8(-1));
        const __m128i none = _mm_cmpeq_epi8(a, _mm_setzero_si128());
        if (_mm_movemask_epi8(_mm_or_si128(full, none)) != 0xFFFF)
            return false;
    }
    // Bytes compared as signed values 128 below the grey: dark is below 0, tone is strictly
    // between kToneLow and kToneHigh.
    static_assert(kToneLow == 64 && kToneHigh == 192);
    const __m128i shifted = _mm_xor_si128(c, _mm_set1_epi8(static_cast<char>(0x80)));
    const __m128i tone = _mm_and_si128(
        _mm_cmpgt_epi8(shifted, _mm_set1_epi8(-64)), _mm_cmplt_epi8(shifted, _mm_set1_epi8(64)));
    if (_mm_movemask_epi8(_mm_and_si128(tone, full)) != 0)
        return false;
    const __m128i dark = _mm_cmplt_epi8(shifted, _mm_setzero_si128());
    *bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(full, dark)));
    return true;
#else
    return false;
#endif
}

} // namespace

FaxBitmap GreyToFax(const unsigned char* grey, int width, int height, int stride, float xDpi,
    float yDpi, const unsigned char* alpha, int alphaStride)
{
    FaxBitmap out;
    out.width = kFaxWidth;
    out.height = std::max(height, 1);
    out.xDpi = xDpi;
    out.yDpi = yDpi;
    const int bpr = out.BytesPerRow();
    out.bits = QByteArray(static_cast<qsizetype>(bpr) * out.height, '\0');
    const int used = std::min(width, kFaxWidth);
    const int left = (kFaxWidth - used) / 2;
    // Error rows of the diffusion, with a guard cell at either end. Each remembers whether it
    // holds errors, so rows of text and paper never pay for clearing it.
    std::vector<int> current(static_cast<size_t>(used) + 2, 0);
    std::vector<int> next(static_cast<size_t>(used) + 2, 0);
    bool currentDirty = false;
    bool nextDirty = false;
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = grey + static_cast<qsizetype>(y) * stride;
        const unsigned char* cover
            = alpha ? alpha + static_cast<qsizetype>(y) * alphaStride : nullptr;
        auto* dst
            = reinterpret_cast<unsigned char*>(out.bits.data()) + static_cast<qsizetype>(y) * bpr;
        if (nextDirty) {
            std::fill(next.begin(), next.end(), 0);
            nextDirty = false;
        }
        int x = 0;
        // The share of the last pixel's error for its right neighbour, kept in a register
        // rather than in the error row; only a tone pixel right after a tone pixel takes it.
        int toRight = 0;
        while (x < used) {
            // Blank paper is the common case: skip it eight pixels at a time.
            if (x + 8 <= used && PaperGroup(src + x, cover ? cover + x : nullptr)) {
                x += 8;
                toRight = 0;
                continue;
            }
            unsigned bits = 0;
            if (x + 16 <= used && SolidGroup16(src + x, cover ? cover + x : nullptr, &bits)) {
                // A page narrower than the line is centred, so its pixels rarely start on a
                // byte: the sixteen bits are placed across three bytes.
                const unsigned ordered
                    = (unsigned { kReversed[bits & 0xFF] } << 8) | kReversed[bits >> 8];
                const unsigned placed = ordered << (8 - (left + x) % 8);
                unsigned char* out = dst + (left + x) / 8;
                out[0] |= static_cast<unsigned char>(placed >> 16);
                out[1] |= static_cast<unsigned char>(placed >> 8);
                // The third byte holds pixels only when the group is not aligned, and then
                // it lies within the row.
                if (const auto last = static_cast<unsigned char>(placed); last != 0)
                    out[2] |= last;
                x += 16;
                toRight = 0;
                continue;
            }
            // A group of up to eight pixels is gathered in a register and stored at once:
            // storing pixel by pixel makes each wait for the one before in the same byte.
            const int start = x;
            const int end = std::min(x + 8, used);
            unsigned group = 0;
            for (; x < end; ++x) {
                const int value = cover ? OnPaper(src[x], cover[x]) : src[x];
                bool black;
                if (value <= kToneLow || value >= kToneHigh) {
                    black = value < 128;
                    toRight = 0;
                } else {
                    const int wanted = value + (current[x + 1] + toRight) / 16;
                    black = wanted < 128;
                    const int error = wanted - (black ? 0 : 255);
                    toRight = error * 7;
                    next[x] += error * 3;
                    next[x + 1] += error * 5;
                    next[x + 2] += error * 1;
                    nextDirty = true;
                }
                // Without a branch: in dithered areas black and white alternate unpredictably.
                group |= static_cast<unsigned>(black) << (7 - (x - start));
            }
            const int offset = (left + start) % 8;
            const int byte = (left + start) / 8;
            dst[byte] |= static_cast<unsigned char>(group >> offset);
            // Bits that spill into the next byte are pixels of this row, so that byte exists.
            if (const unsigned spill = (group << (8 - offset)) & 0xFFU; offset > 0 && spill != 0)
                dst[byte + 1] |= static_cast<unsigned char>(spill);
        }
        std::swap(current, next);
        std::swap(currentDirty, nextDirty);
    }
    return out;
}

} // namespace imaging
