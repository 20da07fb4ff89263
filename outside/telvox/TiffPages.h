#pragma once

#include "outside/faxtiff/FaxTiff.h"

#include <QString>
#include <expected>
#include <vector>

/// Fax pages as the engine keeps them: TIFF Class F files (CCITT G3, 1728 pixels wide at fax
/// resolution) in the format of outside/faxtiff, coded by libtiff row by row.
namespace telvox {

/// One bilevel page; rows of (width + 7) / 8 bytes, most significant bit first, 1 = black.
using FaxPage = faxtiff::FaxPage;

/// Every page of a TIFF file, decoded. An error text when the file is missing, is not a TIFF
/// or holds a page that cannot be decoded; never a partial result.
std::expected<std::vector<FaxPage>, QString> ReadFaxPages(const QString& path);

/// The pages of a document the engine is given: a TIFF's pages, or an image file (a bitmap)
/// converted to one fax page of 1728 pixels. An error text when it is neither.
std::expected<std::vector<FaxPage>, QString> ReadDocumentPages(const QString& path);

/// Writes the pages as one TIFF Class F file (G3 2-D), replacing the file atomically: a crash
/// leaves the old file or the new one, never half of it. False and *error on failure.
bool WriteFaxPages(const QString& path, const std::vector<FaxPage>& pages, QString* error);

/// The engine's ImportFiles: makes target from source's pages when target does not exist, or
/// appends them when it does. Source is a TIFF or an image file (a bitmap), converted to a fax
/// page of 1728 pixels. On failure the target is left as it was; false and *error.
bool ImportFiles(const QString& target, const QString& source, QString* error);

} // namespace telvox
