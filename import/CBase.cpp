#include "import/CBase.h"

#include "foundation/mLogger.h"
#include "platform/core/FileLock.h"
#include "platform/core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::array<const char*, 5> kPrefixes = { "XP", "2K", "TV", "IF", "TJ" };
constexpr std::int32_t kTypeMismatch = 13;
constexpr std::int32_t kSubscriptOutOfRange = 9;
constexpr std::int32_t kInvalidArgument = 5;

QString TrimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

bool MakeKey(const QString& sID, std::int32_t nSendBy, QString& key)
{
    if (nSendBy < 0 || nSendBy >= static_cast<std::int32_t>(kPrefixes.size()))
        return false;
    key = QLatin1String(kPrefixes[static_cast<std::size_t>(nSendBy)]) + sID;
    return true;
}

bool SplitKey(const QString& key, QString& sID, std::int32_t& nSendBy)
{
    if (key.size() < 3)
        return false;
    const QString prefix = key.left(2);
    for (std::size_t i = 0; i < kPrefixes.size(); ++i) {
        if (prefix == QLatin1String(kPrefixes[i])) {
            sID = key.mid(2);
            nSendBy = static_cast<std::int32_t>(i);
            return true;
        }
    }
    return false;
}

bool FolderFromText(const QString& text, std::int32_t& folder)
{
    if (text.compare(u"Inbox", Qt::CaseInsensitive) == 0)
        folder = 1;
    else if (text.compare(u"SentItems", Qt::CaseInsensitive) == 0)
        folder = 2;
    else
        return false;
    return true;
}

bool ChangeFromText(const QString& text, std::int32_t& change)
{
    if (text == u"_")
        change = 0;
    else if (text.compare(u"N", Qt::CaseInsensitive) == 0)
        change = 1;
    else
        return false;
    return true;
}

bool FixedFromText(const QString& text, std::int32_t& fixed)
{
    if (text.isEmpty())
        fixed = -1;
    else if (text.compare(u"FIXED", Qt::CaseInsensitive) == 0)
        fixed = 1;
    else if (text.compare(u"UNFIXED", Qt::CaseInsensitive) == 0)
        fixed = 0;
    else
        return false;
    return true;
}

QString FolderText(std::int32_t folder)
{
    return folder == 1 ? u"Inbox"_qs : u"SentItems"_qs;
}
QString ChangeText(std::int32_t change)
{
    return change == 0 ? u"_"_qs : u"N"_qs;
}
QString FixedText(std::int32_t fixed)
{
    return fixed == 1 ? u"FIXED"_qs : fixed == 0 ? u"UNFIXED"_qs : QString();
}

QString LookupKey(const QString& key)
{
    return key.toLower();
}

QString RecordLine(const CBaseItem& item, const QString& user)
{
    QString key;
    MakeKey(item.ID, item.nSendBy, key);
    return u"Item = "_qs + key + u", " + FolderText(item.nFolder) + u", " + ChangeText(item.nChange)
        + u", " + user + u", " + FixedText(item.nFixed);
}

