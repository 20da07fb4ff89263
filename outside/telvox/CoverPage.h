#pragma once

#include "outside/sheetpaint/CoverFields.h"
#include "outside/telvox/TiffPages.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <expected>

/// The engine's cover pages: a fax's `.pg` design drawn through the cover page renderer
/// library of the install folder, with the merge fields filled from the fax, as the first page
/// that goes on the line.
namespace telvox {

/// What fills a cover page's merge fields.
using CoverPageFields = sheetpaint::CoverFields;

enum class FaxResolution { Standard, Fine };

/// A cover page is 11 inches long: 1078 rows at standard resolution, 2156 at fine.
int CoverPageHeight(FaxResolution resolution);

/// The merge fields of a fax record as the control submitted it, for a cover page in front of
/// documentPages pages. A missing or unreadable date or time is taken from now.
CoverPageFields CoverPageFieldsOf(const QJsonObject& fax, int documentPages);

/// Draws the `.pg` file as one 1728-pixel-wide bilevel fax page at the resolution. An error
/// text, and never a partly drawn page, when the renderer library cannot be loaded, the file
/// cannot be opened or read, or it holds a record the renderer does not know.
std::expected<FaxPage, QString> RenderCoverPage(
    const QString& pgFile, const CoverPageFields& fields, FaxResolution resolution);

} // namespace telvox
