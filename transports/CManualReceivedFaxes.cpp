#include "transports/CManualReceivedFaxes.h"

#include "foundation/mLogger.h"
#include "platform/core/FileLock.h"
#include "platform/core/Text.h"
#include "platform/core/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr std::int32_t kErrInvalidCall = 5;
constexpr std::int32_t kErrOverflow = 6;
constexpr std::int32_t kErrSubscript = 9;
constexpr std::int32_t kErrTypeMismatch = 13;
constexpr std::int32_t kErrPathFile = 75;
constexpr std::int32_t kErrKeyExists = 457;
// A store is a list of small lines; a file far beyond this is not ours.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

const QString kLoad = QStringLiteral("CManualReceivedFaxes.Load");

std::unexpected<ManualStoreError> Fail(std::int32_t number, const QString& description)
{
    return std::unexpected(ManualStoreError { number, description });
}

ManualStoreError KeyExists()
{
    return { kErrKeyExists,
        QStringLiteral("This key is already associated with an element of this collection") };
}

QDateTime ZeroDate()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

std::expected<std::int32_t, ManualStoreError> ToInt32(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok, 10);
    if (!ok)
        return Fail(kErrTypeMismatch, QStringLiteral("Type mismatch"));
    if (n < INT32_MIN || n > INT32_MAX)
        return Fail(kErrOverflow, QStringLiteral("Overflow"));
    return static_cast<std::int32_t>(n);
}

QString PackStr(QString text)
{
    text.replace(u'\\', u"\\\\"_qs);
    text.replace(u',', u"\\z"_qs);
    text.replace(u'\r', u"\\r"_qs);
    text.replace(u'\n', u"\\n"_qs);
    return text;
}

QString UnpackStr(const QString& field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        const QChar next = i + 1 < field.size() ? field[i + 1].toLower() : QChar();
        QChar replaced;
        if (next == u'\\')
            replaced = u'\\';
        else if (next == u'z')
            replaced = u',';
        else if (next == u'r')
            replaced = u'\r';
        else if (next == u'n')
            replaced = u'\n';
        if (replaced.isNull()) {
            mLogger::LogAssert(false, u"CManualReceivedFaxes.Load_UnpackStr"_qs,
                u"invalid escape symbol, param="_qs + field);
            out += c;
            if (i + 1 < field.size())
                out += field[++i];
            continue;
        }
        out += replaced;
        ++i;
    }
    return out;
}

// The UTC time of the instant, by the zone rules in force at that instant.
QString PackDate(const QDateTime& local)
{
    const QDateTime utc = local.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QStringLiteral("%1.%2.%3.%4.%5.%6")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second());
}

QDateTime UnpackDate(const QString& text)
{
    const QStringList parts = text.split(u'.');
    int v[6] = {};
    bool ok = parts.size() >= 6;
    for (int i = 0; ok && i < 6; ++i) {
        const int n = parts[i].trimmed().toShort(&ok);
        v[i] = n;
    }
    const QDate date(v[0], v[1], v[2]);
    const QTime time(v[3], v[4], v[5]);
    if (!ok || !date.isValid() || !time.isValid()) {
        mLogger::LogError(kErrTypeMismatch, u"Type mismatch"_qs,
            u"CManualReceivedFaxes.Load_UnpackDate"_qs, text);
        return ZeroDate();
    }
    return QDateTime(date, time, Qt::UTC).toLocalTime();
}

} // namespace

std::int32_t CManualReceivedFax::Size() const
{
    if (m_fileName.isEmpty())
        return 0;
    const QFileInfo info(m_fileName);
    if (!info.isFile())
        return 0;
    return static_cast<std::int32_t>(std::min<qint64>(info.size(), INT32_MAX));
}

