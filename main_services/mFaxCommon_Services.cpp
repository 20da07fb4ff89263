/*
 * Keeps fax settings in the registry: the sender's details, the latest recipients, and the last
 * fax with its documents, cover page and texts. The sender's details are read from and written to
 * one of two per-user keys, chosen by the machine-wide fax transport setting. Saving a fax first
 * records its first recipient, then takes the spool temp folder's turn, copies temporary page
 * files there, and only then writes the registry entries. Unlisted page files are removed once the
 * new attachment list stands.
 */
#include "foundation/CWinReg.h"
#include "foundation/FaxNumber.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "main_services/mFaxCommon.h"
#include "platform/core/FileLock.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <array>
#include <stdexcept>

namespace mFaxCommon {

namespace {

// The same path serves under both roots: the transport is read from the local machine's key, the
// recipients and the reset request belong to the current user's.
const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
constexpr int kLastRecipients = 10;

// Load and save both ask here on each call, so a change of the transport setting switches them to
// the other key; nothing is carried over between the two.
QString DefaultUserInfoKey()
{
    return GetDefaultPhoneFax() == kSendByTelvox
        ? QStringLiteral("Software\\korvane\\Qviloffice\\UserInfo")
        : QStringLiteral("Software\\Microsoft\\Fax\\UserInfo");
}

// Two digits with a leading zero, as the recipient value names need: 1 gives "01", 10 gives "10".
QString Index2(int i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

} // namespace

// Only the text TELVOX, in upper or lower case, selects that transport; a missing key, an empty
// value or any other text falls back to kSendByMsfax.
std::int32_t GetDefaultPhoneFax()
{
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_LOCAL_MACHINE, kProductKey))
        return kSendByMsfax;
    return key.GetString(QStringLiteral("!PhoneFaxAPI"), {}).compare(u"TELVOX", Qt::CaseInsensitive)
            == 0
        ? kSendByTelvox
        : kSendByMsfax;
}

// Pairs each registry value name with the member that holds it. Loading and saving both walk this
// table, so a field added here is handled by both; the array size in both declarations must grow
// with it.
const std::array<std::pair<const char*, QString UserInfo::*>, 11>& UserInfoValueNames()
{
    static const std::array<std::pair<const char*, QString UserInfo::*>, 11> kNames { {
        { "Address", &UserInfo::Address },
        { "BillingCode", &UserInfo::BillingCode },
        { "Company", &UserInfo::Company },
        { "Department", &UserInfo::Department },
        { "MailBox", &UserInfo::MailBox },
        { "FaxNumber", &UserInfo::FaxNumber },
        { "FullName", &UserInfo::FullName },
        { "HomePhone", &UserInfo::HomePhone },
        { "Title", &UserInfo::Title },
        { "Office", &UserInfo::Office },
        { "OfficePhone", &UserInfo::OfficePhone },
    } };
    return kNames;
}

// When the key cannot be opened, info keeps what it held. Once it is open, every listed field is
// overwritten, and a value that is missing becomes an empty string.
bool LoadUserInfo(UserInfo& info, const QString& keyPath)
{
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, keyPath))
        return false;
    for (const auto& [name, field] : UserInfoValueNames())
        info.*field = key.GetString(QLatin1StringView(name), {});
    return true;
}

// Creates the key when needed. An empty field is written as an empty value, so it replaces older
// text. The result tells whether the key could be opened for writing.
bool SaveUserInfo(const UserInfo& info, const QString& keyPath)
{
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, keyPath, true))
        return false;
    for (const auto& [name, field] : UserInfoValueNames())
        key.SetString(QLatin1StringView(name), info.*field);
    return true;
}

bool LoadDefaultUserInfo(UserInfo& info)
{
    return LoadUserInfo(info, DefaultUserInfoKey());
}

bool SaveDefaultUserInfo(const UserInfo& info)
{
    return SaveUserInfo(info, DefaultUserInfoKey());
}

void CopyUserInfo(UserInfo& target, const UserInfo& source)
{
    target = source;
}

