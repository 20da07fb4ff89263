#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

/// One fax received by hand: the record of one call of the manual reception window.
class CManualReceivedFax {
public:
    QString ID() const { return m_id; }
    /// Local time of the start of the call.
    QDateTime ReceiveTime() const { return m_receiveTime; }
    std::int32_t Duration() const { return m_duration; }
    QString TSID() const { return m_tsid; }
    std::int32_t Pages() const { return m_pages; }
    bool Status() const { return m_status; }
    QString ErrorDesc() const { return m_errorDesc; }
    /// The file's size in bytes, read now; 0 without a file name or when it cannot be read.
    std::int32_t Size() const;
    QString FileName() const { return m_fileName; }
    QString CSID() const { return m_csid; }
    std::int32_t Port() const { return m_port; }
    std::int32_t Resolution() const { return m_resolution; }
    std::int32_t Speed() const { return m_speed; }

private:
    friend class CManualReceivedFaxes;
    void SetData(const QString& id, const QDateTime& receiveTime, std::int32_t duration,
        const QString& tsid, std::int32_t pages, bool status, const QString& errorDesc,
        const QString& fileName, const QString& csid, std::int32_t port, std::int32_t resolution,
        std::int32_t speed);

    QString m_id;
    QDateTime m_receiveTime;
    std::int32_t m_duration = 0;
    QString m_tsid;
    std::int32_t m_pages = 0;
    bool m_status = false;
    QString m_errorDesc;
    QString m_fileName;
    QString m_csid;
    std::int32_t m_port = 0;
    std::int32_t m_resolution = 0;
    std::int32_t m_speed = 0;
};

/// A failure a member reports to its caller: an error number as the collection gives it
/// (9 no such position, 5 no such id, 457 the id is present already, 75 the file cannot be
/// written) and a description.
struct ManualStoreError {
    std::int32_t number = 0;
    QString description;
};

/// The store of faxes received by hand, "telvoxjr.base" in the user's "Bases" folder, shared
/// by every program that lists, adds or deletes them. Each change (Add, Remove, RemoveByID)
/// re-reads the file under an advisory lock, applies itself to what is there and replaces the
/// file atomically, so records that another process added or deleted meanwhile are neither
/// lost nor brought back; the object then holds the file's records.
class CManualReceivedFaxes {
public:
    CManualReceivedFaxes();
    ~CManualReceivedFaxes();
    CManualReceivedFaxes(const CManualReceivedFaxes&) = delete;
    CManualReceivedFaxes& operator=(const CManualReceivedFaxes&) = delete;

    /// Replaces the contents with the file's. False when the file does not exist or could not
    /// be read to its end (the records read so far stay). A damaged line is logged and skipped.
    bool Load();
    /// Writes the file anew from what it holds now (re-read under the lock, so nothing another
    /// process wrote is lost). False, logged, when the file stays as it was.
    bool Save();
    /// Stores a new record with the next id and returns it.
    std::expected<CManualReceivedFax, ManualStoreError> Add(const QDateTime& dtReceiveTime,
        std::int32_t nDuration, const QString& sTSID, std::int32_t nPages, bool bStatus,
        const QString& sErrorDesc, const QString& sFilename, const QString& sCSID,
        std::int32_t nPort, std::int32_t nResolution, std::int32_t nSpeed);
    /// Deletes the record at a 1-based position of what the object holds.
    std::expected<void, ManualStoreError> Remove(std::int32_t index);
    /// Deletes the record of an id; an id that another process deleted already is an error.
    std::expected<void, ManualStoreError> RemoveByID(const QString& sID);

    std::int32_t Count() const;
    std::expected<CManualReceivedFax, ManualStoreError> Item(std::int32_t index) const;
    std::expected<CManualReceivedFax, ManualStoreError> ItemByID(const QString& sID) const;
    /// The id the next Add assigns (as of the last read of the file).
    std::int32_t NextID() const;

    /// The store's path ("" when the application data folder cannot be had), its folder
    /// created when missing.
    static QString Filename();

private:
    struct Impl;

    // One change: the file re-read under the exclusive lock, the change applied to it, the
    // file replaced; failures logged under source.
    std::expected<void, ManualStoreError> Change(
        const std::function<std::expected<void, ManualStoreError>(Impl&)>& change,
        const QString& source);

    std::unique_ptr<Impl> d;
};
