#pragma once

#include <QString>
#include <expected>

/// What the print helpers decide before anything is drawn: a document that is missing or
/// empty fails here, without loading the renderer.
namespace imaging {

/// The environment variable through which a program that starts a print helper learns why the
/// print failed: the helper writes its error text into the file the variable names.
inline constexpr char kPrintFailureFileVariable[] = "QVIL_PRINT_FAILURE";
/// Writes a print helper's error text (one line, at most 1,000 characters) into the file that
/// kPrintFailureFileVariable names; nothing when it names none or the file cannot be written.
void TellPrintFailure(const QString& text);

/// http and https addresses; a local file is never taken for one.
bool IsWebAddress(const QString& location);

/// The path a location names ("file:" addresses become local paths; web addresses stay as
/// they are); an error text for a local file that does not exist or is empty.
std::expected<QString, QString> PrintableLocation(const QString& location);

/// The type a file's content shows, as the extension that prints it: ".pdf", a picture's
/// (".png", ".jpg", ".gif", ".bmp", ".tif", ".ico") or ".txt" for text (UTF-8 without NUL bytes
/// in its first 64 KiB); "" for anything else and for a file that cannot be read. Used for
/// documents without an extension, which have no type to go by.
QString DocumentTypeByContent(const QString& path);

/// The kinds of documents the print helpers tell apart.
enum class DocumentType { Pdf, Picture, Text, Office, Web, Unknown };

/// The kind of document a path or web address names: by its extension, or by its content
/// (DocumentTypeByContent) when it has none.
DocumentType TypeOfDocument(const QString& path);

/// PrintFileToPrinter (DocumentPrint.h) through the module that prints the document's type
/// (LoadPrinterFor), which is loaded only for a document that can be printed; an error text
/// too when that module cannot be loaded. Text and web pages need the process's QApplication
/// (MakeGuiApplicationFor).
std::expected<int, QString> PrintFile(
    const QString& location, const QString& printer, int maxPages = 0);

} // namespace imaging
