#include "foundation/SpoolJobs.h"

#include "foundation/mLogger.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"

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
#include <sys/stat.h>
#include <unistd.h>

namespace SpoolJobs {

namespace {

const QString kSource = QStringLiteral("SpoolJobs");
const QString kTitleFile = QStringLiteral("Title.txt");
const QString kOriginFile = QStringLiteral("Origin.txt");
const QString kClaimFile = QStringLiteral("Claim");
// The page file names the job was printed with, one a line: what the home holds at first.
const QString kPagesFile = QStringLiteral("Pages.txt");
// A job of more pages than this is not told page by page.
constexpr qsizetype kPagesMax = 100000;
// Records of the pages a run printed itself, in "Jobs".
const QString kPrintedPrefix = QStringLiteral("printed-");
const QString kTitleKey = QStringLiteral("Title=");
const QString kRunKey = QStringLiteral("Run=");
// What a record of a run's job names besides its pages: the fax printer's job it was made of,
// and the work folder its pages wait in until they are in the spool folder.
const QString kOriginKey = QStringLiteral("Origin=");
const QString kWorkKey = QStringLiteral("Work=");
// What an older version recorded of a job whose pages waited in the spool folder.
const QString kLegacyRecordPrefix = QStringLiteral("job-");
const QString kLegacyHeldKey = QStringLiteral("Held=");
// Work folders in "Jobs", named after the process that made them.
const QString kPartPrefix = QStringLiteral(".part-");
const QString kGonePrefix = QStringLiteral(".gone-");
// A title is one line of a bounded length.
constexpr qsizetype kTitleMax = 255;

QString OneLine(const QString& text)
{
    return text.simplified().left(kTitleMax);
}

QString WithSeparator(const QString& spool)
{
    return spool.endsWith(u'/') || spool.endsWith(u'\\') ? spool : spool + u'/';
}

bool IsPageName(const QString& name)
{
    // Eight digits and ".emf" in any case, as the spool folder's page files are named.
    if (name.size() != 12 || !name.endsWith(QStringLiteral(".emf"), Qt::CaseInsensitive))
        return false;
    return std::all_of(name.begin(), name.begin() + 8, [](QChar c) { return c.isDigit(); });
}

bool WriteText(const QString& path, const QString& text)
{
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QString ReadLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return OneLine(QString::fromUtf8(file.read(4 * kTitleMax)));
}

// "<printer job> <submitted, ms since the epoch in universal time>"
QString OriginText(qint64 printerJob, const QDateTime& submitted)
{
    return QString::number(printerJob) + u' '
        + QString::number(submitted.isValid() ? submitted.toMSecsSinceEpoch() : 0);
}

// Whether the process that named a work folder ("<prefix><pid>-...") has ended.
bool WorkFolderOfEndedProcess(const QString& name)
{
    for (const QString& prefix : { kPartPrefix, kGonePrefix }) {
        if (!name.startsWith(prefix))
            continue;
        bool number = false;
        const qint64 pid = name.mid(prefix.size()).section(u'-', 0, 0).toLongLong(&number);
        return number && pid > 0 && platform::process::ProcessHasEnded(platform::ProcessId(pid));
    }
    return false;
}

QString NewWorkFolderName(const QString& prefix, const QString& what)
{
    static int counter = 0;
    return prefix + QString::number(::getpid()) + u'-' + QString::number(++counter) + u'-' + what;
}

// A home's name: the fax printer's job id, then "-<n>" where a home of that id exists.
QString FreeHomeName(const QString& jobs, qint64 printerJob)
{
    const QString base = QString::number(printerJob);
    if (!QFileInfo::exists(jobs + u'/' + base))
        return base;
    for (int n = 2;; ++n) {
        const QString name = base + u'-' + QString::number(n);
        if (!QFileInfo::exists(jobs + u'/' + name))
            return name;
    }
}

// Takes a folder out of "Jobs" as a whole (one rename), then deletes it: a delete cut short
// leaves a work folder that Tidy removes, never half a home.
bool RemoveHome(const QString& home)
{
    const QFileInfo info(home);
    const QString gone = info.path() + u'/' + NewWorkFolderName(kGonePrefix, info.fileName());
    if (!QDir().rename(home, gone)) {
        mLogger::LogWarning(
            kSource, QStringLiteral("the print job in %1 cannot be removed").arg(home));
        return false;
    }
    QDir(gone).removeRecursively();
    return true;
}

// The claims of this process: home path -> the descriptor that holds the lock. An open file
// description lock belongs to its descriptor, so the kernel lets go when the process ends and
// a look (F_OFD_GETLK) sees it without taking anything.
struct Claims {
    std::mutex mutex;
    std::map<QString, int> byHome;
};

Claims& TheClaims()
{
    static Claims* claims = new Claims;
    return *claims;
}

QString Key(const QString& home)
{
    return QFileInfo(home).absoluteFilePath();
}

bool ClaimedHere(const QString& home)
{
    Claims& claims = TheClaims();
    std::lock_guard lock(claims.mutex);
    return claims.byHome.contains(Key(home));
}

struct flock WholeFile(short type)
{
    struct flock range { };
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return range;
}

// Claims one home; false when another process holds it or it cannot be claimed.
bool Claim(const QString& home)
{
    if (ClaimedHere(home))
        return true;
    const int fd = ::open(QFile::encodeName(home + u'/' + kClaimFile).constData(),
        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct flock range = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        ::close(fd);
        return false;
    }
    // The home may have gone between the look and the claim: a claim on a removed file is none.
    struct stat held { };
    struct stat named { };
    if (::fstat(fd, &held) != 0
        || ::stat(QFile::encodeName(home + u'/' + kClaimFile).constData(), &named) != 0
        || held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
        ::close(fd);
        return false;
    }
    Claims& claims = TheClaims();
    std::lock_guard lock(claims.mutex);
    claims.byHome[Key(home)] = fd;
    return true;
}

// Ends one claim of this process; with done, the home goes first (the claim is held until it
// is out of "Jobs", so nobody can take it meanwhile).
void EndClaim(const QString& home, bool done)
{
    int fd = -1;
    {
        Claims& claims = TheClaims();
        std::lock_guard lock(claims.mutex);
        const auto it = claims.byHome.find(Key(home));
        if (it == claims.byHome.end())
            return;
        fd = it->second;
        claims.byHome.erase(it);
    }
    if (done && RemoveHome(home))
        mLogger::LogInfo(kSource, QStringLiteral("the print job in %1 is done").arg(home));
    ::close(fd);
}

QStringList ClaimedHomes()
{
    Claims& claims = TheClaims();
    std::lock_guard lock(claims.mutex);
    QStringList homes;
    for (const auto& [home, fd] : claims.byHome)
        homes << home;
    return homes;
}

} // namespace

QString JobsFolderIn(const QString& spool)
{
    if (spool.isEmpty())
        return {};
    return WithSeparator(spool) + QStringLiteral("Jobs");
}

QString BeginHome(const QString& spool)
{
    const QString jobs = JobsFolderIn(spool);
    if (jobs.isEmpty())
        return {};
    if (!QDir().mkpath(jobs))
        return {};
    const QString work = jobs + u'/' + NewWorkFolderName(kPartPrefix, QStringLiteral("job"));
    // Made by the system call itself, so that errno tells a caller why it could not be.
    return ::mkdir(QFile::encodeName(work).constData(), 0777) == 0 ? work : QString();
}

QString CommitHome(const QString& spool, const QString& work, qint64 printerJob,
    const QDateTime& submitted, const QString& title)
{
    const QString jobs = JobsFolderIn(spool);
    // The pages are recorded with the job, so that pages gone from its home later are known.
    const QStringList pages = PagesOf(work);
    const bool kept
        = (OneLine(title).isEmpty() || WriteText(work + u'/' + kTitleFile, OneLine(title)))
        && WriteText(work + u'/' + kOriginFile, OriginText(printerJob, submitted))
        && (pages.isEmpty() || WriteText(work + u'/' + kPagesFile, pages.join(u'\n') + u'\n'));
    // The rename is the one step that makes the job a home: before it there is nothing to
    // offer, after it the whole job. A name taken meanwhile by another copier's home fails it,
    // so the next free name is tried.
    for (int tries = 0; kept && tries < 100; ++tries) {
        const QString home = jobs + u'/' + FreeHomeName(jobs, printerJob);
        if (::rename(QFile::encodeName(work).constData(), QFile::encodeName(home).constData()) == 0)
            return home;
        if (errno != EEXIST && errno != ENOTEMPTY)
            break;
    }
    QDir(work).removeRecursively();
    return {};
}

QString HomeOfPrinterJob(const QString& spool, qint64 printerJob, const QDateTime& submitted)
{
    const QString origin = OriginText(printerJob, submitted);
    for (const QString& home : Homes(spool))
        if (ReadLine(home + u'/' + kOriginFile) == origin)
            return home;
    return {};
}

qint64 PrinterJobOf(const QString& home)
{
    return ReadLine(home + u'/' + kOriginFile).section(u' ', 0, 0).toLongLong();
}

QStringList Homes(const QString& spool)
{
    const QDir jobs(JobsFolderIn(spool));
    QList<std::pair<std::pair<qint64, qint64>, QString>> found;
    for (const QString& name : jobs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        bool number = false;
        const qint64 id = name.section(u'-', 0, 0).toLongLong(&number);
        if (!number)
            continue;
        const qint64 again = name.contains(u'-') ? name.section(u'-', 1).toLongLong() : 0;
        found.append({ { id, again }, jobs.filePath(name) });
    }
    std::sort(found.begin(), found.end());
    QStringList homes;
    for (const auto& [order, home] : found)
        homes << home;
    return homes;
}

QStringList PagesOf(const QString& home)
{
    QStringList pages;
    for (const QString& name : QDir(home).entryList(QDir::Files, QDir::Name))
        if (IsPageName(name))
            pages << name;
    return pages;
}

QStringList PrintedPagesOf(const QString& home)
{
    QFile file(home + u'/' + kPagesFile);
    if (file.open(QIODevice::ReadOnly)) {
        QStringList pages;
        for (const QByteArray& line : file.read(kPagesMax * 14).split('\n')) {
            const QString name = QString::fromLatin1(line.trimmed());
            if (IsPageName(name) && pages.size() < kPagesMax)
                pages << name;
        }
        if (!pages.isEmpty())
            return pages;
    }
    // A home of a version that kept no record: its pages were numbered without a gap.
    const QStringList present = PagesOf(home);
    if (present.isEmpty())
        return {};
    const qint64 first = present.first().left(8).toLongLong();
    const qint64 last = present.last().left(8).toLongLong();
    if (last - first >= kPagesMax)
        return present;
    QStringList pages;
    for (qint64 number = first; number <= last; ++number)
        pages << QStringLiteral("%1.emf").arg(number, 8, 10, QChar(u'0'));
    return pages;
}

QString TitleOf(const QString& home)
{
    return ReadLine(home + u'/' + kTitleFile);
}

bool IsClaimed(const QString& home)
{
    if (ClaimedHere(home))
        return true;
    const int fd
        = ::open(QFile::encodeName(home + u'/' + kClaimFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock range = WholeFile(F_WRLCK);
    const bool looked = ::fcntl(fd, F_OFD_GETLK, &range) == 0;
    ::close(fd);
    return looked && range.l_type != F_UNLCK;
}

std::optional<ClaimedJob> ClaimWaitingJob(const QString& spool)
{
    for (const QString& home : Homes(spool)) {
        if (IsClaimed(home) || !Claim(home))
            continue;
        ClaimedJob job { home, TitleOf(home), {}, 0, {} };
        QSet<QString> present;
        for (const QString& name : PagesOf(home)) {
            job.pagePaths << home + u'/' + name;
            present.insert(name.toLower());
        }
        const QStringList printed = PrintedPagesOf(home);
        job.printedPages = int(printed.size());
        for (qsizetype i = 0; i < printed.size(); ++i) {
            if (!present.contains(printed.at(i).toLower()))
                job.missingPages << int(i + 1);
        }
        if (!job.pagePaths.isEmpty())
            return job;
        // Nothing to fax: offered, it would open a wizard on nothing.
        mLogger::LogWarning(kSource,
            QStringLiteral("the print job in %1 (\"%2\") has no page; it goes")
                .arg(home, job.title));
        EndClaim(home, true);
    }
    return std::nullopt;
}

void ReleaseClaims()
{
    for (const QString& home : ClaimedHomes())
        EndClaim(home, false);
}

void FinishClaimedJobs()
{
    for (const QString& home : ClaimedHomes())
        EndClaim(home, true);
}

namespace {

QStringList RecordsOf(const QString& spool, const QString& prefix)
{
    const QDir jobs(JobsFolderIn(spool));
    QStringList records;
    for (const QString& name : jobs.entryList({ prefix + u'*' }, QDir::Files, QDir::Name))
        records << jobs.filePath(name);
    return records;
}

QStringList RecordLines(const QString& record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64 * 1024)).split(u'\n');
}

QString RecordedValue(const QString& record, const QString& key)
{
    for (const QString& line : RecordLines(record))
        if (line.startsWith(key))
            return OneLine(line.mid(key.size()));
    return {};
}

// The page file names a record names; a name that leads out of its folder names nothing.
QStringList RecordedPages(const QString& record)
{
    QStringList pages;
    for (const QString& line : RecordLines(record))
        if (IsPageName(line))
            pages << line;
    return pages;
}

QStringList ExistingPages(const QString& spool, const QStringList& names)
{
    QStringList pages;
    for (const QString& name : names)
        if (QFileInfo::exists(WithSeparator(spool) + name))
            pages << name;
    return pages;
}

void RemovePages(const QString& spool, const QStringList& names)
{
    for (const QString& name : names)
        QFile::remove(WithSeparator(spool) + name);
}

// Links (or, where links cannot be made, copies) the named files of one folder into another.
bool LinkFiles(const QString& from, const QString& to, const QStringList& names)
{
    for (const QString& name : names) {
        const QString source = WithSeparator(from) + name;
        const QString target = to + u'/' + name;
        // A link costs no copy of the page; a file system without links gets a copy.
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData())
                != 0
            && !QFile::copy(source, target))
            return false;
    }
    return true;
}

