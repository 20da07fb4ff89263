#include "outside/faxtiff/FaxTiff.h"

#include <QImage>
#include <cmath>
#include <cstring>

// The conversions to and from QImage sit apart from the file format: a program that only
// writes or reads fax images then does not load Qt's GUI library.
namespace faxtiff {

FaxPage FromMonoImage(const QImage& mono, float xDpi, float yDpi)
{
    FaxPage page;
    page.width = mono.width();
    page.height = mono.height();
    page.xDpi = xDpi;
    page.yDpi = yDpi;
    const int bpr = page.BytesPerRow();
    if (bpr == 0 || page.height == 0)
        return page;
    page.bits.resize(static_cast<qsizetype>(bpr) * page.height);
    // Format_Mono's colour table decides which index is black.
    const bool zeroIsBlack = qGray(mono.color(0)) < 128;
    // Bits past the width stay white, so equal pages compare equal.
    const auto lastMask = static_cast<uchar>(page.width % 8 ? 0xFF << (8 - page.width % 8) : 0xFF);
    for (int y = 0; y < page.height; ++y) {
        const uchar* src = mono.constScanLine(y);
        char* dst = page.bits.data() + static_cast<qsizetype>(y) * bpr;
        for (int i = 0; i < bpr; ++i)
            dst[i] = static_cast<char>(zeroIsBlack ? ~src[i] : src[i]);
        dst[bpr - 1] = static_cast<char>(dst[bpr - 1] & lastMask);
    }
    return page;
}

QImage ToMonoImage(const FaxPage& page)
{
    QImage image(page.width, page.height, QImage::Format_Mono);
    image.setColorTable({ qRgb(255, 255, 255), qRgb(0, 0, 0) });
    for (int y = 0; y < page.height; ++y) {
        std::memcpy(image.scanLine(y),
            page.bits.constData() + static_cast<qsizetype>(y) * page.BytesPerRow(),
            static_cast<size_t>(page.BytesPerRow()));
    }
    image.setDotsPerMeterX(static_cast<int>(std::lround(page.xDpi / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(page.yDpi / 0.0254)));
    return image;
}

} // namespace faxtiff
