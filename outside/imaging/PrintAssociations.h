#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

/// The "printto" associations of the print helpers, written by the one-time set-up into
/// HKEY_CLASSES_ROOT: PDF, pictures and plain text always; office documents only when
/// LibreOffice is installed and web pages only when Chromium is, so that without them these
/// types have no association and their print fails as having none.
namespace imaging {

/// The print helper program of the install folder: "QvilPrintTo <file> <printer>". PDF
/// documents go to the PDF viewer stand-in instead (PdfViewer.h).
inline const QString kPrintHelper = QStringLiteral("QvilPrintTo");

/// Writes the associations, with the helper in installDir, and removes ours of types whose
/// converter is no longer installed. Returns 0, or the first registry error; *extensions gets
/// the file types registered.
std::int32_t WritePrintAssociations(const QString& installDir, QStringList* extensions);

} // namespace imaging