// The work folder a record of a run's job names; "" for none (or a name that is not one).
QString WorkFolderOf(const QString& spool, const QString& record)
{
    const QString name = RecordedValue(record, kWorkKey);
    if (!name.startsWith(kPartPrefix) || name.contains(u'/'))
        return {};
    return JobsFolderIn(spool) + u'/' + name;
}

bool SameFile(const QString& a, const QString& b)
{
    struct stat first { };
    struct stat second { };
    return ::lstat(QFile::encodeName(a).constData(), &first) == 0
        && ::lstat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

// A job an older version left waiting in the spool folder (its record "job-<id>" names its
// pages there, or a held folder that is a home already) gets a home of its own. Returns the
// pages that stay in the spool folder because the home cannot be made.
QStringList AdoptLegacyJob(const QString& spool, const QString& record)
{
    const QString job = QFileInfo(record).fileName().mid(kLegacyRecordPrefix.size());
    const QStringList pages = ExistingPages(spool, RecordedPages(record));
    const QString held = RecordedValue(record, kLegacyHeldKey);
    if (!held.isEmpty() && !held.contains(u'/')
        && QFileInfo(JobsFolderIn(spool) + u'/' + held).isDir()) {
        RemovePages(spool, pages);
        QFile::remove(record);
        return {};
    }
    if (pages.isEmpty()) {
        QFile::remove(record);
        return {};
    }
    bool number = false;
    const qint64 id = job.section(u'-', 0, 0).toLongLong(&number);
    const QString work = BeginHome(spool);
    // The system's words for what failed (a full disk says "No space left on device").
    const auto why = [] {
        return errno != 0 ? qt_error_string(errno) : QStringLiteral("it cannot be written");
    };
    QString reason = work.isEmpty() ? why() : QString();
    errno = 0;
    if (reason.isEmpty() && !LinkFiles(spool, work, pages))
        reason = why();
    errno = 0;
    const QString home = reason.isEmpty()
        ? CommitHome(spool, work, number ? id : 0, QDateTime(), RecordedValue(record, kTitleKey))
        : QString();
    if (home.isEmpty()) {
        if (reason.isEmpty())
            reason = why();
        if (!work.isEmpty())
            QDir(work).removeRecursively();
        // Its pages are its only copy: they stay where they are, and no take-over or clean-up
        // deletes them, until a later one can give the job its home.
        mLogger::LogError(0,
            QStringLiteral("the print job %1 waits in the spool folder and cannot be given a "
                           "folder of its own in %2 (%3); its %4 page(s) stay in the spool "
                           "folder for the next take-over")
                .arg(job, JobsFolderIn(spool), reason)
                .arg(pages.size()),
            kSource);
        return pages;
    }
    RemovePages(spool, pages);
    QFile::remove(record);
    mLogger::LogInfo(kSource,
        QStringLiteral("the print job %1 waited in the spool folder: its %2 page(s) are in %3")
            .arg(job)
            .arg(pages.size())
            .arg(home));
    return {};
}

} // namespace

