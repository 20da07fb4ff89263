#include "outside/msfax/CovPage.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>

namespace msfax {

namespace {

constexpr qint64 kMaxCovBytes = 1024 * 1024;

QString Failure(const QString& path, int line, const QString& what)
{
    return QStringLiteral("%1, line %2: %3").arg(path).arg(line).arg(what);
}

} // namespace

const QStringList& CovFieldNames()
{
    static const QStringList names { QStringLiteral("RecipientName"),
        QStringLiteral("RecipientFaxNumber"), QStringLiteral("RecipientCompany"),
        QStringLiteral("RecipientStreetAddress"), QStringLiteral("RecipientCity"),
        QStringLiteral("RecipientState"), QStringLiteral("RecipientZipCode"),
        QStringLiteral("RecipientCountry"), QStringLiteral("RecipientTitle"),
        QStringLiteral("RecipientDepartment"), QStringLiteral("RecipientOfficeLocation"),
        QStringLiteral("RecipientHomePhone"), QStringLiteral("RecipientOfficePhone"),
        QStringLiteral("SenderName"), QStringLiteral("SenderFaxNumber"),
        QStringLiteral("SenderCompany"), QStringLiteral("SenderAddress"),
        QStringLiteral("SenderTitle"), QStringLiteral("SenderDepartment"),
        QStringLiteral("SenderOfficeLocation"), QStringLiteral("SenderHomePhone"),
        QStringLiteral("SenderOfficePhone"), QStringLiteral("Note"), QStringLiteral("Subject"),
        QStringLiteral("TimeSent"), QStringLiteral("NumberOfPages") };
    return names;
}

std::expected<CovPage, QString> ReadCovFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(path + QStringLiteral(": ") + file.errorString());
    if (file.size() > kMaxCovBytes)
        return std::unexpected(path + QStringLiteral(": too large for a cover page"));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (lines.isEmpty() || lines.front().trimmed() != u"QVIL-COV 1")
        return std::unexpected(path + QStringLiteral(": not a cover page"));
    CovPage page;
    for (int n = 1; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        const QString kind = line.section(u' ', 0, 0, QString::SectionSkipEmpty);
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        CovItem item;
        auto number = [&](int index, double* out) {
            bool ok = false;
            *out = words.value(index).toDouble(&ok);
            return ok && *out > -10000 && *out < 10000;
        };
        if (kind == u"text" || kind == u"field") {
            if (words.size() < 6 || !number(1, &item.x) || !number(2, &item.y)
                || !number(3, &item.size) || item.size <= 0)
                return std::unexpected(Failure(path, n + 1, QStringLiteral("bad text item")));
            item.bold = words[4] == u"1";
            item.text = line.section(u' ', 5, -1, QString::SectionSkipEmpty);
            item.kind = kind == u"text" ? CovItem::Kind::Text : CovItem::Kind::Field;
            if (item.kind == CovItem::Kind::Field && !CovFieldNames().contains(item.text))
                return std::unexpected(
                    Failure(path, n + 1, QStringLiteral("unknown field ") + item.text));
        } else if (kind == u"line" || kind == u"box") {
            if (words.size() != 6 || !number(1, &item.x) || !number(2, &item.y)
                || !number(3, &item.w) || !number(4, &item.h) || !number(5, &item.size))
                return std::unexpected(Failure(path, n + 1, QStringLiteral("bad ") + kind));
            item.kind = kind == u"line" ? CovItem::Kind::Line : CovItem::Kind::Box;
        } else {
            return std::unexpected(Failure(path, n + 1, QStringLiteral("unknown item ") + kind));
        }
        page.items.push_back(item);
    }
    return page;
}

void DrawCovPage(
    const CovPage& page, const CovFields& fields, QPainter& painter, double xDpi, double yDpi)
{
    painter.save();
    // Points to device pixels; fonts are sized in points against the vertical resolution.
    painter.scale(xDpi / 72.0, yDpi / 72.0);
    painter.setPen(Qt::black);
    for (const CovItem& item : page.items) {
        switch (item.kind) {
        case CovItem::Kind::Text:
        case CovItem::Kind::Field: {
            QString text = item.text;
            if (item.kind == CovItem::Kind::Field) {
                const auto value = fields.find(item.text);
                text = value == fields.end() ? QString() : value->second;
            }
            QFont font(QStringLiteral("Liberation Sans"));
            font.setPointSizeF(item.size);
            font.setBold(item.bold);
            painter.setFont(font);
            painter.drawText(QRectF(item.x, item.y, 612 - item.x, 792 - item.y),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
            break;
        }
        case CovItem::Kind::Line:
            painter.setPen(QPen(Qt::black, item.size));
            painter.drawLine(QPointF(item.x, item.y), QPointF(item.w, item.h));
            painter.setPen(Qt::black);
            break;
        case CovItem::Kind::Box:
            painter.setPen(QPen(Qt::black, item.size));
            painter.drawRect(QRectF(item.x, item.y, item.w, item.h));
            painter.setPen(Qt::black);
            break;
        }
    }
    painter.restore();
}

faxtiff::FaxPage RenderCovPage(const CovPage& page, const CovFields& fields, bool fine)
{
    const double yDpi = fine ? faxtiff::kFineYDpi : faxtiff::kDraftYDpi;
    QImage image(faxtiff::kFaxWidth, static_cast<int>(11 * yDpi), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // The fax line is 8.46 inches; the letter page's 8.5 are drawn a little narrower.
        DrawCovPage(page, fields, painter, faxtiff::kFaxWidth / 8.5, yDpi);
    }
    const QImage mono = image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    return faxtiff::FromMonoImage(mono, faxtiff::kFaxXDpi, static_cast<float>(yDpi));
}

} // namespace msfax
