#include "outside/telvox/CoverPage.h"

#include "platform/gdi/Gdi.h"

namespace telvox {
namespace {

QString Text(const QJsonObject& fax, const char* name)
{
    const QJsonValue v = fax.value(QLatin1StringView(name));
    return v.isDouble() ? QString::number(v.toInteger()) : v.toString();
}

} // namespace

int CoverPageHeight(FaxResolution resolution)
{
    return resolution == FaxResolution::Fine ? 2156 : 1078;
}

CoverPageFields CoverPageFieldsOf(const QJsonObject& fax, int documentPages)
{
    CoverPageFields f;
    const QDate date = QDate::fromString(Text(fax, "Date"), QStringLiteral("MM-dd-yyyy"));
    const QTime time = QTime::fromString(Text(fax, "Time"), QStringLiteral("hh:mm"));
    const QDateTime now = QDateTime::currentDateTime();
    f.faxTime = QDateTime(date.isValid() ? date : now.date(),
        time.isValid() ? time : QTime(now.time().hour(), now.time().minute()));
    f.totalPages = 1 + std::max(0, documentPages);
    f.currentPage = 1;
    f.recipientName = Text(fax, "ToName");
    f.recipientFaxNumber = Text(fax, "Number");
    f.recipientCompany = Text(fax, "ToCompany");
    f.senderName = Text(fax, "From");
    f.senderFaxId = Text(fax, "TSID");
    f.senderCompany = Text(fax, "Company");
    f.senderFaxNumber = Text(fax, "SenderFax");
    f.senderVoiceNumber = Text(fax, "SenderVoice");
    f.subject = Text(fax, "Subject");
    f.comments = Text(fax, "Comments");
    return f;
}

std::expected<FaxPage, QString> RenderCoverPage(
    const QString& pgFile, const CoverPageFields& fields, FaxResolution resolution)
{
    auto renderer = sheetpaint::BindLibrary();
    if (!renderer)
        return std::unexpected(renderer.error().text);
    const sheetpaint::PgFieldsRecord record(fields);

    PgDocument* page = renderer->create(pgFile.toUtf8().constData());
    if (!page)
        return std::unexpected(QStringLiteral("%1 cannot be opened or read").arg(pgFile));

    // The same white 1-bit page the renderer's own bitmap call draws on; drawing through the
    // device context is what tells a page with records it does not know from a whole one.
    const int height = CoverPageHeight(resolution);
    platform::gdi::HBITMAP bitmap = platform::gdi::CreateBitmap(faxtiff::kFaxWidth, height, 1);
    std::int32_t result = 0;
    {
        auto dc = platform::gdi::DeviceContext::CreateMemoryDC();
        dc->SelectObject(bitmap);
        dc->PatBlt(0, 0, faxtiff::kFaxWidth, height, platform::gdi::kWhiteness);
        const PgRect rect { 0, 0, faxtiff::kFaxWidth, height };
        result = renderer->draw(page, dc.get(), &rect, record.get());
    }
    renderer->destroy(page);
    if (result != 0)
        return std::unexpected(
            QStringLiteral("%1 holds a record the cover page renderer does not know").arg(pgFile));
    return faxtiff::FromMonoImage(bitmap->ToImage(), faxtiff::kFaxXDpi,
        resolution == FaxResolution::Fine ? faxtiff::kFineYDpi : faxtiff::kDraftYDpi);
}

} // namespace telvox
