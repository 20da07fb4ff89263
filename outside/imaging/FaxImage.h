#pragma once

#include "outside/faxtiff/FaxTiff.h"

/// Fax images as the imaging program makes them: the fax image format of outside/faxtiff,
/// written with its own T.4 coding (faxtiff::Coding::OwnT4), under the names the imaging
/// program's code uses.
namespace imaging {

using faxtiff::kDraftYDpi;
using faxtiff::kFaxWidth;
using faxtiff::kFaxXDpi;
using faxtiff::kFineYDpi;

enum class FaxQuality {
    Fine, ///< 204 x 196 dpi
    Draft, ///< 204 x 98 dpi
};

using FaxBitmap = faxtiff::FaxPage;
using FaxTiffPage = faxtiff::TiffPage;
/// Writes with the imaging program's coding (the default of faxtiff::Writer).
using FaxTiffWriter = faxtiff::Writer;

inline std::expected<QByteArray, QString> EncodeFaxPage(const FaxBitmap& page)
{
    return faxtiff::EncodePage(page);
}

inline std::expected<std::vector<FaxTiffPage>, QString> ReadFaxTiff(const QString& path)
{
    return faxtiff::ReadPages(path);
}

} // namespace imaging
