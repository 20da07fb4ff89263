/*
 * Keeps the user's fax sending profiles and the stored cover page choice in the current user's
 * registry. Each profile is a subkey named by its key, with the sender's details in a subkey
 * below; the parent key's values hold the default profile's key and, numbered from 1, the listing
 * order. Whole profiles are saved as a list of changes applied in one call, while small updates
 * write into a key that must already exist. Loading also adapts a profile to the installed phone
 * transport. Adding, removing and marking the default in a list change memory only, until
 * SaveSendingProfiles stores the list.
 */
#include "sending_profiles/mSendingProfile.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mAppSettings.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "main_services/mMisc.h"
#include "platform/registry/Registry.h"
#include "sending_profiles/mCoverCommon.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <array>
#include <cmath>

namespace mSendingProfile {

namespace {

namespace reg = platform::registry;

// These names and the value names further down are the stored format. Changing a letter, in
// "CovepageData" or "UlimitedPages" too, would leave existing settings unread.
const QString kProfilesKey = QStringLiteral("Software\\Korvane\\QvilOffice\\SendingProfiles");
const QString kCoverKey = QStringLiteral("Software\\Korvane\\QvilOffice\\CovepageData");
const QString kSenderSubKey = QStringLiteral("SenderInformation");
const QString kDefaultProfile = QStringLiteral("DefaultProfile");

QString Source(const char* procedure)
{
    return QStringLiteral("mSendingProfile::") + QLatin1StringView(procedure);
}

QString ProfileKeyPath(const QString& key)
{
    return kProfilesKey + u'\\' + key;
}

// A key names one subkey of the profiles key: an empty one would write into the profiles key
// itself, one with "\" somewhere below another profile.
bool UsableKey(const QString& key)
{
    return !key.isEmpty() && !key.contains(u'\\') && key.size() <= reg::kMaxKeyNameLength;
}

// The date number as text in the user's number format, without group separators.
QString LastRunText(double date)
{
    // LoadSendingProfile parses this text with the user's locale as well: 45000.5 is written
    // "45000.5" in an English format and "45000,5" in a German one. Fifteen digits leave ten
    // decimals for a five-digit day number, which is finer than a millisecond.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(date, 'g', 15);
}

// One text value to be written. The subkey is relative to the key the changes are applied to, and
// an empty one means that key itself, as for DefaultProfile.
reg::Change Text(const QString& subKey, const QString& name, const QString& text)
{
    return { reg::Change::Kind::SetValue, subKey, name, reg::kRegSz, reg::TextData(text) };
}

reg::Change Dword(const QString& subKey, const QString& name, std::int32_t value)
{
    QByteArray data(4, '\0');
    // The value is shifted as unsigned bits and stored low byte first, the layout of a REG_DWORD:
    // 258 becomes 02 01 00 00, and -1 becomes FF FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        data[i] = char((bits >> (8 * i)) & 0xFF);
    return { reg::Change::Kind::SetValue, subKey, name, reg::kRegDword, data };
}

// The writes of one profile below the profiles key, in the stored order.
void AppendProfileChanges(QList<reg::Change>& changes, const SendingProfile& p)
{
    // A profile that is not the default writes nothing here, so saving it alone does not take the
    // default mark away from the registry. SaveSendingProfiles empties the value first for that
    // reason.
    if (p.IsDefault)
        changes << Text({}, kDefaultProfile, p.Key);
    const QString& k = p.Key;
    changes << Text(k, QStringLiteral("ProfileName"), p.ProfileName)
            << Dword(k, QStringLiteral("Priority"), p.Priority)
            << Dword(k, QStringLiteral("SendBy"), p.SendBy)
            << Text(k, QStringLiteral("MSFaxServer"), p.MSFaxServer)
            << Dword(k, QStringLiteral("EFaxProvider"), p.EFaxProvider)
            << Dword(k, QStringLiteral("DefCoverpageType"), p.DefCoverpageType)
            << Text(k, QStringLiteral("DefCoverpageFile"), p.DefCoverpageFile)
            << Dword(k, QStringLiteral("PrintOutcomes"), p.PrintOutcomes ? 1 : 0)
            << Text(k, QStringLiteral("PrinterName"), p.PrinterName)
            << Dword(k, QStringLiteral("UlimitedPages"), p.UlimitedPages ? 1 : 0)
            << Dword(k, QStringLiteral("MaxPages"), p.MaxPages)
            << Dword(k, QStringLiteral("NumRuns"), p.NumRuns)
            << Text(k, QStringLiteral("LastRun"), LastRunText(p.LastRun))
            << Text(k, QStringLiteral("AccountKey"), p.AccountKey)
            << Dword(k, QStringLiteral("Schedule"), p.Schedule)
            << Dword(k, QStringLiteral("Quality"), p.Quality);
    const QString sender = k + u'\\' + kSenderSubKey;
    // The table pairs each value name with a member pointer into UserInfo, so a field added to
    // that table is stored here without a change to this loop.
    for (const auto& [name, field] : mFaxCommon::UserInfoValueNames())
        changes << Text(sender, QLatin1StringView(name), p.SenderInformation.*field);
}

// Applies the changes below the profiles key (created when missing).
std::int32_t ApplyToProfiles(const QList<reg::Change>& changes)
{
    // The handle starts at 0 because CloseKey below also runs when CreateKey has failed. The
    // changes are applied only to an opened key, and the first error is the one returned.
    reg::Key key = 0;
    std::int32_t error = reg::CreateKey(reg::kCurrentUser, kProfilesKey, CWinReg::kKeyWrite, &key);
    if (error == 0)
        error = reg::ApplyChanges(key, changes);
    reg::CloseKey(key);
    return error;
}

bool ProfileExists(const QString& key)
{
    CWinReg profile;
    // UsableKey has to come first: the path made from an empty key would name the profiles key
    // itself, which is no profile.
    return UsableKey(key) && profile.InitForRead(CWinReg::HKEY_CURRENT_USER, ProfileKeyPath(key));
}

} // namespace

// Whole days since 30 December 1899 plus the elapsed part of the day: 1 January 1900 at 06:00 is 2
// + 0.25 = 2.25.
double ToOleDate(const QDateTime& time)
{
    static const QDate kEpoch(1899, 12, 30);
    return double(kEpoch.daysTo(time.date())) + time.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime FromOleDate(double date)
{
    static const QDate kEpoch(1899, 12, 30);
    const double days = std::floor(date);
    // For 2.25 the days are 2 and the rest is 0.25 * 86400000 = 21600000 ms, which is 06:00. The
    // rest is added to midnight instead of being made a QTime, because rounding can reach a full
    // 86400000 ms, and that has to become the next day's midnight.
    const auto msecs = static_cast<int>(std::llround((date - days) * 86400000.0));
    return QDateTime(kEpoch.addDays(qint64(days)), QTime(0, 0)).addMSecs(msecs);
}

bool LoadSendingProfiles(QList<SendingProfile>& list)
{
    list.clear();
    CWinReg key;
    // A missing key means that no profile was ever stored: an empty list and True. False is kept
    // for a key that opens but cannot be counted.
    if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProfilesKey))
        return true;
    std::uint32_t count = 0;
    if (!key.QueryInfo(&count, nullptr)) {
        mLogger::LogError(
            0, QStringLiteral("cannot count the profiles"), Source("LoadSendingProfiles"));
        return false;
    }
    // Candidates by lower-cased name, in enumeration order.
    QStringList candidates;
    QSet<QString> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        const QString name = key.Keys(int(i));
        if (name.isEmpty())
            break;
        // Registry key names ignore case, so names are compared in lower case and a repeated one
        // is taken once.
        if (seen.contains(name.toLower()))
            continue;
        seen.insert(name.toLower());
        candidates << name;
    }
    QStringList ordered;
    // The order values are read from "1" up to the first missing or empty number. With the subkeys
    // A, B, C and the order C, X, A, the X matches nothing and is passed over, and B, which has no
    // number, comes last: C, A, B.
    for (int i = 1;; ++i) {
        const QString wanted = key.GetString(QString::number(i), {});
        if (wanted.isEmpty())
            break;
        for (qsizetype c = 0; c < candidates.size(); ++c) {
            if (candidates[c].compare(wanted, Qt::CaseInsensitive) == 0) {
                ordered << wanted;
                // Taking the candidate out keeps a key that is named twice in the order from being
                // listed twice, and leaves only the unnumbered ones for the end.
                candidates.removeAt(c);
                break;
            }
        }
    }
    ordered << candidates;
    key.CloseKey();
    for (const QString& k : std::as_const(ordered)) {
        SendingProfile profile;
        // A profile that cannot be opened, such as one deleted since the enumeration, is left out
        // without failing the whole call.
        if (LoadSendingProfile(profile, k))
            list << profile;
    }
    return true;
}

