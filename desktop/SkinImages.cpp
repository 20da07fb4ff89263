#include "desktop/SkinImages.h"

#include "app_log/CAppLog.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImageReader>
#include <cmath>

namespace desktop {

QPixmap SkinPicture::Cut(const QRect& skinRect) const
{
    const QRect pixels(skinRect.topLeft() * ratio, skinRect.size() * ratio);
    QPixmap piece = QPixmap::fromImage(image.copy(pixels));
    piece.setDevicePixelRatio(ratio);
    return piece;
}

QPixmap SkinPicture::Whole() const
{
    QPixmap whole = QPixmap::fromImage(image);
    whole.setDevicePixelRatio(ratio);
    return whole;
}

std::expected<QImage, QString> ReadSkinImage(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::unexpected(QStringLiteral("image \"%1\" not found").arg(path));
    if (!info.isFile())
        return std::unexpected(QStringLiteral("image \"%1\" is no file").arg(path));
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.width() > kMaxSkinImageSide || size.height() > kMaxSkinImageSide)
        return std::unexpected(QStringLiteral("image \"%1\" is larger than %2 pixels a side")
                                   .arg(path)
                                   .arg(kMaxSkinImageSide));
    QImage image = reader.read();
    if (image.isNull())
        return std::unexpected(
            QStringLiteral("image \"%1\" cannot be read: %2").arg(path, reader.errorString()));
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::optional<QImage> LoadSkinImage(const QString& path)
{
    auto image = ReadSkinImage(path);
    if (!image) {
        AppLog().Error(QStringLiteral("CSkinDialog::Setup"), u"Skin "_qs + image.error());
        return std::nullopt;
    }
    return std::move(*image);
}

std::expected<SkinPicture, QString> ReadSkinPicture(const QString& path, double scale)
{
    auto image = ReadSkinImage(path);
    if (!image)
        return std::unexpected(image.error());
    if (scale > 1.0) {
        const QFileInfo info(path);
        const QString sharp
            = info.path() + u'/' + info.completeBaseName() + u"@2x." + info.suffix();
        QImageReader reader(sharp);
        if (QFileInfo(sharp).isFile() && reader.size() == image->size() * 2) {
            if (auto twice = LoadSkinImage(sharp))
                return SkinPicture { *twice, 2 };
        }
    }
    return SkinPicture { *image, 1 };
}

std::optional<SkinPicture> LoadSkinPicture(const QString& path, double scale)
{
    auto picture = ReadSkinPicture(path, scale);
    if (!picture) {
        AppLog().Error(QStringLiteral("CSkinDialog::Setup"), u"Skin "_qs + picture.error());
        return std::nullopt;
    }
    return std::move(*picture);
}

QRegion BitmapToRegion(const QImage& image, QRgb transparent, int tolerance)
{
    if (image.isNull())
        return {};
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const auto matches = [tolerance](int value, int c) {
        return value >= c && value <= std::min(255, c + tolerance);
    };
    const int tr = qRed(transparent);
    const int tg = qGreen(transparent);
    const int tb = qBlue(transparent);
    // Runs of one row are collected as rectangles and united in batches, as a region of many
    // single rectangles is slow to build one by one.
    QRegion region;
    QList<QRect> runs;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        int x = 0;
        while (x < pixels.width()) {
            while (x < pixels.width() && matches(qRed(row[x]), tr) && matches(qGreen(row[x]), tg)
                && matches(qBlue(row[x]), tb))
                ++x;
            const int x0 = x;
            while (x < pixels.width()
                && !(matches(qRed(row[x]), tr) && matches(qGreen(row[x]), tg)
                    && matches(qBlue(row[x]), tb)))
                ++x;
            if (x > x0)
                runs.append(QRect(x0, y, x - x0, 1));
        }
        if (runs.size() >= 2000) {
            QRegion batch;
            batch.setRects(runs.constData(), int(runs.size()));
            region += batch;
            runs.clear();
        }
    }
    if (!runs.isEmpty()) {
        QRegion batch;
        batch.setRects(runs.constData(), int(runs.size()));
        region += batch;
    }
    return region;
}

QRegion MaskRegion(const QImage& mask, double scale)
{
    if (mask.isNull())
        return {};
    const QImage sized = scale == 1.0
        ? mask
        : mask.scaled(qRound(mask.width() * scale), qRound(mask.height() * scale),
            Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return BitmapToRegion(sized, qRgb(255, 255, 255), 16);
}

QRect ScaleSkinRect(const QRect& rect, double scale)
{
    if (scale == 1.0)
        return rect;
    const int left = qRound(rect.x() * scale);
    const int top = qRound(rect.y() * scale);
    const int right = qRound((rect.x() + rect.width()) * scale);
    const int bottom = qRound((rect.y() + rect.height()) * scale);
    return QRect(left, top, right - left, bottom - top);
}

QFont SkinFontOf(const QString& face, bool bold, bool italic, int cellHeight)
{
    QFont font(face);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    if (cellHeight <= 0)
        return font;
    // The skin gives the cell height; Qt sizes fonts by their em, which is smaller.
    int pixels = cellHeight;
    font.setPixelSize(pixels);
    while (pixels > 1) {
        const QFontMetrics metrics(font);
        if (metrics.ascent() + metrics.descent() <= cellHeight)
            break;
        font.setPixelSize(--pixels);
    }
    return font;
}

} // namespace desktop
