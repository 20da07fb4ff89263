#include "platform/com/Picture.h"

#include <QBuffer>

namespace platform::com {

Variant PictureToVariant(const QImage& image)
{
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return Variant(png);
}

QImage PictureFromVariant(const Variant& picture)
{
    const QByteArray* bytes = picture.Bytes();
    if (!bytes || !bytes->startsWith("\x89PNG"))
        return {};
    return QImage::fromData(*bytes, "PNG");
}

} // namespace platform::com
