#include "outside/imaging/SpoolRender.h"

#include "outside/imaging/FaxImage.h"
#include "outside/imaging/PdfRaster.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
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

// Pages are rendered by several threads and written in order by the calling thread. A
// worker runs at most `window` pages ahead of the writer, which bounds the memory held.
class PageQueue {
public:
    PageQueue(const std::vector<std::unique_ptr<PdfPages>>& files, std::vector<PageJob> jobs,
        FaxQuality quality, int threads)
        : m_files(files)
        , m_jobs(std::move(jobs))
        , m_results(m_jobs.size())
        , m_quality(quality)
        , m_window(2 * threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this, i] { Work(i); });
    }

    ~PageQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    /// Waits for page i and hands it over; pages must be taken in order.
    std::expected<CodedPage, QString> Take(size_t i)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_results[i].has_value(); });
        auto result = std::move(*m_results[i]);
        m_results[i].reset();
        m_taken = i + 1;
        lock.unlock();
        m_changed.notify_all();
        return result;
    }

private:
    void Work(int worker)
    {
        // poppler documents are not shared between threads: the first worker draws with the
        // documents the caller opened (the caller only writes meanwhile), each other worker
        // parses its own copy of the bytes of the file it is on.
        int loadedFile = -1;
        std::unique_ptr<PdfPages> copy;
        const PdfPages* document = nullptr;
        for (;;) {
            size_t i = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stop || m_next >= m_jobs.size() || m_next < m_taken + m_window;
                });
                if (m_stop || m_next >= m_jobs.size())
                    return;
                i = m_next++;
            }
            const PageJob job = m_jobs[i];
            std::expected<FaxBitmap, QString> rendered = std::unexpected(QString());
            if (job.file != loadedFile) {
                copy.reset();
                document = nullptr;
                const PdfPages& source = *m_files[static_cast<size_t>(job.file)];
                if (worker == 0) {
                    document = &source;
                } else if (auto loaded = PdfPages::Load(source.Bytes(), QString())) {
                    copy = std::move(*loaded);
                    document = copy.get();
                }
                loadedFile = job.file;
            }
            if (document)
                rendered = document->RenderPage(job.page, m_quality);
            else
                rendered
                    = std::unexpected(QStringLiteral("page %1 cannot be parsed again").arg(i + 1));
            // Coding is as costly as drawing for dithered pages: it runs here, on the
            // worker, so the writer only copies coded strips.
            std::expected<CodedPage, QString> result = std::unexpected(QString());
            if (rendered) {
                auto strip = EncodeFaxPage(*rendered);
                if (strip) {
                    rendered->bits.clear();
                    result = CodedPage { std::move(*rendered), std::move(*strip) };
                } else {
                    result = std::unexpected(strip.error());
                }
            } else {
                result = std::unexpected(rendered.error());
            }
            {
                std::lock_guard lock(m_mutex);
                m_results[i] = std::move(result);
            }
            m_changed.notify_all();
        }
    }

    const std::vector<std::unique_ptr<PdfPages>>& m_files;
    std::vector<PageJob> m_jobs;
    std::vector<std::optional<std::expected<CodedPage, QString>>> m_results;
    FaxQuality m_quality;
    size_t m_window;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_next = 0;
    size_t m_taken = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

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
        PageQueue queue(
            files, std::move(jobs), options.draft ? FaxQuality::Draft : FaxQuality::Fine, threads);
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
