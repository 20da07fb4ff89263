#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QPainter;

namespace platform::gdi {
class Surface;
}

namespace platform::print {

/// The spooler's side of a printer device context: one document printed to a named printer.
/// Each page is drawn with a QPainter onto a one-page PDF and becomes one page record of the
/// job's spool file (see SpoolFile.h); EndDoc completes the job, which starts the printer's
/// print processor. Destroying a document that was not ended aborts it, so a failed print
/// never leaves a half-written job in a queue.
class PrintDocument {
public:
    PrintDocument();
    ~PrintDocument();
    PrintDocument(const PrintDocument&) = delete;
    PrintDocument& operator=(const PrintDocument&) = delete;

    /// Opens the printer and starts a job. Returns 0, or the spooler's error (1801 for an
    /// unknown printer, 1906 when a document is open already).
    [[nodiscard]] std::int32_t StartDoc(const QString& printerName, const QString& documentName);
    /// The job of the open document; 0 when none.
    std::uint32_t JobId() const;
    /// The page every new page gets: the printer's default device mode's paper and orientation.
    QPageLayout PageLayout() const;
    /// The page's resolution in dots per inch (the painter's device units).
    int Resolution() const;

    /// Starts a page and gives the painter to draw it with (owned by this object, valid until
    /// EndPage or AbortDoc); nullptr without an open document or while a page is open.
    QPainter* StartPage();
    /// Starts a page for the drawing layer: a surface for a device context, at the printer's
    /// resolution (the device mode's print quality and Y resolution), white. What is drawn on
    /// it becomes the page at EndPage; the surface is valid until then. nullptr as StartPage.
    std::shared_ptr<gdi::Surface> StartPageSurface();
    /// Ends the page and appends it to the spool file. 3003 without an open page; a write
    /// error is returned as the spooler gives it, and the document should then be aborted.
    [[nodiscard]] std::int32_t EndPage();
    /// Draws one page away from any document, exactly as StartPage and EndPage would make it,
    /// so that pages can be drawn on several threads at once and spooled in order with AddPage.
    /// Safe on any thread. An empty result when the page cannot be made or is too large.
    static QByteArray DrawPage(
        const QPageLayout& layout, const std::function<void(QPainter&)>& draw);
    /// Appends a page made by DrawPage to the spool file. 3003 without an open document or
    /// while a page is open; otherwise as EndPage.
    [[nodiscard]] std::int32_t AddPage(const QByteArray& page);
    /// Ends the document (an open page is ended first). The job is complete from here on.
    [[nodiscard]] std::int32_t EndDoc();
    /// Abandons the document: its job and spool file are removed.
    void AbortDoc();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::print