// A line break or a separator inside a field would split the record on reading, or write a
// second line of the writer's choosing.
bool HoldsSeparator(const QString& text)
{
    for (const QChar c : text) {
        if (c == u',' || c == u'\r' || c == u'\n' || c == QChar(0))
            return true;
    }
    return false;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n
            = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QString LastOsError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

struct CBase::Impl {
    QString fileName;
    std::list<CBaseItem> records;
    QHash<QString, std::list<CBaseItem>::iterator> index;
    std::int32_t cAllLines = 0;
    std::int32_t cSurplusLines = 0;
    // The file as this instance last read or wrote it: what others appended since starts there.
    dev_t readDevice = 0;
    ino_t readInode = 0;
    off_t readSize = -1;

    void Clear()
    {
        records.clear();
        index.clear();
        cAllLines = 0;
        cSurplusLines = 0;
    }

    std::list<CBaseItem>::iterator Lookup(const QString& key)
    {
        const auto found = index.constFind(LookupKey(key));
        return found == index.constEnd() ? records.end() : found.value();
    }

    // Removes the record of a key; true when there was one.
    bool Remove(const QString& key)
    {
        const auto found = index.find(LookupKey(key));
        if (found == index.end())
            return false;
        records.erase(found.value());
        index.erase(found);
        return true;
    }

    void Add(const QString& key, const CBaseItem& item)
    {
        Remove(key);
        records.push_back(item);
        index.insert(LookupKey(key), std::prev(records.end()));
    }

    QString LockPath() const { return fileName + u".lock"; }

    void Parse(const QByteArray& bytes, bool logBadLines);
    void CatchUp(int fd, const struct stat& st);
    enum class Guard { None, KeptRecord };
    bool Append(const QString& line, const QString& source, Guard guard = Guard::None,
        const QString& key = QString());
};

void CBase::Impl::Parse(const QByteArray& bytes, bool logBadLines)
{
    const QList<QByteArray> physical = bytes.split('\n');
    // The text after the last line break is a line only when it holds something.
    const qsizetype lines
        = physical.isEmpty() || !physical.last().isEmpty() ? physical.size() : physical.size() - 1;
    // One log line a load, however many bad lines and however long: a damaged file is read at
    // every load and must not fill the log.
    constexpr qsizetype kShownBadChars = 200;
    qsizetype firstBad = -1;
    QString firstBadText;
    int moreBad = 0;
    for (qsizetype n = 0; n < lines; ++n) {
        QByteArray raw = physical.at(n);
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = TrimBlanks(platform::FromAnsi(raw));
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        ++cAllLines;
        bool good = false;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0) {
            const QString keyword = TrimBlanks(line.left(eq));
            const QString value = TrimBlanks(line.mid(eq + 1));
            if (keyword.compare(u"Item", Qt::CaseInsensitive) == 0) {
                QStringList fields = value.split(u',');
                for (QString& field : fields)
                    field = TrimBlanks(field);
                CBaseItem item;
                if (fields.size() >= 5 && SplitKey(fields[0], item.ID, item.nSendBy)
                    && FolderFromText(fields[1], item.nFolder)
                    && ChangeFromText(fields[2], item.nChange)
                    && FixedFromText(fields[4], item.nFixed)) {
                    item.sUsername = fields[3];
                    if (Remove(fields[0]))
                        ++cSurplusLines;
                    Add(fields[0], item);
                    good = true;
                }
            } else if (keyword.compare(u"RemoveItem", Qt::CaseInsensitive) == 0
                && !value.isEmpty()) {
                const QString key = TrimBlanks(value.section(u',', 0, 0));
                QString id;
                std::int32_t kind = 0;
                if (SplitKey(key, id, kind)) {
                    ++cSurplusLines;
                    if (Remove(key))
                        ++cSurplusLines;
                    good = true;
                }
            }
        }
        if (!good) {
            ++cSurplusLines;
            if (firstBad < 0) {
                firstBad = n + 1;
                firstBadText = line.size() > kShownBadChars ? line.left(kShownBadChars) + u"... ("
                        + QString::number(line.size()) + u" characters)"
                                                            : line;
            } else {
                ++moreBad;
            }
        }
    }
    if (logBadLines && firstBad > 0) {
        QString what = u"ignoring bad line "_qs + QString::number(firstBad);
        if (moreBad > 0)
            what += u" and "_qs + QString::number(moreBad) + u" more"_qs;
        mLogger::LogError(0, what + u"\r\n" + firstBadText, u"CBase.InitEx"_qs);
    }
}

// Takes in, under the lock, the lines other instances wrote since this one last read or wrote
// the file; a file compacted meanwhile (another inode, or shorter) is read again whole.
void CBase::Impl::CatchUp(int fd, const struct stat& st)
{
    const bool same = readSize >= 0 && st.st_dev == readDevice && st.st_ino == readInode
        && st.st_size >= readSize;
    const off_t from = same ? readSize : 0;
    if (same && st.st_size == readSize)
        return;
    QByteArray bytes(static_cast<qsizetype>(st.st_size - from), '\0');
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, from + done);
        if (n <= 0)
            return;
        done += n;
    }
    if (!same)
        Clear();
    Parse(bytes, false);
    readDevice = st.st_dev;
    readInode = st.st_ino;
    readSize = st.st_size;
}