// Replaces the stored set with the list; an empty list removes every profile. The numbered order
// values are not written here, as SaveSendingProfilesOrder does that.
bool SaveSendingProfiles(const QList<SendingProfile>& list)
{
    // One transaction: clear the default and every profile, then write the new set. The old
    // way (delete everything, then write profile by profile) lost every profile to a failure
    // or a crash in between.
    QList<reg::Change> changes { Text({}, kDefaultProfile, QString()),
        { reg::Change::Kind::DeleteSubKeys, {}, {}, reg::kRegNone, {} } };
    for (const SendingProfile& profile : list) {
        // Nothing has been written at this point, so one unusable key leaves the stored profiles
        // as they were.
        if (!UsableKey(profile.Key)) {
            mLogger::LogError(
                13, u"invalid profile key \"" + profile.Key + u'"', Source("SaveSendingProfiles"));
            return false;
        }
        AppendProfileChanges(changes, profile);
    }
    const std::int32_t error = ApplyToProfiles(changes);
    if (error != 0) {
        mLogger::LogError(
            error, QStringLiteral("cannot write the profiles"), Source("SaveSendingProfiles"));
        return false;
    }
    return true;
}

void SaveSendingProfilesOrder(const QStringList& keys)
{
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProfilesKey, true))
        return;
    int n = 0;
    // Numbering starts at 1 because LoadSendingProfiles does. An empty key in the list would end
    // the order there for the reader.
    for (const QString& k : keys)
        key.SetString(QString::number(++n), k);
    // Deleting the one number after the last is enough, since the reader stops at the first gap.
    // When an order shrinks from 5 keys to 3, "4" is deleted and "5" stays but is not reached;
    // growing to 4 again overwrites "4" and deletes "5".
    key.DeleteValue(QString::number(n + 1));
}

