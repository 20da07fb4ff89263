#include "outside/telvox/TiffPages.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <cstring>

extern "C" {
#include <tiffio.h>
}

namespace telvox {
namespace {

constexpr int kFaxWidth = 1728;

void Quiet()
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
}

std::expected<FaxPage, QString> ReadPage(TIFF* tif, int index)
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bps = 1;
    uint16_t spp = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // Bounds keep a hostile header from asking for gigabytes.
    if (width == 0 || height == 0 || width > 10000 || height > 30000)
        return std::unexpected(QStringLiteral("page %1 has an impossible size").arg(index + 1));
    if (bps != 1 || spp != 1)
        return std::unexpected(QStringLiteral("page %1 is not bilevel").arg(index + 1));
    FaxPage page;
    page.width = static_cast<int>(width);
    page.height = static_cast<int>(height);
    float xres = 0;
    float yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0)
        page.xDpi = unit == RESUNIT_CENTIMETER ? xres * 2.54F : xres;
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && yres > 0)
        page.yDpi = unit == RESUNIT_CENTIMETER ? yres * 2.54F : yres;
    const int bpr = page.BytesPerRow();
    if (TIFFScanlineSize(tif) < bpr)
        return std::unexpected(QStringLiteral("page %1 has a bad row size").arg(index + 1));
    page.bits.resize(static_cast<qsizetype>(bpr) * page.height);
    QByteArray row(static_cast<qsizetype>(TIFFScanlineSize(tif)), '\0');
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0)
            return std::unexpected(QStringLiteral("page %1 cannot be decoded").arg(index + 1));
        char* dst = page.bits.data() + static_cast<qsizetype>(y) * bpr;
        std::memcpy(dst, row.constData(), static_cast<size_t>(bpr));
        if (photometric == PHOTOMETRIC_MINISBLACK) {
            for (int i = 0; i < bpr; ++i)
                dst[i] = static_cast<char>(~dst[i]);
        }
    }
    // Padding bits beyond the width carry no image; clear them so equal pages compare equal.
    if (page.width % 8) {
        const auto mask = static_cast<char>(0xFF << (8 - page.width % 8));
        for (int y = 0; y < page.height; ++y)
            page.bits[y * bpr + bpr - 1] = static_cast<char>(page.bits[y * bpr + bpr - 1] & mask);
    }
    return page;
}

std::expected<std::vector<FaxPage>, QString> PagesFromImage(const QString& path)
{
    QImage image(path);
    if (image.isNull())
        return std::unexpected(QStringLiteral("%1 is neither a TIFF nor an image").arg(path));
    QImage scaled = image.width() == kFaxWidth
        ? image
        : image.scaledToWidth(kFaxWidth, Qt::SmoothTransformation);
    QImage mono = scaled.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    return std::vector<FaxPage> { FaxPageFromMonoImage(
        mono, 204.0F, image.dotsPerMeterY() > 5000 ? 196.0F : 98.0F) };
}

bool IsTiff(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(4);
    return head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4);
}

} // namespace

FaxPage FaxPageFromMonoImage(const QImage& mono, float xDpi, float yDpi)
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

std::expected<std::vector<FaxPage>, QString> ReadDocumentPages(const QString& path)
{
    return IsTiff(path) ? ReadFaxPages(path) : PagesFromImage(path);
}

std::expected<std::vector<FaxPage>, QString> ReadFaxPages(const QString& path)
{
    Quiet();
    if (!QFileInfo(path).isFile())
        return std::unexpected(QStringLiteral("%1 does not exist").arg(path));
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return std::unexpected(QStringLiteral("%1 is not a TIFF file").arg(path));
    std::vector<FaxPage> pages;
    int index = 0;
    do {
        auto page = ReadPage(tif, index++);
        if (!page) {
            TIFFClose(tif);
            return std::unexpected(page.error());
        }
        pages.push_back(std::move(*page));
    } while (TIFFReadDirectory(tif) && index < 10000);
    TIFFClose(tif);
    return pages;
}

bool WriteFaxPages(const QString& path, const std::vector<FaxPage>& pages, QString* error)
{
    Quiet();
    if (pages.empty()) {
        *error = QStringLiteral("no pages to write");
        return false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    // libtiff writes to its own descriptor of the temporary file that QSaveFile renames (and
    // fsyncs) on commit.
    const QString temp = path + QStringLiteral(".writing");
    TIFF* tif = TIFFOpen(QFile::encodeName(temp).constData(), "w");
    if (!tif) {
        *error = QStringLiteral("cannot write %1").arg(temp);
        return false;
    }
    bool ok = true;
    const auto count = static_cast<uint16_t>(pages.size());
    for (uint16_t i = 0; i < count && ok; ++i) {
        const FaxPage& page = pages[i];
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.height));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, page.xDpi);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, page.yDpi);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, i, count);
        QByteArray row(page.BytesPerRow(), '\0');
        for (int y = 0; y < page.height && ok; ++y) {
            std::memcpy(row.data(), page.bits.constData() + y * page.BytesPerRow(),
                static_cast<size_t>(row.size()));
            ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
        }
        ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    QFile written(temp);
    if (!ok || !written.open(QIODevice::ReadOnly)) {
        QFile::remove(temp);
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    out.write(written.readAll());
    written.close();
    QFile::remove(temp);
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

bool ImportFiles(const QString& target, const QString& source, QString* error)
{
    auto added = ReadDocumentPages(source);
    if (!added) {
        *error = added.error();
        return false;
    }
    std::vector<FaxPage> pages;
    if (QFileInfo::exists(target)) {
        auto existing = ReadFaxPages(target);
        if (!existing) {
            *error = existing.error();
            return false;
        }
        pages = std::move(*existing);
    }
    pages.insert(pages.end(), added->begin(), added->end());
    return WriteFaxPages(target, pages, error);
}

} // namespace telvox
