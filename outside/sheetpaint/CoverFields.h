#pragma once

#include "outside/sheetpaint/Sheetpaint.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <expected>

/// The renderer library as its callers bind it, and the merge fields of a cover page as they
/// fill them.
namespace sheetpaint {

/// The library's exports.
struct Exports {
    PgCreateFn create = nullptr;
    PgDrawFn draw = nullptr;
    PgCreateBitmapFn createBitmap = nullptr;
    PgPrintFn print = nullptr;
    PgDeleteFn destroy = nullptr;
};

/// Why the library could not be bound: the system's error code (126 the library cannot be
/// loaded, 127 it lacks an export) and a text.
struct BindFailure {
    std::int32_t lastError = 0;
    QString text;
};

/// The exports of the install folder's library, bound at the first call and kept loaded for
/// the life of the process: the library carries Qt objects (fonts it registered) that must not
/// lose their code under them. A failure when it cannot be loaded or lacks an export; a later
/// call tries again.
std::expected<Exports, BindFailure> BindLibrary();

/// The system's error code for a page that pg_Create could not open: 2 no such file, 3 no
/// such folder, 5 not readable, 0 when it was read but is no cover page.
std::int32_t CreateFailureCode(const QString& path);

/// What fills a cover page's merge fields.
struct CoverFields {
    QDateTime faxTime; ///< %d and %t
    int totalPages = 1; ///< %p: the cover page and the document's pages
    int currentPage = 1; ///< %c
    QString recipientName; ///< %r
    QString recipientFaxNumber; ///< %f
    QString recipientCompany; ///< %y
    QString senderName; ///< %s
    QString senderFaxId; ///< %i
    QString senderCompany; ///< %m
    QString senderFaxNumber; ///< %x
    QString senderVoiceNumber; ///< %h
    QString subject; ///< %u
    QString comments; ///< %o
};

/// The date and time as the library's record holds it; the day of the week and the
/// milliseconds are left 0, as the library reads neither.
PgSystemTime ToPgSystemTime(const QDateTime& when);

/// A PgFields record filled from CoverFields (texts in the system's code page, %e empty). It
/// owns the bytes its texts point at, so the record is valid for as long as this object.
class PgFieldsRecord {
public:
    explicit PgFieldsRecord(const CoverFields& fields);
    PgFieldsRecord(const PgFieldsRecord&) = delete;
    PgFieldsRecord& operator=(const PgFieldsRecord&) = delete;

    const PgFields* get() const { return &m_record; }

private:
    std::array<QByteArray, 10> m_texts;
    PgFields m_record {};
};

} // namespace sheetpaint
