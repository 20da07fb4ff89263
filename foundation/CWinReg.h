#pragma once

#include <QString>
#include <cstdint>

/// One open registry key with typed reads that fall back to a default. Never throws and never
/// logs: every failure becomes False, 0 or the empty text, and the caller decides what it
/// means. Open, use, close, drop: objects are short-lived and used by one thread.
class CWinReg {
public:
    using Handle = std::uint32_t;

    static constexpr std::uint32_t kKeyAllAccess = 0xF003F;
    static constexpr std::uint32_t kKeyRead = 0x20019;
    static constexpr std::uint32_t kKeyWrite = 0x2001F; // KEY_READ | KEY_WRITE

    CWinReg() = default;
    ~CWinReg();
    CWinReg(const CWinReg&) = delete;
    CWinReg& operator=(const CWinReg&) = delete;

    static constexpr Handle HKEY_CLASSES_ROOT = 0x80000000;
    static constexpr Handle HKEY_CURRENT_USER = 0x80000001;
    static constexpr Handle HKEY_LOCAL_MACHINE = 0x80000002;

    /// Open (and with create, create) a key; False leaves no key open and nothing created.
    bool InitForAllAccess(Handle root, const QString& subKey, bool create);
    bool InitForRead(Handle root, const QString& subKey);
    bool InitForWrite(Handle root, const QString& subKey, bool create);
    bool InitForAccess(Handle root, const QString& subKey, std::uint32_t access, bool create);
    void CloseKey();

    /// The open key's handle (0 when none); usable as the root of another open.
    Handle Key() const { return m_key; }

    bool SetString(const QString& name, const QString& text);
    bool SetExpandString(const QString& name, const QString& text);
    /// The text; the default only for a missing value, "" for any other failure or type.
    QString GetString(const QString& name, const QString& defaultText) const;
    /// The text of a value of up to 65,556 bytes; "" in every other case.
    QString GetLongString(const QString& name) const;
    bool SetLong(const QString& name, std::int32_t value);
    /// The DWORD; the default for anything that is not a readable DWORD; 0 with no key open.
    std::int32_t GetLong(const QString& name, std::int32_t defaultValue) const;
    /// A 4-byte REG_BINARY as a little-endian number; 0 otherwise.
    std::int32_t GetBinaryLong(const QString& name) const;
    /// Stores "yes" or "no".
    bool SetBool(const QString& name, bool value);
    /// True only for the text "yes" in any case.
    bool GetBool(const QString& name) const;
    bool DeleteValue(const QString& name);
    bool Flush();

    /// The name of the value or subkey at a 0-based index; "" past the end or on failure.
    QString Values(int index) const;
    QString Keys(int index) const;

    /// Deletes a direct subkey; fails when it still has subkeys.
    bool DeleteKey(const QString& subKey);
    bool DeleteKeyOf(Handle root, const QString& subKey);
    /// Deletes every subkey with its subtree; the key and its values stay.
    void DeleteAllKeys();
    /// Deletes a subkey with its whole subtree.
    bool DeleteKeyRec(const QString& subKey);
    bool QueryInfo(std::uint32_t* subKeys, std::uint32_t* values) const;

private:
    Handle m_key = 0;
};