bool LoadSendingProfile(SendingProfile& profile, const QString& key)
{
    // The profile's cover page may have moved since it was stored.
    mCoverCommon::MoveFormerPersonalPages();
    // Key and IsDefault are set before the profile is opened, so they change even when the call
    // returns False; the other fields are then left as the caller had them.
    profile.Key = key;
    const QString defaultKey = GetDefaultProfileKey();
    profile.IsDefault = !defaultKey.isEmpty() && defaultKey == key;
    CWinReg reg;
    if (!UsableKey(key) || !reg.InitForRead(CWinReg::HKEY_CURRENT_USER, ProfileKeyPath(key)))
        return false;
    profile.ProfileName = reg.GetString(QStringLiteral("ProfileName"), {});
    profile.Priority = reg.GetLong(QStringLiteral("Priority"), 0);
    profile.SendBy = reg.GetLong(QStringLiteral("SendBy"), 0);
    profile.MSFaxServer = reg.GetString(QStringLiteral("MSFaxServer"), {});
    profile.EFaxProvider = reg.GetLong(QStringLiteral("EFaxProvider"), 0);
    profile.DefCoverpageType = reg.GetLong(QStringLiteral("DefCoverpageType"), 0);
    profile.DefCoverpageFile = reg.GetString(QStringLiteral("DefCoverpageFile"), {});
    profile.PrintOutcomes = reg.GetLong(QStringLiteral("PrintOutcomes"), 0) != 0;
    profile.PrinterName = reg.GetString(QStringLiteral("PrinterName"), {});
    profile.UlimitedPages = reg.GetLong(QStringLiteral("UlimitedPages"), 0) != 0;
    profile.MaxPages = reg.GetLong(QStringLiteral("MaxPages"), 0);
    profile.NumRuns = reg.GetLong(QStringLiteral("NumRuns"), 0);
    const QString lastRun = reg.GetString(QStringLiteral("LastRun"), {});
    profile.AccountKey = reg.GetString(QStringLiteral("AccountKey"), {});
    profile.Schedule = reg.GetLong(QStringLiteral("Schedule"), 0);
    profile.Quality = reg.GetLong(QStringLiteral("Quality"), 0);
    // The type must be 0, 1 or 2; anything else is logged and treated as 0.
    if (profile.DefCoverpageType < 0 || profile.DefCoverpageType > 2) {
        mLogger::LogWarning(
            Source("LoadSendingProfile"), QStringLiteral("nDefCoverpageType invalid"));
        profile.DefCoverpageType = 0;
    }
    bool ok = false;
    const double date = QLocale().toDouble(lastRun, &ok);
    // A text that is not a finite number in the user's format leaves LastRun at the value the
    // caller passed in.
    if (ok && std::isfinite(date))
        profile.LastRun = date;
    reg.CloseKey();

    // A profile without sender details of its own gets the default ones, in memory only until it
    // is saved.
    if (!mFaxCommon::LoadUserInfo(
            profile.SenderInformation, ProfileKeyPath(key) + u'\\' + kSenderSubKey))
        mFaxCommon::LoadDefaultUserInfo(profile.SenderInformation);

    // A profile made for one phone transport follows to the other when that is now the default.
    // Profiles with any other SendBy keep it.
    const std::int32_t phone = mFaxCommon::GetDefaultPhoneFax();
    if (phone == mFaxCommon::kSendByTelvox && profile.SendBy == mFaxCommon::kSendByMsfax)
        profile.SendBy = mFaxCommon::kSendByTelvox;
    else if (phone == mFaxCommon::kSendByMsfax && profile.SendBy == mFaxCommon::kSendByTelvox)
        profile.SendBy = mFaxCommon::kSendByMsfax;

    // This has to come after the SendBy change above, because it tests the new value. A fax
    // service profile with a ".cov" page, loaded where the modem engine is the default, first
    // becomes a modem engine profile; the page then no longer fits, so the type goes to 0 and the
    // path is cleared.
    if (profile.DefCoverpageType == 1) {
        const QString ext = mFileUtils::GetFileExt(profile.DefCoverpageFile);
        if ((ext == u".cov" && profile.SendBy == mFaxCommon::kSendByTelvox)
            || (ext == u".pg" && profile.SendBy == mFaxCommon::kSendByMsfax)) {
            profile.DefCoverpageType = 0;
            profile.DefCoverpageFile.clear();
        }
    }
    return true;
}

