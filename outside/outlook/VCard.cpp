#include "outside/outlook/VCard.h"

#include <QDir>
#include <QFile>

namespace outlook {

namespace {

QByteArray DecodeQuotedPrintable(const QByteArray& in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// vCard 3/4 escapes in text values.
QString Unescape(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar n = text[++i];
            out += (n == u'n' || n == u'N') ? QChar(u'\n') : n;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct Line {
    QByteArray name; // upper case, group dropped
    QList<QByteArray> params; // upper case
    QByteArray rawValue;
};

// The lines of the input with folding undone: a line that starts with a blank continues the
// one before; a quoted-printable line ending in "=" continues on the next.
QList<QByteArray> Unfold(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!lines.isEmpty() && (line.startsWith(' ') || line.startsWith('\t'))) {
            lines.last() += line.mid(1);
            continue;
        }
        if (!lines.isEmpty() && lines.last().endsWith('=')
            && lines.last().toUpper().contains("QUOTED-PRINTABLE")) {
            lines.last().chop(1);
            lines.last() += line;
            continue;
        }
        lines << line;
    }
    return lines;
}

std::optional<Line> ParseLine(const QByteArray& text)
{
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    QList<QByteArray> head = text.left(colon).split(';');
    Line line;
    line.name = head.takeFirst().trimmed().toUpper();
    if (const qsizetype dot = line.name.lastIndexOf('.'); dot >= 0)
        line.name = line.name.mid(dot + 1);
    for (const QByteArray& p : head)
        line.params << p.trimmed().toUpper();
    line.rawValue = text.mid(colon + 1);
    return line;
}

QString ValueOf(const Line& line)
{
    QByteArray raw = line.rawValue;
    bool latin1 = false;
    for (const QByteArray& p : line.params) {
        if (p == "ENCODING=QUOTED-PRINTABLE" || p == "QUOTED-PRINTABLE")
            raw = DecodeQuotedPrintable(raw);
        else if (p == "ENCODING=B" || p == "ENCODING=BASE64" || p == "BASE64")
            raw = QByteArray::fromBase64(raw);
        else if (p.startsWith("CHARSET=") && p != "CHARSET=UTF-8")
            latin1 = true;
    }
    QString text = latin1 ? QString::fromLatin1(raw) : QString::fromUtf8(raw);
    return Unescape(text).trimmed();
}

// The types of a TEL line: "TYPE=work,fax", "TYPE=WORK;TYPE=FAX" and vCard 2.1's bare "FAX".
QList<QByteArray> TypesOf(const Line& line)
{
    QList<QByteArray> types;
    for (QByteArray p : line.params) {
        if (p.startsWith("TYPE="))
            p = p.mid(5);
        else if (p.contains('='))
            continue;
        p.replace('"', "");
        for (const QByteArray& t : p.split(','))
            types << t.trimmed();
    }
    return types;
}

} // namespace

std::vector<VCardEntry> ParseVCards(const QByteArray& bytes, const QString& source)
{
    std::vector<VCardEntry> cards;
    std::optional<VCardEntry> card;
    QString given;
    QString family;
    for (const QByteArray& text : Unfold(bytes)) {
        const auto line = ParseLine(text);
        if (!line)
            continue;
        const QString value = ValueOf(*line);
        if (line->name == "BEGIN" && value.compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            card.emplace();
            given.clear();
            family.clear();
        } else if (!card) {
            continue;
        } else if (line->name == "END") {
            card->fullName = card->name;
            card->givenName = given;
            card->surname = family;
            if (card->name.isEmpty())
                card->name = QString(given + u' ' + family).trimmed();
            // Unique within the folder: cards of two files must never share one.
            if (card->uid.isEmpty())
                card->uid = (source.isEmpty() ? QStringLiteral("card") : source)
                    + QStringLiteral("-%1").arg(cards.size() + 1);
            cards.push_back(std::move(*card));
            card.reset();
        } else if (line->name == "FN") {
            card->name = value;
        } else if (line->name == "N") {
            const QStringList parts = QString::fromUtf8(line->rawValue).split(u';');
            family = ValueOf(Line { "N", line->params, parts.value(0).toUtf8() });
            given = ValueOf(Line { "N", line->params, parts.value(1).toUtf8() });
        } else if (line->name == "UID") {
            card->uid = value;
        } else if (line->name == "EMAIL") {
            if (!value.isEmpty())
                card->emails << value;
        } else if (line->name == "TEL") {
            const auto types = TypesOf(*line);
            QString number = value;
            if (number.startsWith(u"tel:", Qt::CaseInsensitive))
                number = number.mid(4);
            if (!types.contains("FAX") || number.isEmpty())
                continue;
            QString& slot = types.contains("WORK") ? card->businessFax
                : types.contains("HOME")           ? card->homeFax
                                                   : card->primaryFax;
            if (slot.isEmpty())
                slot = number;
        } else if (line->name == "KIND" || line->name == "X-ADDRESSBOOKSERVER-KIND") {
            card->isList = value.compare(u"group", Qt::CaseInsensitive) == 0;
        } else if (line->name == "MEMBER" || line->name == "X-ADDRESSBOOKSERVER-MEMBER") {
            card->isList = true;
            if (!value.isEmpty())
                card->members << value;
        }
    }
    return cards;
}

std::vector<VCardEntry> ReadVCardFolder(const QString& folder)
{
    std::vector<VCardEntry> all;
    const QDir dir(folder);
    for (const QString& name :
        dir.entryList({ QStringLiteral("*.vcf") }, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024)
            continue;
        for (VCardEntry& card : ParseVCards(file.readAll(), name))
            all.push_back(std::move(card));
    }
    return all;
}

} // namespace outlook
