#include "outside/imaging/PdfRaster.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

namespace imaging {
namespace {

// Grey values at or below / at or above these are text, line art or paper and are simply
// thresholded; values between them are tones and are dithered.
constexpr int kToneLow = 64;
constexpr int kToneHigh = 192;
// A page taller than this many rows (about 1 m at fine resolution) is scaled down to it, so
// a hostile page size cannot ask for gigabytes.
constexpr int kMaxRows = 8000;

void QuietPoppler()
{
    static std::once_flag once;
    std::call_once(
        once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

} // namespace

struct PdfPages::Impl {
    QByteArray bytes;
    std::unique_ptr<poppler::document> document;
    QString name;
};

PdfPages::PdfPages(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

PdfPages::~PdfPages() = default;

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
    QuietPoppler();
    if (bytes.isEmpty())
        return std::unexpected(QStringLiteral("%1 is empty").arg(name));
    if (bytes.size() > kMaxPdfBytes)
        return std::unexpected(QStringLiteral("%1 is too large").arg(name));
    auto impl = std::make_unique<Impl>();
    impl->bytes = bytes;
    impl->name = name;
    // poppler keeps pointing into the bytes; impl->bytes holds them for the document's life.
    impl->document.reset(poppler::document::load_from_raw_data(
        impl->bytes.constData(), static_cast<int>(impl->bytes.size())));
    if (!impl->document)
        return std::unexpected(QStringLiteral("%1 is not a readable PDF document").arg(name));
    if (impl->document->is_locked())
        return std::unexpected(QStringLiteral("%1 is encrypted with a password").arg(name));
    if (impl->document->pages() <= 0)
        return std::unexpected(QStringLiteral("%1 has no pages").arg(name));
    return std::unique_ptr<PdfPages>(new PdfPages(std::move(impl)));
}

int PdfPages::PageCount() const
{
    return m_impl->document->pages();
}

const QByteArray& PdfPages::Bytes() const
{
    return m_impl->bytes;
}

std::expected<FaxBitmap, QString> PdfPages::RenderPage(int index, FaxQuality quality) const
{
    if (index < 0 || index >= PageCount())
        return std::unexpected(
            QStringLiteral("%1 has no page %2").arg(m_impl->name).arg(index + 1));
    std::unique_ptr<poppler::page> page(m_impl->document->create_page(index));
    if (!page)
        return std::unexpected(
            QStringLiteral("%1: page %2 cannot be read").arg(m_impl->name).arg(index + 1));
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double widthPt = std::abs(box.width());
    double heightPt = std::abs(box.height());
    const auto orientation = page->orientation();
    if (orientation == poppler::page::landscape || orientation == poppler::page::seascape)
        std::swap(widthPt, heightPt);
    if (widthPt < 1 || heightPt < 1)
        return std::unexpected(
            QStringLiteral("%1: page %2 has no size").arg(m_impl->name).arg(index + 1));
    // A landscape page is turned upright: the fax line is the narrow side of the paper.
    poppler::rotation_enum rotate = poppler::rotate_0;
    if (widthPt > heightPt) {
        rotate = poppler::rotate_90;
        std::swap(widthPt, heightPt);
    }
    const double yDpi = quality == FaxQuality::Draft ? kDraftYDpi : kFineYDpi;
    double scale = std::min(1.0, kFaxWidth / (widthPt / 72.0 * kFaxXDpi));
    scale = std::min(scale, kMaxRows / (heightPt / 72.0 * yDpi));

    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    // Anti-aliasing would put grey seams round every glyph, which the dithering would turn
    // into speckles; solid edges threshold cleanly and render faster too.
    renderer.set_render_hints(0);
    renderer.set_paper_color(0xFFFFFFFF);
    const poppler::image image
        = renderer.render_page(page.get(), kFaxXDpi * scale, yDpi * scale, -1, -1, -1, -1, rotate);
    if (!image.is_valid() || image.format() != poppler::image::format_gray8)
        return std::unexpected(
            QStringLiteral("%1: page %2 cannot be drawn").arg(m_impl->name).arg(index + 1));
    return GreyToFax(reinterpret_cast<const unsigned char*>(image.const_data()), image.width(),
        image.height(), image.bytes_per_row(), kFaxXDpi, static_cast<float>(yDpi));
}

std::expected<QImage, QString> PdfPages::RenderPageImage(int index, double dpi) const
{
    if (index < 0 || index >= PageCount())
        return std::unexpected(
            QStringLiteral("%1 has no page %2").arg(m_impl->name).arg(index + 1));
    std::unique_ptr<poppler::page> page(m_impl->document->create_page(index));
    if (!page)
        return std::unexpected(
            QStringLiteral("%1: page %2 cannot be read").arg(m_impl->name).arg(index + 1));
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    // The same bound on the size as for fax pages: no page larger than about 1 m a side.
    const double longest = std::max(std::abs(box.width()), std::abs(box.height())) / 72.0;
    const double useDpi = std::min(dpi, longest > 0 ? 40.0 * 100.0 / longest : dpi);
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hints(
        poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_paper_color(0xFFFFFFFF);
    const poppler::image image = renderer.render_page(page.get(), useDpi, useDpi);
    if (!image.is_valid() || image.format() != poppler::image::format_gray8)
        return std::unexpected(
            QStringLiteral("%1: page %2 cannot be drawn").arg(m_impl->name).arg(index + 1));
    QImage out(image.width(), image.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(out.scanLine(y),
            image.const_data() + static_cast<qsizetype>(y) * image.bytes_per_row(),
            static_cast<size_t>(image.width()));
    }
    const int dotsPerMeter = static_cast<int>(std::lround(useDpi / 0.0254));
    out.setDotsPerMeterX(dotsPerMeter);
    out.setDotsPerMeterY(dotsPerMeter);
    return out;
}

FaxBitmap GreyToFax(
    const unsigned char* grey, int width, int height, int stride, float xDpi, float yDpi)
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
    // Error rows of the diffusion, with a guard cell at either end.
    std::vector<int> current(static_cast<size_t>(used) + 2, 0);
    std::vector<int> next(static_cast<size_t>(used) + 2, 0);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = grey + static_cast<qsizetype>(y) * stride;
        auto* dst
            = reinterpret_cast<unsigned char*>(out.bits.data()) + static_cast<qsizetype>(y) * bpr;
        std::fill(next.begin(), next.end(), 0);
        // Blank paper is the common case; skip it quickly.
        bool blank = true;
        for (int x = 0; x < used; ++x) {
            if (src[x] < kToneHigh) {
                blank = false;
                break;
            }
        }
        if (blank) {
            std::swap(current, next);
            continue;
        }
        for (int x = 0; x < used; ++x) {
            const int value = src[x];
            bool black;
            if (value <= kToneLow || value >= kToneHigh) {
                black = value < 128;
            } else {
                const int wanted = value + current[x + 1] / 16;
                black = wanted < 128;
                const int error = wanted - (black ? 0 : 255);
                current[x + 2] += error * 7;
                next[x] += error * 3;
                next[x + 1] += error * 5;
                next[x + 2] += error * 1;
            }
            if (black) {
                const int bit = left + x;
                dst[bit >> 3] |= static_cast<unsigned char>(0x80U >> (bit & 7));
            }
        }
        std::swap(current, next);
    }
    return out;
}

} // namespace imaging
