/*
 * Draws one cover page file into a QImage through the renderer library. The preview entry point
 * supplies placeholder fields and the current time, then takes the same path as a caller with real
 * fields: bind the library, open the page, draw it to a bitmap, convert the bitmap. A failure at
 * any of these steps is logged and gives a null image.
 */
#include "sending_profiles/mTelvoxCover.h"

#include "foundation/mLogger.h"
#include "platform/gdi/Gdi.h"

#include <QFile>

namespace mTelvoxCover {

namespace {

const QString kSource = QStringLiteral("mTelvoxCover.RenderTelvoxCover");

} // namespace

// The time is a parameter, so a drawing can be repeated with exactly the same stamp.
sheetpaint::CoverFields PreviewFields(const QDateTime& now)
{
    sheetpaint::CoverFields fields;
    fields.faxTime = now;
    fields.totalPages = 1;
    fields.currentPage = 1;
    fields.recipientName = QStringLiteral("{Recipient Name}");
    fields.recipientFaxNumber = QStringLiteral("{Fax Number}");
    fields.senderName = QStringLiteral("{Sender Name}");
    fields.senderFaxId = QStringLiteral("{Sender Fax ID}");
    fields.subject = QStringLiteral("{Subject}");
    fields.comments = QStringLiteral("{Comments}");
    fields.senderCompany = QStringLiteral("{Sender Company}");
    fields.recipientCompany = QStringLiteral("{Recipient Company}");
    fields.senderFaxNumber = QStringLiteral("{Sender Fax Number}");
    fields.senderVoiceNumber = QStringLiteral("{Sender Voice Number}");
    return fields;
}

QImage RenderTelvoxCoverPreview(const QString& path, int width, int height)
{
    return RenderTelvoxCoverFields(
        path, width, height, PreviewFields(QDateTime::currentDateTime()));
}

QImage RenderTelvoxCoverFields(
    const QString& path, int width, int height, const sheetpaint::CoverFields& fields)
{
    const auto library = sheetpaint::BindLibrary();
    if (!library) {
        mLogger::LogError(library.error().lastError, path + u": " + library.error().text,
            kSource + u".pg_Create");
        return {};
    }
    PgDocument* page = library->create(QFile::encodeName(path).constData());
    if (!page) {
        mLogger::LogError(0, path, kSource + u".pg_Create");
        return {};
    }
    // Kept as a named local because the pointer from get() must stay valid while createBitmap
    // runs.
    const sheetpaint::PgFieldsRecord record(fields);
    const platform::gdi::HBITMAP bitmap(library->createBitmap(page, width, height, record.get()));
    // Destroyed before the bitmap is checked, so that the early return below does not leave the
    // page open.
    library->destroy(page);
    if (!bitmap) {
        mLogger::LogError(0, QString(), kSource + u".pg_CreateBitmap");
        return {};
    }
    QImage picture = bitmap->ToImage();
    if (picture.isNull())
        mLogger::LogError(
            0, QStringLiteral("no picture from the bitmap"), kSource + u".CreateBitmapPicture");
    return picture;
}

} // namespace mTelvoxCover