void CManualReceivedFax::SetData(const QString& id, const QDateTime& receiveTime,
    std::int32_t duration, const QString& tsid, std::int32_t pages, bool status,
    const QString& errorDesc, const QString& fileName, const QString& csid, std::int32_t port,
    std::int32_t resolution, std::int32_t speed)
{
    m_id = id;
    m_receiveTime = receiveTime;
    m_duration = duration;
    m_tsid = tsid;
    m_pages = pages;
    m_status = status;
    m_errorDesc = errorDesc;
    m_fileName = fileName;
    m_csid = csid;
    m_port = port;
    m_resolution = resolution;
    m_speed = speed;
}

struct CManualReceivedFaxes::Impl {
    std::vector<CManualReceivedFax> records;
    std::int32_t nextId = 1;

    qsizetype IndexOf(const QString& id) const
    {
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].ID() == id)
                return static_cast<qsizetype>(i);
        return -1;
    }

    std::expected<void, ManualStoreError> Insert(const CManualReceivedFax& fax)
    {
        if (IndexOf(fax.ID()) >= 0)
            return std::unexpected(KeyExists());
        records.push_back(fax);
        return {};
    }

    static std::optional<CManualReceivedFax> ParseItem(const QString& params)
    {
        const QStringList f = params.split(u',');
        auto fail = [&](const ManualStoreError& e) {
            mLogger::LogError(
                e.number, e.description, u"CManualReceivedFaxes.Load_ParseItem"_qs, params);
            return std::nullopt;
        };
        if (f.size() < 12)
            return fail({ kErrSubscript, QStringLiteral("Subscript out of range") });
        std::int32_t n[12] = {};
        for (const int i : { 0, 2, 4, 5, 9, 10, 11 }) {
            auto v = ToInt32(f[i]);
            if (!v)
                return fail(v.error());
            n[i] = *v;
        }
        CManualReceivedFax fax;
        fax.SetData(QString::number(n[0]), UnpackDate(f[1]), n[2], UnpackStr(f[3]), n[4], n[5] != 0,
            UnpackStr(f[6]), UnpackStr(f[7]), UnpackStr(f[8]), n[9], n[10], n[11]);
        return fax;
    }

    void Parse(const QByteArray& bytes)
    {
        records.clear();
        nextId = 1;
        const QString text = platform::FromAnsi(bytes);
        QSet<QString> ids;
        for (QString line : text.split(u'\n')) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            if (line.isEmpty())
                continue;
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0) {
                mLogger::LogError(0, u"no '=' in line("_qs + line + u')', kLoad);
                continue;
            }
            const QString cmd = line.left(eq);
            const QString params = line.mid(eq + 1);
            if (cmd.isEmpty() || params.isEmpty()) {
                mLogger::LogError(0, u"empty cmd/params in line("_qs + line + u')', kLoad);
                continue;
            }
            if (cmd.compare(u"NextID"_qs, Qt::CaseInsensitive) == 0) {
                auto v = ToInt32(params);
                if (v)
                    nextId = *v;
                else
                    mLogger::LogError(v.error().number, v.error().description, kLoad,
                        u"invalid nextid, sLine="_qs + line);
            } else if (cmd.compare(u"Item"_qs, Qt::CaseInsensitive) == 0) {
                const auto fax = ParseItem(params);
                if (!fax)
                    continue;
                // A set of the ids read, so that a long store is not read in quadratic time.
                if (ids.contains(fax->ID())) {
                    mLogger::LogError(kErrKeyExists, KeyExists().description, kLoad,
                        u"cant add item, sLine="_qs + line);
                    continue;
                }
                ids.insert(fax->ID());
                records.push_back(*fax);
                const std::int32_t id = fax->ID().toInt();
                if (nextId <= id && id < INT32_MAX)
                    nextId = id + 1;
            } else {
                mLogger::LogError(0, u"unknown cmd in line("_qs + line + u')', kLoad);
            }
        }
    }

    QByteArray Serialize() const
    {
        QString out = u"NextID="_qs + QString::number(nextId) + u"\r\n";
        for (const CManualReceivedFax& f : records) {
            const QStringList fields { f.ID(), PackDate(f.ReceiveTime()),
                QString::number(f.Duration()), PackStr(f.TSID()), QString::number(f.Pages()),
                f.Status() ? u"1"_qs : u"0"_qs, PackStr(f.ErrorDesc()), PackStr(f.FileName()),
                PackStr(f.CSID()), QString::number(f.Port()), QString::number(f.Resolution()),
                QString::number(f.Speed()) };
            out += u"Item="_qs + fields.join(u',') + u"\r\n";
        }
        return platform::ToAnsi(out);
    }

    // Reads the file into this object; false when it is missing or cannot be read.
    bool Read(const QString& path, QString* error)
    {
        records.clear();
        nextId = 1;
        QFile file(path);
        if (!QFileInfo::exists(path))
            return false;
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString();
            return false;
        }
        if (file.size() > kMaxFileBytes) {
            *error = u"the file is too large"_qs;
            return false;
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            *error = file.errorString();
            return false;
        }
        Parse(bytes);
        return true;
    }

    // Replaces the file at once: a reader sees the old file or the new one, never a part.
    bool Write(const QString& path, QString* error) const
    {
        const auto written = platform::WriteWholeFile(path, Serialize());
        if (!written)
            *error = written.error();
        return written.has_value();
    }
};

