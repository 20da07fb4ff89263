#pragma once

#include "outside/imaging/SpoolRender.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <memory>

class QCoreApplication;

/// The imaging program's drawing half: everything that needs poppler or Qt's GUI (drawing
/// spool pages, printing documents, its windows, pictures and scans) is the module "QvilRender.so"
/// beside the platform library, loaded when the first page is drawn or the first window
/// shown, so a run that draws nothing starts as a Qt Core program does.
namespace imaging {

inline const QString kRendererModule = QStringLiteral("QvilRender.so");
/// The module's entry point; it returns the module's `Renderer`.
constexpr const char* kRendererEntry = "QvilImagingRenderer";

/// A spool folder's page files, by their real names, in the order they are rendered.
struct SpoolPageFiles {
    QString folder;
    QString cover; ///< "" when there is none
    QStringList documents;
};

/// Text and pictures print through the smaller module "QvilPrint.so": Qt's GUI without
/// poppler, Qt Network and the converters, some 25 libraries fewer to load for a letter. Its
/// entry returns a `Renderer` with makeGuiApplication and printFileToPrinter only.
inline const QString kPrinterModule = QStringLiteral("QvilPrint.so");
constexpr const char* kPrinterEntry = "QvilDocumentPrinter";

/// The module's functions. Both sides are built together, so C++ types cross freely.
struct Renderer {
    /// The process's QApplication (windows, Qt's fonts); where no display can be opened the
    /// program says so in one line and ends with 1 (platform::forms::WindowedApplication).
    std::unique_ptr<QCoreApplication> (*makeGuiApplication)(int& argc, char** argv);
    /// RenderSpool's drawing, once the page files are known.
    std::expected<SpoolResult, QString> (*renderSpoolPages)(
        const SpoolPageFiles& files, const SpoolOptions& options, const SpoolProgress& progress);
    /// PrintFileToPrinter (DocumentPrint.h).
    std::expected<int, QString> (*printFileToPrinter)(
        const QString& location, const QString& printer, int maxPages);
    /// Shows the small window that counts the pages while the spool folder is rendered; it
    /// closes when the last copy of what is returned goes.
    SpoolProgress (*showSpoolProgress)();
    /// Shows every page of a fax image until the window is closed: the exit code, or why the
    /// image cannot be read.
    std::expected<int, QString> (*showFaxImage)(const QString& path);
    /// Writes the first page of a fax image as a JPEG picture beside it (same name, ".jpg").
    std::expected<void, QString> (*convertToPicture)(const QString& path);
    /// Scans one page into the first free scan file of the scan folder (Scan.h): its path.
    std::expected<QString, QString> (*scanToScanFolder)(int timeoutMs);
};

/// The renderer, loaded on the first call. nullptr when the module is missing or broken; the
/// log says why.
const Renderer* LoadRenderer();

/// The error text for a run that needed the renderer and could not load it.
QString RendererMissingText();

/// The module that prints the document at path (PrintableLocation's result): the smaller one
/// for text and pictures, unless the process has loaded the renderer already; the renderer for
/// everything else. nullptr when it cannot be loaded; the log says why.
const Renderer* LoadPrinterFor(const QString& path);

/// The error text for a print of path whose module LoadPrinterFor could not load.
QString PrinterMissingText(const QString& path);

/// The process's QApplication from the module that prints the document at path; nullptr as
/// for MakeGuiApplication.
std::unique_ptr<QCoreApplication> MakeGuiApplicationFor(
    const QString& path, int& argc, char** argv);

/// The process's QApplication from the renderer; nullptr when it cannot be loaded, and then
/// the caller makes a QCoreApplication and its drawing steps fail with RendererMissingText().
std::unique_ptr<QCoreApplication> MakeGuiApplication(int& argc, char** argv);

} // namespace imaging