// One write of the whole line with O_APPEND under the lock: lines of concurrent writers never
// interleave, and a write cut short is taken back so no torn line is left behind. A change to a
// record this instance holds is not written once another run has removed that record: a
// delete made while a stale copy was in use (a long import) must not be undone by it.
bool CBase::Impl::Append(
    const QString& line, const QString& source, Guard guard, const QString& key)
{
    const auto fail = [&](const QString& what) {
        mLogger::LogError(0, what, u"CBase.Write2File"_qs, source);
        return false;
    };
    if (fileName.isEmpty())
        return fail(u"no base is open"_qs);
    platform::FileLock lock(
        LockPath(), platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::WhileHolderRuns);
    if (!lock.IsHeld())
        return fail(u"cannot lock "_qs + LockPath() + u": " + lock.WhyNotHeld());
    const int fd = ::open(
        QFile::encodeName(fileName).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(LastOsError() + u": " + fileName);
    QByteArray bytes;
    struct stat st { };
    const bool stated = ::fstat(fd, &st) == 0;
    if (stated)
        CatchUp(fd, st);
    if (guard == Guard::KeptRecord && Lookup(key) == records.end()) {
        ::close(fd);
        mLogger::LogInfo(
            source, u"the record "_qs + key + u" was removed by another run: not changed"_qs);
        return false;
    }
    if (stated && st.st_size > 0) {
        // A line left without its end by a crash elsewhere must not swallow this one.
        char lastByte = '\n';
        if (::pread(fd, &lastByte, 1, st.st_size - 1) == 1 && lastByte != '\n')
            bytes += "\r\n";
    }
    bytes += platform::ToAnsi(line) + "\r\n";
    const bool written = WriteAll(fd, bytes);
    const QString writeError = written ? QString() : LastOsError();
    if (!written && ::ftruncate(fd, st.st_size) != 0)
        mLogger::LogWarning(u"CBase.Write2File"_qs, u"cannot take back a partial line"_qs);
    const bool closed = ::close(fd) == 0;
    if (!written)
        return fail(writeError + u": " + fileName);
    if (!closed)
        return fail(LastOsError() + u": " + fileName);
    if (stated && readSize == st.st_size)
        readSize += bytes.size();
    return true;
}

CBase::CBase()
    : d(std::make_unique<Impl>())
{
}

CBase::~CBase()
{
    Done();
}

bool CBase::Init()
{
    const QString appData = mLogger::GetAppDataFolder();
    if (appData.isEmpty()) {
        mLogger::LogError(0, u"no application data folder"_qs, u"CBase.Init"_qs);
        return false;
    }
    const QString folder = appData + u"/Korvane/QvilOffice/Bases";
    if (!QDir().mkpath(folder))
        mLogger::LogWarning(u"CBase.Init"_qs, u"cannot create "_qs + folder);
    if (!InitEx(folder + u"/faxes.base")) {
        mLogger::LogError(0, u"cannot open the fax record base"_qs, u"CBase.Init"_qs);
        return false;
    }
    return true;
}

bool CBase::InitEx(const QString& path)
{
    Done();
    d->fileName = path;
    bool missing = false;
    {
        // Appends and compactions hold the lock exclusively, so no half-written line is read.
        // Past a writer that is stopped the base is read all the same: an append is one write
        // and a compaction a rename, and a torn last line would only be logged as bad.
        platform::FileLock lock(d->LockPath(), platform::FileLock::Mode::Shared,
            platform::FileLock::Wait::WhileHolderRuns);
        QFile file(path);
        if (!QFileInfo::exists(path)) {
            missing = true;
        } else if (!file.open(QIODevice::ReadOnly)) {
            mLogger::LogError(0, file.errorString() + u": " + path, u"CBase.InitEx"_qs);
            Done();
            return false;
        } else {
            const QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError) {
                mLogger::LogError(0, file.errorString() + u": " + path, u"CBase.InitEx"_qs);
                Done();
                return false;
            }
            d->Parse(bytes, true);
            struct stat st { };
            if (::stat(QFile::encodeName(path).constData(), &st) == 0
                && st.st_size == static_cast<off_t>(bytes.size())) {
                d->readDevice = st.st_dev;
                d->readInode = st.st_ino;
                d->readSize = st.st_size;
            }
        }
    }
    if (missing)
        d->Append(QString(), u"CBase.InitEx"_qs);
    return true;
}