void Tidy(const QString& spool)
{
    const QDir jobs(JobsFolderIn(spool));
    if (spool.isEmpty() || !jobs.exists())
        return;
    // The work folder of a run's job that was committed holds pages still to be placed.
    QSet<QString> committed;
    for (const QString& record : RecordsOf(spool, kPrintedPrefix))
        committed.insert(QFileInfo(WorkFolderOf(spool, record)).fileName());
    for (const QString& name :
        jobs.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        if (!committed.contains(name) && WorkFolderOfEndedProcess(name))
            QDir(jobs.filePath(name)).removeRecursively();
}

int NextPrintedPageNumber(const QString& spool)
{
    int highest = 0;
    const auto count = [&highest](const QString& name) {
        if (IsPageName(name))
            highest = std::max(highest, name.left(8).toInt());
    };
    for (const QString& name : QDir(spool).entryList(QDir::Files | QDir::Hidden | QDir::System))
        count(name);
    for (const QString& record : RecordsOf(spool, kPrintedPrefix))
        for (const QString& name : RecordedPages(record))
            count(name);
    return highest + 1;
}

bool CommitPrinted(const QString& spool, const QString& work, qint64 printerJob,
    const QDateTime& submitted, const QString& title, const QString& run)
{
    const QString jobs = JobsFolderIn(spool);
    const QFileInfo folder(work);
    if (jobs.isEmpty() || !folder.isDir() || !folder.fileName().startsWith(kPartPrefix)
        || QFileInfo(folder.path()) != QFileInfo(jobs))
        return false;
    QString lines = PagesOf(work).join(u'\n') + u'\n';
    if (!OneLine(title).isEmpty())
        lines += kTitleKey + OneLine(title) + u'\n';
    if (!run.isEmpty())
        lines += kRunKey + OneLine(run) + u'\n';
    lines += kOriginKey + OriginText(printerJob, submitted) + u'\n';
    lines += kWorkKey + folder.fileName() + u'\n';
    // Written beside the pages, so a kill leaves nothing of it outside the work folder; its
    // rename into "Jobs" is the commit point of the job's pages.
    const QString written = work + QStringLiteral("/.record");
    return WriteText(written, lines)
        && ::rename(QFile::encodeName(written).constData(),
               QFile::encodeName(jobs + u'/' + kPrintedPrefix + QString::number(printerJob))
                   .constData())
        == 0;
}

PlacedPages PlacePrinted(const QString& spool, qint64 printerJob, const QDateTime& submitted)
{
    PlacedPages placed;
    const QString jobs = JobsFolderIn(spool);
    const QString record = jobs + u'/' + kPrintedPrefix + QString::number(printerJob);
    if (jobs.isEmpty() || !QFileInfo(record).isFile()
        || RecordedValue(record, kOriginKey) != OriginText(printerJob, submitted))
        return placed;
    placed.committed = true;
    placed.pages = RecordedPages(record);
    const QString work = WorkFolderOf(spool, record);
    QStringList gone;
    for (const QString& name : std::as_const(placed.pages)) {
        const QString from = work + u'/' + name;
        const QString to = WithSeparator(spool) + name;
        if (!work.isEmpty() && QFileInfo::exists(from)) {
            // A link never replaces a file; one that is this page already was linked by a
            // copier that ended before it removed the work folder's name.
            if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0
                && !(errno == EEXIST && SameFile(from, to))) {
                placed.failure = errno == EEXIST
                    ? QStringLiteral("another file is named %1 there").arg(name)
                    : QStringLiteral("%1: %2").arg(name, qt_error_string(errno));
                return placed;
            }
            QFile::remove(from);
        } else if (!QFileInfo::exists(to)) {
            gone << name;
        }
    }
    if (!work.isEmpty())
        QDir(work).removeRecursively();
    if (!gone.isEmpty())
        placed.failure = QStringLiteral("%1 page(s) are gone (%2)")
                             .arg(gone.size())
                             .arg(gone.join(QStringLiteral(", ")));
    return placed;
}

