#include "outside/imaging/SpoolRender.h"

#include "outside/imaging/FaxImage.h"
#include "outside/imaging/OrderedWork.h"
#include "outside/imaging/PdfRaster.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

namespace imaging {
namespace {

QString PageFileName(int number)
{
    return QStringLiteral("%1.emf").arg(number, 8, 10, QChar(u'0'));
}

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
// first worker draws with the documents the caller opened (the caller only writes meanwhile)
// and each other worker parses its own copy of the bytes of the file it is on.
struct WorkerDocument {
    int file = -1;
    std::unique_ptr<PdfPages> copy;
    const PdfPages* document = nullptr;
    // Printed documents come one page a file: the worker draws them all on one page bitmap.
    std::unique_ptr<FaxDevice> device = std::make_unique<FaxDevice>();
};

std::expected<CodedPage, QString> RenderJob(const std::vector<std::unique_ptr<PdfPages>>& files,
    const PageJob& job, size_t index, int worker, WorkerDocument& state, FaxQuality quality)
{
    if (job.file != state.file) {
        state.copy.reset();
        state.document = nullptr;
        const PdfPages& source = *files[static_cast<size_t>(job.file)];
        if (worker == 0) {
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

// Threads ready to run on the whole machine now ("procs_running" counts the reader itself).
std::optional<int> RunnableThreads()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    while (!stat.atEnd()) {
        const QByteArray line = stat.readLine(256);
        if (line.startsWith("procs_running ")) {
            bool ok = false;
            const int n = line.mid(14).trimmed().toInt(&ok);
            if (ok && n > 0)
                return n;
        }
    }
    return std::nullopt;
}

} // namespace

CpuState CurrentCpuState()
{
    CpuState cpus;
    cpus.online = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    cpu_set_t set;
    CPU_ZERO(&set);
    cpus.usable
        = sched_getaffinity(0, sizeof(set), &set) == 0 ? std::max(1, CPU_COUNT(&set)) : cpus.online;
    cpus.runnable = RunnableThreads().value_or(1);
    return cpus;
}

int PageWorkers(int pages, const CpuState& cpus)
{
    // Each extra worker parses its own copy of the document, so a worker on a core that others
    // keep busy only adds work: count the cores that nobody else wants now.
    const int others = std::max(0, cpus.runnable - 1);
    const int idle = std::max(1, cpus.online - others);
    constexpr int kMaxWorkers = 8;
    return std::max(1, std::min({ pages, cpus.usable, idle, kMaxWorkers }));
}

std::optional<SpoolOptions> ParseSpoolCommand(const QString& commandLine)
{
    const QStringList words = commandLine.trimmed().split(u';', Qt::SkipEmptyParts);
    if (words.isEmpty() || words.first().trimmed().compare(u"spool", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    SpoolOptions options;
    for (const QString& raw : words.mid(1)) {
        const QString word = raw.trimmed().toLower();
        if (word == u"keep")
            options.keep = true;
        else if (word == u"preview")
            options.preview = true;
        else if (word == u"fast")
            options.fast = true;
        else if (word == u"silent")
            options.silent = true;
        else if (word == u"draft")
            options.draft = true;
    }
    return options;
}

std::expected<SpoolResult, QString> RenderSpool(
    const QString& folder, const SpoolOptions& options, const SpoolProgress& progress)
{
    const QDir dir(folder);
    if (!dir.exists())
        return std::unexpected(QStringLiteral("the spool folder %1 does not exist").arg(folder));
    for (const QString& name : { kPreviewTiff, kBodyTiff, kCoverTiff })
        QFile::remove(dir.filePath(name));

    // The print capture writes ".EMF", the pipeline ".emf": match names without case, but
    // open each file by its real name.
    QHash<QString, QString> byLowerName;
    for (const QString& entry : dir.entryList(QDir::Files))
        byLowerName.insert(entry.toLower(), entry);
    const QString cover = byLowerName.value(PageFileName(0));
    QStringList documentFiles;
    for (int number = 1;; ++number) {
        const QString name = byLowerName.value(PageFileName(number));
        if (name.isEmpty())
            break;
        documentFiles << name;
    }
    if (cover.isEmpty() && documentFiles.isEmpty())
        return std::unexpected(QStringLiteral("no page files in %1").arg(folder));

    std::vector<std::unique_ptr<PdfPages>> files;
    std::vector<PageJob> jobs;
    SpoolResult result;
    QStringList names = documentFiles;
    if (!cover.isEmpty())
        names.prepend(cover);
    for (const QString& name : names) {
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
        OrderedWork<std::expected<CodedPage, QString>> queue(
            jobs.size(), threads, [&](int worker, size_t i) {
                return RenderJob(
                    files, jobs[i], i, worker, documents[static_cast<size_t>(worker)], quality);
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
        for (const QString& name : std::as_const(names))
            QFile::remove(dir.filePath(name));
    }
    return result;
}

} // namespace imaging
