// The pipeline's cover pages: the text cover, pictures, and cover pages of the cover page
// editor printed through the cover page renderer.
#include "foundation/CLang.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "outside/sheetpaint/CoverFields.h"
#include "platform/core/Text.h"
#include "platform/print/PrintDocument.h"
#include "rendering/mPrintDocuments.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>

namespace mPrintDocuments {

namespace {

// The function-local static is built at its first use, so the source can be installed whatever
// order static objects start in. The reference lets the setter and the cover code share one
// object; nothing locks it.
std::function<QString()>& StationIdSource()
{
    static std::function<QString()> source;
    return source;
}

} // namespace

void SetStationIdSource(std::function<QString()> source)
{
    StationIdSource() = std::move(source);
}

// Tries formats from strict to loose and keeps the first that parses; empty or unreadable text
// fails them all and gives the current time. "3/4/2024 2:05 PM" fails ISO, RFC 2822 and both
// formats with seconds, then "h:mm AP" reads it as 14:05.
QDateTime CoverDate(const QString& dateText)
{
    const QString text = dateText.trimmed();
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::RFC2822Date);
    // The month-first formats come before the locale's, so "3/4/2024 10:30" is March 4 even where
    // the day is written first. "25/12/2024 10:30" has no month 25 and is left to the locale's
    // formats.
    for (const QString& format : { QStringLiteral("M/d/yyyy h:mm:ss AP"),
             QStringLiteral("M/d/yyyy H:mm:ss"), QStringLiteral("M/d/yyyy h:mm AP"),
             QStringLiteral("M/d/yyyy H:mm"), QLocale().dateTimeFormat(QLocale::ShortFormat),
             QLocale().dateTimeFormat(QLocale::LongFormat) }) {
        if (date.isValid())
            break;
        date = QDateTime::fromString(text, format);
    }
    if (!date.isValid()) {
        // A day without a time matches none of the formats above; it becomes the first moment of
        // that day.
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
    // Reached only when both fields are empty, as each branch above adds at least a line end.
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
    // The temporary name is reused for a folder, which cannot be made while a file holds that
    // name.
    QFile::remove(folder);
    if (!mFileUtils::MkDirRecursive(folder)) {
        mLogger::LogError(0, u"cant create '" + folder + u"' directory", source);
        return false;
    }
    const QString path = folder + u'/' + baseName + u".txt";
    bool printed = false;
    QFile file(path);
    // Flushed here: the text waits in the buffer, and a full disk is found only then.
    if (!file.open(QIODevice::WriteOnly) || file.write(TextCoverContent(subject, note)) < 0
        || !file.flush()) {
        mLogger::LogError(0, u"cant write " + path + u": " + file.errorString(), source);
    } else {
        // Closed before the print, so that the printing program does not meet a file still open
        // for writing here.
        file.close();
        printed = PrintFileWait(printer, path, 0);
    }
    // Runs after a failed write or print too. The file goes first because rmdir removes only an
    // empty folder.
    QFile::remove(path);
    QDir().rmdir(folder);
    return printed;
}

bool PrintPictureFit(const QString& printer, const QImage& picture)
{
    // Also keeps the height of 0 out of the division that gives the aspect below.
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return false;
    platform::print::PrintDocument doc;
    if (doc.StartDoc(printer, QStringLiteral("Cover page")) != 0)
        return false;
    // A picture wider than tall is printed on a landscape page, as large as it fits; turning
    // it upright for the fax line is the fax image's business.
    QPageLayout layout = doc.PageLayout();
    // A square picture counts as portrait.
    layout.setOrientation(
        picture.height() < picture.width() ? QPageLayout::Landscape : QPageLayout::Portrait);
    const QByteArray page
        = platform::print::PrintDocument::DrawPage(layout, [&](QPainter& painter) {
              const QSizeF area = painter.viewport().size();
              const double aspect = double(picture.width()) / picture.height();
              QSizeF printed;
              // The side that reaches the page's edge first sets the scale, and a small picture is
              // enlarged. On an area of 1500 x 1000, a 2000 x 1000 picture (aspect 2 against 1.5)
              // becomes 1500 x 750, while a 1200 x 1000 one (1.2) keeps the full height and
              // becomes 1200 x 1000.
              if (aspect >= area.width() / area.height())
                  printed = QSizeF(area.width(), area.width() / aspect);
              else
                  printed = QSizeF(aspect * area.height(), area.height());
              // Drawn from the top left corner, not centred: the space left over is at the right
              // or the bottom.
              painter.drawImage(QRectF(QPointF(0, 0), printed), picture);
          });
    // The tests stop at the first failure, so an empty page is never added and a job that failed
    // at any step is aborted.
    if (page.isEmpty() || doc.AddPage(page) != 0 || doc.EndDoc() != 0) {
        doc.AbortDoc();
        return false;
    }
    return true;
}

bool PrintPgCover(const QString& coverFile, const FaxJob& job, const QDateTime& date, int pageCount,
    const QString& printer)
{
    const QString source = QStringLiteral("mTelvoxCover.RenderTelvoxCover");
    // A library that cannot be bound counts as a page that cannot be opened.
    const auto library = sheetpaint::BindLibrary();
    if (!library) {
        mLogger::LogError(library.error().lastError, coverFile, source + u".pg_Create");
        return false;
    }
    const bool several = job.RecipientCount > 1;
    sheetpaint::CoverFields fields;
    fields.faxTime = date;
    fields.totalPages = pageCount;
    // The cover is the fax's first page, whatever the page count.
    fields.currentPage = 1;
    // With several recipients, one general text stands in for the names and another for the
    // numbers; a count of 0 or 1 takes the job's own.
    fields.recipientName
        = several ? Lang().Item(QStringLiteral("LID_MULTI_RECIP_NAME")) : job.RecipientNames;
    fields.recipientFaxNumber
        = several ? Lang().Item(QStringLiteral("LID_MULTI_RECIP_FAX")) : job.RecipientNumbers;
    fields.senderName = job.Sender.FullName;
    // Asked anew for each cover, so a changed setting shows on the next one. Calling an empty
    // std::function would throw, hence the test.
    fields.senderFaxId = StationIdSource() ? StationIdSource()() : QString();
    fields.subject = job.Subject;
    fields.comments = job.Note;
    fields.senderCompany = job.Sender.Company;
    fields.senderFaxNumber = job.Sender.FaxNumber;
    fields.senderVoiceNumber = job.Sender.OfficePhone;
    // Must outlive the print call, which gets a pointer from it.
    const sheetpaint::PgFieldsRecord record(fields);
    PgDocument* page = library->create(QFile::encodeName(coverFile).constData());
    if (!page) {
        mLogger::LogError(
            sheetpaint::CreateFailureCode(coverFile), coverFile, source + u".pg_Create");
        return false;
    }
    const QByteArray device = platform::ToAnsi(printer);
    const std::int32_t result = library->print(page, record.get(), device.constData(), "", "");
    // Released before the result is looked at, so a failed print does not leak the page.
    library->destroy(page);
    if (result != 0)
        mLogger::LogError(-result, QStringLiteral("pg_Print"), source);
    return result == 0;
}

} // namespace mPrintDocuments