void CBase::Done()
{
    d->fileName.clear();
    d->Clear();
    d->readSize = -1;
}

QString CBase::FileName() const
{
    return d->fileName;
}

std::int32_t CBase::Count() const
{
    return static_cast<std::int32_t>(d->records.size());
}

std::expected<CBaseItem, CBaseError> CBase::Item(std::int32_t position) const
{
    if (position < 1 || position > Count())
        return std::unexpected(CBaseError { kSubscriptOutOfRange, u"Subscript out of range"_qs });
    return *std::next(d->records.begin(), position - 1);
}

const std::list<CBaseItem>& CBase::NewEnum() const
{
    return d->records;
}

std::expected<std::optional<CBaseItem>, CBaseError> CBase::Find(
    const QString& sID, std::int32_t nSendBy) const
{
    QString key;
    if (!MakeKey(sID, nSendBy, key))
        return std::unexpected(CBaseError { kTypeMismatch, u"invalid id/sendby"_qs });
    const auto found = d->Lookup(key);
    if (found == d->records.end())
        return std::optional<CBaseItem>();
    return std::optional<CBaseItem>(*found);
}

bool CBase::SetItem(const QString& sID, std::int32_t nSendBy, std::int32_t nFolder,
    std::int32_t nChange, const QString& sUsername, std::int32_t nFixed)
{
    const auto refuse = [](const QString& description) {
        mLogger::LogError(kTypeMismatch, description, u"CBase.SetItem"_qs);
        return false;
    };
    QString key;
    if (!MakeKey(sID, nSendBy, key))
        return refuse(u"invalid id/sendby"_qs);
    if (nFolder != 1 && nFolder != 2)
        return refuse(u"invalid folder"_qs);
    if (nChange != 0 && nChange != 1)
        return refuse(u"invalid change"_qs);
    if (nFixed < -1 || nFixed > 1)
        return refuse(u"invalid fixed"_qs);
    if (nSendBy == 3 && sUsername.isEmpty())
        return refuse(u"Username required for interfax"_qs);
    // An empty id writes a key that does not read back.
    if (sID.isEmpty() || HoldsSeparator(sID) || HoldsSeparator(sUsername))
        return refuse(u"id or user name that cannot be stored: "_qs + key);
    const CBaseItem item { sID, nSendBy, nFolder, nChange, sUsername.toLower(), nFixed };
    const auto guard
        = d->Lookup(key) != d->records.end() ? Impl::Guard::KeptRecord : Impl::Guard::None;
    if (!d->Append(RecordLine(item, item.sUsername), u"CBase.SetItem"_qs, guard, key))
        return false;
    if (d->Remove(key))
        ++d->cSurplusLines;
    d->Add(key, item);
    ++d->cAllLines;
    return true;
}

bool CBase::RemoveChange(const QString& sID, std::int32_t nSendBy)
{
    QString key;
    if (!MakeKey(sID, nSendBy, key)) {
        mLogger::LogError(kTypeMismatch, u"invalid id/sendby"_qs, u"CBase.RemoveChange"_qs);
        return false;
    }
    const auto found = d->Lookup(key);
    if (found == d->records.end()) {
        mLogger::LogError(kInvalidArgument, u"no record "_qs + key, u"CBase.RemoveChange"_qs);
        return false;
    }
    CBaseItem changed = *found;
    changed.nChange = 0;
    if (!d->Append(RecordLine(changed, changed.sUsername.toLower()), u"CBase.RemoveChange"_qs,
            Impl::Guard::KeptRecord, key))
        return false;
    *d->Lookup(key) = changed;
    ++d->cAllLines;
    ++d->cSurplusLines;
    return true;
}