QString TitleOfPage(const QString& spool, const QString& pageName)
{
    for (const QString& record : RecordsOf(spool, kPrintedPrefix))
        if (RecordedPages(record).contains(pageName, Qt::CaseInsensitive))
            return RecordedValue(record, kTitleKey);
    return {};
}

QStringList Settle(const QString& spool)
{
    if (spool.isEmpty())
        return {};
    QStringList kept;
    for (const QString& record : RecordsOf(spool, kLegacyRecordPrefix))
        kept += AdoptLegacyJob(spool, record);
    for (const QString& record : RecordsOf(spool, kPrintedPrefix)) {
        const QString run = RecordedValue(record, kRunKey);
        const QString title = RecordedValue(record, kTitleKey);
        const QStringList pages = ExistingPages(spool, RecordedPages(record));
        const QString work = WorkFolderOf(spool, record);
        QFile::remove(record);
        // Pages a copier committed and did not place are nobody's now either.
        if (!work.isEmpty())
            QDir(work).removeRecursively();
        if (run == platform::print::ThisRun())
            continue;
        // A run's pages are its own fax: once it has ended they are nobody's job.
        RemovePages(spool, pages);
        if (!pages.isEmpty())
            mLogger::LogInfo(kSource,
                QStringLiteral("%1 page(s) of \"%2\" that an ended run printed are dropped")
                    .arg(pages.size())
                    .arg(title));
    }
    Tidy(spool);
    return kept;
}

} // namespace SpoolJobs
