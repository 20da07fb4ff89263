#pragma once

#include "outside/sheetpaint/CoverFields.h"

#include <QImage>
#include <QString>

/// Cover pages of the modem engine drawn by the renderer library.
namespace mTelvoxCover {

/// The fields of a preview: now, page 1 of 1, placeholder texts.
sheetpaint::CoverFields PreviewFields(const QDateTime& now);
/// The page with the preview fields; null when it cannot be drawn (logged).
QImage RenderTelvoxCoverPreview(const QString& path, int width, int height);
/// The page with the caller's fields; null when it cannot be drawn (logged).
QImage RenderTelvoxCoverFields(
    const QString& path, int width, int height, const sheetpaint::CoverFields& fields);

} // namespace mTelvoxCover
