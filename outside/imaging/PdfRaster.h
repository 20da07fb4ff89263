#pragma once

#include "outside/imaging/FaxImage.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <expected>
#include <memory>

/// PDF pages rendered to fax pages: poppler draws the page in grey at fax resolution, scaled
/// down only when it is wider than the fax line (landscape pages are turned upright first),
/// and the grey picture becomes one bit a pixel: a threshold keeps text and line art sharp,
/// error diffusion keeps grey areas grey to the eye.
namespace imaging {

/// Page files and documents larger than this are refused rather than read into memory.
constexpr qint64 kMaxPdfBytes = 512LL * 1024 * 1024;

/// A drawing device for fax pages that one thread keeps from one document to the next: its
/// page bitmap stays, so a run of one-page documents does not pay for a fresh page each time.
/// One thread uses it at a time.
class FaxDevice {
public:
    FaxDevice();
    ~FaxDevice();
    FaxDevice(const FaxDevice&) = delete;
    FaxDevice& operator=(const FaxDevice&) = delete;

private:
    friend class PdfPages;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class PdfPages {
public:
    /// Reads and parses a PDF file. An error text for a missing or unreadable file, one of 0
    /// bytes or above kMaxPdfBytes, one that is not a PDF, one that is encrypted with a
    /// password, and one without pages.
    static std::expected<std::unique_ptr<PdfPages>, QString> Open(const QString& path);
    /// The same over bytes already read; another thread may open the same bytes again, since
    /// one document must not be rendered by two threads at once.
    static std::expected<std::unique_ptr<PdfPages>, QString> Load(
        const QByteArray& bytes, const QString& name);

    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    int PageCount() const;
    const QByteArray& Bytes() const;
    /// Renders page index (0-based) as a fax page kFaxWidth pixels wide; an error text when
    /// the index is out of range or poppler cannot draw the page. Rendering keeps drawing
    /// state with the document: one document is drawn by one thread at a time. With a device,
    /// the page is drawn on it instead, with the same result.
    std::expected<FaxBitmap, QString> RenderPage(
        int index, FaxQuality quality, FaxDevice* device = nullptr) const;
    /// Renders page index in grey at dpi for printing, with its physical size set.
    std::expected<QImage, QString> RenderPageImage(int index, double dpi) const;

private:
    struct Impl;
    explicit PdfPages(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

/// Turns a grey picture (0 black .. 255 white; rows of stride bytes) into a bilevel fax page
/// kFaxWidth wide, centred. Pixels near black or white are thresholded, so text keeps clean
/// edges; pixels of mid grey are error-diffused (Floyd-Steinberg), and errors never spread
/// from a grey area into text or paper. A picture wider than kFaxWidth is cut at the right.
/// With alpha (rows of alphaStride bytes, 0 nothing drawn .. 255 opaque) each pixel is first
/// laid on white paper.
FaxBitmap GreyToFax(const unsigned char* grey, int width, int height, int stride, float xDpi,
    float yDpi, const unsigned char* alpha = nullptr, int alphaStride = 0);

} // namespace imaging
