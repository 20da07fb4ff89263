#pragma once

#include <QString>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <optional>

/// One record of the fax record base: a fax of one source and whether it still waits for its
/// import and its image repair.
struct CBaseItem {
    QString ID;
    std::int32_t nSendBy = 0;
    std::int32_t nFolder = 0;
    std::int32_t nChange = 0;
    QString sUsername;
    std::int32_t nFixed = -1;
};

/// An error a member reports to its caller instead of logging it.
struct CBaseError {
    std::int32_t number = 0;
    QString description;
};

/// The fax record base "faxes.base": a change log of records that every process recording
/// faxes opens as its own instance. Loads, appends and compactions hold an advisory lock on
/// "faxes.base.lock" beside it, so concurrent writers and a crash never lose a record.
class CBase {
public:
    CBase();
    ~CBase();
    CBase(const CBase&) = delete;
    CBase& operator=(const CBase&) = delete;

    /// Opens the user's base below the application data folder, creating the folder. False,
    /// logged, when the base exists but cannot be read; a base that cannot be created opens
    /// empty and its appends fail.
    [[nodiscard]] bool Init();
    /// Opens a base file at a path (the same rules as Init).
    [[nodiscard]] bool InitEx(const QString& path);
    /// Forgets the file and every record.
    void Done();

    QString FileName() const;
    std::int32_t Count() const;
    /// A copy of the record at a 1-based position; error 9 outside 1 to Count.
    std::expected<CBaseItem, CBaseError> Item(std::int32_t position) const;
    /// The records themselves, in order.
    const std::list<CBaseItem>& NewEnum() const;
    /// A copy of the record of a key, or none; error 13 for a kind outside 0 to 4.
    std::expected<std::optional<CBaseItem>, CBaseError> Find(
        const QString& sID, std::int32_t nSendBy) const;

    /// Each change appends one line and is kept in memory only when the line was written; a
    /// refused argument or a failed write is logged and gives false.
    [[nodiscard]] bool SetItem(const QString& sID, std::int32_t nSendBy, std::int32_t nFolder,
        std::int32_t nChange, const QString& sUsername, std::int32_t nFixed);
    [[nodiscard]] bool RemoveChange(const QString& sID, std::int32_t nSendBy);
    [[nodiscard]] bool SetFixed(const QString& sID, std::int32_t nSendBy, std::int32_t nFixed);
    /// Nothing happens, and true, for an absent key.
    bool RemoveItem(const QString& sID, std::int32_t nSendBy);
    /// Rewrites the file with one line per record. The file is read again under the lock first,
    /// so lines other processes appended since this instance's load are kept; this instance
    /// then holds the records of the rewritten file. False, logged, when the file stays as it
    /// was.
    bool CompactBase();
    void GetBaseStats(std::int32_t& cAllLines, std::int32_t& cSurplusLines) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
