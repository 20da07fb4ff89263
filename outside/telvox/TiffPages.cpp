#include "outside/telvox/TiffPages.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <iterator>
#include <map>
#include <mutex>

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

namespace {

// Pages coded for the engine's store: their sizes and resolutions, without their bits, and
// their strips.
struct CodedPages {
    std::vector<FaxPage> pages;
    std::vector<QByteArray> strips;
};

// A TIFF's pages, each coded as soon as it is decoded on the thread that decoded it, its
// bitmap then dropped: no copy of the whole document's bitmaps is kept or read again.
std::expected<CodedPages, QString> ReadCodedPages(const QString& path)
{
    // The imaging program's images need no decoding: their strips only change bit order.
    if (auto own = faxtiff::OwnT4PagesAsLibTiffRows(path)) {
        CodedPages coded;
        coded.pages.reserve(own->size());
        coded.strips.reserve(own->size());
        for (faxtiff::CodedPage& page : *own) {
            coded.pages.push_back(std::move(page.page));
            coded.strips.push_back(std::move(page.strip));
        }
        return coded;
    }
    std::mutex lock;
    std::map<size_t, QByteArray> strips;
    std::map<size_t, QString> failures;
    auto read = faxtiff::ReadPages(path, [&](size_t index, faxtiff::TiffPage& page) {
        // As ReadFaxPages gives them.
        if (page.bitmap.xDpi <= 0)
            page.bitmap.xDpi = faxtiff::kFaxXDpi;
        if (page.bitmap.yDpi <= 0)
            page.bitmap.yDpi = faxtiff::kFineYDpi;
        auto strip = faxtiff::EncodePage(page.bitmap, faxtiff::Coding::LibTiffRows);
        page.bitmap.bits = QByteArray();
        std::lock_guard guard(lock);
        if (strip)
            strips[index] = std::move(*strip);
        else
            failures[index] = strip.error();
    });
    if (!read)
        return std::unexpected(read.error());
    if (!failures.empty()) {
        return std::unexpected(QStringLiteral("page %1: %2")
                                   .arg(failures.begin()->first + 1)
                                   .arg(failures.begin()->second));
    }
    CodedPages coded;
    coded.pages.reserve(read->size());
    coded.strips.reserve(read->size());
    for (size_t i = 0; i < read->size(); ++i) {
        coded.pages.push_back(std::move((*read)[i].bitmap));
        coded.strips.push_back(std::move(strips[i]));
    }
    return coded;
}

std::expected<CodedPages, QString> ReadCodedDocument(const QString& path)
{
    if (IsTiff(path))
        return ReadCodedPages(path);
    auto pages = PagesFromImage(path);
    if (!pages)
        return std::unexpected(pages.error());
    auto strips = faxtiff::EncodePages(*pages, faxtiff::Coding::LibTiffRows);
    if (!strips)
        return std::unexpected(strips.error());
    return CodedPages { std::move(*pages), std::move(*strips) };
}

} // namespace

bool ImportFiles(const QString& target, const QString& source, QString* error)
{
    auto added = ReadCodedDocument(source);
    if (!added) {
        *error = added.error();
        return false;
    }
    CodedPages all;
    if (QFileInfo::exists(target)) {
        auto existing = ReadCodedPages(target);
        if (!existing) {
            *error = existing.error();
            return false;
        }
        all = std::move(*existing);
    }
    all.pages.insert(all.pages.end(), std::make_move_iterator(added->pages.begin()),
        std::make_move_iterator(added->pages.end()));
    all.strips.insert(all.strips.end(), std::make_move_iterator(added->strips.begin()),
        std::make_move_iterator(added->strips.end()));
    // The strips are what WriteFaxPages codes, so the file is byte for byte what it writes.
    faxtiff::Writer writer(faxtiff::Coding::LibTiffRows);
    if (!writer.Open(target, int(all.pages.size()), error))
        return false;
    for (size_t i = 0; i < all.pages.size(); ++i) {
        if (!writer.AddEncodedPage(all.pages[i], all.strips[i], error))
            return false;
    }
    return writer.Commit(error);
}

} // namespace telvox
