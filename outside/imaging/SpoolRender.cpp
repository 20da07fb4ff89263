#include "outside/imaging/SpoolRender.h"

#include "outside/imaging/Renderer.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <sched.h>
#include <thread>
#include <vector>

namespace imaging {
namespace {

QString PageFileName(int number)
{
    return QStringLiteral("%1.emf").arg(number, 8, 10, QChar(u'0'));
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

    const Renderer* renderer = LoadRenderer();
    if (!renderer)
        return std::unexpected(RendererMissingText());
    return renderer->renderSpoolPages({ folder, cover, documentFiles }, options, progress);
}

} // namespace imaging
