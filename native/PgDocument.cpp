#include "native/PgDocument.h"

#include "cover_editor/ImagePlugin.h"
#include "cover_editor/PgRecords.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

using namespace platform::gdi;

namespace {

constexpr qint64 kMaxPageBytes = 64 * 1024 * 1024; // far beyond any page; guards memory
constexpr int kMaxBitmapSide = 16384;

QByteArray Field(const char* text)
{
    return text ? QByteArray(text) : QByteArray();
}

QByteArray FormatDate(const PgSystemTime& time)
{
    const QDate date(time.year, time.month, time.day);
    return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat).toUtf8() : QByteArray();
}

QByteArray FormatTime(const PgSystemTime& time)
{
    const QTime clock(time.hour, time.minute, time.second);
    if (!clock.isValid())
        return {};
    // The locale's long time format without the time zone, which a send time does not carry.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return QLocale().toString(clock, format.trimmed()).toUtf8();
}

} // namespace

std::unique_ptr<PgDocument> PgDocument::Open(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxPageBytes)
        return nullptr;
    auto page = std::make_unique<PgDocument>();
    page->m_bytes = file.readAll();
    if (page->m_bytes.size() != file.size())
        return nullptr;
    const QFileInfo info(path);
    const QString resolved
        = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QFileInfo resolvedInfo(resolved);
    page->m_folder = resolvedInfo.absolutePath();
    page->m_fileName = resolvedInfo.fileName();
    page->m_module = ImagePlugin::DefaultModulePath();
    return page;
}

QByteArray PgDocument::SubstituteFields(const QByteArray& text, const PgFields& f)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.append(text[i]);
            continue;
        }
        if (i + 1 >= text.size())
            break; // a trailing "%" is dropped
        switch (text[++i]) {
        case 'c':
            out.append(QByteArray::number(f.CurrentPage));
            break;
        case 'd':
            out.append(FormatDate(f.FaxTime));
            break;
        case 'e':
            out.append(Field(f.Extra));
            break;
        case 'f':
            out.append(Field(f.RecipientFaxNumber));
            break;
        case 'h':
            out.append(Field(f.SenderVoiceNumber));
            break;
        case 'i':
            out.append(Field(f.SenderFaxId));
            break;
        case 'm':
            out.append(Field(f.SenderCompany));
            break;
        case 'o':
            out.append(Field(f.Comments));
            break;
        case 'p':
            out.append(QByteArray::number(f.TotalPages));
            break;
        case 'r':
            out.append(Field(f.RecipientName));
            break;
        case 's':
            out.append(Field(f.SenderName));
            break;
        case 't':
            out.append(FormatTime(f.FaxTime));
            break;
        case 'u':
            out.append(Field(f.Subject));
            break;
        case 'x':
            out.append(Field(f.SenderFaxNumber));
            break;
        case 'y':
            out.append(Field(f.RecipientCompany));
            break;
        default:
            break; // any other pair, "%%" included, disappears
        }
    }
    return out;
}

std::int32_t PgDocument::Render(DeviceContext& dc, const Rect& rect, const PgFields* fields) const
{
    dc.SetMapMode(kMmAnisotropic);
    dc.SetWindowExt(pgfile::kPageWidthTwips, pgfile::kPageHeightTwips);
    dc.SetViewportExt(rect.right - rect.left + 1, rect.bottom - rect.top + 1);
    dc.SetBkMode(kTransparent);
    return Walk(dc, fields, false);
}

std::int32_t PgDocument::RenderToPrinter(DeviceContext& dc, const PgFields* fields) const
{
    dc.SetMapMode(kMmTwips);
    dc.SetBkMode(kTransparent);
    return Walk(dc, fields, true);
}

HBITMAP PgDocument::CreateBitmap(int width, int height, const PgFields* fields) const
{
    if (width < 1 || height < 1 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return nullptr;
    HBITMAP bitmap = platform::gdi::CreateBitmap(width, height, 1);
    auto dc = DeviceContext::CreateMemoryDC();
    dc->SelectObject(bitmap);
    dc->PatBlt(0, 0, width, height, kWhiteness);
    Render(*dc, Rect { 0, 0, width, height }, fields); // a page cut short comes back part-drawn
    return bitmap;
}

std::int32_t PgDocument::Walk(DeviceContext& dc, const PgFields* fields, bool printer) const
{
    ImagePlugin plugin(m_module); // loaded for this drawing only
    const int flip = printer ? -1 : 1;
    pgfile::RecordReader reader(m_bytes);
    HFONT previousFont;
    bool fontApplied = false;
    while (const auto record = reader.Next()) {
        if (const auto* image = std::get_if<pgfile::ImageRecord>(&*record)) {
            const QString name = QString::fromUtf8(image->name);
            // A bare file name beside the page; nothing outside its folder is drawn.
            if (!plugin.IsLoaded() || m_folder.isEmpty() || name.isEmpty() || name.contains(u'/')
                || name == u"..")
                continue;
            const auto page = plugin.ReadFaxPage(m_folder + u'/' + name);
            if (!page)
                continue;
            dc.StretchDIBits(0, 0, pgfile::kPageWidthTwips, flip * pgfile::kPageHeightTwips, 0, 0,
                page->width, page->height, page->Dib(), kSrcCopy);
        } else if (const auto* font = std::get_if<pgfile::FontRecord>(&*record)) {
            LogFont logFont;
            logFont.height = font->height;
            logFont.weight = font->bold != 0 ? 700 : 400;
            logFont.italic = std::uint8_t(font->italic);
            logFont.underline = std::uint8_t(font->underline);
            logFont.pitchAndFamily = 0x30;
            logFont.SetFace(QString::fromUtf8(font->face));
            HFONT created = CreateFontIndirect(logFont);
            // A font that cannot be created leaves the one before it in place.
            if (!created)
                continue;
            HFONT previous = dc.SelectObject(std::move(created));
            if (!fontApplied) {
                previousFont = previous;
                fontApplied = true;
            }
        } else if (const auto* rect = std::get_if<pgfile::RectangleRecord>(&*record)) {
            // Drawn with the device context's own pen and brush, whatever the record's colours.
            dc.Rectangle(rect->left, flip * rect->top, rect->right, flip * rect->bottom);
        } else if (const auto* line = std::get_if<pgfile::LineRecord>(&*record)) {
            const HPEN previous
                = dc.SelectObject(CreatePen(line->style, line->width, line->colour));
            dc.MoveTo(line->x1, flip * line->y1);
            dc.LineTo(line->x2, flip * line->y2);
            dc.SelectObject(previous);
        } else if (const auto* text = std::get_if<pgfile::TextRecord>(&*record)) {
            dc.SetBkMode(kTransparent);
            dc.SetTextColor(text->colour == kWhite ? kWhite : kBlack);
            Rect box { text->left, flip * text->top, text->right, flip * text->bottom };
            const QByteArray shown = fields ? SubstituteFields(text->text, *fields) : text->text;
            // "&" in a merged name ("Smith & Sons") is data: it is shown, not taken as a mnemonic.
            dc.DrawText(shown, &box, std::uint32_t(std::int32_t(text->format)) | kDtNoPrefix);
        }
    }
    if (fontApplied)
        dc.SelectObject(previousFont);
    return reader.End() == pgfile::WalkEnd::UnknownType ? sheetpaint::kEFail : 0;
}
