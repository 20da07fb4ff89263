/*
 * Draws a fax service cover page into an image, for the preview and for printing on another
 * printer. RenderMSCover and PrintMSCover_ both ask first whether the service is installed:
 * without it DrawWithoutService renders the file directly, with it DrawOnServiceJob opens a
 * connection and a print job and gives back the job's page. They differ in the field values,
 * sample texts or the fax's own, and in strictness, as the preview goes on after some failures
 * that end a print. With the service, the preview then passes through DCToPicture, which writes
 * the capabilities file and scales; PrintMSCover wraps PrintMSCover_ in a printer document.
 */
#include "sending_profiles/mMSCover.h"

#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "outside/msfax/CovPage.h"
#include "outside/msfax/FaxClient.h"
#include "platform/print/PrintDocument.h"
#include "sending_profiles/mCoverCommon.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <array>
#include <cmath>
#include <utility>

namespace mMSCover {

namespace {

// The RASTERCAPS bit DeviceCaps sets for a page with a palette; DCToPicture tests the same bit
// before it takes the colour table over.
constexpr std::int32_t kRasterCapsPalette = 0x100;

QString Sample(const char* key)
{
    return Lang().Item(QLatin1StringView(key));
}

// The sample texts of the preview, by the service's field names in record order.
msfax::CovFields SampleFields()
{
    // TimeSent and NumberOfPages have no row: DrawWithoutService adds them itself, and
    // DrawOnServiceJob hands the time and page count over outside the fields. The count 24 has to
    // follow the rows, because too few rows would leave pairs of null pointers at the end.
    static constexpr std::array<std::pair<const char*, const char*>, 24> kSamples { {
        { "RecipientName", "LID_MSCPP_RECIPIENT_NAME" },
        { "RecipientFaxNumber", "LID_MSCPP_RECIPIENT_FAX_NUMBER" },
        { "RecipientCompany", "LID_MSCPP_RECIPIENT_COMPANY" },
        { "RecipientStreetAddress", "LID_MSCPP_RECIPIENT_STREET_ADDR" },
        { "RecipientCity", "LID_MSCPP_RECIPIENT_CITY" },
        { "RecipientState", "LID_MSCPP_RECIPIENT_STATE" },
        { "RecipientZipCode", "LID_MSCPP_RECIPIENT_ZIP" },
        { "RecipientCountry", "LID_MSCPP_RECIPIENT_COUNTRY" },
        { "RecipientTitle", "LID_MSCPP_RECIPIENT_TITLE" },
        { "RecipientDepartment", "LID_MSCPP_RECIPIENT_DEPARTMENT" },
        { "RecipientOfficeLocation", "LID_MSCPP_RECIPIENT_OFFICE" },
        { "RecipientHomePhone", "LID_MSCPP_RECIPIENT_HOME_PHONE" },
        { "RecipientOfficePhone", "LID_MSCPP_RECIPIENT_OFFICE_PHONE" },
        { "SenderName", "LID_MSCPP_SENDER_NAME" },
        { "SenderFaxNumber", "LID_MSCPP_SENDER_FAX_NUMBER" },
        { "SenderCompany", "LID_MSCPP_SENDER_COMPANY" },
        { "SenderAddress", "LID_MSCPP_SENDER_ADDRESS" },
        { "SenderTitle", "LID_MSCPP_SENDER_TITLE" },
        { "SenderDepartment", "LID_MSCPP_SENDER_DEPARTMENT" },
        { "SenderOfficeLocation", "LID_MSCPP_SENDER_OFFICE" },
        { "SenderHomePhone", "LID_MSCPP_SENDER_HOME_PHONE" },
        { "SenderOfficePhone", "LID_MSCPP_SENDER_OFFICE_PHONE" },
        { "Note", "LID_MSCPP_NOTE" },
        { "Subject", "LID_MSCPP_SUBJECT" },
    } };
    msfax::CovFields fields;
    // The static table holds only the keys; the texts are looked up on each call, so a preview
    // uses the language in force at that moment.
    for (const auto& [field, key] : kSamples)
        fields[QLatin1StringView(field)] = Sample(key);
    return fields;
}

// The fax's own fields; the recipient's other fields are not known to the fax and stay empty.
msfax::CovFields FaxFields(const UserInfo& sender, const QString& number, const QString& name,
    const QString& subject, const QString& note)
{
    // The sender's billing code is not among the page's fields; PrintMSCover_ gives it to the
    // print job in FaxPrintInfo instead.
    return { { QStringLiteral("RecipientName"), name },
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
        { QStringLiteral("Note"), note }, { QStringLiteral("Subject"), subject } };
}

// Without the service set up, its renderer draws the page as the print job would hold it.
std::expected<QImage, QString> DrawWithoutService(
    const QString& path, msfax::CovFields fields, const QDateTime& sendTime, std::int32_t pageCount)
{
    auto page = msfax::ReadCovFile(path);
    if (!page)
        return std::unexpected(page.error());
    // The service takes these two values as typed members of FaxCoverPageInfo. Here they have to
    // be added as field texts, so a page count of 3 becomes "3".
    fields[QStringLiteral("TimeSent")] = sendTime.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    fields[QStringLiteral("NumberOfPages")] = QString::number(pageCount);
    return faxtiff::ToMonoImage(msfax::RenderCovPage(*page, fields, true));
}

// Dots per inch from dots per metre, an inch being 0.0254 m: 8000 gives 203.2, rounded to 203. An
// image that states no resolution counts as 96, so that the millimetres in DeviceCaps are not
// divided by zero for it.
int CapsDpi(int dotsPerMeter)
{
    return dotsPerMeter > 0 ? int(std::lround(dotsPerMeter * 0.0254)) : 96;
}

// What GetDeviceCaps answers for a page of a raster printer, in the log's order.
std::array<std::pair<const char*, int>, 22> DeviceCaps(const QImage& dc)
{
    const int dpiX = CapsDpi(dc.dotsPerMeterX());
    const int dpiY = CapsDpi(dc.dotsPerMeterY());
    // Only an 8-bit image with a colour table is reported as a palette device. A 1-bit page is
    // not, even though it may carry a table of two colours.
    const bool palette = dc.depth() == 8 && dc.colorCount() > 0;
    // Bit blits, banding, scaling, 64K bitmaps, device-independent bitmaps and stretching.
    const int rasterCaps = 0x1 | 0x2 | 0x4 | 0x8 | 0x80 | 0x200 | 0x800 | 0x2000
        | (palette ? kRasterCapsPalette : 0);
    // For example, 1728 pixels at 204 dpi are 1728 * 25.4 / 204 = 215.15, reported as 215 mm.
    const auto mm = [](int pixels, int dpi) { return int(std::lround(pixels * 25.4 / dpi)); };
    // The labels are both the text DumpDeviceCaps writes and the keys DeviceCap compares, so a
    // change to one, its spacing included, has to be repeated in DCToPicture where that label is
    // used.
    return { {
        { "DRIVERVERSION = ", 0x400 },
        { "TECHNOLOGY = ", 2 }, // a raster printer
        { "HORZSIZE = ", mm(dc.width(), dpiX) },
        { "VERTSIZE = ", mm(dc.height(), dpiY) },
        { "HORZRES = ", dc.width() },
        { "VERTRES = ", dc.height() },
        { "BITSPIXEL = ", dc.isNull() ? 0 : dc.depth() },
        { "PLANES = ", 1 },
        { "RASTERCAPS = ", rasterCaps },
        // A pixel's relative width and height: a wide pixel is one of fewer dots per inch.
        { "ASPECTX = ", dpiY },
        { "ASPECTY = ", dpiX },
        { "ASPECTXY = ", int(std::lround(std::hypot(dpiX, dpiY))) },
        { "LOGPIXELSX = ", dpiX },
        { "LOGPIXELSY = ", dpiY },
        { "SIZEPALETTE = ", palette ? int(dc.colorCount()) : 0 },
        { "COLORRES = ", palette ? 24 : 0 },
        { "PHYSICALWIDTH = ", dc.width() },
        { "PHYSICALHEIGHT = ", dc.height() },
        { "PHYSICALOFFSETX = ", 0 },
        { "PHYSICALOFFSETY = ", 0 },
        { "SCALINGFACTORX = ", 0 },
        { "SCALINGFACTORY = ", 0 },
    } };
}

// Finds one capability by its complete label, the trailing " = " included, building the table anew
// for each call. An unknown label gives 0, which cannot be told from a capability whose value is
// 0.
int DeviceCap(const QImage& dc, const char* label)
{
    for (const auto& [name, value] : DeviceCaps(dc))
        if (qstrcmp(name, label) == 0)
            return value;
    return 0;
}

// The service's connection and print job with the page drawn on it: the job's page, or null
// after a logged failure. The job is abandoned and the connection closed on every way out.
QImage DrawOnServiceJob(const QString& source, const QString& path, const msfax::FaxPrintInfo& info,
    msfax::CovFields fields, const QDateTime& sendTime, std::int32_t pageCount, bool goOn)
{
    // The connection is not passed to the calls below, but the variable has to live until the page
    // is drawn. Locals are destroyed in reverse order, so the job goes before the connection on
    // every return.
    auto server = msfax::FaxConnectFaxServer(mCommon::GetLocalComputerName());
    if (!server) {
        mLogger::LogError(server.error(), QStringLiteral("FaxConnectFaxServer"), source);
        // goOn is set for the preview, which then tries to draw without the connection; a print
        // ends here.
        if (!goOn)
            return {};
    }
    auto job = msfax::FaxStartPrintJob(QString(), info);
    // Without a job there is no page to draw on, so this failure ends the preview as well.
    if (!job) {
        mLogger::LogError(job.error(), QStringLiteral("FaxStartPrintJob"), source);
        return {};
    }
    msfax::FaxCoverPageInfo cover;
    cover.coverPageName = path;
    cover.useServerCoverPage = mCoverCommon::IsCommonCoverPage(path);
    cover.fields = std::move(fields);
    cover.timeSent = sendTime;
    cover.pageCount = pageCount;
    const std::int32_t error = msfax::FaxPrintCoverPage(*job, cover);
    // Error 87, an invalid parameter, is neither logged nor a reason to stop: the page counts as
    // drawn. Any other error is logged, after which a preview still takes whatever the job's page
    // holds and a print gets a null image.
    if (error != 0 && error != msfax::kErrorInvalidParameter) {
        mLogger::LogError(error, QStringLiteral("FaxPrintCoverPage"), source);
        if (!goOn)
            return {};
    }
    return job->dc;
}

} // namespace

QImage RenderMSCover(const QString& path, int width, int height)
{
    // The log names mCoverRender rather than this namespace, so that is the name to search for.
    const QString source = QStringLiteral("mCoverRender::RenderMSCover");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!msfax::IsFaxServiceInstalled()) {
        auto page = DrawWithoutService(path, SampleFields(), now, 1);
        if (!page) {
            mLogger::LogError(0, page.error(), source);
            return {};
        }
        // The page is made 32-bit before scaling, since smooth scaling averages black and white
        // into greys. The aspect ratio is ignored, so the result is exactly width x height. No
        // DeviceCaps.log is written on this way.
        return page->convertToFormat(QImage::Format_RGB32)
            .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // These texts describe the print job; those for the page's fields go separately, through
    // SampleFields.
    msfax::FaxPrintInfo info;
    info.documentName = Sample("LID_MSCPP_DOC_NAME");
    info.recipientName = Sample("LID_MSCPP_RECIPIENT_NAME");
    info.recipientNumber = Sample("LID_MSCPP_RECIPIENT_FAX_NUMBER");
    info.senderName = Sample("LID_MSCPP_SENDER_NAME");
    info.senderCompany = Sample("LID_MSCPP_SENDER_COMPANY");
    info.senderDepartment = Sample("LID_MSCPP_SENDER_DEPARTMENT");
    info.senderBillingCode = Sample("LID_MSCPP_SENDER_BILLING_CODE");
    const QImage dc = DrawOnServiceJob(source, path, info, SampleFields(), now, 1, true);
    // A null page is turned away here because DCToPicture would still write a capabilities file
    // for it.
    return dc.isNull() ? QImage() : DCToPicture(dc, width, height);
}

bool PrintMSCover_(QPainter& target, const QString& path, const UserInfo& sender,
    const QString& number, const QString& name, const QString& subject, const QString& note,
    std::int32_t pageCount, const QDateTime& sendTime)
{
    const QString source = QStringLiteral("mCoverRender::PrintMSCover_");
    msfax::CovFields fields = FaxFields(sender, number, name, subject, note);
    QImage page;
    if (!msfax::IsFaxServiceInstalled()) {
        auto drawn = DrawWithoutService(path, std::move(fields), sendTime, pageCount);
        if (!drawn) {
            // There is no error number on this way, hence the 0; the prefix keeps the name of the
            // failed step in the log line.
            mLogger::LogError(0, u"FaxPrintCoverPage: " + drawn.error(), source);
            return false;
        }
        page = *drawn;
    } else {
        msfax::FaxPrintInfo info;
        info.documentName = QFileInfo(path).fileName();
        info.recipientName = name;
        info.recipientNumber = number;
        info.senderName = sender.FullName;
        info.senderCompany = sender.Company;
        info.senderDepartment = sender.Department;
        info.senderBillingCode = sender.BillingCode;
        // With goOn false a null page means a failure that DrawOnServiceJob has already logged, so
        // the check below just returns.
        page = DrawOnServiceJob(source, path, info, std::move(fields), sendTime, pageCount, false);
        if (page.isNull())
            return false;
    }
    // The viewport is in device coordinates while drawImage takes logical ones; the two agree as
    // long as the caller has set no window or transformation on the painter.
    target.drawImage(target.viewport(), page);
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
    // The order matters: the page is opened, drawn and ended, then the document is ended, and the
    // first failure skips the rest. From StartDoc on, every failure has to reach AbortDoc, or the
    // document would stay open.
    if (!painter
        || !PrintMSCover_(*painter, path, sender, number, name, subject, note, pageCount, sendTime)
        || doc.EndPage() != 0 || doc.EndDoc() != 0) {
        doc.AbortDoc();
        return false;
    }
    return true;
}

QImage DCToPicture(const QImage& source, int width, int height)
{
    DumpDeviceCaps(source);
    QList<QRgb> palette;
    // The palette is taken over only at exactly 256 entries. An 8-bit page with 16 colours leaves
    // the list empty, and BitmapToPicture then returns the picture in 32-bit colour.
    if ((DeviceCap(source, "RASTERCAPS = ") & kRasterCapsPalette) != 0
        && DeviceCap(source, "SIZEPALETTE = ") == 256)
        palette = source.colorTable();
    // HALFTONE: the page's pixels averaged, so a 1-bit page stays readable when small.
    const QImage bitmap
        = source.convertToFormat(QImage::Format_RGB32)
              .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return BitmapToPicture(bitmap, palette);
}

QImage BitmapToPicture(const QImage& bitmap, const QList<QRgb>& palette)
{
    if (palette.isEmpty() || bitmap.isNull())
        return bitmap;
    // Smooth scaling has mixed colours that the palette may not contain; this conversion brings
    // the pixels back to its entries.
    return bitmap.convertToFormat(QImage::Format_Indexed8, palette);
}

void DumpDeviceCaps(const QImage& dc)
{
    QByteArray text;
    for (const auto& [label, value] : DeviceCaps(dc))
        text += QByteArray(label) + QByteArray::number(value) + "\r\n";
    QFile file(mCommon::GetInstallDir() + QStringLiteral("/DeviceCaps.log"));
    // The file is truncated each time, so it describes only the last device. A failed open or
    // write is passed over, and the picture does not depend on it.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        (void)file.write(text);
}

} // namespace mMSCover