CManualReceivedFaxes::CManualReceivedFaxes()
    : d(std::make_unique<Impl>())
{
}

CManualReceivedFaxes::~CManualReceivedFaxes() = default;

QString CManualReceivedFaxes::Filename()
{
    QString appData = mLogger::GetAppDataFolder();
    if (appData.endsWith(u'/') || appData.endsWith(u'\\'))
        appData.chop(1);
    if (appData.isEmpty()) {
        mLogger::LogError(0, u"no application data folder"_qs, u"CManualReceivedFaxes.Filename"_qs);
        return {};
    }
    const QString folder = appData + u"/Korvane/QvilOffice/Bases";
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        mLogger::LogError(
            kErrPathFile, u"cannot create "_qs + folder, u"CManualReceivedFaxes.Filename"_qs);
        return {};
    }
    return folder + u"/telvoxjr.base";
}

bool CManualReceivedFaxes::Load()
{
    const QString path = Filename();
    d->records.clear();
    d->nextId = 1;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    // Writers replace the file by a rename under this lock; the shared hold keeps a change
    // from landing between the existence check and the read. Past a writer that is stopped
    // the file is read all the same: it is whole, before or after a change.
    platform::FileLock lock(path + u".lock", platform::FileLock::Mode::Shared,
        platform::FileLock::Wait::WhileHolderRuns);
    QString error;
    if (!d->Read(path, &error)) {
        if (!error.isEmpty())
            mLogger::LogError(kErrPathFile, error, kLoad, path);
        return false;
    }
    return true;
}

bool CManualReceivedFaxes::Save()
{
    const QString path = Filename();
    const auto fail = [&](const QString& what) {
        mLogger::LogError(kErrPathFile, what, u"CManualReceivedFaxes.Save"_qs, path);
        return false;
    };
    if (path.isEmpty())
        return fail(u"no store file"_qs);
    platform::FileLock lock(path + u".lock", platform::FileLock::Mode::Exclusive,
        platform::FileLock::Wait::WhileHolderRuns);
    if (!lock.IsHeld())
        return fail(u"cannot lock the store: "_qs + lock.WhyNotHeld());
    Impl current;
    QString error;
    if (!current.Read(path, &error) && !error.isEmpty())
        return fail(error);
    // Ids this object handed out must not come again, even when their records were deleted.
    current.nextId = std::max(current.nextId, d->nextId);
    if (!current.Write(path, &error))
        return fail(error);
    *d = std::move(current);
    return true;
}

