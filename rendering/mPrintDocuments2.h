#pragma once

#include <QString>

/// File-type tests for documents that are to be printed to the fax printer.
namespace mPrintDocuments2 {

/// The file name's extension (from its last ".") is a picture type: ".emf", ".rle", ".wmf",
/// ".bmp", ".ico", ".gif", ".jpg", ".jpeg", ".png", without regard to case.
bool IsImageFile(const QString& path);
/// The extension is ".htm" or ".html", without regard to case.
bool IsHtmlFile(const QString& path);
/// True when a document of this path or extension can be printed to the fax printer (the name
/// is historical): ".emf", pictures (Windows XP and later) and web pages always; any other
/// type when its class has a "printto" command, directly or through its current version.
/// False for an extension shorter than 2 characters and for a class key that cannot be read.
bool CantPrintDocument(const QString& pathOrExtension);

} // namespace mPrintDocuments2