bool SaveSendingProfile(const SendingProfile& profile)
{
    if (!UsableKey(profile.Key)) {
        mLogger::LogError(
            13, u"invalid profile key \"" + profile.Key + u'"', Source("SaveSendingProfile"));
        return false;
    }
    QList<reg::Change> changes;
    // If the profile is marked as default, this also makes it the stored default. The order values
    // and the other profiles are not part of the changes.
    AppendProfileChanges(changes, profile);
    const std::int32_t error = ApplyToProfiles(changes);
    if (error != 0) {
        mLogger::LogError(
            error, u"cannot write the profile " + profile.Key, Source("SaveSendingProfile"));
        return false;
    }
    return true;
}

void SaveSendingProfileIFAccount(const QString& key, const QString& accountKey)
{
    // Opening without creating: the account of a profile deleted meanwhile must not bring a
    // nameless profile back.
    CWinReg reg;
    if (!UsableKey(key)
        || !reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, ProfileKeyPath(key), false)) {
        mLogger::LogError(0, u"no profile " + key, Source("SaveSendingProfileIFAccount"));
        return;
    }
    reg.SetString(QStringLiteral("AccountKey"), accountKey);
}

void UpdateProfileUsage(const QString& key)
{
    // Only an existing profile counts a use; creating the subkey would bring a deleted
    // profile back as a nameless one.
    CWinReg reg;
    if (!UsableKey(key)
        || !reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, ProfileKeyPath(key), false))
        return;
    // A missing count reads as 0, so the first use stores 1.
    reg.SetLong(QStringLiteral("NumRuns"), reg.GetLong(QStringLiteral("NumRuns"), 0) + 1);
    // The moment is taken in local time and stored as a day number, the form LoadSendingProfile
    // reads back.
    reg.SetString(QStringLiteral("LastRun"), LastRunText(ToOleDate(QDateTime::currentDateTime())));
}

QString GetDefaultProfileKey()
{
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kProfilesKey))
        return {};
    const QString key = reg.GetString(kDefaultProfile, {});
    reg.CloseKey();
    // A stored default whose profile has gone counts as no default. The value itself stays until
    // ClearDefaultProfile or a save replaces it.
    return key.isEmpty() || !ProfileExists(key) ? QString() : key;
}

