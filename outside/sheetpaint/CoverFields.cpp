#include "outside/sheetpaint/CoverFields.h"

#include "platform/core/Text.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <mutex>

namespace sheetpaint {

std::expected<Exports, BindFailure> BindLibrary()
{
    static std::mutex mutex;
    static Exports bound;
    const std::lock_guard lock(mutex);
    if (bound.create)
        return bound;
    const QString path = platform::InstallDir() + u'/' + QLatin1StringView(kLibrary);
    void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::unexpected(
            BindFailure { platform::kErrorModNotFound, QString::fromLocal8Bit(dlerror()) });
    Exports exports;
    exports.create = reinterpret_cast<PgCreateFn>(dlsym(library, "pg_Create"));
    exports.draw = reinterpret_cast<PgDrawFn>(dlsym(library, "pg_Draw"));
    exports.createBitmap = reinterpret_cast<PgCreateBitmapFn>(dlsym(library, "pg_CreateBitmap"));
    exports.print = reinterpret_cast<PgPrintFn>(dlsym(library, "pg_Print"));
    exports.destroy = reinterpret_cast<PgDeleteFn>(dlsym(library, "pg_Delete"));
    if (!exports.create || !exports.draw || !exports.createBitmap || !exports.print
        || !exports.destroy) {
        dlclose(library);
        return std::unexpected(BindFailure {
            platform::kErrorProcNotFound, QStringLiteral("%1 lacks the page exports").arg(path) });
    }
    bound = exports;
    return bound;
}

PgSystemTime ToPgSystemTime(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return { std::uint16_t(d.year()), std::uint16_t(d.month()), 0, std::uint16_t(d.day()),
        std::uint16_t(t.hour()), std::uint16_t(t.minute()), std::uint16_t(t.second()), 0 };
}

std::int32_t CreateFailureCode(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return QFileInfo(file.absolutePath()).isDir() ? platform::kErrorFileNotFound
                                                      : platform::kErrorPathNotFound;
    if (!file.isReadable())
        return platform::kErrorAccessDenied;
    return 0;
}

PgFieldsRecord::PgFieldsRecord(const CoverFields& fields)
    : m_texts { platform::ToAnsi(fields.recipientName), platform::ToAnsi(fields.recipientFaxNumber),
        platform::ToAnsi(fields.senderName), platform::ToAnsi(fields.senderFaxId),
        platform::ToAnsi(fields.subject), platform::ToAnsi(fields.comments),
        platform::ToAnsi(fields.senderCompany), platform::ToAnsi(fields.recipientCompany),
        platform::ToAnsi(fields.senderFaxNumber), platform::ToAnsi(fields.senderVoiceNumber) }
{
    m_record.FaxTime = ToPgSystemTime(fields.faxTime);
    m_record.TotalPages = fields.totalPages;
    m_record.CurrentPage = fields.currentPage;
    m_record.RecipientName = m_texts[0].constData();
    m_record.RecipientFaxNumber = m_texts[1].constData();
    m_record.SenderName = m_texts[2].constData();
    m_record.SenderFaxId = m_texts[3].constData();
    m_record.Subject = m_texts[4].constData();
    m_record.Comments = m_texts[5].constData();
    m_record.SenderCompany = m_texts[6].constData();
    m_record.RecipientCompany = m_texts[7].constData();
    m_record.SenderFaxNumber = m_texts[8].constData();
    m_record.SenderVoiceNumber = m_texts[9].constData();
    m_record.Extra = "";
}

} // namespace sheetpaint
