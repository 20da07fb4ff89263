#pragma once

#include <QByteArray>
#include <QString>
#include <expected>
#include <memory>
#include <vector>

/// Fax images as the imaging program makes them: one-bit pages 1728 pixels wide at fax
/// resolution, stored as TIFF Class F (CCITT Group 3, two-dimensional coding, photometric
/// min-is-white, one directory per page, one strip per page).
namespace imaging {

/// Width of every fax page: the T.4 standard line of 215 mm at 204 dpi.
constexpr int kFaxWidth = 1728;
constexpr float kFaxXDpi = 204.0F;
constexpr float kFineYDpi = 196.0F;
constexpr float kDraftYDpi = 98.0F;

enum class FaxQuality {
    Fine, ///< 204 x 196 dpi
    Draft, ///< 204 x 98 dpi
};

/// One bilevel page; rows of (width + 7) / 8 bytes, most significant bit first, 1 = black.
struct FaxBitmap {
    int width = 0;
    int height = 0;
    float xDpi = kFaxXDpi;
    float yDpi = kFineYDpi;
    QByteArray bits;

    int BytesPerRow() const { return (width + 7) / 8; }
    /// The number of black pixels; for tests and sanity checks.
    qsizetype BlackPixels() const;
};

/// Writes a multi-page fax image under a temporary name beside the target and puts it in
/// place only by Commit: a failure or a crash never leaves a partial image under the target's
/// name, so nobody mistakes half a fax for a whole one.
class FaxTiffWriter {
public:
    /// Opens the temporary file; false and *error when it cannot be created.
    [[nodiscard]] bool Open(const QString& target, int pageCount, QString* error);
    /// Appends one page; false and *error when libtiff fails or the page is not 1-bit data of
    /// its stated size.
    [[nodiscard]] bool AddPage(const FaxBitmap& page, QString* error);
    /// Appends a page already coded by EncodeFaxPage (its bits are not looked at), so pages
    /// coded on several threads, or written to several images, are coded once.
    [[nodiscard]] bool AddEncodedPage(
        const FaxBitmap& page, const QByteArray& strip, QString* error);
    /// Closes, syncs and renames the file onto the target (replacing it); false and *error
    /// when any step fails, and then the target is left as it was.
    [[nodiscard]] bool Commit(QString* error);
    /// Drops the temporary file; the target is left as it was. Also done by the destructor.
    void Abandon();

    FaxTiffWriter();
    ~FaxTiffWriter();
    FaxTiffWriter(const FaxTiffWriter&) = delete;
    FaxTiffWriter& operator=(const FaxTiffWriter&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// The page's image data as this writer codes it (CCITT G3 2-D with fill bits, one strip);
/// an error text when the page has no image or its bits do not match its size. Safe to call
/// on several threads at once.
std::expected<QByteArray, QString> EncodeFaxPage(const FaxBitmap& page);

/// One page of a fax image as read back, with the tags a fax reader looks at.
struct FaxTiffPage {
    FaxBitmap bitmap;
    int compression = 0; ///< the TIFF compression tag (3 = CCITT G3, 4 = CCITT G4)
    int photometric = 0; ///< 0 = min-is-white
    int group3Options = 0;
};

/// Reads every page of a bilevel TIFF (any compression libtiff decodes). An error text when the
/// file is missing, is not a TIFF, holds no page, or holds a page that is not bilevel, is of
/// impossible size or cannot be decoded; never a partial result.
std::expected<std::vector<FaxTiffPage>, QString> ReadFaxTiff(const QString& path);

} // namespace imaging
