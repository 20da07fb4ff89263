#pragma once

#include <QString>

namespace imaging::test {

enum class PageKind {
    Text, ///< black text and a black bar on white paper
    TextAndGrey, ///< the same with a large 50 % grey box
};

/// Writes a PDF of pageCount A4 pages (landscape when asked) with Qt's PDF writer; each page
/// shows its number in large type. Fails the test when the file cannot be written.
void WritePdf(const QString& path, int pageCount, PageKind kind = PageKind::Text,
    bool landscape = false, int firstNumber = 1);

/// Adds a printer of that name without a print processor: its jobs and their spool files stay
/// in its queue. Fails the test when it cannot be added.
void AddPlainPrinter(const QString& name);

/// A PDF whose standard security handler asks for a password that nobody knows.
void WriteEncryptedPdf(const QString& path);

} // namespace imaging::test
