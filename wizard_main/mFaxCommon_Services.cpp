/*
 * Keeps fax settings in the registry: which transport sends, the sender's details, the last
 * recipients and a request to reset the desktop. The transport is read from the machine's hive,
 * the rest lives in the user's. Nothing is cached here, so each call opens its key anew, and the
 * default sender details come from another key as soon as the transport changes.
 */
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "wizard_main/mFaxCommon.h"

#include <QSet>
#include <array>

namespace mFaxCommon {

namespace {

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
constexpr int kLastRecipients = 10;

// The stored value names, in the order they are written.
const std::array<std::pair<const char*, QString UserInfo::*>, 11> kUserInfoFields { {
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

// The sender's details are kept once per transport, so switching the transport also switches the
// set that the two default functions load and save.
QString DefaultUserInfoKey()
{
    return GetDefaultPhoneFax() == kSendByTelvox
        ? QStringLiteral("Software\\korvane\\Qviloffice\\UserInfo")
        : QStringLiteral("Software\\Microsoft\\Fax\\UserInfo");
}

// Pads to two digits: 1 gives "01", 10 gives "10".
QString Index2(int i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

} // namespace

std::int32_t GetDefaultPhoneFax()
{
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_LOCAL_MACHINE, kProductKey))
        return kSendByMsfax;
    // Only the text TELVOX, in either case, chooses Telvox; a key that cannot be opened or another
    // word falls back to the fax service.
    return key.GetString(QStringLiteral("!PhoneFaxAPI"), {}).compare(u"TELVOX", Qt::CaseInsensitive)
            == 0
        ? kSendByTelvox
        : kSendByMsfax;
}

// On false the record is left as it was; on true the eleven fields of the table are all
// overwritten, so nothing of the earlier contents survives in them.
bool LoadUserInfo(UserInfo& info, const QString& keyPath)
{
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, keyPath))
        return false;
    for (const auto& [name, field] : kUserInfoFields)
        info.*field = key.GetString(QLatin1StringView(name), {});
    return true;
}

bool SaveUserInfo(const UserInfo& info, const QString& keyPath)
{
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, keyPath, true))
        return false;
    for (const auto& [name, field] : kUserInfoFields)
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

void SaveLastFax_SaveLastRecipient(const QString& number, const QString& name)
{
    if (number.isEmpty())
        return;
    // The new recipient goes in front and its number is marked as seen, so an older entry with
    // that number drops out: with A, B, C stored, saving B gives B, A, C. Numbers are compared
    // without regard to case.
    QList<std::pair<QString, QString>> list { { number, name } };
    QSet<QString> seen { number.toLower() };
    {
        CWinReg key;
        if (key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey)) {
            for (int i = 1; i <= kLastRecipients; ++i) {
                const QString n = key.GetString(u"LastRecipientNumber" + Index2(i), {});
                if (n.isEmpty() || seen.contains(n.toLower()))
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
    // All ten slots are written. The list can hold eleven entries, the new one and ten old ones,
    // and the last is then dropped; slots beyond a shorter list are emptied, which the reading
    // loop skips.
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

void RequestDesktopReset()
{
    CWinReg key;
    if (key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true))
        key.SetLong(QStringLiteral("ResetQvilDesktop"), 1);
}

} // namespace mFaxCommon