// Empties the value instead of deleting it; GetDefaultProfileKey treats an empty and a missing
// value alike.
void ClearDefaultProfile()
{
    CWinReg reg;
    if (reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProfilesKey, true))
        reg.SetString(kDefaultProfile, QString());
}

// This does more than read: without a usable default, the first profile in listing order becomes
// the default and is stored as such. It returns False only when the profiles cannot be listed or
// there are none.
bool GetDefaultSendingProfile(SendingProfile& profile)
{
    const QString key = GetDefaultProfileKey();
    if (!key.isEmpty()) {
        // Loading into a local keeps the caller's profile untouched when the load fails, since a
        // failed load still sets some fields.
        SendingProfile loaded;
        if (LoadSendingProfile(loaded, key)) {
            profile = loaded;
            return true;
        }
        ClearDefaultProfile();
    }
    QList<SendingProfile> list;
    if (!LoadSendingProfiles(list) || list.isEmpty())
        return false;
    list.first().IsDefault = true;
    // The whole profile is written, including what LoadSendingProfile adapted. The result is not
    // looked at, so the caller gets the profile even when it could not be stored.
    SaveSendingProfile(list.first());
    profile = list.first();
    return true;
}

// Asking has the same side effect as GetDefaultSendingProfile: it may choose and store a new
// default.
bool HasDefaultSendingProfile()
{
    SendingProfile scratch;
    return GetDefaultSendingProfile(scratch);
}

// Counts by loading, so a subkey that cannot be opened is left out; 0 stands for a failure as well
// as for none.
std::int32_t GetSendingProfilesCount()
{
    QList<SendingProfile> list;
    return LoadSendingProfiles(list) ? std::int32_t(list.size()) : 0;
}

QString GetProfileAutoname(std::int32_t sendBy)
{
    QString key;
    switch (sendBy) {
    // These two kinds share a name template, but the count below compares SendBy exactly and so
    // keeps them apart.
    case 0:
    case 4:
        key = QStringLiteral("LID_PROFILE_AUTONAME_PHONE");
        break;
    case 2:
        key = QStringLiteral("LID_PROFILE_AUTONAME_TPC");
        break;
    case 3:
        key = QStringLiteral("LID_PROFILE_AUTONAME_INTERFAX");
        break;
    default:
        mLogger::LogError(13, QStringLiteral("invalid SendBy"),
            QStringLiteral("mSendingProfile.GetProfileAutoname"));
        return {};
    }
    const QString templ = Lang().Item(key);
    QList<SendingProfile> list;
    // When the profiles cannot be listed, the name is built as if there were none, with the number
    // 1.
    if (!LoadSendingProfiles(list))
        list.clear();
    // The number starts one above the count of profiles of this kind, then grows by the profiles
    // that already bear the resulting name. With the template "Phone %d" and two such profiles,
    // "Phone 1" and "Phone 3", the candidate is "Phone 3"; it is taken once, so the name becomes
    // "Phone 4".
    int n = 1;
    for (const SendingProfile& p : std::as_const(list))
        n += p.SendBy == sendBy ? 1 : 0;
    const QString candidate = QString(templ).replace(QStringLiteral("%d"), QString::number(n));
    for (const SendingProfile& p : std::as_const(list))
        n += p.ProfileName == candidate ? 1 : 0;
    return QString(templ).replace(QStringLiteral("%d"), QString::number(n));
}

// Fills the caller's profile with starting values under a fresh key. Nothing is stored, so the
// profile exists only once it is saved.
void NewSendingProfile(SendingProfile& profile, bool asDefault)
{
    profile.Key = NewProfileKey();
    profile.ProfileName.clear();
    profile.IsDefault = asDefault;
    profile.Priority = 1;
    profile.SendBy = mFaxCommon::GetDefaultPhoneFax();
    profile.MSFaxServer.clear();
    profile.EFaxProvider = 0;
    profile.DefCoverpageType = 0;
    profile.DefCoverpageFile.clear();
    profile.PrintOutcomes = false;
    profile.PrinterName.clear();
    profile.UlimitedPages = true;
    profile.MaxPages = 25;
    profile.NumRuns = 0;
    // The tray's settings (application "QvilOffice", section "Watchpost").
    profile.AccountKey = mAppSettings::GetSetting(QStringLiteral("QvilOffice"),
        QStringLiteral("Watchpost"), QStringLiteral("InterfaxAccount"));
    profile.Schedule = 0;
    profile.Quality = 0;
    // The sender is emptied first, so that nothing from an earlier use of this object remains
    // where the defaults supply no value.
    profile.SenderInformation = UserInfo();
    mFaxCommon::LoadDefaultUserInfo(profile.SenderInformation);
    // A default profile starts with the stored cover page choice; type 0 and no file are the
    // fallback when none is stored.
    if (asDefault) {
        CoverChoice cover;
        LoadCoverpageData(cover, 0, QString());
        profile.DefCoverpageType = cover.CoverpageType;
        profile.DefCoverpageFile = cover.CoverpageFile;
    }
}

