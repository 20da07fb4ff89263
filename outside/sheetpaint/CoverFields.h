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

/// The exports of the install folder's library, bound at the first call and kept loaded for
/// the life of the process: the library carries Qt objects (fonts it registered) that must not
/// lose their code under them. An error text when it cannot be loaded or lacks an export;
/// a later call tries again.
std::expected<Exports, QString> BindLibrary();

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

/// The date and time as the library's record holds it (Sunday is day 0).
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