bool IsEqualUserInfo(const UserInfo& a, const UserInfo& b)
{
    return a == b;
}

// Puts the number at the front of the stored list and moves the others down. With ten entries
// stored, a new number takes 01, the old 01 becomes 02 and the old 10 drops out; a number that
// stood at 04 moves to 01, and only the old 01 to 03 shift.
void SaveLastFax_SaveLastRecipient(const QString& number, const QString& name)
{
    // A number no phone network carries is never offered again, nor one stored before the
    // numbers were checked: one such entry made the desktop's menu as wide as the screen.
    if (number.isEmpty() || !faxnumber::FitsPhoneNetwork(number))
        return;
    QList<std::pair<QString, QString>> list { { number, name } };
    // Numbers are compared in lower case, and the new one is entered first, so its older entry is
    // skipped and the name given now replaces the stored one.
    QSet<QString> seen { number.toLower() };
    {
        CWinReg key;
        if (key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey)) {
            // All slots are read before any is written, because writing slot 01 first would
            // destroy an entry still to be moved.
            for (int i = 1; i <= kLastRecipients; ++i) {
                const QString n = key.GetString(u"LastRecipientNumber" + Index2(i), {});
                if (n.isEmpty() || seen.contains(n.toLower()) || !faxnumber::FitsPhoneNetwork(n))
                    continue;
                seen.insert(n.toLower());
                list.append({ n, key.GetString(u"LastRecipientName" + Index2(i), {}) });
            }
        }
    }
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true)) {
        mLogger::LogError(0, QStringLiteral("cannot write the last recipients"),
            QStringLiteral("mFaxCommon.SaveLastFax_SaveLastRecipient"));
        return;
    }
    // The list can hold eleven entries, the new one and ten old ones; the loop stops at ten. Slots
    // past the end of a shorter list are emptied, or skipped duplicates would leave old entries
    // behind.
    for (int i = 1; i <= kLastRecipients; ++i) {
        const bool used = i <= list.size();
        if (!key.SetString(u"LastRecipientNumber" + Index2(i), used ? list[i - 1].first : QString())
            || !key.SetString(
                u"LastRecipientName" + Index2(i), used ? list[i - 1].second : QString())) {
            mLogger::LogError(0, QStringLiteral("cannot write the last recipients"),
                QStringLiteral("mFaxCommon.SaveLastFax_SaveLastRecipient"));
            return;
        }
    }
}

namespace {

bool IsEmf(const QString& path)
{
    return mFileUtils::GetFileExt(path).compare(u".emf", Qt::CaseInsensitive) == 0;
}

// A page file of the temporary folder is copied into the spool temp folder, under a free name
// ("name(2).emf", "name(3).emf" ...); the path to record is returned.
QString KeepPageFile(const QString& path, const QString& spoolTemp)
{
    // Only an .emf file under the temporary folder is copied; any other document is recorded where
    // it lies.
    if (!path.startsWith(mFileUtils::GetTempDir(), Qt::CaseInsensitive) || !IsEmf(path))
        return path;
    // The folder and the name are joined without a separator, so spoolTemp must already end in
    // one.
    QString target = spoolTemp + mFileUtils::GetFileName(path);
    for (int counter = 2; QFileInfo::exists(target); ++counter) {
        target = spoolTemp + mFileUtils::GetFileBaseName(path) + u'(' + QString::number(counter)
            + u")" + mFileUtils::GetFileExt(path);
    }
    mFileUtils::MkDirRecursive(spoolTemp);
    QFile::remove(target);
    if (!QFile::copy(path, target))
        throw std::runtime_error(
            "cannot copy " + path.toStdString() + " to " + target.toStdString());
    return target;
}

} // namespace

