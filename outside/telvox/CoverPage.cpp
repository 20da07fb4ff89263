#include "outside/telvox/CoverPage.h"

#include "outside/sheetpaint/Sheetpaint.h"
#include "platform/core/WorldRoot.h"
#include "platform/gdi/Gdi.h"

#include <QFile>
#include <dlfcn.h>
#include <mutex>

namespace telvox {
namespace {

constexpr int kFaxWidth = 1728;

QString Text(const QJsonObject& fax, const char* name)
{
    const QJsonValue v = fax.value(QLatin1StringView(name));
    return v.isDouble() ? QString::number(v.toInteger()) : v.toString();
}

/// The renderer's exports, bound once. The library stays loaded for the life of the process:
/// it carries Qt objects (fonts it registered) that must not lose their code under them.
struct Renderer {
    PgCreateFn create = nullptr;
    PgDrawFn draw = nullptr;
    PgDeleteFn destroy = nullptr;
};

std::expected<Renderer, QString> LoadRenderer()
{
    static std::mutex mutex;
    static Renderer renderer;
    const std::lock_guard lock(mutex);
    if (renderer.create)
        return renderer;
    const QString path = platform::InstallDir() + u'/' + QLatin1StringView(sheetpaint::kLibrary);
    void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::unexpected(QString::fromLocal8Bit(dlerror()));
    Renderer bound;
    bound.create = reinterpret_cast<PgCreateFn>(dlsym(library, "pg_Create"));
    bound.draw = reinterpret_cast<PgDrawFn>(dlsym(library, "pg_Draw"));
    bound.destroy = reinterpret_cast<PgDeleteFn>(dlsym(library, "pg_Delete"));
    if (!bound.create || !bound.draw || !bound.destroy) {
        dlclose(library);
        return std::unexpected(QStringLiteral("%1 lacks the page exports").arg(path));
    }
    renderer = bound;
    return renderer;
}

PgSystemTime SystemTime(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return { std::uint16_t(d.year()), std::uint16_t(d.month()),
        std::uint16_t(d.dayOfWeek() % 7), // Sunday is 0
        std::uint16_t(d.day()), std::uint16_t(t.hour()), std::uint16_t(t.minute()),
        std::uint16_t(t.second()), std::uint16_t(t.msec()) };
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
    auto renderer = LoadRenderer();
    if (!renderer)
        return std::unexpected(renderer.error());

    // The texts must outlive the record that points at them.
    const QByteArray recipientName = fields.recipientName.toUtf8();
    const QByteArray recipientFaxNumber = fields.recipientFaxNumber.toUtf8();
    const QByteArray recipientCompany = fields.recipientCompany.toUtf8();
    const QByteArray senderName = fields.senderName.toUtf8();
    const QByteArray senderFaxId = fields.senderFaxId.toUtf8();
    const QByteArray senderCompany = fields.senderCompany.toUtf8();
    const QByteArray senderFaxNumber = fields.senderFaxNumber.toUtf8();
    const QByteArray senderVoiceNumber = fields.senderVoiceNumber.toUtf8();
    const QByteArray subject = fields.subject.toUtf8();
    const QByteArray comments = fields.comments.toUtf8();
    PgFields record {};
    record.FaxTime = SystemTime(fields.faxTime);
    record.TotalPages = fields.totalPages;
    record.CurrentPage = fields.currentPage;
    record.RecipientName = recipientName.constData();
    record.RecipientFaxNumber = recipientFaxNumber.constData();
    record.SenderName = senderName.constData();
    record.SenderFaxId = senderFaxId.constData();
    record.Subject = subject.constData();
    record.Comments = comments.constData();
    record.SenderCompany = senderCompany.constData();
    record.RecipientCompany = recipientCompany.constData();
    record.SenderFaxNumber = senderFaxNumber.constData();
    record.SenderVoiceNumber = senderVoiceNumber.constData();
    record.Extra = "";

    PgDocument* page = renderer->create(pgFile.toUtf8().constData());
    if (!page)
        return std::unexpected(QStringLiteral("%1 cannot be opened or read").arg(pgFile));

    // The same white 1-bit page the renderer's own bitmap call draws on; drawing through the
    // device context is what tells a page with records it does not know from a whole one.
    const int height = CoverPageHeight(resolution);
    platform::gdi::HBITMAP bitmap = platform::gdi::CreateBitmap(kFaxWidth, height, 1);
    std::int32_t result = 0;
    {
        auto dc = platform::gdi::DeviceContext::CreateMemoryDC();
        dc->SelectObject(bitmap);
        dc->PatBlt(0, 0, kFaxWidth, height, platform::gdi::kWhiteness);
        const PgRect rect { 0, 0, kFaxWidth, height };
        result = renderer->draw(page, dc.get(), &rect, &record);
    }
    renderer->destroy(page);
    if (result != 0)
        return std::unexpected(
            QStringLiteral("%1 holds a record the cover page renderer does not know").arg(pgFile));
    return faxtiff::FromMonoImage(
        bitmap->ToImage(), 204.0F, resolution == FaxResolution::Fine ? 196.0F : 98.0F);
}

} // namespace telvox
