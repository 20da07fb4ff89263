#include "outside/telvox/TiffPages.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <iterator>

namespace telvox {
namespace {

std::expected<std::vector<FaxPage>, QString> PagesFromImage(const QString& path)
{
    QImage image(path);
    if (image.isNull())
        return std::unexpected(QStringLiteral("%1 is neither a TIFF nor an image").arg(path));
    QImage scaled = image.width() == faxtiff::kFaxWidth
        ? image
        : image.scaledToWidth(faxtiff::kFaxWidth, Qt::SmoothTransformation);
    QImage mono = scaled.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    return std::vector<FaxPage> { faxtiff::FromMonoImage(mono, faxtiff::kFaxXDpi,
        image.dotsPerMeterY() > 5000 ? faxtiff::kFineYDpi : faxtiff::kDraftYDpi) };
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

std::expected<std::vector<FaxPage>, QString> ReadDocumentPages(const QString& path)
{
    return IsTiff(path) ? ReadFaxPages(path) : PagesFromImage(path);
}

std::expected<std::vector<FaxPage>, QString> ReadFaxPages(const QString& path)
{
    auto read = faxtiff::ReadPages(path);
    if (!read)
        return std::unexpected(read.error());
    std::vector<FaxPage> pages;
    pages.reserve(read->size());
    for (faxtiff::TiffPage& page : *read) {
        // A file that gives no resolution is taken as a fine fax page.
        if (page.bitmap.xDpi <= 0)
            page.bitmap.xDpi = faxtiff::kFaxXDpi;
        if (page.bitmap.yDpi <= 0)
            page.bitmap.yDpi = faxtiff::kFineYDpi;
        pages.push_back(std::move(page.bitmap));
    }
    return pages;
}

bool WriteFaxPages(const QString& path, const std::vector<FaxPage>& pages, QString* error)
{
    if (pages.empty()) {
        *error = QStringLiteral("no pages to write");
        return false;
    }
    faxtiff::Writer writer(faxtiff::Coding::LibTiffRows);
    if (!writer.Open(path, int(pages.size()), error))
        return false;
    // Coded on several threads, written in order: the file is what page by page would give.
    auto strips = faxtiff::EncodePages(pages, faxtiff::Coding::LibTiffRows);
    if (!strips) {
        *error = strips.error();
        return false;
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!writer.AddEncodedPage(pages[i], (*strips)[i], error))
            return false;
    }
    return writer.Commit(error);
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
    pages.insert(pages.end(), std::make_move_iterator(added->begin()),
        std::make_move_iterator(added->end()));
    return WriteFaxPages(target, pages, error);
}

} // namespace telvox
