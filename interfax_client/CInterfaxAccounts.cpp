/*
 * Keeps an ordered list of accounts in memory and carries it to and from two stores, the registry
 * and a named shared memory block. Both hold letter-encoded text that decodes to records split by
 * character 2 and fields split by character 1. Loading builds the list from the registry first and
 * then lays the block's passwords over accounts with the same Key; saving follows the same order.
 * Accounts enter the list through one check that keeps Keys and user names unique without regard
 * to case. The constructor has to open or create the block before it loads, because the block's
 * passwords are skipped when there is no mapping.
 */
#include "interfax_client/CInterfaxAccounts.h"

#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "interfax_client/mMain.h"
#include "platform/kernel/NamedObjects.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

using platform::com::ComError;

namespace {

// The stores of every process of the suite decode with this alphabet: it must never change.
constexpr char kAlphabet[] = "KORVANEQILDFHMPT";
// Counted in UTF-8 bytes before encoding, so the longest result is 65,534 letters.
constexpr qsizetype kMaxEncodedBytes = 32767;
// One place is kept for the closing zero, which leaves 31,999 letters. Records always encode to an
// even number, so at most 31,998 are really used.
constexpr qsizetype kMaxBlockLetters = CInterfaxAccounts::kMapSize - 1;
constexpr std::int32_t kErrOverflow = 6;
constexpr std::int32_t kErrTypeMismatch = 13;
constexpr QChar kFieldSep = QChar(1);
constexpr QChar kRecordSep = QChar(2);

const QString kMaker = QStringLiteral("korvane");
const QString kProduct = QStringLiteral("qviloffice");
const QString kAccountsValue = QStringLiteral("InterfaxAccounts");
const QString kDefaultValue = QStringLiteral("InterfaxAccounts.Default");

int LetterIndex(QChar c)
{
    const char* at = std::strchr(kAlphabet, c.toLatin1());
    // strchr also finds the closing zero of the alphabet, and toLatin1 gives 0 for a character
    // outside Latin-1; without the range checks such a character would come back as index 16.
    // Lower-case letters are not in the alphabet and give -1.
    return c.unicode() < 128 && c.unicode() != 0 && at ? int(at - kAlphabet) : -1;
}

} // namespace

// The high half of a byte comes first. "A" is byte 65: 65 / 16 = 4 gives the letter A and 65 % 16
// = 1 gives O, so the text becomes "AO".
std::expected<QString, ComError> EncodeLetters(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMaxEncodedBytes)
        return std::unexpected(ComError { kErrOverflow, QStringLiteral("Overflow") });
    QString letters;
    letters.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        // Where char is signed, a UTF-8 byte above 127 would be negative and index before the
        // alphabet; the cast keeps it in 0 to 255.
        const auto code = static_cast<unsigned char>(b);
        letters += QLatin1Char(kAlphabet[code / 16]);
        letters += QLatin1Char(kAlphabet[code % 16]);
    }
    return letters;
}

QString DecodeLetters(const QString& letters)
{
    QByteArray bytes;
    bytes.reserve(letters.size() / 2);
    // Steps by whole pairs even when one is dropped, so a damaged pair costs one byte and the
    // pairs after it stay aligned. "AO" gives 4 * 16 + 1 = 65 again.
    for (qsizetype i = 0; i + 1 < letters.size(); i += 2) {
        const int high = LetterIndex(letters.at(i));
        const int low = LetterIndex(letters.at(i + 1));
        if (high >= 0 && low >= 0)
            bytes += char(high * 16 + low);
    }
    return QString::fromUtf8(bytes);
}

CInterfaxAccount::CInterfaxAccount()
    : m_key(mCommon::NewUniqueKey())
{
}

QString CInterfaxAccount::ToStr() const
{
    // A password that is not remembered leaves its field empty rather than out, because FromStr
    // finds the switches by position and needs five fields. Such a password reaches other
    // processes through SaveToFilemap instead.
    return QStringList { m_key, m_username, m_savePassword ? m_password : QString(),
        m_savePassword ? QStringLiteral("1") : QStringLiteral("0"),
        m_https ? QStringLiteral("1") : QStringLiteral("0") }
        .join(kFieldSep);
}