// The three lists count from 1 and their element 0 is ignored: a numbers list of three entries
// means two recipients. Failures are logged and not reported to the caller.
void SaveLastFax(const QStringList& names, const QStringList& numbers, const QStringList& files,
    std::int32_t coverpageType, const QString& coverpageFile, const QString& subject,
    const QString& note)
{
    const QString source = QStringLiteral("mFaxCommon.SaveLastFax");
    try {
        // Recipients are counted by their numbers: a fax goes to numbers, names may be missing.
        const qsizetype recipients = std::max<qsizetype>(numbers.size() - 1, 0);
        if (recipients == 0) {
            mLogger::LogError(9, QStringLiteral("the fax has no recipient"), source);
            return;
        }
        // Done before the turn is asked for, so the recipient is remembered even when the fax
        // itself is not kept.
        SaveLastFax_SaveLastRecipient(numbers.at(1), names.value(1));

        // The page copies are made before the fax is written: one that cannot be made leaves
        // the last fax as it was, never this fax's first documents over that one's others.
        // Runs that start now take turns with this save (mCommon::SpoolTempTurnLock).
        const QString spoolTemp = mCommon::GetSpoolTempFolder();
        const qsizetype attachments = std::max<qsizetype>(files.size() - 1, 0);
        // A run stopped in its own turn would hold this one for good: the desktop window then
        // keeps the last fax it had.
        const platform::FileLock turn(mCommon::SpoolTempTurnLock(),
            platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::WhileHolderRuns);
        if (const platform::ProcessId stopped = turn.StoppedHolder()) {
            mLogger::LogError(0,
                u"the fax is not kept as the last fax: the spool temp folder's turn is held by "_qs
                    + platform::process::ProcessLabel(stopped) + u", which is stopped",
                source);
            return;
        }
        QStringList paths;
        QStringList copies;
        try {
            for (qsizetype i = 1; i <= attachments; ++i) {
                // The desktop window reads them back in another folder.
                const QString whole = platform::shell::WholeDocumentName(files.at(i));
                paths << KeepPageFile(whole, spoolTemp);
                // A path that came back changed is a copy made here. Only those are deleted after
                // a failure; an unchanged path is the user's own document.
                if (paths.last() != whole)
                    copies << paths.last();
            }
        } catch (...) {
            for (const QString& copy : std::as_const(copies))
                QFile::remove(copy);
            // The outer handler logs the failure, and the stored fax has not been touched yet.
            throw;
        }

        CWinReg key;
        if (!key.InitForWrite(
                CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\LastDesktopFax", true)) {
            mLogger::LogError(0, QStringLiteral("cannot open LastDesktopFax"), source);
            return;
        }
        // Entries of a longer earlier fax are not deleted, so the count tells which numbered
        // values belong to this one. The same holds for the attachments.
        key.SetLong(QStringLiteral("Recipient.Count"), std::int32_t(recipients));
        for (qsizetype i = 1; i <= recipients; ++i) {
            // value() gives an empty name where the names list is shorter than the numbers, while
            // at() would be out of range there.
            key.SetString(QStringLiteral("Recipient%1.Name").arg(i), names.value(i));
            key.SetString(QStringLiteral("Recipient%1.Number").arg(i), numbers.at(i));
        }

        key.SetLong(QStringLiteral("Attachments.Count"), std::int32_t(attachments));
        for (qsizetype i = 1; i <= attachments; ++i)
            key.SetString(QStringLiteral("Attachment%1").arg(i), paths.at(i - 1));

        // Page files of earlier faxes go; other files of the folder stay.
        mCommon::RemoveUnlistedSpoolTempPages();

        key.SetLong(QStringLiteral("CoverpageType"), coverpageType);
        key.SetString(QStringLiteral("CoverpageFile"), coverpageFile);
        key.SetString(QStringLiteral("Subject"), subject);
        key.SetString(QStringLiteral("Note"), note);
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), source);
    }
}

// Leaves a flag of 1 in the user's key; if the key cannot be opened, the request is dropped
// without a log entry.
void RequestDesktopReset()
{
    CWinReg key;
    if (key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true))
        key.SetLong(QStringLiteral("ResetQvilDesktop"), 1);
}

} // namespace mFaxCommon
