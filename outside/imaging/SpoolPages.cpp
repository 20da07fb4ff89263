#include "outside/imaging/SpoolPages.h"

#include "outside/imaging/FaxImage.h"
#include "outside/imaging/OrderedWork.h"
#include "outside/imaging/PdfRaster.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace imaging {
namespace {

// A page as the writer needs it: its size and resolution, and its coded image data.
struct CodedPage {
    FaxBitmap page; ///< without bits
    QByteArray strip;
};

struct PageJob {
    int file = 0; ///< index into the opened page files
    int page = 0; ///< page within that file
};

// What one worker renders with: poppler documents are not shared between threads, so the
// first worker on a file draws with the document the caller opened (the caller only writes
// meanwhile) and any other worker on it parses its own copy of its bytes. Printed pages come
// one a file, so each file is parsed once.
struct WorkerDocument {
    int file = -1;
    std::unique_ptr<PdfPages> copy;
    const PdfPages* document = nullptr;
    // Printed documents come one page a file: the worker draws them all on one page bitmap.
    std::unique_ptr<FaxDevice> device = std::make_unique<FaxDevice>();
};

std::expected<CodedPage, QString> RenderJob(const std::vector<std::unique_ptr<PdfPages>>& files,
    std::vector<std::atomic<int>>& owners, const PageJob& job, size_t index, int worker,
    WorkerDocument& state, FaxQuality quality)
{
    if (job.file != state.file) {
        state.copy.reset();
        state.document = nullptr;
        const PdfPages& source = *files[static_cast<size_t>(job.file)];
        std::atomic<int>& owner = owners[static_cast<size_t>(job.file)];
        int none = -1;
        if (owner.compare_exchange_strong(none, worker) || none == worker) {
            state.document = &source;
        } else if (auto loaded = PdfPages::Load(source.Bytes(), QString())) {
            state.copy = std::move(*loaded);
            state.document = state.copy.get();
        }
        state.file = job.file;
    }
    if (!state.document)
        return std::unexpected(QStringLiteral("page %1 cannot be parsed again").arg(index + 1));
    auto rendered = state.document->RenderPage(job.page, quality, state.device.get());
    if (!rendered)
        return std::unexpected(rendered.error());
    // Coding is as costly as drawing for dithered pages: it runs here, on the worker, so the
    // writer only copies coded strips.
    auto strip = EncodeFaxPage(*rendered);
    if (!strip)
        return std::unexpected(strip.error());
    rendered->bits.clear();
    return CodedPage { std::move(*rendered), std::move(*strip) };
}

// Which file a name stands for: a page file that is deleted and another written or linked
// under its name is another file, whatever its name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed = {};

    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileIdentity> IdentityOf(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity { info.st_dev, info.st_ino, info.st_ctim };
}

} // namespace

std::expected<SpoolResult, QString> RenderSpoolPages(
    const SpoolPageFiles& pageFiles, const SpoolOptions& options, const SpoolProgress& progress)
{
    const QDir dir(pageFiles.folder);
    const QString& cover = pageFiles.cover;
    QStringList names = pageFiles.documents;
    if (!cover.isEmpty())
        names.prepend(cover);
    std::vector<std::unique_ptr<PdfPages>> files;
    std::vector<PageJob> jobs;
    SpoolResult result;
    std::vector<std::optional<FileIdentity>> rendered;
    for (const QString& name : names) {
        rendered.push_back(IdentityOf(dir.filePath(name)));
        auto opened = PdfPages::Open(dir.filePath(name));
        if (!opened)
            return std::unexpected(opened.error());
        const int file = static_cast<int>(files.size());
        for (int page = 0; page < (*opened)->PageCount(); ++page)
            jobs.push_back({ file, page });
        if (name == cover)
            result.coverPages = (*opened)->PageCount();
        else
            result.documentPages += (*opened)->PageCount();
        files.push_back(std::move(*opened));
    }

    QString error;
    FaxTiffWriter preview;
    FaxTiffWriter body;
    FaxTiffWriter coverImage;
    const int total = static_cast<int>(jobs.size());
    if (!preview.Open(dir.filePath(kPreviewTiff), total, &error)
        || (result.documentPages > 0
            && !body.Open(dir.filePath(kBodyTiff), result.documentPages, &error))
        || (result.coverPages > 0
            && !coverImage.Open(dir.filePath(kCoverTiff), result.coverPages, &error)))
        return std::unexpected(error);

    const int threads = PageWorkers(total, CurrentCpuState());
    {
        const FaxQuality quality = options.draft ? FaxQuality::Draft : FaxQuality::Fine;
        std::vector<WorkerDocument> documents(static_cast<size_t>(threads));
        // The worker that draws with each opened document; -1 while none does.
        std::vector<std::atomic<int>> owners(files.size());
        for (std::atomic<int>& owner : owners)
            owner.store(-1);
        OrderedWork<std::expected<CodedPage, QString>> queue(
            jobs.size(), threads, [&](int worker, size_t i) {
                return RenderJob(files, owners, jobs[i], i, worker,
                    documents[static_cast<size_t>(worker)], quality);
            });
        for (int i = 0; i < total; ++i) {
            auto page = queue.Take(static_cast<size_t>(i));
            if (!page)
                return std::unexpected(page.error());
            FaxTiffWriter& part = i < result.coverPages ? coverImage : body;
            if (!part.AddEncodedPage(page->page, page->strip, &error)
                || !preview.AddEncodedPage(page->page, page->strip, &error))
                return std::unexpected(error);
            if (progress)
                progress(i + 1, total);
        }
    }

    // Put the images in place only when all of them were made; a failure takes back those
    // already in place, so the folder never holds a mixed set.
    struct Output {
        FaxTiffWriter* writer;
        QString name;
        bool wanted;
    };
    const Output outputs[] = { { &coverImage, kCoverTiff, result.coverPages > 0 },
        { &body, kBodyTiff, result.documentPages > 0 }, { &preview, kPreviewTiff, true } };
    for (const Output& output : outputs) {
        if (!output.wanted)
            continue;
        if (!output.writer->Commit(&error)) {
            for (const QString& placed : std::as_const(result.images))
                QFile::remove(placed);
            return std::unexpected(error);
        }
        result.images << dir.filePath(output.name);
    }

    if (!options.keep) {
        // Only the files rendered here: a page deleted meanwhile (its run ended) may have left
        // its name to another program's page.
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString path = dir.filePath(names[i]);
            const std::optional<FileIdentity> now = IdentityOf(path);
            if (!now)
                continue;
            if (now == rendered[static_cast<size_t>(i)])
                QFile::remove(path);
            else
                result.replacedPages << names[i];
        }
    }
    return result;
}

} // namespace imaging