std::expected<void, ComError> CInterfaxAccount::FromStr(const QString& text)
{
    const QStringList parts = text.split(kFieldSep);
    // Fields after the fifth are ignored.
    if (parts.size() < 5)
        return std::unexpected(ComError { 9, QStringLiteral("Subscript out of range") });
    bool saveOk = false;
    bool httpsOk = false;
    const int save = parts[3].toInt(&saveOk);
    const int https = parts[4].toInt(&httpsOk);
    if (!saveOk || !httpsOk)
        return std::unexpected(ComError { kErrTypeMismatch, QStringLiteral("Type mismatch") });
    // Assigned only after every check has passed, so a refused record leaves the account
    // untouched. The Key drawn by the constructor is replaced by the stored one, which is what the
    // block's passwords and the default refer to.
    m_key = parts[0];
    m_username = parts[1];
    m_password = parts[2];
    m_savePassword = save != 0;
    m_https = https != 0;
    return {};
}

CInterfaxAccounts::CInterfaxAccounts()
    : m_regKey(QStringLiteral("Software\\") + kMaker + u'\\' + kProduct)
{
    // If this creates the block, the list is still empty and the block starts out as an empty
    // string; Load then finds no passwords in it.
    InitFileMapping();
    Load();
}

CInterfaxAccounts::~CInterfaxAccounts() = default;

QString CInterfaxAccounts::MapName()
{
    return kMaker + u'.' + kProduct + QStringLiteral(".IFData");
}

bool CInterfaxAccounts::InitFileMapping()
{
    static const QString kSource = QStringLiteral("CInterfaxAccounts.InitFileMapping");
    std::int32_t error = 0;
    // Opening is tried first so that a block held by another process is joined with its content.
    // The mapping stays in the member for the life of this object, which keeps the block in
    // existence.
    m_fileMapping = platform::kernel::FileMapping::Open(MapName(), &error);
    if (m_fileMapping)
        return true;
    // Error 2 is the Windows code for a name that does not exist, the normal case for the first
    // process, so it is not logged. After any other error creation is still tried.
    if (error != 2)
        mMain::LogWarning(kSource, QStringLiteral("OpenFileMapping failed"), error);
    m_fileMapping = platform::kernel::FileMapping::Create(MapName(), kMapSize, &error);
    if (!m_fileMapping) {
        mMain::LogError(error, QStringLiteral("CreateFileMapping failed"), kSource);
        return false;
    }
    // Another process may have created it in the meantime: then it keeps that one's content.
    if (error != 183)
        SaveToFilemap();
    return true;
}

bool CInterfaxAccounts::Load()
{
    // The registry has to come first: it clears and rebuilds the list, and the block can only fill
    // in passwords of accounts already there.
    const bool loaded = LoadFromReg();
    LoadFromFilemap();
    return loaded;
}

bool CInterfaxAccounts::Save()
{
    // The block follows the stored list only: other processes match its passwords to the
    // accounts they load from the registry.
    if (!SaveToReg())
        return false;
    SaveToFilemap();
    return true;
}

bool CInterfaxAccounts::LoadFromReg()
{
    static const QString kSource = QStringLiteral("CInterfaxAccounts.LoadFromReg");
    // Cleared before the key is opened, so a failed read leaves an empty list and no default
    // rather than the old ones.
    m_accounts.clear();
    m_defaultAccountKey.clear();
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, m_regKey))
        return false;
    const QString text = DecodeLetters(key.GetString(kAccountsValue, {}));
    // Splitting an empty text still yields one empty piece, which FromStr would refuse and log as
    // an error.
    if (!text.isEmpty()) {
        for (const QString& piece : text.split(kRecordSep)) {
            auto account = std::make_shared<CInterfaxAccount>();
            if (auto filled = account->FromStr(piece); !filled) {
                mMain::LogError(filled.error().code, filled.error().description,
                    kSource + QStringLiteral(".FromStr"));
                // A bad record is logged and passed over, and the ones after it still load.
                continue;
            }
            if (auto added = AddAccount(account); !added)
                mMain::LogError(added.error().code, added.error().description,
                    kSource + QStringLiteral(".Add"));
        }
    }
    // Must follow the accounts, because SetDefaultAccountKey accepts only a Key that is already in
    // the list.
    SetDefaultAccountKey(key.GetString(kDefaultValue, {}));
    return true;
}

