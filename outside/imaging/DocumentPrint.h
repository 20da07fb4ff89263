#pragma once

#include <QLocale>
#include <QString>
#include <expected>
#include <optional>

/// Printing a document file onto a named printer of the spooler, as the print helpers of the
/// install folder do for the file types they are associated with: PDF pages, pictures (every
/// page of a TIFF), plain text laid out in pages, and, through converters when they are
/// installed, office documents (LibreOffice) and web pages (Chromium), which become PDF first.
/// Each page of the document becomes one page of one print job.
namespace imaging {

/// A converter's run, bounded so a hung converter cannot hold the print for ever; a web page's
/// loading and its conversion share one such bound.
constexpr int kConverterTimeoutMs = 120000;

/// Prints the file, a "file:" address of one, or an http(s) web page; at most maxPages pages
/// when maxPages is above 0. Returns the pages printed, or an error text: for a missing, empty
/// or unreadable file, a type it cannot print, a converter that is missing, fails, times out
/// or ends without a PDF, an unknown printer, or a failed page. On error no job is left in
/// the printer's queue.
std::expected<int, QString> PrintFileToPrinter(
    const QString& location, const QString& printer, int maxPages = 0);

/// PrintFileToPrinter for text and pictures alone, without poppler and the converters (the
/// module "QvilPrint.so"); any other type is one it cannot print.
std::expected<int, QString> PrintTextOrPicture(
    const QString& location, const QString& printer, int maxPages = 0);

/// The PDF a converter makes of an office document or a web page, in folder; an error text
/// when the converter is not installed, fails, makes no PDF or does not end in time. The
/// converter and everything it started are ended on a time-out. A web page is fetched once,
/// into folder, and the converter reads that copy; a page that cannot be loaded (no answer, an
/// error status, larger than 64 MB, not loaded whole within the bound) is the error, and a PDF
/// the address gives is returned as it came. *title, when given, gets a web page's title ("" when
/// it has none).
std::expected<QString, QString> ConvertToPdf(
    const QString& path, const QString& folder, QString* title = nullptr);

/// A text file's characters, as a text editor reads them: in the encoding a UTF-16 or UTF-32 byte
/// order mark names (the mark dropped; bytes that are no character there become U+FFFD), else
/// UTF-8 when it is valid UTF-8 (a byte order mark dropped), else the Windows code page of the
/// language (Windows-1252 for Western languages).
QString DecodeText(const QByteArray& bytes, QLocale::Language language);

/// The converter programs looked for; "" when not installed.
QString OfficeConverter();
QString WebConverter();
/// Replaces the converters looked for (tests): a value, even "", stands for that converter;
/// std::nullopt looks for the installed one again. timeoutMs bounds each run.
void SetConverters(
    std::optional<QString> office, std::optional<QString> web, int timeoutMs = kConverterTimeoutMs);

} // namespace imaging
