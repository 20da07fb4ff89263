#pragma once

#include "platform/com/Com.h"

#include <QImage>

namespace platform::com {

/// A picture crosses a dispatch interface as the PNG bytes of its image in a Variant (the
/// stand-in of a picture object): an empty Variant for a null image.
Variant PictureToVariant(const QImage& image);
/// The image of a picture Variant; a null image for an empty Variant or one that holds no PNG.
QImage PictureFromVariant(const Variant& picture);

} // namespace platform::com
