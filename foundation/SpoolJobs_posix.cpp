#include "foundation/SpoolJobs.h"

#include "foundation/mLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace SpoolJobs {

namespace {

const QString kSource = QStringLiteral("SpoolJobs");
const QString kRecordPrefix = QStringLiteral("job-");
const QString kPrintedPrefix = QStringLiteral("printed-");
const QString kTitleKey = QStringLiteral("Title=");
const QString kHeldTitleFile = QStringLiteral("Title.txt");
// A title is one line of a bounded length.
constexpr qsizetype kTitleMax = 255;

QString OneLine(const QString& text)
{
    return text.simplified().left(kTitleMax);
}

// A taken record is held open with a shared lock for the life of the process that took it; the
// kernel lets go when that process ends, crash included. flock() locks belong to open file
// descriptions, so this process knows its own takes from this table, not from a second lock.
struct Takes {
    std::mutex mutex;
    std::map<QString, int> byPath; // record path -> descriptor holding the lock
};

Takes& TheTakes()
{
    static Takes* takes = new Takes;
    return *takes;
}

QString Key(const QString& record)
{
    return QFileInfo(record).absoluteFilePath();
}

void Forget(const QString& record)
{
    Takes& takes = TheTakes();
    std::lock_guard lock(takes.mutex);
    const auto it = takes.byPath.find(Key(record));
    if (it == takes.byPath.end())
        return;
    ::close(it->second);
    takes.byPath.erase(it);
}

bool TakenHere(const QString& record)
{
    Takes& takes = TheTakes();
    std::lock_guard lock(takes.mutex);
    return takes.byPath.contains(Key(record));
}

// The job a record names: the text after "job-".
QString JobOfRecord(const QString& record)
{
    return QFileInfo(record).fileName().mid(kRecordPrefix.size());
}

} // namespace

QString JobsFolderIn(const QString& spool)
{
    if (spool.isEmpty())
        return {};
    QString folder = spool;
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += u'/';
    return folder + QStringLiteral("Jobs");
}

QString HeldJobFolderIn(const QString& spool, qint64 jobId)
{
    return JobsFolderIn(spool) + u'/' + QString::number(jobId);
}

QString NewHeldJobFolder(const QString& spool, qint64 jobId)
{
    const QString folder = HeldJobFolderIn(spool, jobId);
    return QFileInfo::exists(folder)
        ? folder + QStringLiteral("-%1").arg(QDateTime::currentMSecsSinceEpoch())
        : folder;
}

namespace {

bool WriteRecord(
    const QString& spool, const QString& name, const QStringList& pages, const QString& title)
{
    const QString jobs = JobsFolderIn(spool);
    if (jobs.isEmpty() || !QDir().mkpath(jobs))
        return false;
    QSaveFile record(jobs + u'/' + name);
    if (!record.open(QIODevice::WriteOnly))
        return false;
    QString lines = pages.join(u'\n') + u'\n';
    if (!OneLine(title).isEmpty())
        lines += kTitleKey + OneLine(title) + u'\n';
    const QByteArray text = lines.toUtf8();
    return record.write(text) == text.size() && record.commit();
}

QStringList RecordsOf(const QString& spool, const QString& prefix)
{
    const QDir jobs(JobsFolderIn(spool));
    QStringList records;
    for (const QString& name : jobs.entryList({ prefix + u'*' }, QDir::Files, QDir::Name))
        records << jobs.filePath(name);
    return records;
}

} // namespace

bool RecordJob(
    const QString& spool, const QString& job, const QStringList& pages, const QString& title)
{
    return WriteRecord(spool, kRecordPrefix + job, pages, title);
}

bool RecordPrinted(
    const QString& spool, const QString& job, const QStringList& pages, const QString& title)
{
    return WriteRecord(spool, kPrintedPrefix + job, pages, title);
}

QString TitleOfPage(const QString& spool, const QString& pageName)
{
    for (const QString& record : RecordsOf(spool, kRecordPrefix) + RecordsOf(spool, kPrintedPrefix))
        if (RecordedPages(record).contains(pageName, Qt::CaseInsensitive))
            return RecordedTitle(record);
    return {};
}