bool CBase::SetFixed(const QString& sID, std::int32_t nSendBy, std::int32_t nFixed)
{
    QString key;
    if (!MakeKey(sID, nSendBy, key)) {
        mLogger::LogError(kTypeMismatch, u"invalid id/sendby"_qs, u"CBase.SetFixed"_qs);
        return false;
    }
    const auto found = d->Lookup(key);
    if (found == d->records.end()) {
        mLogger::LogError(kInvalidArgument, u"no record "_qs + key, u"CBase.SetFixed"_qs);
        return false;
    }
    if (nFixed < -1 || nFixed > 1) {
        mLogger::LogError(kTypeMismatch, u"invalid nFolder/nChange"_qs, u"CBase.SetFixed"_qs);
        return false;
    }
    CBaseItem changed = *found;
    changed.nFixed = nFixed;
    if (!d->Append(RecordLine(changed, changed.sUsername.toLower()), u"CBase.SetFixed"_qs,
            Impl::Guard::KeptRecord, key))
        return false;
    *d->Lookup(key) = changed;
    ++d->cAllLines;
    ++d->cSurplusLines;
    return true;
}

bool CBase::RemoveItem(const QString& sID, std::int32_t nSendBy)
{
    QString key;
    if (!MakeKey(sID, nSendBy, key)) {
        mLogger::LogError(kTypeMismatch, u"invalid ID/SendBy"_qs, u"CBase.RemoveItem"_qs);
        return false;
    }
    const auto found = d->Lookup(key);
    if (found == d->records.end())
        return true;
    QString storedKey;
    MakeKey(found->ID, found->nSendBy, storedKey);
    if (!d->Append(u"RemoveItem = "_qs + storedKey, u"CBase.RemoveItem"_qs))
        return false;
    d->Remove(key);
    d->cAllLines += 1;
    d->cSurplusLines += 2;
    return true;
}

// The rewrite starts from the file as it is now, not from this instance's copy: another process
// may have appended since our load, and its records must survive. A synced temporary file
// renamed over the base means a crash leaves the old file or the new one, never half of it.
bool CBase::CompactBase()
{
    const auto fail = [](const QString& what) {
        mLogger::LogError(0, what, u"CBase.CompactBase"_qs);
        return false;
    };
    if (d->fileName.isEmpty())
        return fail(u"no base is open"_qs);
    platform::FileLock lock(d->LockPath(), platform::FileLock::Mode::Exclusive,
        platform::FileLock::Wait::WhileHolderRuns);
    if (!lock.IsHeld())
        return fail(u"cannot lock "_qs + d->LockPath() + u": " + lock.WhyNotHeld());
    Impl current;
    current.fileName = d->fileName;
    QFile file(d->fileName);
    if (QFileInfo::exists(d->fileName)) {
        if (!file.open(QIODevice::ReadOnly))
            return fail(file.errorString() + u": " + d->fileName);
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return fail(file.errorString() + u": " + d->fileName);
        file.close();
        current.Parse(bytes, false);
    }
    QByteArray content;
    for (const CBaseItem& item : current.records)
        content += platform::ToAnsi(RecordLine(item, item.sUsername)) + "\r\n";

    const QString temporary = d->fileName + u".tmp";
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int fd
        = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(LastOsError() + u": " + temporary);
    const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    const QString writeError = written ? QString() : LastOsError();
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporaryName.constData());
        return fail((written ? LastOsError() : writeError) + u": " + temporary);
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(d->fileName).constData()) != 0) {
        const QString error = LastOsError();
        ::unlink(temporaryName.constData());
        return fail(error + u": " + d->fileName);
    }
    const int folder = ::open(
        QFile::encodeName(QFileInfo(d->fileName).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    d->Clear();
    for (const CBaseItem& item : current.records) {
        QString key;
        MakeKey(item.ID, item.nSendBy, key);
        d->Add(key, item);
    }
    d->cAllLines = static_cast<std::int32_t>(d->records.size());
    d->cSurplusLines = 0;
    struct stat st { };
    if (::stat(QFile::encodeName(d->fileName).constData(), &st) == 0) {
        d->readDevice = st.st_dev;
        d->readInode = st.st_ino;
        d->readSize = st.st_size;
    }
    return true;
}

void CBase::GetBaseStats(std::int32_t& cAllLines, std::int32_t& cSurplusLines) const
{
    cAllLines = d->cAllLines;
    cSurplusLines = d->cSurplusLines;
}
