#pragma once

#include "platform/core/Types.h"
#include "rendering/FaxJob.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <functional>

/// The rendering pipeline: a fax's documents and cover page printed to the fax printer, their
/// pages collected in the spool folder, and the fax images made from them.
namespace mPrintDocuments {

/// Renders the fax: reads the "Debug" switch, runs the pipeline and in debug mode shows "end".
/// True when the fax was rendered; anything that escapes is logged and gives false.
bool PrintDocuments(FaxJob& job, bool preview, platform::Hwnd parent);
/// The pipeline's steps (see PrintDocuments).
bool PrintDocuments_(FaxJob& job, bool preview, platform::Hwnd parent, bool debug);

/// Prints one document to the fax printer inside a print bracket, by its type: pictures
/// through the picture viewer's print, TIFF images through the imaging program, Word and
/// Excel documents through their automation (one in use by the running instance that holds
/// it, which keeps it open; else a new instance, else "printto" when the document is not in
/// use), web pages through the hidden web print window, PDF through the PDF viewer (setting
/// PdfViewerOpened), anything else through the type's "printto" command. Every wait is bounded and
/// a time-out is logged.
void PrintOneDocument(const QString& path);
/// Prints a web page or an HTML file to the fax printer, bracketed like a document. Returns ""
/// when its print program printed it, else why not (the print program's own words where it
/// gave them; logged): the wait ends as soon as that program has ended.
QString PrintWebPage(const QString& location);
/// Takes the spool folder for this run as the pipeline does (in turn after the runs before it,
/// emptied, a print job waiting in it held for the print watcher), for a run that prints into
/// it outside the pipeline. False when it cannot be had: the user was told.
bool TakeSpoolFolderForRun();
/// Bounds the waits for printing programs, web pages and office prints (default 5 minutes).
void SetPrintProgramTimeoutMs(int timeoutMs);
/// Prints a file through its type's "printto" command and waits for the printing program.
/// False when the shell could not start it (logged, and warned for a missing association).
bool PrintFileWait(const QString& printer, const QString& path, platform::Hwnd owner);
/// Logs a failed shell print; warns the user when no program is associated (1155).
void ShowShellPrintError(std::int32_t errorCode, const QString& path, const QString& procedure);

/// The text cover file's content: the subject and note lines that are not empty, each after
/// its label, or one blank line when both are empty; CR LF line ends.
QByteArray TextCoverContent(const QString& subject, const QString& note);
/// Prints the text cover as "<baseName>.txt" from a fresh temporary folder, which is removed
/// again. False (logged) when the folder cannot be made or the print fails.
bool PrintText(
    const QString& printer, const QString& subject, const QString& note, const QString& baseName);
/// Prints a picture on one page of the printer, as large as fits (turned when it is wider
/// than tall). False when the picture is empty or the printer cannot print.
bool PrintPictureFit(const QString& printer, const QImage& picture);
/// A cover page of the cover page editor printed through the cover page renderer with the
/// job's merge values (page 1 of pageCount); false when the renderer cannot be loaded, the page
/// cannot be opened (both logged as a failed "pg_Create" with the page's path) or the print
/// fails (logged with the renderer's negated result).
bool PrintPgCover(const QString& coverFile, const FaxJob& job, const QDateTime& date, int pageCount,
    const QString& printer);
/// The cover date: DateText as a date, else now.
QDateTime CoverDate(const QString& dateText);

/// The station identifier shown on cover pages comes from the fax-modem engine's settings,
/// which live above this layer: the main program installs the source at start-up ("" until).
void SetStationIdSource(std::function<QString()> source);

/// Bounds the wait for the spool folder while another run of the program holds it
/// (default 30 seconds).
void SetSpoolBusyTimeoutMs(int timeoutMs);
/// How long a run waits for the runs before it to finish with the spool folder (tests).
void SetSpoolTurnTimeoutMs(int timeoutMs);

} // namespace mPrintDocuments
