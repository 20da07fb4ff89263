#include "foundation/SpoolJobs.h"

#include "foundation/mLogger.h"
#include "platform/print/Spooler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace SpoolJobs {

namespace {

const QString kSource = QStringLiteral("SpoolJobs");
const QString kRecordPrefix = QStringLiteral("job-");
const QString kPrintedPrefix = QStringLiteral("printed-");
const QString kTitleKey = QStringLiteral("Title=");
const QString kHeldKey = QStringLiteral("Held=");
const QString kRunKey = QStringLiteral("Run=");
const QString kHeldTitleFile = QStringLiteral("Title.txt");
// Work folders in "Jobs", named after the process that made them.
const QString kPartPrefix = QStringLiteral(".part-");
const QString kGonePrefix = QStringLiteral(".gone-");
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

bool WriteRecord(const QString& spool, const QString& name, const QStringList& pages,
    const QString& title, const QString& extraLine = {})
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
    if (!extraLine.isEmpty())
        lines += OneLine(extraLine) + u'\n';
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

bool RecordJob(const QString& spool, const QString& job, const QStringList& pages,
    const QString& title, const QString& held)
{
    return WriteRecord(
        spool, kRecordPrefix + job, pages, title, held.isEmpty() ? QString() : kHeldKey + held);
}

bool RecordPrinted(const QString& spool, const QString& job, const QStringList& pages,
    const QString& title, const QString& run)
{
    return WriteRecord(
        spool, kPrintedPrefix + job, pages, title, run.isEmpty() ? QString() : kRunKey + run);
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

namespace {

QStringList RecordLines(const QString& record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

QString RecordedValue(const QString& record, const QString& key)
{
    for (const QString& line : RecordLines(record))
        if (line.startsWith(key))
            return OneLine(line.mid(key.size()));
    return {};
}

// A name that leads out of its folder names nothing of it.
bool IsPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != u".." && name != u".";
}

} // namespace

QStringList RecordedPages(const QString& record)
{
    QStringList pages;
    for (const QString& name : RecordLines(record)) {
        if (IsPlainName(name) && !name.startsWith(kTitleKey) && !name.startsWith(kHeldKey)
            && !name.startsWith(kRunKey))
            pages << name;
    }
    return pages;
}

QString RecordedTitle(const QString& record)
{
    return RecordedValue(record, kTitleKey);
}

QString RecordedHeldFolder(const QString& record)
{
    const QString name = RecordedValue(record, kHeldKey);
    return IsPlainName(name) ? QFileInfo(record).path() + u'/' + name : QString();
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
        // Only a look (IsTaken) holds a record exclusively, and only for a moment: waiting for
        // it keeps a look from making a wizard miss its job.
        int locked = -1;
        while ((locked = ::flock(fd, LOCK_SH)) != 0 && errno == EINTR) { }
        if (locked != 0) {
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

QStringList HeldJobFolders(const QString& spool)
{
    QSet<QString> recorded;
    for (const QString& record : JobRecords(spool))
        recorded.insert(QFileInfo(RecordedHeldFolder(record)).fileName());
    QList<std::pair<qint64, QString>> found;
    const QDir jobs(JobsFolderIn(spool));
    for (const QString& name : jobs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        bool number = false;
        const qint64 id = name.section(u'-', 0, 0).toLongLong(&number);
        if (number && !recorded.contains(name))
            found.append({ id, jobs.filePath(name) });
    }
    std::stable_sort(
        found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList folders;
    for (const auto& [id, folder] : found)
        folders << folder;
    return folders;
}

bool LinkFiles(const QString& from, const QString& to, const QStringList& names)
{
    QStringList made;
    for (const QString& name : names) {
        const QString source = from + u'/' + name;
        const QString target = to + u'/' + name;
        // A link costs no copy of the page; a file system without links gets a copy.
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData())
                != 0
            && !QFile::copy(source, target)) {
            for (const QString& done : made)
                QFile::remove(to + u'/' + done);
            return false;
        }
        made << name;
    }
    return true;
}

namespace {

// Whether the process that named a work folder ("<prefix><pid>-...") has ended.
bool WorkFolderOfEndedProcess(const QString& name)
{
    for (const QString& prefix : { kPartPrefix, kGonePrefix }) {
        if (!name.startsWith(prefix))
            continue;
        bool number = false;
        const qint64 pid = name.mid(prefix.size()).section(u'-', 0, 0).toLongLong(&number);
        return number && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    }
    return false;
}

void RemovePages(const QString& spool, const QStringList& names)
{
    for (const QString& name : names)
        QFile::remove(spool + u'/' + name);
}

QString WithSeparator(const QString& spool)
{
    return spool.endsWith(u'/') || spool.endsWith(u'\\') ? spool : spool + u'/';
}

} // namespace

void DropHeldFolder(const QString& folder)
{
    const QFileInfo info(folder);
    const QString gone
        = info.path() + u'/' + kGonePrefix + QString::number(::getpid()) + u'-' + info.fileName();
    // Out of the held jobs as a whole first: a delete cut short must leave no half job held.
    if (!QDir().rename(folder, gone)) {
        mLogger::LogWarning(
            kSource, QStringLiteral("the held job %1 cannot be taken away").arg(folder));
        return;
    }
    QDir(gone).removeRecursively();
}

void Settle(const QString& spool)
{
    if (spool.isEmpty())
        return;
    const QString folder = WithSeparator(spool);
    for (const QString& record : JobRecords(spool)) {
        const QStringList pages = RecordedPages(record);
        const QString held = RecordedHeldFolder(record);
        if (!held.isEmpty() && QFileInfo(held).isDir()) {
            // The job was being set aside or taken up: the held folder is all of it.
            RemovePages(folder, pages);
            Forget(record);
            QFile::remove(record);
            mLogger::LogInfo(kSource,
                QStringLiteral("the print job %1 is held in %2").arg(JobOfRecord(record), held));
            continue;
        }
        const bool anyPage = std::any_of(pages.begin(), pages.end(),
            [&](const QString& name) { return QFileInfo::exists(folder + name); });
        if (anyPage || IsTaken(record))
            continue;
        // A record without its pages would be offered as a job with nothing to fax.
        mLogger::LogWarning(kSource,
            QStringLiteral("the %1 page file(s) of the print job %2 (\"%3\") are gone from the "
                           "spool folder; its record goes")
                .arg(pages.size())
                .arg(JobOfRecord(record), RecordedTitle(record)));
        Forget(record);
        QFile::remove(record);
    }
    for (const QString& record : RecordsOf(spool, kPrintedPrefix)) {
        const QString run = RecordedValue(record, kRunKey);
        if (run == platform::print::ThisRun() || platform::print::IsRunPrinting(run))
            continue;
        // A run's pages are its own fax: once it has ended they are nobody's job.
        QStringList pages;
        for (const QString& name : RecordedPages(record))
            if (QFileInfo::exists(folder + name))
                pages << name;
        const QString title = RecordedTitle(record);
        RemovePages(folder, pages);
        QFile::remove(record);
        if (!pages.isEmpty())
            mLogger::LogInfo(kSource,
                QStringLiteral("%1 page(s) of \"%2\" that an ended run printed are dropped")
                    .arg(pages.size())
                    .arg(title));
    }
    const QDir jobs(JobsFolderIn(spool));
    for (const QString& name :
        jobs.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        if (WorkFolderOfEndedProcess(name))
            QDir(jobs.filePath(name)).removeRecursively();
}

QStringList SetAsideWaitingJobs(const QString& spool)
{
    Settle(spool);
    // The run that printed these is over, or is the one taking over now.
    for (const QString& record : RecordsOf(spool, kPrintedPrefix))
        QFile::remove(record);
    QStringList kept;
    const QString folder = WithSeparator(spool);
    for (const QString& record : JobRecords(spool)) {
        QStringList pages;
        for (const QString& name : RecordedPages(record))
            if (QFileInfo::exists(folder + name))
                pages << name;
        if (IsTaken(record)) {
            // The run that took the job has its own copies of these pages.
            RemovePages(folder, pages);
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
        const QString job = JobOfRecord(record);
        bool number = false;
        const qint64 id = job.section(u'-', 0, 0).toLongLong(&number);
        const QString held = NewHeldJobFolder(spool, number ? id : 0);
        const QString title = RecordedTitle(record);
        const QString part
            = JobsFolderIn(spool) + u'/' + kPartPrefix + QString::number(::getpid()) + u'-' + job;
        // Whole or not at all: half a job held would be faxed as if it were all of it. The
        // record names the folder before the rename that makes the job held, so a process that
        // ends half-way leaves the job in one place, which the next look settles.
        QDir(part).removeRecursively();
        const bool whole
            = RecordJob(spool, job, RecordedPages(record), title, QFileInfo(held).fileName())
            && QDir().mkpath(part) && LinkFiles(WithSeparator(spool).chopped(1), part, pages)
            && WriteHeldJobTitle(part, title) && QDir().rename(part, held);
        if (whole) {
            RemovePages(folder, pages);
            QFile::remove(record);
            mLogger::LogInfo(kSource,
                QStringLiteral("the print job %1 waited in the spool folder: its %2 page(s) are "
                               "held in %3 for the print watcher")
                    .arg(job)
                    .arg(pages.size())
                    .arg(held));
            continue;
        }
        QDir(part).removeRecursively();
        mLogger::LogError(0,
            QStringLiteral("the print job %1 waits in the spool folder, and its page files "
                           "cannot be held in %2; they stay")
                .arg(job, held),
            kSource);
        kept << pages;
    }
    return kept;
}

} // namespace SpoolJobs
