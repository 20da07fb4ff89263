#pragma once

#include "platform/com/Com.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace platform::kernel {
class FileMapping;
}

/// One InterFax account: a never-empty Key, the user name, the password in clear text, whether
/// the password is remembered in the registry and whether sessions use https.
class CInterfaxAccount {
public:
    /// A new account with a fresh Key, remembering its password and using https.
    CInterfaxAccount();

    QString Key() const { return m_key; }
    QString Username() const { return m_username; }
    void SetUsername(const QString& username) { m_username = username; }
    QString Password() const { return m_password; }
    void SetPassword(const QString& password) { m_password = password; }
    bool SavePassword() const { return m_savePassword; }
    void SetSavePassword(bool save) { m_savePassword = save; }
    bool Https() const { return m_https; }
    void SetHttps(bool https) { m_https = https; }

    /// The stored record: Key, user name, the password only when remembered, and the two
    /// switches as "1" or "0", separated by character 1.
    QString ToStr() const;
    /// Fills the account from a stored record; an error (nothing changed) when a field is
    /// missing or a switch is not a number.
    std::expected<void, platform::com::ComError> FromStr(const QString& text);

private:
    QString m_key;
    QString m_username;
    QString m_password;
    bool m_savePassword = true;
    bool m_https = true;
};

/// The text stores' letter encoding: each byte of the text's UTF-8 form as two letters of a
/// fixed alphabet. An overflow error for a text of more than 32,767 bytes.
std::expected<QString, platform::com::ComError> EncodeLetters(const QString& text);
/// The reverse; a letter left over at the end, and a pair with a letter outside the alphabet,
/// are dropped.
QString DecodeLetters(const QString& letters);

/// The user's InterFax accounts in their order, with a default account. Every account lives in
/// the registry ("Software\korvane\qviloffice" "InterfaxAccounts", letter-encoded), remembered
/// passwords with it; passwords typed but not remembered live in a named shared block
/// ("korvane.qviloffice.IFData", per user, readable by the user alone) that every process of
/// the logon sees while one of them holds it. Creating the list opens (or creates) the block
/// and loads both stores; changes stay in memory until Save and SaveDefault.
class CInterfaxAccounts {
public:
    using AccountPtr = std::shared_ptr<CInterfaxAccount>;

    CInterfaxAccounts();
    ~CInterfaxAccounts();
    CInterfaxAccounts(const CInterfaxAccounts&) = delete;
    CInterfaxAccounts& operator=(const CInterfaxAccounts&) = delete;

    /// Reads the registry, then the shared block; the registry read's result. Unsaved changes
    /// are lost.
    bool Load();
    /// Writes the registry, then, only when it took the list, the shared block; false when
    /// the registry refused it (the block then keeps the stored list's passwords).
    bool Save();
    /// Writes the default account's Key; false (logged) when it cannot.
    bool SaveDefault();

    /// The default account's Key; "" when there is none or it left the list.
    QString DefaultAccountKey() const;
    /// "" clears the default; the Key of an account of the list becomes it; anything else is
    /// ignored.
    void SetDefaultAccountKey(const QString& key);
    bool HasDefaultAccount() const { return !DefaultAccountKey().isEmpty(); }
    AccountPtr DefaultAccount() const;

    /// Appends a new account; error 13 "CInterfaxAccounts.Add: NameOccupied" when the user name
    /// is taken (without regard to case).
    std::expected<AccountPtr, platform::com::ComError> Add(
        const QString& username, const QString& password, bool savePassword, bool https);
    /// Moves the account of exactly that Key to a position from 1; nothing for a position out
    /// of range or a Key not in the list.
    void Move(const QString& key, std::int32_t newIndex);
    /// By Key (without regard to case); nullptr when none has it.
    AccountPtr Item(const QString& key) const;
    /// By position from 1; nullptr outside 1..Count.
    AccountPtr Item(std::int32_t position) const;
    /// The first account of that user name (without regard to case); nullptr when none.
    AccountPtr Find(const QString& username) const;
    std::int32_t Count() const { return std::int32_t(m_accounts.size()); }
    /// Empties the list and the default.
    void Clear();
    /// False when no account has that Key (without regard to case) or position.
    bool Remove(const QString& key);
    bool Remove(std::int32_t position);
    auto begin() const { return m_accounts.begin(); }
    auto end() const { return m_accounts.end(); }

    /// The user names but those equal to ignoreName, each preceded and the whole ended by
    /// character 1; "" when none is listed.
    QString GetOccupiedNames(const QString& ignoreName = {}) const;
    /// True when another account (not the one of ignoreKey) has that user name.
    bool IsNameOccupied(const QString& username, const QString& ignoreKey = {}) const;

    /// The block's name and size, for tests that look at it from outside.
    static QString MapName();
    static constexpr std::uint32_t kMapSize = 32000;

private:
    std::expected<void, platform::com::ComError> AddAccount(const AccountPtr& account);
    bool InitFileMapping();
    bool LoadFromReg();
    void LoadFromFilemap();
    bool SaveToReg();
    bool SaveToFilemap();

    QString m_regKey;
    std::unique_ptr<platform::kernel::FileMapping> m_fileMapping;
    std::vector<AccountPtr> m_accounts;
    QString m_defaultAccountKey;
};
