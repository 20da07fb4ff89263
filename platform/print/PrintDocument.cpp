#include "platform/print/PrintDocument.h"

#include "platform/core/WinError.h"
#include "platform/gdi/Gdi.h"
#include "platform/print/DevMode.h"
#include "platform/print/SpoolFile.h"
#include "platform/print/Spooler.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

namespace platform::print {

namespace {

// Fine enough for text and lines at fax resolution, with room for a finer fax mode.
constexpr int kPageResolution = 600;

// A device context draws call by call, each with a painter of its own, which a PDF page
// cannot take; it draws on a page image that goes onto the PDF page whole at the end.
class PageSurface final : public gdi::Surface {
public:
    PageSurface(QImage* image, int dpiX, int dpiY)
        : m_image(image)
        , m_dpiX(dpiX)
        , m_dpiY(dpiY)
    {
    }
    QPaintDevice* Device() override { return m_image; }
    gdi::Size PixelSize() const override { return { m_image->width(), m_image->height() }; }
    int DpiX() const override { return m_dpiX; }
    int DpiY() const override { return m_dpiY; }
    const QImage* Image() const override { return m_image; }

private:
    QImage* m_image;
    int m_dpiX;
    int m_dpiY;
};

// One page's PDF writer on its own buffer; every page, drawn here or on another thread, is
// made with the same settings, so its bytes do not depend on where it was drawn.
struct PageWriter {
    QByteArray bytes;
    QBuffer buffer { &bytes };
    QPdfWriter writer { &buffer };

    explicit PageWriter(const QPageLayout& layout)
    {
        buffer.open(QIODevice::WriteOnly);
        writer.setResolution(kPageResolution);
        writer.setPageLayout(layout);
        writer.setCreator(QStringLiteral("QvilOffice"));
    }
};

} // namespace

struct PrintDocument::Impl {
    PrinterHandle printer = 0;
    std::uint32_t job = 0;
    QPageLayout layout = DevMode().PageLayout();
    int dpiX = 204;
    int dpiY = 196;
    std::unique_ptr<QImage> pageImage;
    std::unique_ptr<PageWriter> page;
    std::unique_ptr<QPainter> painter;

    void DropPage()
    {
        if (painter && painter->isActive())
            painter->end();
        painter.reset();
        pageImage.reset();
        page.reset();
    }

    std::int32_t Spool(const QByteArray& bytes)
    {
        if (bytes.isEmpty() || bytes.size() > qsizetype(spoolfile::kMaxRecordSize))
            return kErrorWriteFault;
        if (const std::int32_t error = WritePrinter(printer, spoolfile::PageRecord(bytes)))
            return error;
        return EndPagePrinter(printer);
    }

    void Close()
    {
        DropPage();
        if (printer != 0) {
            if (job != 0)
                AbortPrinter(printer);
            ClosePrinter(printer);
        }
        printer = 0;
        job = 0;
    }
};

PrintDocument::PrintDocument()
    : m_impl(std::make_unique<Impl>())
{
}

PrintDocument::~PrintDocument()
{
    m_impl->Close();
}

std::int32_t PrintDocument::StartDoc(const QString& printerName, const QString& documentName)
{
    if (m_impl->job != 0)
        return kErrorInvalidPrinterState;
    PrinterHandle handle = 0;
    if (const std::int32_t error = OpenPrinter(printerName, kPrinterAccessUse, &handle))
        return error;
    PrinterInfo2 info;
    std::int32_t error = GetPrinter(handle, &info);
    std::uint32_t job = 0;
    if (error == kErrorSuccess)
        error = StartDocPrinter(handle, documentName, {}, &job);
    if (error == kErrorSuccess) {
        error = WritePrinter(handle, spoolfile::Header(documentName));
        if (error != kErrorSuccess)
            AbortPrinter(handle);
    }
    if (error != kErrorSuccess) {
        ClosePrinter(handle);
        return error;
    }
    m_impl->printer = handle;
    m_impl->job = job;
    const DevMode mode = DevMode::FromBytes(info.devMode);
    m_impl->layout = mode.PageLayout();
    if (mode.printQuality > 0)
        m_impl->dpiX = mode.printQuality;
    if (mode.yResolution > 0)
        m_impl->dpiY = mode.yResolution;
    return kErrorSuccess;
}

std::uint32_t PrintDocument::JobId() const
{
    return m_impl->job;
}

QPageLayout PrintDocument::PageLayout() const
{
    return m_impl->layout;
}

int PrintDocument::Resolution() const
{
    return kPageResolution;
}

QPainter* PrintDocument::StartPage()
{
    if (m_impl->job == 0 || m_impl->painter)
        return nullptr;
    if (StartPagePrinter(m_impl->printer) != kErrorSuccess)
        return nullptr;
    m_impl->page = std::make_unique<PageWriter>(m_impl->layout);
    m_impl->painter = std::make_unique<QPainter>();
    if (!m_impl->painter->begin(&m_impl->page->writer)) {
        m_impl->DropPage();
        return nullptr;
    }
    return m_impl->painter.get();
}

std::shared_ptr<gdi::Surface> PrintDocument::StartPageSurface()
{
    if (!StartPage())
        return nullptr;
    const QSizeF inches = m_impl->layout.fullRect(QPageLayout::Inch).size();
    m_impl->pageImage = std::make_unique<QImage>(qRound(inches.width() * m_impl->dpiX),
        qRound(inches.height() * m_impl->dpiY), QImage::Format_RGB32);
    m_impl->pageImage->fill(Qt::white);
    m_impl->pageImage->setDotsPerMeterX(qRound(m_impl->dpiX / 0.0254));
    m_impl->pageImage->setDotsPerMeterY(qRound(m_impl->dpiY / 0.0254));
    return std::make_shared<PageSurface>(m_impl->pageImage.get(), m_impl->dpiX, m_impl->dpiY);
}

std::int32_t PrintDocument::EndPage()
{
    if (!m_impl->painter)
        return kErrorSplNoStartDoc;
    if (m_impl->pageImage) {
        const QRect page(0, 0, m_impl->page->writer.width(), m_impl->page->writer.height());
        m_impl->painter->drawImage(page, *m_impl->pageImage);
    }
    m_impl->painter->end();
    m_impl->page->buffer.close();
    const QByteArray page = m_impl->page->bytes;
    m_impl->DropPage();
    return m_impl->Spool(page);
}

QByteArray PrintDocument::DrawPage(
    const QPageLayout& layout, const std::function<void(QPainter&)>& draw)
{
    PageWriter page(layout);
    QPainter painter;
    if (!painter.begin(&page.writer))
        return {};
    draw(painter);
    painter.end();
    page.buffer.close();
    return page.bytes;
}

std::int32_t PrintDocument::AddPage(const QByteArray& page)
{
    if (m_impl->job == 0 || m_impl->painter)
        return kErrorSplNoStartDoc;
    if (StartPagePrinter(m_impl->printer) != kErrorSuccess)
        return kErrorSplNoStartDoc;
    return m_impl->Spool(page);
}

std::int32_t PrintDocument::EndDoc()
{
    if (m_impl->job == 0)
        return kErrorSplNoStartDoc;
    if (m_impl->painter) {
        if (const std::int32_t error = EndPage())
            return error;
    }
    const std::int32_t error = EndDocPrinter(m_impl->printer);
    if (error == kErrorSuccess)
        m_impl->job = 0;
    m_impl->Close();
    return error;
}

void PrintDocument::AbortDoc()
{
    m_impl->Close();
}

} // namespace platform::print