QStringList JobRecords(const QString& spool)
{
    return RecordsOf(spool, kRecordPrefix);
}

QStringList RecordedPages(const QString& record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList pages;
    for (const QString& name : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // A name that leads out of the folder is nobody's page.
        if (!name.isEmpty() && !name.startsWith(kTitleKey) && !name.contains(u'/') && name != u".."
            && name != u".")
            pages << name;
    }
    return pages;
}

QString RecordedTitle(const QString& record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
        if (line.startsWith(kTitleKey))
            return OneLine(line.mid(kTitleKey.size()));
    return {};
}

QString HeldJobTitle(const QString& heldFolder)
{
    QFile file(heldFolder + u'/' + kHeldTitleFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return OneLine(QString::fromUtf8(file.read(4 * kTitleMax)));
}

bool WriteHeldJobTitle(const QString& heldFolder, const QString& title)
{
    if (OneLine(title).isEmpty())
        return true;
    QSaveFile file(heldFolder + u'/' + kHeldTitleFile);
    const QByteArray text = OneLine(title).toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

void DropJobRecords(const QString& spool)
{
    for (const QString& record : JobRecords(spool) + RecordsOf(spool, kPrintedPrefix)) {
        Forget(record);
        QFile::remove(record);
    }
}

void TakeRecordedJobs(const QString& spool)
{
    for (const QString& record : JobRecords(spool)) {
        if (TakenHere(record))
            continue;
        const int fd = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        Takes& takes = TheTakes();
        std::lock_guard lock(takes.mutex);
        takes.byPath[Key(record)] = fd;
    }
}

bool IsTaken(const QString& record)
{
    if (TakenHere(record))
        return true;
    const int fd = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return taken;
}

QStringList SetAsideWaitingJobs(const QString& spool)
{
    // The run that printed these is over, or is the one taking over now.
    for (const QString& record : RecordsOf(spool, kPrintedPrefix))
        QFile::remove(record);
    QStringList kept;
    QString folder = spool;
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += u'/';
    for (const QString& record : JobRecords(spool)) {
        QStringList pages;
        for (const QString& name : RecordedPages(record))
            if (QFileInfo::exists(folder + name))
                pages << name;
        if (IsTaken(record)) {
            // The run that took the job has its own copies of these pages.
            for (const QString& name : pages)
                QFile::remove(folder + name);
            Forget(record);
            QFile::remove(record);
            continue;
        }
        if (pages.isEmpty()) {
            mLogger::LogWarning(kSource,
                QStringLiteral("the pages of the print job %1 are gone; its record goes")
                    .arg(JobOfRecord(record)));
            QFile::remove(record);
            continue;
        }
        bool number = false;
        const qint64 id = JobOfRecord(record).section(u'-', 0, 0).toLongLong(&number);
        const QString held = NewHeldJobFolder(spool, number ? id : 0);
        // Whole or not at all: half a job held would be faxed as if it were all of it.
        QStringList moved;
        bool whole = QDir().mkpath(held);
        for (const QString& name : pages) {
            if (!whole)
                break;
            whole = QFile::rename(folder + name, held + u'/' + name);
            if (whole)
                moved << name;
        }
        if (whole) {
            (void)WriteHeldJobTitle(held, RecordedTitle(record));
            QFile::remove(record);
            mLogger::LogInfo(kSource,
                QStringLiteral("the print job %1 waited in the spool folder: its %2 page(s) are "
                               "held in %3 for the print watcher")
                    .arg(JobOfRecord(record))
                    .arg(pages.size())
                    .arg(held));
            continue;
        }
        for (const QString& name : moved)
            QFile::rename(held + u'/' + name, folder + name);
        QDir().rmdir(held);
        mLogger::LogError(0,
            QStringLiteral("the print job %1 waits in the spool folder, and its page files "
                           "cannot be moved to %2; they stay")
                .arg(JobOfRecord(record), held),
            kSource);
        kept << pages;
    }
    return kept;
}

} // namespace SpoolJobs
