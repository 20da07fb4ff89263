// The pipeline's cover pages: the text cover, pictures, and cover pages of the cover page
// editor printed through the cover page renderer.
#include "foundation/CLang.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "outside/sheetpaint/Sheetpaint.h"
#include "platform/core/Text.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/PrintDocument.h"
#include "rendering/mPrintDocuments.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPainter>
#include <dlfcn.h>

namespace mPrintDocuments {

namespace {

std::function<QString()>& StationIdSource()
{
    static std::function<QString()> source;
    return source;
}

PgSystemTime ToSystemTime(const QDateTime& dateTime)
{
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    return { std::uint16_t(d.year()), std::uint16_t(d.month()), std::uint16_t(d.dayOfWeek() % 7),
        std::uint16_t(d.day()), std::uint16_t(t.hour()), std::uint16_t(t.minute()),
        std::uint16_t(t.second()), std::uint16_t(t.msec()) };
}

} // namespace

void SetStationIdSource(std::function<QString()> source)
{
    StationIdSource() = std::move(source);
}

QDateTime CoverDate(const QString& dateText)
{
    const QString text = dateText.trimmed();
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::RFC2822Date);
    for (const QString& format : { QStringLiteral("M/d/yyyy h:mm:ss AP"),
             QStringLiteral("M/d/yyyy H:mm:ss"), QStringLiteral("M/d/yyyy h:mm AP"),
             QStringLiteral("M/d/yyyy H:mm"), QLocale().dateTimeFormat(QLocale::ShortFormat),
             QLocale().dateTimeFormat(QLocale::LongFormat) }) {
        if (date.isValid())
            break;
        date = QDateTime::fromString(text, format);
    }
    if (!date.isValid()) {
        const QDate day = QDate::fromString(text, QStringLiteral("M/d/yyyy"));
        if (day.isValid())
            date = day.startOfDay();
    }
    return date.isValid() ? date : QDateTime::currentDateTime();
}

QByteArray TextCoverContent(const QString& subject, const QString& note)
{
    QString text;
    if (!subject.isEmpty())
        text += Lang().Item(QStringLiteral("LID_VIRTUAL_CP_SUBJECT")) + subject + u"\r\n";
    if (!note.isEmpty())
        text += Lang().Item(QStringLiteral("LID_VIRTUAL_CP_NOTE")) + note + u"\r\n";
    if (text.isEmpty())
        text = QStringLiteral(" \r\n");
    return platform::ToAnsi(text);
}

bool PrintText(
    const QString& printer, const QString& subject, const QString& note, const QString& baseName)
{
    const QString source = QStringLiteral("mPrintDocuments.PrintText");
    const QString folder = mFileUtils::GetTempFile(QString(), QStringLiteral("tmp"));
    if (folder.isEmpty()) {
        mLogger::LogError(0, QStringLiteral("cant create a temporary file"), source);
        return false;
    }
    QFile::remove(folder);
    if (!mFileUtils::MkDirRecursive(folder)) {
        mLogger::LogError(0, u"cant create '" + folder + u"' directory", source);
        return false;
    }
    const QString path = folder + u'/' + baseName + u".txt";
    bool printed = false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(TextCoverContent(subject, note)) < 0) {
        mLogger::LogError(0, u"cant write " + path + u": " + file.errorString(), source);
    } else {
        file.close();
        printed = PrintFileWait(printer, path, 0);
    }
    QFile::remove(path);
    QDir().rmdir(folder);
    return printed;
}

bool PrintPictureFit(const QString& printer, const QImage& picture)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return false;
    platform::print::PrintDocument doc;
    if (doc.StartDoc(printer, QStringLiteral("Cover page")) != 0)
        return false;
    QPainter* painter = doc.StartPage();
    if (!painter) {
        doc.AbortDoc();
        return false;
    }
    const bool landscape = picture.height() < picture.width();
    QSizeF page = painter->viewport().size();
    if (landscape) {
        // The fax page stays upright: a landscape picture is turned onto it.
        painter->translate(page.width(), 0);
        painter->rotate(90);
        page.transpose();
    }
    const double aspect = double(picture.width()) / picture.height();
    QSizeF printed;
    if (aspect >= page.width() / page.height())
        printed = QSizeF(page.width(), page.width() / aspect);
    else
        printed = QSizeF(aspect * page.height(), page.height());
    painter->drawImage(QRectF(QPointF(0, 0), printed), picture);
    if (doc.EndPage() != 0 || doc.EndDoc() != 0) {
        doc.AbortDoc();
        return false;
    }
    return true;
}

bool PrintPgCover(const QString& coverFile, const FaxJob& job, const QDateTime& date, int pageCount,
    const QString& printer)
{
    const QString source = QStringLiteral("mTelvoxCover.PrintTelvoxCover");
    const QString libraryPath
        = platform::InstallDir() + u'/' + QString::fromLatin1(sheetpaint::kLibrary);
    void* library = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        mLogger::LogError(0, u"cant load " + libraryPath, source);
        return false;
    }
    const auto create = reinterpret_cast<PgCreateFn>(dlsym(library, "pg_Create"));
    const auto print = reinterpret_cast<PgPrintFn>(dlsym(library, "pg_Print"));
    const auto destroy = reinterpret_cast<PgDeleteFn>(dlsym(library, "pg_Delete"));
    bool printed = false;
    if (create && print && destroy) {
        const bool several = job.RecipientCount > 1;
        // The texts must outlive the call: the record only points at them.
        const QByteArray recipientName = platform::ToAnsi(
            several ? Lang().Item(QStringLiteral("LID_MULTI_RECIP_NAME")) : job.RecipientNames);
        const QByteArray recipientFax = platform::ToAnsi(
            several ? Lang().Item(QStringLiteral("LID_MULTI_RECIP_FAX")) : job.RecipientNumbers);
        const QByteArray senderName = platform::ToAnsi(job.Sender.FullName);
        const QByteArray senderFax = platform::ToAnsi(job.Sender.FaxNumber);
        const QByteArray senderVoice = platform::ToAnsi(job.Sender.OfficePhone);
        const QByteArray senderCompany = platform::ToAnsi(job.Sender.Company);
        const QByteArray stationId
            = platform::ToAnsi(StationIdSource() ? StationIdSource()() : QString());
        const QByteArray subject = platform::ToAnsi(job.Subject);
        const QByteArray note = platform::ToAnsi(job.Note);
        PgFields fields {};
        fields.FaxTime = ToSystemTime(date);
        fields.TotalPages = pageCount;
        fields.CurrentPage = 1;
        fields.RecipientName = recipientName.constData();
        fields.RecipientFaxNumber = recipientFax.constData();
        fields.SenderName = senderName.constData();
        fields.SenderFaxId = stationId.constData();
        fields.Subject = subject.constData();
        fields.Comments = note.constData();
        fields.SenderCompany = senderCompany.constData();
        fields.RecipientCompany = "";
        fields.SenderFaxNumber = senderFax.constData();
        fields.SenderVoiceNumber = senderVoice.constData();
        fields.Extra = "";
        PgDocument* page = create(QFile::encodeName(coverFile).constData());
        if (!page) {
            mLogger::LogError(0, u"cant read the cover page " + coverFile, source);
        } else {
            const QByteArray device = platform::ToAnsi(printer);
            const std::int32_t result = print(page, &fields, device.constData(), "", "");
            destroy(page);
            printed = result == 0;
            if (!printed) {
                mLogger::LogError(result, u"pg_Print failed for " + coverFile, source);
            }
        }
    }
    dlclose(library);
    return printed;
}

} // namespace mPrintDocuments