std::expected<void, ManualStoreError> CManualReceivedFaxes::Change(
    const std::function<std::expected<void, ManualStoreError>(Impl&)>& change,
    const QString& source)
{
    const QString path = Filename();
    const auto fail = [&](const ManualStoreError& e) {
        mLogger::LogError(e.number, e.description, source, path);
        return std::unexpected(e);
    };
    if (path.isEmpty())
        return fail({ kErrPathFile, u"no store file"_qs });
    platform::FileLock lock(path + u".lock", platform::FileLock::Mode::Exclusive,
        platform::FileLock::Wait::WhileHolderRuns);
    if (!lock.IsHeld())
        return fail({ kErrPathFile, u"cannot lock the store: "_qs + lock.WhyNotHeld() });
    Impl current;
    QString error;
    if (!current.Read(path, &error) && !error.isEmpty())
        return fail({ kErrPathFile, error });
    current.nextId = std::max(current.nextId, d->nextId);
    if (auto changed = change(current); !changed) {
        *d = std::move(current);
        return std::unexpected(changed.error());
    }
    if (!current.Write(path, &error))
        return fail({ kErrPathFile, error });
    *d = std::move(current);
    return {};
}

std::expected<CManualReceivedFax, ManualStoreError> CManualReceivedFaxes::Add(
    const QDateTime& dtReceiveTime, std::int32_t nDuration, const QString& sTSID,
    std::int32_t nPages, bool bStatus, const QString& sErrorDesc, const QString& sFilename,
    const QString& sCSID, std::int32_t nPort, std::int32_t nResolution, std::int32_t nSpeed)
{
    // A call that failed before a whole page arrived is recorded without an image.
    mLogger::LogAssert(!bStatus || !sFilename.isEmpty(), u"CManualReceivedFaxes.Add"_qs, u"0"_qs);
    CManualReceivedFax added;
    auto done = Change(
        [&](Impl& store) -> std::expected<void, ManualStoreError> {
            if (store.nextId == INT32_MAX)
                return Fail(kErrOverflow, u"Overflow"_qs);
            added.SetData(QString::number(store.nextId), dtReceiveTime, nDuration, sTSID, nPages,
                bStatus, sErrorDesc, sFilename, sCSID, nPort, nResolution, nSpeed);
            if (auto inserted = store.Insert(added); !inserted)
                return inserted;
            ++store.nextId;
            return {};
        },
        u"CManualReceivedFaxes.Add"_qs);
    if (!done)
        return std::unexpected(done.error());
    return added;
}

std::expected<void, ManualStoreError> CManualReceivedFaxes::Remove(std::int32_t index)
{
    auto fax = Item(index);
    if (!fax)
        return std::unexpected(fax.error());
    return RemoveByID(fax->ID());
}

std::expected<void, ManualStoreError> CManualReceivedFaxes::RemoveByID(const QString& sID)
{
    return Change(
        [&](Impl& store) -> std::expected<void, ManualStoreError> {
            const qsizetype at = store.IndexOf(sID);
            if (at < 0)
                return Fail(kErrInvalidCall, u"Invalid procedure call or argument"_qs);
            store.records.erase(store.records.begin() + at);
            return {};
        },
        u"CManualReceivedFaxes.RemoveByID"_qs);
}

std::int32_t CManualReceivedFaxes::Count() const
{
    return static_cast<std::int32_t>(d->records.size());
}

std::expected<CManualReceivedFax, ManualStoreError> CManualReceivedFaxes::Item(
    std::int32_t index) const
{
    if (index < 1 || index > Count())
        return Fail(kErrSubscript, u"Subscript out of range"_qs);
    return d->records[static_cast<size_t>(index - 1)];
}

std::expected<CManualReceivedFax, ManualStoreError> CManualReceivedFaxes::ItemByID(
    const QString& sID) const
{
    const qsizetype at = d->IndexOf(sID);
    if (at < 0)
        return Fail(kErrInvalidCall, u"Invalid procedure call or argument"_qs);
    return d->records[static_cast<size_t>(at)];
}

std::int32_t CManualReceivedFaxes::NextID() const
{
    return d->nextId;
}
