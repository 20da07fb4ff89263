#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QRgb>
#include <QString>
#include <expected>
#include <optional>

/// The skin's images: reading them with their checks, the sharper "@2x" copies, the shapes cut
/// from masks, and the fonts sized in skin pixels.
namespace desktop {

/// The largest side an image of a skin may have; a larger one is refused before decoding.
constexpr int kMaxSkinImageSide = 8192;

/// An image of the skin and the pixels it has per skin pixel (1, or 2 for an "@2x" file).
struct SkinPicture {
    QImage image;
    int ratio = 1;

    bool IsNull() const { return image.isNull(); }
    /// The part under a rectangle of skin pixels, as a pixmap that knows its pixel ratio.
    QPixmap Cut(const QRect& skinRect) const;
    /// The whole image as such a pixmap.
    QPixmap Whole() const;
};

/// Reads one image file (PNG, BMP, GIF, JPEG); the reason, naming the file, when it is missing,
/// no file, cannot be decoded or is larger than kMaxSkinImageSide a side.
std::expected<QImage, QString> ReadSkinImage(const QString& path);
/// ReadSkinImage, the reason as one error line and std::nullopt.
std::optional<QImage> LoadSkinImage(const QString& path);

/// Reads an image for drawing at a scale (device pixels per skin pixel): above 1, the file
/// "name@2x.ext" beside it when it exists and is twice the size, else the file itself.
std::expected<SkinPicture, QString> ReadSkinPicture(const QString& path, double scale);
/// ReadSkinPicture, the reason as one error line and std::nullopt.
std::optional<SkinPicture> LoadSkinPicture(const QString& path, double scale);

/// The region of the image's pixels that are not of the transparent colour, each component
/// within c to min(255, c + tolerance) counting as that colour; empty for a null image.
QRegion BitmapToRegion(const QImage& image, QRgb transparent, int tolerance);

/// The shape of a mask image at a scale of the skin's pixels: the non-white pixels.
QRegion MaskRegion(const QImage& mask, double scale);

/// A rectangle of skin pixels at a scale, its edges rounded so neighbours stay neighbours.
QRect ScaleSkinRect(const QRect& rect, double scale);

/// A font of the face whose character cell (ascent + descent) is cellHeight pixels; the face's
/// default size for 0.
QFont SkinFontOf(const QString& face, bool bold, bool italic, int cellHeight);

} // namespace desktop
