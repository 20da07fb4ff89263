#include "platform/print/PrintDocument.h"

#include "platform/core/WinError.h"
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

} // namespace

struct PrintDocument::Impl {
    PrinterHandle printer = 0;
    std::uint32_t job = 0;
    QPageLayout layout = DevMode().PageLayout();
    QByteArray pageBytes;
    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;

    void DropPage()
    {
        if (painter && painter->isActive())
            painter->end();
        painter.reset();
        writer.reset();
        buffer.reset();
        pageBytes.clear();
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
    m_impl->layout = DevMode::FromBytes(info.devMode).PageLayout();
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
    m_impl->buffer = std::make_unique<QBuffer>(&m_impl->pageBytes);
    m_impl->buffer->open(QIODevice::WriteOnly);
    m_impl->writer = std::make_unique<QPdfWriter>(m_impl->buffer.get());
    m_impl->writer->setResolution(kPageResolution);
    m_impl->writer->setPageLayout(m_impl->layout);
    m_impl->writer->setCreator(QStringLiteral("QvilOffice"));
    m_impl->painter = std::make_unique<QPainter>();
    if (!m_impl->painter->begin(m_impl->writer.get())) {
        m_impl->DropPage();
        return nullptr;
    }
    return m_impl->painter.get();
}

std::int32_t PrintDocument::EndPage()
{
    if (!m_impl->painter)
        return kErrorSplNoStartDoc;
    m_impl->painter->end();
    m_impl->buffer->close();
    const QByteArray page = m_impl->pageBytes;
    m_impl->DropPage();
    if (page.isEmpty() || page.size() > qsizetype(spoolfile::kMaxRecordSize))
        return kErrorWriteFault;
    if (const std::int32_t error = WritePrinter(m_impl->printer, spoolfile::PageRecord(page)))
        return error;
    return EndPagePrinter(m_impl->printer);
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
