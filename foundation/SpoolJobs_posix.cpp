#include "foundation/SpoolJobs.h"

#include "foundation/mLogger.h"
#include "platform/core/WholeFile.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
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
// The sends of a job and their hand-overs to transports, one a line, each line on disk before
// the step it announces:
//   send                                        a send starts; its recipients follow
//   to <number>\t<name>
//   hand <token> <places> <transport>\t<keep>   a transport is about to be given the fax
//   took <token> | refused <token>              what the transport said
const QString kSendsFile = QStringLiteral("Sends.txt");
constexpr qint64 kSendsMax = 1024 * 1024;
constexpr qsizetype kFieldMax = 1000;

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

bool WriteText(const QString& path, const QString& text, QString* why = nullptr)
{
    const auto written = platform::WriteWholeFile(path, text.toUtf8());
    if (!written && why)
        *why = written.error();
    return written.has_value();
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
        return number && pid > 0 && !platform::process::ProcessRuns(platform::ProcessId(pid));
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

// One field of a line of the sends' record: no control character can start a forged line.
QString LineField(const QString& text)
{
    QString field = text.left(kFieldMax);
    for (QChar& c : field)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    return field;
}

bool SyncFolder(const QString& folder)
{
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Appends lines to a home's record of sends and waits until they are on disk: a step is
// written down before it is taken, so a kill or a power cut after it finds it there.
bool AppendDurably(const QString& home, const QStringList& lines)
{
    const QString path = home + u'/' + kSendsFile;
    const bool existed = QFileInfo::exists(path);
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A line a power cut left without its end counts for nothing: it goes before the next, so
    // that the two can never read as one.
    bool written = true;
    struct stat info { };
    if (::fstat(fd, &info) == 0 && info.st_size > 0 && info.st_size <= kSendsMax) {
        QByteArray text(qsizetype(info.st_size), '\0');
        if (::pread(fd, text.data(), size_t(text.size()), 0) == text.size() && !text.endsWith('\n'))
            written = ::ftruncate(fd, text.lastIndexOf('\n') + 1) == 0;
    }
    const QByteArray bytes = (lines.join(u'\n') + u'\n').toUtf8();
    // One write: a kill leaves all the lines or none.
    written = written && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size()
        && ::fdatasync(fd) == 0;
    ::close(fd);
    if (written && !existed)
        written = SyncFolder(home);
    if (!written)
        mLogger::LogError(0,
            QStringLiteral("the print job's sends cannot be written down in %1").arg(path),
            kSource);
    return written;
}

struct HandOverLine {
    QString token;
    qsizetype send = 0; // the send it belongs to, from 0
    QList<int> places;
    QString transport;
    QString keep;
    enum class Outcome { Unknown, Took, Refused } outcome = Outcome::Unknown;
    // The send that was the last when the outcome was written down: an outcome learnt once a
    // later send was on its way came too late for that send's list.
    qsizetype learnt = -1;
};

struct SendsRecord {
    QList<QList<Recipient>> sends;
    QList<HandOverLine> handOvers;
};

SendsRecord ReadSends(const QString& home)
{
    SendsRecord record;
    QFile file(home + u'/' + kSendsFile);
    if (!file.open(QIODevice::ReadOnly))
        return record;
    QList<QByteArray> lines = file.read(kSendsMax).split('\n');
    // The last piece is what follows the last line end: nothing, or a line cut short.
    lines.removeLast();
    for (const QByteArray& bytes : std::as_const(lines)) {
        const QString line = QString::fromUtf8(bytes);
        const QString word = line.section(u' ', 0, 0);
        const QString rest = line.section(u' ', 1);
        if (word == u"send") {
            record.sends.append(QList<Recipient>());
        } else if (word == u"to" && !record.sends.isEmpty()) {
            record.sends.last().append(
                Recipient { rest.section(u'\t', 1), rest.section(u'\t', 0, 0) });
        } else if (word == u"hand" && !record.sends.isEmpty()) {
            HandOverLine hand;
            hand.token = rest.section(u' ', 0, 0);
            hand.send = record.sends.size() - 1;
            const QString places = rest.section(u' ', 1, 1);
            if (places == u"*") {
                for (qsizetype place = 1; place <= record.sends.last().size(); ++place)
                    hand.places << int(place);
            }
            for (const QString& place : places.split(u',', Qt::SkipEmptyParts))
                hand.places << place.toInt();
            const QString road = rest.section(u' ', 2);
            hand.transport = road.section(u'\t', 0, 0);
            hand.keep = road.section(u'\t', 1);
            record.handOvers.append(hand);
        } else if (word == u"took" || word == u"refused") {
            for (HandOverLine& hand : record.handOvers)
                if (hand.token == rest) {
                    hand.outcome = word == u"took" ? HandOverLine::Outcome::Took
                                                   : HandOverLine::Outcome::Refused;
                    hand.learnt = record.sends.size() - 1;
                }
        }
    }
    return record;
}

// The recipients a hand-over was for.
QList<Recipient> RecipientsOf(const SendsRecord& record, const HandOverLine& hand)
{
    QList<Recipient> recipients;
    if (hand.send < 0 || hand.send >= record.sends.size())
        return recipients;
    const QList<Recipient>& send = record.sends.at(hand.send);
    for (const int place : hand.places)
        if (place >= 1 && place <= send.size() && !recipients.contains(send.at(place - 1)))
            recipients << send.at(place - 1);
    return recipients;
}

// Asks the transports about the hand-overs whose outcome is not written down (but those of the
// tokens given, asked already), and writes down what they say. The recipients of those the
// transport says it never took.
QList<Recipient> Resolve(const QString& home, SendsRecord& record, const HandOverCheck& check,
    const QSet<QString>& askedAlready = {})
{
    QList<Recipient> neverTook;
    if (!check)
        return neverTook;
    for (HandOverLine& hand : record.handOvers) {
        if (hand.outcome != HandOverLine::Outcome::Unknown || askedAlready.contains(hand.token))
            continue;
        const std::optional<bool> took = check(hand.transport, hand.keep);
        if (!took)
            continue;
        hand.outcome = *took ? HandOverLine::Outcome::Took : HandOverLine::Outcome::Refused;
        hand.learnt = record.sends.size() - 1;
        if (!*took)
            neverTook << RecipientsOf(record, hand);
        mLogger::LogInfo(kSource,
            QStringLiteral("the %1 says it %2 the fax of the print job in %3 that its wizard "
                           "handed over before it ended")
                .arg(hand.transport, *took ? QStringLiteral("took") : QStringLiteral("never took"),
                    home));
        (void)AppendDurably(
            home, { (*took ? QStringLiteral("took ") : QStringLiteral("refused ")) + hand.token });
    }
    return neverTook;
}

struct HandOverState {
    QList<Recipient> haveIt;
    QList<Recipient> mayHaveIt;
    QList<Recipient> rest;
    int lastSend = 0;
    bool HandedOver() const { return !haveIt.isEmpty() || !mayHaveIt.isEmpty(); }
    // Nobody of the last send is left to send it to: those who may have it are not sent it again
    // by the suite, so a job with only them left is no unsent job.
    bool Done() const { return HandedOver() && rest.isEmpty(); }
};

HandOverState StateOf(const SendsRecord& record)
{
    HandOverState state;
    if (record.sends.isEmpty())
        return state;
    const qsizetype last = record.sends.size() - 1;
    state.lastSend = int(record.sends.at(last).size());
    QSet<int> lastHanded;
    for (const HandOverLine& hand : record.handOvers) {
        if (hand.outcome == HandOverLine::Outcome::Refused)
            continue;
        const QList<Recipient>& recipients = record.sends.at(hand.send);
        for (const int place : hand.places) {
            if (place < 1 || place > recipients.size())
                continue;
            QList<Recipient>& list
                = hand.outcome == HandOverLine::Outcome::Took ? state.haveIt : state.mayHaveIt;
            if (!list.contains(recipients.at(place - 1)))
                list << recipients.at(place - 1);
            if (hand.send == last)
                lastHanded.insert(place);
        }
    }
    for (qsizetype place = 1; place <= record.sends.at(last).size(); ++place)
        if (!lastHanded.contains(int(place)))
            state.rest << record.sends.at(last).at(place - 1);
    for (const Recipient& recipient : std::as_const(state.haveIt))
        state.mayHaveIt.removeAll(recipient);
    // A recipient of an earlier send whose transport said it never took the fax only once the
    // last send was on its way was not left out of it by the user: they may have had the fax
    // when it was made. They have not, so they are among those the job is still owed to.
    for (const HandOverLine& hand : record.handOvers) {
        if (hand.outcome != HandOverLine::Outcome::Refused || hand.send >= last
            || hand.learnt != last)
            continue;
        for (const Recipient& recipient : RecipientsOf(record, hand))
            if (!state.haveIt.contains(recipient) && !state.mayHaveIt.contains(recipient)
                && !record.sends.at(last).contains(recipient) && !state.rest.contains(recipient))
                state.rest << recipient;
    }
    return state;
}

// A job whose fax a transport accepted for every recipient is done: its home goes. So does one
// whose other recipients may have it: nobody is left to send it to.
void FinishHandedOver(const QString& home, const QString& title, const HandOverState& state)
{
    if (state.mayHaveIt.isEmpty())
        mLogger::LogInfo(kSource,
            QStringLiteral("the print job in %1 (\"%2\") was handed over to a transport for every "
                           "recipient")
                .arg(home, title));
    else
        mLogger::LogWarning(kSource,
            QStringLiteral("the print job in %1 (\"%2\") was handed over to a transport for every "
                           "recipient; %3 may have it (their transport did not say whether it "
                           "took it) and are not sent it again")
                .arg(home, title, RecipientsShown(state.mayHaveIt)));
    EndClaim(home, true);
}

} // namespace

QString RecipientsShown(const QList<Recipient>& recipients)
{
    QStringList shown;
    for (const Recipient& recipient : recipients)
        shown << (recipient.name.isEmpty()
                ? recipient.number
                : QStringLiteral("%1 (%2)").arg(recipient.name, recipient.number));
    return shown.join(QStringLiteral(", "));
}

QString JobsFolderIn(const QString& spool)
{
    if (spool.isEmpty())
        return {};
    return WithSeparator(spool) + QStringLiteral("Jobs");
}

QString BeginHome(const QString& spool, QString* why)
{
    const QString jobs = JobsFolderIn(spool);
    if (jobs.isEmpty()) {
        if (why)
            *why = QStringLiteral("there is no spool folder");
        return {};
    }
    if (!QDir().mkpath(jobs)) {
        if (why)
            *why = qt_error_string(errno);
        return {};
    }
    const QString work = jobs + u'/' + NewWorkFolderName(kPartPrefix, QStringLiteral("job"));
    // Made by the system call itself, so that errno tells why it could not be.
    if (::mkdir(QFile::encodeName(work).constData(), 0777) == 0)
        return work;
    if (why)
        *why = qt_error_string(errno);
    return {};
}

QString CommitHome(const QString& spool, const QString& work, qint64 printerJob,
    const QDateTime& submitted, const QString& title, QString* why)
{
    const QString jobs = JobsFolderIn(spool);
    // The pages are recorded with the job, so that pages gone from its home later are known.
    const QStringList pages = PagesOf(work);
    const bool kept
        = (OneLine(title).isEmpty() || WriteText(work + u'/' + kTitleFile, OneLine(title), why))
        && WriteText(work + u'/' + kOriginFile, OriginText(printerJob, submitted), why)
        && (pages.isEmpty() || WriteText(work + u'/' + kPagesFile, pages.join(u'\n') + u'\n', why));
    // The rename is the one step that makes the job a home: before it there is nothing to
    // offer, after it the whole job. A name taken meanwhile by another copier's home fails it,
    // so the next free name is tried.
    for (int tries = 0; kept && tries < 100; ++tries) {
        const QString home = jobs + u'/' + FreeHomeName(jobs, printerJob);
        if (::rename(QFile::encodeName(work).constData(), QFile::encodeName(home).constData()) == 0)
            return home;
        if (errno != EEXIST && errno != ENOTEMPTY) {
            if (why)
                *why = qt_error_string(errno);
            break;
        }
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

std::optional<ClaimedJob> ClaimWaitingJob(
    const QString& spool, const HandOverCheck& check, const QString& named)
{
    for (const QString& home : Homes(spool)) {
        if (!named.isEmpty() && QFileInfo(home).fileName() != named)
            continue;
        if (IsClaimed(home) || !Claim(home))
            continue;
        ClaimedJob job { home, TitleOf(home), {}, 0, {}, {}, {}, {} };
        SendsRecord record = ReadSends(home);
        Resolve(home, record, check);
        const HandOverState state = StateOf(record);
        if (state.Done()) {
            FinishHandedOver(home, job.title, state);
            continue;
        }
        if (state.HandedOver()) {
            job.haveIt = state.haveIt;
            job.mayHaveIt = state.mayHaveIt;
            job.rest = state.rest;
        }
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

namespace {

// This process's own record of its sends, kept whether or not it claimed a job: a wizard of the
// run's own fax has no home to write into, and still must not send its fax twice.
struct OwnSends {
    std::mutex mutex;
    SendsRecord record;
};

OwnSends& TheOwnSends()
{
    static OwnSends* own = new OwnSends;
    return *own;
}

QString OutcomeLine(const QString& token, bool took)
{
    return (took ? QStringLiteral("took ") : QStringLiteral("refused ")) + token;
}

} // namespace

void SendStarts(const QStringList& names, const QStringList& numbers)
{
    {
        OwnSends& own = TheOwnSends();
        std::lock_guard lock(own.mutex);
        QList<Recipient> recipients;
        for (qsizetype i = 1; i < numbers.size(); ++i)
            recipients << Recipient { names.value(i), numbers.at(i) };
        own.record.sends.append(recipients);
    }
    const QStringList homes = ClaimedHomes();
    if (homes.isEmpty())
        return;
    QStringList lines { QStringLiteral("send") };
    for (qsizetype i = 1; i < numbers.size(); ++i)
        lines << u"to " + LineField(numbers.at(i)) + u'\t' + LineField(names.value(i));
    for (const QString& home : homes)
        (void)AppendDurably(home, lines);
}

QString HandOverStarts(const QString& transport, const QString& keep, const QList<int>& places)
{
    static std::atomic<int> counter = 0;
    const QString token = QStringLiteral("%1.%2.%3")
                              .arg(::getpid())
                              .arg(QDateTime::currentMSecsSinceEpoch())
                              .arg(++counter);
    {
        OwnSends& own = TheOwnSends();
        std::lock_guard lock(own.mutex);
        if (!own.record.sends.isEmpty()) {
            HandOverLine hand;
            hand.token = token;
            hand.send = own.record.sends.size() - 1;
            hand.places = places;
            if (places.isEmpty())
                for (qsizetype place = 1; place <= own.record.sends.last().size(); ++place)
                    hand.places << int(place);
            hand.transport = transport;
            hand.keep = keep;
            own.record.handOvers.append(hand);
        }
    }
    const QStringList homes = ClaimedHomes();
    if (homes.isEmpty())
        return token;
    QStringList numbers;
    for (const int place : places)
        numbers << QString::number(place);
    const QString line = u"hand " + token + u' '
        + (numbers.isEmpty() ? QStringLiteral("*") : numbers.join(u',')) + u' '
        + LineField(transport) + u'\t' + LineField(keep);
    for (const QString& home : homes)
        (void)AppendDurably(home, { line });
    return token;
}

void HandOverEnds(const QString& token, HandOver outcome)
{
    if (token.isEmpty())
        return;
    const bool took = outcome == HandOver::Accepted;
    {
        OwnSends& own = TheOwnSends();
        std::lock_guard lock(own.mutex);
        for (HandOverLine& hand : own.record.handOvers)
            if (hand.token == token) {
                hand.outcome = took ? HandOverLine::Outcome::Took : HandOverLine::Outcome::Refused;
                hand.learnt = own.record.sends.size() - 1;
            }
    }
    for (const QString& home : ClaimedHomes()) {
        (void)AppendDurably(home, { OutcomeLine(token, took) });
        if (!took)
            continue;
        if (const HandOverState state = StateOf(ReadSends(home)); state.Done())
            FinishHandedOver(home, TitleOf(home), state);
    }
}

SendsSoFar SettleOwnSends(const HandOverCheck& check)
{
    QList<HandOverLine> open;
    QSet<QString> asked;
    {
        OwnSends& own = TheOwnSends();
        std::lock_guard lock(own.mutex);
        for (const HandOverLine& hand : std::as_const(own.record.handOvers))
            if (hand.outcome == HandOverLine::Outcome::Unknown) {
                open << hand;
                asked.insert(hand.token);
            }
    }
    // Asked without the lock: the transport may take its time to answer.
    QList<Recipient> neverTook;
    for (const HandOverLine& hand : std::as_const(open)) {
        const std::optional<bool> took = check ? check(hand.transport, hand.keep) : std::nullopt;
        if (!took)
            continue;
        mLogger::LogInfo(kSource,
            QStringLiteral("the %1 says it %2 the fax whose hand-over's answer was lost")
                .arg(
                    hand.transport, *took ? QStringLiteral("took") : QStringLiteral("never took")));
        HandOverEnds(hand.token, *took ? HandOver::Accepted : HandOver::Refused);
        if (!*took) {
            OwnSends& own = TheOwnSends();
            std::lock_guard lock(own.mutex);
            neverTook << RecipientsOf(own.record, hand);
        }
    }
    SendsSoFar sends;
    {
        OwnSends& own = TheOwnSends();
        std::lock_guard lock(own.mutex);
        const HandOverState state = StateOf(own.record);
        sends = { state.haveIt, state.mayHaveIt, state.rest, {}, {} };
        if (!own.record.sends.isEmpty())
            sends.lastSend = own.record.sends.last();
    }
    // A job this process claimed may have been handed over by an earlier claimant, a process
    // that ended: its home's record knows who has the fax.
    for (const QString& home : ClaimedHomes()) {
        SendsRecord record = ReadSends(home);
        neverTook << Resolve(home, record, check, asked);
        for (const Recipient& recipient : StateOf(record).haveIt) {
            if (!sends.haveIt.contains(recipient))
                sends.haveIt << recipient;
            sends.mayHaveIt.removeAll(recipient);
        }
    }
    for (const Recipient& recipient : std::as_const(neverTook))
        if (!sends.haveIt.contains(recipient) && !sends.mayHaveIt.contains(recipient)
            && !sends.neverTook.contains(recipient))
            sends.neverTook << recipient;
    return sends;
}

void ForgetOwnSends()
{
    OwnSends& own = TheOwnSends();
    std::lock_guard lock(own.mutex);
    own.record = SendsRecord();
}

QStringList FinishHandedOverJobs(const QString& spool, const HandOverCheck& check)
{
    // The size of each home's record when a look left its job waiting: the transports are
    // asked again only when the record changed.
    static std::mutex mutex;
    static QHash<QString, qint64> looked;
    QStringList finished;
    for (const QString& home : Homes(spool)) {
        const QFileInfo record(home + u'/' + kSendsFile);
        if (!record.exists())
            continue;
        {
            std::lock_guard lock(mutex);
            if (looked.value(home, -1) == record.size())
                continue;
        }
        if (IsClaimed(home) || !Claim(home))
            continue;
        SendsRecord sends = ReadSends(home);
        Resolve(home, sends, check);
        if (const HandOverState state = StateOf(sends); state.Done()) {
            FinishHandedOver(home, TitleOf(home), state);
            finished << home;
            continue;
        }
        {
            std::lock_guard lock(mutex);
            looked.insert(home, QFileInfo(record.filePath()).size());
        }
        EndClaim(home, false);
    }
    return finished;
}

QString HandOverSummary(const QString& home)
{
    const HandOverState state = StateOf(ReadSends(home));
    if (!state.HandedOver())
        return {};
    return QStringLiteral("a transport accepted its fax for %1 recipient(s), %2 more may have it "
                          "(the outcome is not known) and %3 of the %4 of its last send have not "
                          "had it")
        .arg(state.haveIt.size())
        .arg(state.mayHaveIt.size())
        .arg(state.rest.size())
        .arg(state.lastSend);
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

// The home whose pages the spool folder's pages are (the same files, linked when the home was
// made); "" when they are no home's.
QString HomeHoldingPages(const QString& spool, const QStringList& pages)
{
    for (const QString& home : Homes(spool))
        if (std::all_of(pages.begin(), pages.end(), [&](const QString& page) {
                return SameFile(WithSeparator(spool) + page, home + u'/' + page);
            }))
            return home;
    return {};
}

// A job an older version left waiting in the spool folder (its record "job-<id>" names its
// pages there, or a held folder that is a home already) gets a home of its own. Returns the
// pages that stay in the spool folder because the home cannot be made, and *why says why.
QStringList AdoptLegacyJob(const QString& spool, const QString& record, QString* why)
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
    // A settling killed after it made the home, before the record went, left the pages (all,
    // or those not yet removed) beside the home that holds them: they are no second job.
    if (const QString home = HomeHoldingPages(spool, pages); !home.isEmpty()) {
        QFile::remove(record);
        RemovePages(spool, pages);
        mLogger::LogInfo(kSource,
            QStringLiteral("the print job %1 has its home in %2 already; the %3 page(s) of it "
                           "left in the spool folder go")
                .arg(job, home)
                .arg(pages.size()));
        return {};
    }
    bool number = false;
    const qint64 id = job.section(u'-', 0, 0).toLongLong(&number);
    // The system's words for what failed (a full disk says "No space left on device", a folder
    // that cannot be written "Read-only file system" or "Permission denied").
    const auto systemReason = [] {
        return errno != 0 ? qt_error_string(errno) : QStringLiteral("it cannot be written");
    };
    QString reason;
    const QString work = BeginHome(spool, &reason);
    if (work.isEmpty() && reason.isEmpty())
        reason = systemReason();
    errno = 0;
    if (reason.isEmpty() && !LinkFiles(spool, work, pages))
        reason = systemReason();
    errno = 0;
    QString home;
    if (reason.isEmpty())
        home = CommitHome(
            spool, work, number ? id : 0, QDateTime(), RecordedValue(record, kTitleKey), &reason);
    if (home.isEmpty()) {
        if (reason.isEmpty())
            reason = systemReason();
        if (why && why->isEmpty())
            *why = reason;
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
    // The record goes before the pages: pages a kill leaves without it are the take-over's to
    // delete, never a job of their own.
    QFile::remove(record);
    RemovePages(spool, pages);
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

QStringList Settle(const QString& spool, QString* why)
{
    if (spool.isEmpty())
        return {};
    QStringList kept;
    for (const QString& record : RecordsOf(spool, kLegacyRecordPrefix))
        kept += AdoptLegacyJob(spool, record, why);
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