void CInterfaxAccounts::LoadFromFilemap()
{
    if (!m_fileMapping)
        return;
    const auto* data = static_cast<const char*>(m_fileMapping->Data());
    // The text ends at the first zero, and strnlen stops at the block's size should there be none.
    const QByteArray raw(data, qsizetype(strnlen(data, m_fileMapping->Size())));
    const QString text = DecodeLetters(QString::fromLatin1(raw));
    if (text.isEmpty())
        return;
    for (const QString& piece : text.split(kRecordSep)) {
        const qsizetype sep = piece.indexOf(kFieldSep);
        if (sep < 0)
            continue;
        const QString accountKey = piece.left(sep);
        // The Key must match exactly here, case included. A password from the block replaces the
        // one from the registry, and a record whose Key is not in the list has no effect.
        for (const AccountPtr& account : m_accounts) {
            if (account->Key() == accountKey)
                account->SetPassword(piece.mid(sep + 1));
        }
    }
}

bool CInterfaxAccounts::SaveToReg()
{
    static const QString kSource = QStringLiteral("CInterfaxAccounts.Save");
    QStringList records;
    for (const AccountPtr& account : m_accounts)
        records << account->ToStr();
    // Encoded before the key is opened for writing, so a list that is too long leaves the stored
    // value as it was.
    const auto encoded = EncodeLetters(records.join(kRecordSep));
    if (!encoded) {
        mMain::LogError(encoded.error().code, encoded.error().description, kSource);
        return false;
    }
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, m_regKey, true))
        return false;
    return key.SetString(kAccountsValue, *encoded);
}

bool CInterfaxAccounts::SaveToFilemap()
{
    static const QString kSource = QStringLiteral("CInterfaxAccounts.SaveToFilemap");
    if (!m_fileMapping)
        return false;
    // Whole records only: a record cut at the block's end would hand another process a
    // shortened password, which the service refuses without saying why.
    QString letters;
    for (const AccountPtr& account : m_accounts) {
        // Passwords that are remembered already stand in the registry record, so only those
        // missing there go into the block.
        if (account->SavePassword() || account->Password().isEmpty())
            continue;
        // Each record is encoded on its own with its leading separator. Since every byte becomes
        // two letters independently of its neighbours, the joined pieces equal the encoding of the
        // joined text, and LoadFromFilemap can decode them in one go.
        const auto record = EncodeLetters((letters.isEmpty() ? QString() : QString(kRecordSep))
            + account->Key() + kFieldSep + account->Password());
        if (!record || letters.size() + record->size() > kMaxBlockLetters) {
            mMain::LogWarning(kSource,
                QStringLiteral("the password of account %1 does not fit; left out")
                    .arg(account->Key()),
                0);
            // Later accounts are still tried. With 31,000 letters used, a record of 1,200 is left
            // out, while a following one of 800 still fits.
            continue;
        }
        letters += *record;
    }
    const QByteArray bytes = letters.toLatin1();
    auto* data = static_cast<char*>(m_fileMapping->Data());
    std::memcpy(data, bytes.constData(), std::size_t(bytes.size()));
    // The check above allows at most 31,999 letters, so the zero lands within the block's 32,000
    // bytes. Readers depend on it to find the end.
    data[bytes.size()] = '\0';
    return true;
}

bool CInterfaxAccounts::SaveDefault()
{
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, m_regKey, true)
        || !key.SetString(kDefaultValue, m_defaultAccountKey)) {
        mMain::LogError(5, QStringLiteral("the default account cannot be written"),
            QStringLiteral("CInterfaxAccounts.SaveDefaultToReg"));
        return false;
    }
    return true;
}

QString CInterfaxAccounts::DefaultAccountKey() const
{
    // Looked up in the list each time, because Remove leaves the member as it is; a default whose
    // account has gone thus reads as none.
    const AccountPtr account = m_defaultAccountKey.isEmpty() ? nullptr : Item(m_defaultAccountKey);
    return account ? account->Key() : QString();
}

void CInterfaxAccounts::SetDefaultAccountKey(const QString& key)
{
    if (key.isEmpty())
        m_defaultAccountKey.clear();
    else if (const AccountPtr account = Item(key))
        m_defaultAccountKey = account->Key();
}

CInterfaxAccounts::AccountPtr CInterfaxAccounts::DefaultAccount() const
{
    const QString key = DefaultAccountKey();
    return key.isEmpty() ? nullptr : Item(key);
}

// Both loading and Add come through here. The name is tested first, so an account that clashes in
// both name and Key is reported as NameOccupied.
std::expected<void, ComError> CInterfaxAccounts::AddAccount(const AccountPtr& account)
{
    if (IsNameOccupied(account->Username()))
        return std::unexpected(
            ComError { kErrTypeMismatch, QStringLiteral("CInterfaxAccounts.Add: NameOccupied") });
    if (account->Key().isEmpty())
        return std::unexpected(
            ComError { kErrTypeMismatch, QStringLiteral("CInterfaxAccounts.Add: Key empty") });
    if (Item(account->Key()))
        return std::unexpected(ComError { 457,
            QStringLiteral("This key is already associated with an element of this collection") });
    m_accounts.push_back(account);
    return {};
}

