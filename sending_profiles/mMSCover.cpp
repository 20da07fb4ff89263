#include "sending_profiles/mMSCover.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "outside/msfax/CovPage.h"
#include "platform/print/PrintDocument.h"

#include <QFileInfo>
#include <QPainter>

namespace mMSCover {

namespace {

// The service's print job is a fax page at fine resolution; its pixels are what is copied.
QImage JobSurface(const msfax::CovPage& page, const msfax::CovFields& fields)
{
    return faxtiff::ToMonoImage(msfax::RenderCovPage(page, fields, true));
}

QString Sample(const char* key)
{
    return Lang().Item(QLatin1StringView(key));
}

} // namespace

QImage RenderMSCover(const QString& path, int width, int height)
{
    auto page = msfax::ReadCovFile(path);
    if (!page) {
        mLogger::LogError(0, page.error(), QStringLiteral("mCoverRender::RenderMSCover"));
        return {};
    }
    const msfax::CovFields fields { { QStringLiteral("RecipientName"),
                                        Sample("LID_MSCPP_RECIPIENT_NAME") },
        { QStringLiteral("RecipientFaxNumber"), Sample("LID_MSCPP_RECIPIENT_FAX_NUMBER") },
        { QStringLiteral("RecipientCompany"), Sample("LID_MSCPP_RECIPIENT_COMPANY") },
        { QStringLiteral("RecipientStreetAddress"), Sample("LID_MSCPP_RECIPIENT_STREET_ADDR") },
        { QStringLiteral("RecipientCity"), Sample("LID_MSCPP_RECIPIENT_CITY") },
        { QStringLiteral("RecipientState"), Sample("LID_MSCPP_RECIPIENT_STATE") },
        { QStringLiteral("RecipientZipCode"), Sample("LID_MSCPP_RECIPIENT_ZIP") },
        { QStringLiteral("RecipientCountry"), Sample("LID_MSCPP_RECIPIENT_COUNTRY") },
        { QStringLiteral("RecipientTitle"), Sample("LID_MSCPP_RECIPIENT_TITLE") },
        { QStringLiteral("RecipientDepartment"), Sample("LID_MSCPP_RECIPIENT_DEPARTMENT") },
        { QStringLiteral("RecipientOfficeLocation"), Sample("LID_MSCPP_RECIPIENT_OFFICE") },
        { QStringLiteral("RecipientHomePhone"), Sample("LID_MSCPP_RECIPIENT_HOME_PHONE") },
        { QStringLiteral("RecipientOfficePhone"), Sample("LID_MSCPP_RECIPIENT_OFFICE_PHONE") },
        { QStringLiteral("SenderName"), Sample("LID_MSCPP_SENDER_NAME") },
        { QStringLiteral("SenderFaxNumber"), Sample("LID_MSCPP_SENDER_FAX_NUMBER") },
        { QStringLiteral("SenderCompany"), Sample("LID_MSCPP_SENDER_COMPANY") },
        { QStringLiteral("SenderAddress"), Sample("LID_MSCPP_SENDER_ADDRESS") },
        { QStringLiteral("SenderTitle"), Sample("LID_MSCPP_SENDER_TITLE") },
        { QStringLiteral("SenderDepartment"), Sample("LID_MSCPP_SENDER_DEPARTMENT") },
        { QStringLiteral("SenderOfficeLocation"), Sample("LID_MSCPP_SENDER_OFFICE") },
        { QStringLiteral("SenderHomePhone"), Sample("LID_MSCPP_SENDER_HOME_PHONE") },
        { QStringLiteral("SenderOfficePhone"), Sample("LID_MSCPP_SENDER_OFFICE_PHONE") },
        { QStringLiteral("Note"), Sample("LID_MSCPP_NOTE") },
        { QStringLiteral("Subject"), Sample("LID_MSCPP_SUBJECT") },
        { QStringLiteral("TimeSent"),
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm")) },
        { QStringLiteral("NumberOfPages"), QStringLiteral("1") } };
    return JobSurface(*page, fields)
        .convertToFormat(QImage::Format_RGB32)
        .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool PrintMSCover_(QPainter& target, const QString& path, const UserInfo& sender,
    const QString& number, const QString& name, const QString& subject, const QString& note,
    std::int32_t pageCount, const QDateTime& sendTime)
{
    auto page = msfax::ReadCovFile(path);
    if (!page) {
        mLogger::LogError(0, u"FaxPrintCoverPage: " + page.error(),
            QStringLiteral("mCoverRender::PrintMSCover_"));
        return false;
    }
    // The recipient's other fields are not known to the fax and stay empty.
    const msfax::CovFields fields { { QStringLiteral("RecipientName"), name },
        { QStringLiteral("RecipientFaxNumber"), number },
        { QStringLiteral("SenderName"), sender.FullName },
        { QStringLiteral("SenderFaxNumber"), sender.FaxNumber },
        { QStringLiteral("SenderCompany"), sender.Company },
        { QStringLiteral("SenderAddress"), sender.Address },
        { QStringLiteral("SenderTitle"), sender.Title },
        { QStringLiteral("SenderDepartment"), sender.Department },
        { QStringLiteral("SenderOfficeLocation"), sender.Office },
        { QStringLiteral("SenderHomePhone"), sender.HomePhone },
        { QStringLiteral("SenderOfficePhone"), sender.OfficePhone },
        { QStringLiteral("Note"), note }, { QStringLiteral("Subject"), subject },
        { QStringLiteral("TimeSent"), sendTime.toString(QStringLiteral("yyyy-MM-dd hh:mm")) },
        { QStringLiteral("NumberOfPages"), QString::number(pageCount) } };
    target.drawImage(target.viewport(), JobSurface(*page, fields));
    return true;
}

bool PrintMSCover(const QString& path, const QString& device, const QString&, const QString&,
    const UserInfo& sender, const QString& number, const QString& name, const QString& subject,
    const QString& note, std::int32_t pageCount, const QDateTime& sendTime)
{
    platform::print::PrintDocument doc;
    if (doc.StartDoc(device, QFileInfo(path).fileName()) != 0)
        return false;
    QPainter* painter = doc.StartPage();
    if (!painter
        || !PrintMSCover_(*painter, path, sender, number, name, subject, note, pageCount, sendTime)
        || doc.EndPage() != 0 || doc.EndDoc() != 0) {
        doc.AbortDoc();
        return false;
    }
    return true;
}

} // namespace mMSCover
