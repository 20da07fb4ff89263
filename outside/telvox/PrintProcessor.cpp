#include "outside/telvox/PrintProcessor.h"

#include "outside/imaging/SpoolRender.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/telvox4d.h"
#include "platform/core/FileLock.h"
#include "platform/print/SpoolFile.h"
#include "platform/print/Spooler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace telvox {

namespace {

namespace pp = platform::print;

constexpr int kAnnounceTimeoutMs = 15000;

// Writes the job's pages as page files of a spool folder and renders them into a new fax
// image of the converted folder; its path, or the reason it could not be made.
std::expected<QString, QString> ConvertJob(const QString& spoolFile, std::uint32_t jobId)
{
    const auto pages = pp::spoolfile::ReadPages(spoolFile);
    if (!pages)
        return std::unexpected(pp::spoolfile::ReadErrorText(pages.error()));
    QTemporaryDir work(EngineFolder() + QStringLiteral("/print-XXXXXX"));
    QFile in(spoolFile);
    if (!work.isValid() || !in.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("the job's pages cannot be read or written"));
    int number = 1;
    for (const pp::spoolfile::PageSpan& span : *pages) {
        const QByteArray page = in.seek(span.offset) ? in.read(span.size) : QByteArray();
        QFile out(work.filePath(QStringLiteral("%1.emf").arg(number++, 8, 10, QLatin1Char('0'))));
        // Flushed here: a small page waits in the buffer, and a full disk is found only then.
        if (page.size() != qsizetype(span.size) || !out.open(QIODevice::WriteOnly)
            || out.write(page) != page.size() || !out.flush())
            return std::unexpected(QStringLiteral("the job's pages cannot be read or written"));
    }
    imaging::SpoolOptions options;
    options.silent = true;
    const auto rendered = imaging::RenderSpool(work.path(), options);
    if (!rendered)
        return std::unexpected(rendered.error());
    const QString folder = ConvertedFolder();
    QDir().mkpath(folder);
    // A new name for each job: a page saved earlier may still name an older image.
    for (int n = 0; n < 100000; ++n) {
        const QString target = folder
            + QStringLiteral("/Job%1%2.tvf")
                  .arg(jobId)
                  .arg(n ? QStringLiteral("-%1").arg(n) : QString());
        QFile claim(target);
        if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        claim.close();
        QFile::remove(target);
        if (QFile::rename(work.filePath(imaging::kBodyTiff), target))
            return target;
        return std::unexpected(QStringLiteral("the fax image cannot be stored in %1").arg(folder));
    }
    return std::unexpected(QStringLiteral("no free name in %1").arg(folder));
}

} // namespace

QString ConvertedFolder()
{
    return EngineFolder() + QStringLiteral("/Converted");
}

int ConvertPrintJobs(const QString& printerName)
{
    QDir().mkpath(EngineFolder());
    // Jobs that end together start several processors; one at a time takes them all.
    platform::FileLock lock(EngineFolder() + QStringLiteral("/printjobs.lock"));
    pp::PrinterHandle printer = 0;
    if (pp::OpenPrinter(printerName, pp::kPrinterAccessUse, &printer) != 0) {
        qWarning("telvox: the printer \"%s\" cannot be opened", qUtf8Printable(printerName));
        return -1;
    }
    int handled = 0;
    for (;;) {
        std::vector<pp::JobInfo2> jobs;
        if (pp::EnumJobs(printer, 0, 1000, &jobs) != 0)
            break;
        const auto finished = std::find_if(jobs.begin(), jobs.end(),
            [](const pp::JobInfo2& job) { return (job.status & pp::kJobStatusSpooling) == 0; });
        if (finished == jobs.end())
            break;
        QString spoolFile;
        (void)pp::GetSpoolFilePath(printer, finished->jobId, &spoolFile);
        const auto converted = ConvertJob(spoolFile, finished->jobId);
        // A job that cannot be converted now never will be: it must not hold the queue.
        (void)pp::SetJob(printer, finished->jobId, 0, nullptr, pp::kJobControlDelete);
        ++handled;
        if (!converted) {
            qWarning("telvox: print job %u of \"%s\" not converted: %s", finished->jobId,
                qUtf8Printable(printerName), qUtf8Printable(converted.error()));
        }
        const QString path = converted.value_or(QString());
        EngineClient client;
        std::optional<QJsonObject> answer;
        if (client.Connect(EngineClient::StartServer::No, 1000)) {
            answer = client.Request(
                { { QStringLiteral("op"), QStringLiteral("announceConversion") },
                    { QStringLiteral("printer"), printerName }, { QStringLiteral("path"), path },
                    { QStringLiteral("error"), converted ? kJobConverted : kJobNotConverted } },
                kAnnounceTimeoutMs);
        }
        const bool told = answer && answer->value(QStringLiteral("delivered")).toInt() > 0;
        if (!told && !path.isEmpty()) {
            qWarning("telvox: no application waits for print job %u; its fax image goes",
                finished->jobId);
            QFile::remove(path);
        }
    }
    pp::ClosePrinter(printer);
    return handled;
}

int RunPrintProcessor(int argc, char** argv)
{
    // Pages are drawn by the renderer module, loaded when a job is there; a run without a job
    // starts and ends without Qt's GUI.
    QCoreApplication app(argc, argv);
    return ConvertPrintJobs() < 0 ? 1 : 0;
}

} // namespace telvox