std::expected<CInterfaxAccounts::AccountPtr, ComError> CInterfaxAccounts::Add(
    const QString& username, const QString& password, bool savePassword, bool https)
{
    auto account = std::make_shared<CInterfaxAccount>();
    // Two accounts made within one second could draw the same key.
    while (Item(account->Key()))
        account = std::make_shared<CInterfaxAccount>();
    account->SetUsername(username);
    account->SetPassword(password);
    account->SetSavePassword(savePassword);
    account->SetHttps(https);
    if (auto added = AddAccount(account); !added)
        return std::unexpected(added.error());
    // The caller gets the same object the list holds, so later changes through this pointer change
    // the listed account as well.
    return account;
}

void CInterfaxAccounts::Move(const QString& key, std::int32_t newIndex)
{
    if (newIndex < 1 || newIndex > Count())
        return;
    const auto it = std::find_if(
        m_accounts.begin(), m_accounts.end(), [&](const AccountPtr& a) { return a->Key() == key; });
    if (it == m_accounts.end())
        return;
    const auto from = it - m_accounts.begin();
    const auto to = newIndex - 1;
    if (from == to)
        return;
    // A second pointer is taken before erase makes the iterator invalid, and it keeps the account
    // alive while it is out of the list.
    AccountPtr account = *it;
    m_accounts.erase(it);
    // The target counts in the list after the removal, so it is the final position in either
    // direction. Moving A to 3 in A, B, C leaves B, C, and inserting at offset 2 gives B, C, A.
    m_accounts.insert(m_accounts.begin() + to, std::move(account));
}

CInterfaxAccounts::AccountPtr CInterfaxAccounts::Item(const QString& key) const
{
    for (const AccountPtr& account : m_accounts) {
        if (account->Key().compare(key, Qt::CaseInsensitive) == 0)
            return account;
    }
    return nullptr;
}

CInterfaxAccounts::AccountPtr CInterfaxAccounts::Item(std::int32_t position) const
{
    return position >= 1 && position <= Count() ? m_accounts[std::size_t(position - 1)] : nullptr;
}

CInterfaxAccounts::AccountPtr CInterfaxAccounts::Find(const QString& username) const
{
    for (const AccountPtr& account : m_accounts) {
        if (account->Username().compare(username, Qt::CaseInsensitive) == 0)
            return account;
    }
    return nullptr;
}

void CInterfaxAccounts::Clear()
{
    m_accounts.clear();
    m_defaultAccountKey.clear();
}

bool CInterfaxAccounts::Remove(const QString& key)
{
    const auto it = std::find_if(m_accounts.begin(), m_accounts.end(),
        [&](const AccountPtr& a) { return a->Key().compare(key, Qt::CaseInsensitive) == 0; });
    if (it == m_accounts.end())
        return false;
    // The default Key is not touched here; DefaultAccountKey finds that its account is missing and
    // returns "".
    m_accounts.erase(it);
    return true;
}

bool CInterfaxAccounts::Remove(std::int32_t position)
{
    if (position < 1 || position > Count())
        return false;
    m_accounts.erase(m_accounts.begin() + (position - 1));
    return true;
}

QString CInterfaxAccounts::GetOccupiedNames(const QString& ignoreName) const
{
    QString names;
    for (const AccountPtr& account : m_accounts) {
        if (!ignoreName.isEmpty()
            && account->Username().compare(ignoreName, Qt::CaseInsensitive) == 0)
            continue;
        // The separator goes in front of each name and once more at the end, so anna and bob give
        // 1-anna-1-bob-1, with 1 for the character. Every name is thus enclosed on both sides and
        // can be told from a longer name that contains it.
        names += kFieldSep + account->Username();
    }
    return names.isEmpty() ? names : names + kFieldSep;
}

bool CInterfaxAccounts::IsNameOccupied(const QString& username, const QString& ignoreKey) const
{
    const AccountPtr account = Find(username);
    if (!account)
        return false;
    // With ignoreKey an account does not count as a rival to its own name, so it can be checked
    // while being edited. This comparison respects case, unlike Item, so the Key has to be passed
    // exactly as the account holds it.
    return ignoreKey.isEmpty() || account->Key() != ignoreKey;
}
