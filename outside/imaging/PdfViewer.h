#pragma once

#include "platform/core/Types.h"

#include <QString>
#include <cstdint>

/// The PDF viewer stand-in of the install folder (program "QvilPdfView"), the program of the
/// ".pdf" "printto" association. It behaves as the rendering pipeline expects of a PDF viewer:
/// one top-level window whose caption is "Acrobat Reader" while no document is open and
/// "Acrobat Reader - [<document>]" while one is; it prints through the printer named in the
/// "printto" command, keeps running (its window found again by the next print) and closes
/// on WM_CLOSE.
///
///   QvilPdfView /pt "<file>" "<printer>"   hand the document to the running viewer (started
///                                           first when there is none); ends when the viewer
///                                           has spooled it, exit code 0 when it printed
///   QvilPdfView /viewer                     the viewer itself
namespace imaging {

inline const QString kPdfViewerProgram = QStringLiteral("QvilPdfView");
inline const QString kPdfViewerClass = QStringLiteral("QvilPdfViewFrame");
inline const QString kPdfViewerIdleCaption = QStringLiteral("Acrobat Reader");

/// Messages to the viewer window travel as WM_COPYDATA whose dwData tells what they are.
/// A print request carries "<file>\n<printer>" in UTF-8, and "\n<run>" when the asking program
/// prints for a fax run (platform::print::PrintingFor); its answer is 0 when it printed.
constexpr std::uint32_t kPdfViewerPrint = 1;
/// WM_CLOSE, posted: the viewer answers at once and closes after the answer.
constexpr std::uint32_t kWmClose = 0x0010;

/// A viewer closes by itself after this long without a request, so none outlives its use.
constexpr int kPdfViewerIdleExitMs = 10 * 60 * 1000;
/// How long the document's caption stays after its pages were spooled, as a viewer keeps a
/// printed document open for a moment.
constexpr int kPdfViewerCloseDocumentMs = 300;

/// The caption while a document is open.
QString PdfViewerDocumentCaption(const QString& file);

/// The viewer's window, waited for up to timeoutMs and woken by each change of the window
/// table; 0 (logged) when none came.
platform::Hwnd WaitForPdfViewer(int timeoutMs);

/// The program's main (arguments after the program name); the application object must exist.
/// Only the viewer ("/viewer") draws, through the renderer (Renderer.h), and wants its
/// application from there; a print request ("/pt") needs Qt Core alone.
int RunPdfViewer(const QStringList& arguments);

} // namespace imaging
