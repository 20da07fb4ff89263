#pragma once

#include <QString>
#include <expected>

/// Printing a document file onto a named printer of the spooler, as the print helpers of the
/// install folder do for the file types they are associated with: PDF pages, pictures (every
/// page of a TIFF), plain text laid out in pages, and, through converters when they are
/// installed, office documents (LibreOffice) and web pages (Chromium), which become PDF first.
/// Each page of the document becomes one page of one print job.
namespace imaging {

/// A converter's run, bounded so a hung converter cannot hold the print for ever.
constexpr int kConverterTimeoutMs = 120000;

/// Prints the file; at most maxPages pages when maxPages is above 0. Returns the pages
/// printed, or an error text: for a missing, empty or unreadable file, a type it cannot
/// print, a converter that is missing, fails or times out, an unknown printer, or a failed
/// page. On error no job is left in the printer's queue.
std::expected<int, QString> PrintFileToPrinter(
    const QString& path, const QString& printer, int maxPages = 0);

/// The PDF a converter makes of an office document or a web page, in folder; an error text
/// when the converter is not installed, fails or does not end within kConverterTimeoutMs.
std::expected<QString, QString> ConvertToPdf(const QString& path, const QString& folder);

/// The converter programs looked for; tests point them elsewhere.
QString OfficeConverter();
QString WebConverter();

} // namespace imaging