QString NewProfileKey()
{
    return mMisc::NewUniqueKey();
}

void CopySendingProfile(SendingProfile& dest, const SendingProfile& src)
{
    dest = src;
}

void AddSendingProfile(QList<SendingProfile>& list, const SendingProfile& profile)
{
    // A new default takes the mark from all others, so the list does not end up with two. A
    // profile that is not the default leaves the marks alone.
    if (profile.IsDefault) {
        for (SendingProfile& p : list)
            p.IsDefault = false;
    }
    list.append(profile);
}

// Removing the default does not pass the mark on. Once such a list is saved, the next
// GetDefaultSendingProfile makes the first profile the default.
bool RemoveSendingProfile(QList<SendingProfile>& list, qsizetype index)
{
    if (index < 0 || index >= list.size()) {
        mLogger::LogError(13, QStringLiteral("invalid index ") + QString::number(index),
            Source("RemoveSendingProfile"));
        return false;
    }
    list.removeAt(index);
    return true;
}

// Position of the first profile with exactly this key, case included, or -1.
qsizetype FindSendingProfile(const QList<SendingProfile>& list, const QString& key)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].Key == key)
            return i;
    }
    return -1;
}

bool SetDefaultSendingProfile(QList<SendingProfile>& list, const QString& key)
{
    bool found = false;
    for (SendingProfile& p : list) {
        // The loop runs to the end even after a match, because the former default has to lose its
        // mark. An unknown key therefore leaves the list without a default, and the call returns
        // False.
        p.IsDefault = p.Key == key;
        found = found || p.IsDefault;
    }
    return found;
}

void LoadCoverpageData(CoverChoice& choice, std::int32_t defaultType, const QString& defaultFile)
{
    mCoverCommon::MoveFormerPersonalPages();
    // The fallbacks are set before the key is opened, so the choice is complete even when nothing
    // was ever stored. With the key present, a missing value falls back to the same ones.
    choice.ResetAfterSend = true;
    choice.CoverpageType = defaultType;
    choice.CoverpageFile = defaultFile;
    choice.Subject.clear();
    choice.Note.clear();
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kCoverKey))
        return;
    choice.ResetAfterSend = reg.GetLong(QStringLiteral("_ResetAfterSend"), 1) != 0;
    choice.CoverpageType = reg.GetLong(QStringLiteral("CoverpageType"), defaultType);
    choice.CoverpageFile = reg.GetString(QStringLiteral("CoverpageFile"), defaultFile);
    choice.Note = reg.GetString(QStringLiteral("Note"), {});
    choice.Subject = reg.GetString(QStringLiteral("Subject"), {});
}

void SaveCoverpageData(const CoverChoice& choice)
{
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kCoverKey, true))
        return;
    reg.SetLong(QStringLiteral("_ResetAfterSend"), choice.ResetAfterSend ? 1 : 0);
    reg.SetLong(QStringLiteral("CoverpageType"), choice.CoverpageType);
    reg.SetString(QStringLiteral("CoverpageFile"), choice.CoverpageFile);
    reg.SetString(QStringLiteral("Note"), choice.Note);
    reg.SetString(QStringLiteral("Subject"), choice.Subject);
}

void ResetCoverpageData()
{
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kCoverKey, true))
        return;
    // The values are deleted instead of blanked, so that LoadCoverpageData falls back to its
    // caller's default type and file. "_ResetAfterSend" is left out because it is a setting and
    // has to outlast the reset.
    for (const char* name : { "CoverpageType", "CoverpageFile", "Note", "Subject" })
        reg.DeleteValue(QLatin1StringView(name));
}

} // namespace mSendingProfile
