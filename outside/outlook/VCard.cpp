#include "outside/outlook/VCard.h"

#include "platform/core/FileLock.h"
#include "platform/core/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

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

// A line of the input with folding undone, and the bytes its physical lines take (terminators
// included): a line that starts with a blank continues the one before; a quoted-printable line
// ending in "=" continues on the next.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray text;
};

QList<Span> Spans(const QByteArray& bytes)
{
    QList<Span> spans;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', at);
        const qsizetype next = newline < 0 ? bytes.size() : newline + 1;
        QByteArray line = bytes.mid(at, (newline < 0 ? bytes.size() : newline) - at);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!spans.isEmpty() && (line.startsWith(' ') || line.startsWith('\t'))) {
            spans.last().text += line.mid(1);
            spans.last().end = next;
        } else if (!spans.isEmpty() && spans.last().text.endsWith('=')
            && spans.last().text.toUpper().contains("QUOTED-PRINTABLE")) {
            spans.last().text.chop(1);
            spans.last().text += line;
            spans.last().end = next;
        } else {
            spans.append({ at, next, line });
        }
        at = next;
    }
    return spans;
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

// The components of a structured value (N), split at each ";" that no backslash escapes; each
// keeps its escapes for ValueOf.
QList<QByteArray> Components(const QByteArray& raw)
{
    QList<QByteArray> parts { QByteArray() };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            parts.last() += raw.mid(i, 2);
            ++i;
        } else if (raw[i] == ';') {
            parts << QByteArray();
        } else {
            parts.last() += raw[i];
        }
    }
    return parts;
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

// Which of the three fax numbers a TEL line holds, and the number; None for a line that is no
// fax or has no number.
enum class FaxSlot { None, Business, Home, Other };

std::pair<FaxSlot, QString> FaxOf(const Line& line)
{
    const auto types = TypesOf(line);
    QString number = ValueOf(line);
    if (number.startsWith(u"tel:", Qt::CaseInsensitive))
        number = number.mid(4);
    if (!types.contains("FAX") || number.isEmpty())
        return { FaxSlot::None, QString() };
    return { types.contains("WORK")  ? FaxSlot::Business
            : types.contains("HOME") ? FaxSlot::Home
                                     : FaxSlot::Other,
        number };
}

} // namespace

std::vector<VCardEntry> ParseVCards(const QByteArray& bytes, const QString& source)
{
    std::vector<VCardEntry> cards;
    std::optional<VCardEntry> card;
    QString given;
    QString family;
    for (const Span& span : Spans(bytes)) {
        const auto line = ParseLine(span.text);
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
            card->position = int(cards.size());
            cards.push_back(std::move(*card));
            card.reset();
        } else if (line->name == "FN") {
            card->name = value;
        } else if (line->name == "N") {
            const QList<QByteArray> parts = Components(line->rawValue);
            family = ValueOf(Line { "N", line->params, parts.value(0) });
            given = ValueOf(Line { "N", line->params, parts.value(1) });
        } else if (line->name == "UID") {
            card->uid = value;
        } else if (line->name == "EMAIL") {
            if (!value.isEmpty())
                card->emails << value;
        } else if (line->name == "TEL") {
            const auto [slot, number] = FaxOf(*line);
            QString* field = slot == FaxSlot::Business ? &card->businessFax
                : slot == FaxSlot::Home                ? &card->homeFax
                : slot == FaxSlot::Other               ? &card->primaryFax
                                                       : nullptr;
            if (field && field->isEmpty())
                *field = number;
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
        for (VCardEntry& card : ParseVCards(file.readAll(), name)) {
            card.file = file.fileName();
            all.push_back(std::move(card));
        }
    }
    return all;
}

VCardEdit EditOf(const VCardEntry& card)
{
    return { card.fullName.isEmpty() ? card.name : card.fullName, card.emails.value(0),
        card.businessFax, card.homeFax, card.primaryFax };
}

namespace {

// The fields the contact window edits, in the order new lines are added.
enum class Field { FullName, Email, BusinessFax, HomeFax, OtherFax };

QString EditValue(const VCardEdit& edit, Field field)
{
    switch (field) {
    case Field::FullName:
        return edit.fullName;
    case Field::Email:
        return edit.email;
    case Field::BusinessFax:
        return edit.businessFax;
    case Field::HomeFax:
        return edit.homeFax;
    case Field::OtherFax:
        return edit.otherFax;
    }
    return {};
}

// Whether the line is the one the field was read from: the last FN (each one read replaces the
// one before), the first EMAIL or fax number of its kind that is not empty.
bool ReadFrom(const Line& line, Field field)
{
    switch (field) {
    case Field::FullName:
        return line.name == "FN";
    case Field::Email:
        return line.name == "EMAIL" && !ValueOf(line).isEmpty();
    case Field::BusinessFax:
        return line.name == "TEL" && FaxOf(line).first == FaxSlot::Business;
    case Field::HomeFax:
        return line.name == "TEL" && FaxOf(line).first == FaxSlot::Home;
    case Field::OtherFax:
        return line.name == "TEL" && FaxOf(line).first == FaxSlot::Other;
    }
    return false;
}

// A text value as vCard 3 and 4 write it; version 2.1 has no escapes.
QByteArray ValueBytes(const QString& value, Field field, bool version21)
{
    QString text = value;
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    if (!version21 && field == Field::FullName) {
        text.replace(u'\\', u"\\\\"_qs);
        text.replace(u',', u"\\,"_qs);
        text.replace(u';', u"\\;"_qs);
    }
    return text.toUtf8();
}

// Titles written before a name and suffixes written after it, compared without their dots and
// case ("Dr." and "dr" alike). Short on purpose: a word that is also a name ("Hon", "Ma") would
// be taken away from the name it belongs to.
bool IsKnownWord(QStringView word, std::initializer_list<const char*> known)
{
    QString bare = word.toString();
    bare.remove(u'.');
    if (bare.isEmpty())
        return false;
    for (const char* k : known) {
        if (bare.compare(QLatin1StringView(k), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool IsTitle(QStringView word)
{
    return IsKnownWord(word,
        { "Dr", "Mr", "Mrs", "Ms", "Miss", "Mx", "Prof", "Rev", "Sir", "Dame", "Herr", "Frau" });
}

bool IsSuffix(QStringView word)
{
    return IsKnownWord(
        word, { "Jr", "Sr", "II", "III", "IV", "PhD", "MD", "DDS", "Esq", "MBA", "BSc", "MSc" });
}

// The parts of a structured name (family, given, additional, prefix, suffix) for a full name:
// "Given Middle Family", or "Family, Given Middle"; one word is a given name. Common titles
// before the name and suffixes after it (behind a blank or a comma) are its prefix and suffix,
// and so are the card's own where the new name still carries them; one word is always left
// for the name.
QStringList NameParts(const QString& fullName, const QString& oldPrefix, const QString& oldSuffix)
{
    QString rest = fullName.simplified();
    QStringList prefixes;
    const auto takePrefix = [&] {
        if (!oldPrefix.isEmpty() && rest.startsWith(oldPrefix + u' ')) {
            prefixes << oldPrefix;
            rest = rest.mid(oldPrefix.size() + 1);
            return true;
        }
        const qsizetype blank = rest.indexOf(u' ');
        if (blank > 0 && IsTitle(QStringView(rest).left(blank))) {
            prefixes << rest.left(blank);
            rest = rest.mid(blank + 1);
            return true;
        }
        return false;
    };
    while (takePrefix()) { }
    QStringList suffixes;
    const auto takeSuffix = [&] {
        for (const QString& gap : { QStringLiteral(", "), QStringLiteral(" ") }) {
            if (!oldSuffix.isEmpty() && rest.endsWith(gap + oldSuffix)
                && rest.size() > gap.size() + oldSuffix.size()) {
                suffixes.prepend(oldSuffix);
                rest.chop(gap.size() + oldSuffix.size());
                return true;
            }
        }
        const qsizetype blank = rest.lastIndexOf(u' ');
        if (blank <= 0 || !IsSuffix(QStringView(rest).mid(blank + 1)))
            return false;
        suffixes.prepend(rest.mid(blank + 1));
        rest.truncate(blank);
        if (rest.endsWith(u','))
            rest.chop(1);
        return true;
    };
    while (takeSuffix()) { }
    QString family;
    QStringList words;
    if (const qsizetype comma = rest.indexOf(u','); comma >= 0) {
        family = rest.left(comma).trimmed();
        words = rest.mid(comma + 1).split(u' ', Qt::SkipEmptyParts);
    } else {
        words = rest.split(u' ', Qt::SkipEmptyParts);
        // "Dr. Lee" is Lee's family name, as a title goes with it.
        if (words.size() >= 2 || (words.size() == 1 && !prefixes.isEmpty()))
            family = words.takeLast();
    }
    const QString given = words.isEmpty() ? QString() : words.takeFirst();
    return { family, given, words.join(u' '), prefixes.join(u' '), suffixes.join(u' ') };
}

// A component of a structured value as written: its separators escaped, on one line.
QByteArray ComponentBytes(const QString& value, bool version21)
{
    QString text = value;
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    if (!version21) {
        text.replace(u'\\', u"\\\\"_qs);
        text.replace(u',', u"\\,"_qs);
    }
    text.replace(u';', u"\\;"_qs);
    return text.toUtf8();
}

bool IsAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return (c & 0x80) == 0; });
}

// A new line for a field the card did not have.
QByteArray NewHead(Field field, const QByteArray& version)
{
    const bool v21 = version == "2.1";
    const bool v4 = version.startsWith('4');
    switch (field) {
    case Field::FullName:
        return "FN";
    case Field::Email:
        return v21 ? "EMAIL;INTERNET" : v4 ? "EMAIL" : "EMAIL;TYPE=INTERNET";
    case Field::BusinessFax:
        return v21 ? "TEL;WORK;FAX" : v4 ? "TEL;TYPE=work,fax;VALUE=text" : "TEL;TYPE=WORK,FAX";
    case Field::HomeFax:
        return v21 ? "TEL;HOME;FAX" : v4 ? "TEL;TYPE=home,fax;VALUE=text" : "TEL;TYPE=HOME,FAX";
    case Field::OtherFax:
        return v21 ? "TEL;FAX" : v4 ? "TEL;TYPE=fax;VALUE=text" : "TEL;TYPE=FAX";
    }
    return {};
}

// The head of a line read before (its group, name and types), without the encoding its old
// value had: the new value is plain text.
QByteArray KeptHead(const QByteArray& text)
{
    QList<QByteArray> parts = text.left(text.indexOf(':')).split(';');
    QByteArray head = parts.takeFirst();
    for (const QByteArray& part : parts) {
        const QByteArray p = part.trimmed().toUpper();
        if (p.startsWith("ENCODING=") || p.startsWith("CHARSET=") || p == "QUOTED-PRINTABLE"
            || p == "BASE64" || p == "8BIT" || p == "7BIT")
            continue;
        head += ';' + part;
    }
    return head;
}

// One line: folded at 75 bytes (never inside a character) from version 3 on, as they ask.
QByteArray LineBytes(const QByteArray& line, bool fold, const QByteArray& lineEnd)
{
    if (!fold || line.size() <= 75)
        return line + lineEnd;
    QByteArray out;
    qsizetype at = 0;
    qsizetype room = 75;
    while (at < line.size()) {
        qsizetype cut = std::min(line.size(), at + room);
        while (cut < line.size() && cut > at + 1 && (line[cut] & 0xC0) == 0x80)
            --cut;
        if (at > 0)
            out += ' ';
        out += line.mid(at, cut - at) + lineEnd;
        at = cut;
        room = 74; // the blank that starts a continuation counts
    }
    return out;
}

} // namespace

std::expected<QByteArray, QString> EditVCard(
    const QByteArray& bytes, int position, const VCardEdit& shown, const VCardEdit& edited)
{
    const QList<Span> spans = Spans(bytes);
    // The card's BEGIN and END, counted as ParseVCards counts cards.
    qsizetype begin = -1;
    qsizetype end = -1;
    int done = 0;
    for (qsizetype i = 0; i < spans.size() && end < 0; ++i) {
        const auto line = ParseLine(spans[i].text);
        if (!line)
            continue;
        if (line->name == "BEGIN" && ValueOf(*line).compare(u"VCARD", Qt::CaseInsensitive) == 0)
            begin = i;
        else if (begin >= 0 && line->name == "END") {
            if (done++ == position)
                end = i;
            else
                begin = -1;
        }
    }
    if (end < 0)
        return std::unexpected(QStringLiteral("the file holds no such card"));

    QByteArray version;
    for (qsizetype i = begin + 1; i < end; ++i) {
        if (const auto line = ParseLine(spans[i].text); line && line->name == "VERSION")
            version = ValueOf(*line).toLatin1();
    }
    const bool v21 = version == "2.1";
    const QByteArray lineEnd
        = bytes.mid(spans[begin].begin, spans[begin].end - spans[begin].begin).endsWith("\r\n")
        ? QByteArray("\r\n")
        : QByteArray("\n");

    QHash<qsizetype, QByteArray> replaced; // by span; empty: the line goes
    QByteArray added;
    for (const Field field :
        { Field::FullName, Field::Email, Field::BusinessFax, Field::HomeFax, Field::OtherFax }) {
        const QString value = EditValue(edited, field).trimmed();
        if (value == EditValue(shown, field).trimmed())
            continue;
        qsizetype at = -1;
        for (qsizetype i = begin + 1; i < end; ++i) {
            const auto line = ParseLine(spans[i].text);
            if (line && ReadFrom(*line, field) && (at < 0 || field == Field::FullName))
                at = i;
        }
        if (value.isEmpty()) {
            if (at >= 0)
                replaced.insert(at, QByteArray());
            continue;
        }
        QByteArray head = at >= 0 ? KeptHead(spans[at].text) : NewHead(field, version);
        QByteArray text = ValueBytes(value, field, v21);
        if (v21 && !IsAscii(text))
            head += ";CHARSET=UTF-8";
        if (at >= 0 && field != Field::FullName && field != Field::Email) {
            const auto line = ParseLine(spans[at].text);
            if (ValueOf(*line).startsWith(u"tel:", Qt::CaseInsensitive))
                text.prepend("tel:");
        }
        const QByteArray line = LineBytes(head + ':' + text, !v21, lineEnd);
        if (at >= 0)
            replaced.insert(at, line);
        else
            added += line;
    }

    // A renamed card's structured name follows its new name: readers that put a name together
    // from its parts (an address book's list, a greeting) would still say the old one.
    if (edited.fullName.trimmed() != shown.fullName.trimmed()) {
        qsizetype at = -1; // the last N, which the card is read by
        for (qsizetype i = begin + 1; i < end; ++i) {
            if (const auto line = ParseLine(spans[i].text); line && line->name == "N")
                at = i;
        }
        if (at >= 0) {
            const auto line = ParseLine(spans[at].text);
            const QList<QByteArray> old = Components(line->rawValue);
            const auto oldPart = [&](int i) {
                return ValueOf(Line { "N", line->params, old.value(i) });
            };
            const QStringList parts = NameParts(edited.fullName.trimmed(), oldPart(3), oldPart(4));
            QByteArray value;
            for (qsizetype i = 0; i < parts.size(); ++i)
                value += (i > 0 ? ";" : "") + ComponentBytes(parts[i], v21);
            QByteArray head = KeptHead(spans[at].text);
            if (v21 && !IsAscii(value))
                head += ";CHARSET=UTF-8";
            replaced.insert(at, LineBytes(head + ':' + value, !v21, lineEnd));
        }
    }

    QByteArray out;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (i == end)
            out += added;
        if (const auto it = replaced.constFind(i); it != replaced.cend())
            out += *it;
        else
            out += bytes.mid(spans[i].begin, spans[i].end - spans[i].begin);
    }
    return out;
}

std::expected<void, QString> SaveVCardEdit(
    const VCardEntry& card, const VCardEdit& shown, const VCardEdit& edited)
{
    if (card.file.isEmpty())
        return std::unexpected(QStringLiteral("the contact has no file to be kept in"));
    // Two windows may save cards of one file: each reads it afresh under the lock.
    const QFileInfo where(card.file);
    const platform::FileLock lock(where.absolutePath() + QStringLiteral("/.contacts.lock"));
    QFile file(card.file);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(card.file + u": " + file.errorString());
    if (file.size() > 16 * 1024 * 1024)
        return std::unexpected(card.file + u": the file is too large to be a contact's");
    const QByteArray bytes = file.readAll();
    file.close();
    const auto now = ParseVCards(bytes, where.fileName());
    if (std::size_t(card.position) >= now.size() || now[std::size_t(card.position)].uid != card.uid)
        return std::unexpected(
            card.file + QStringLiteral(": the contact was changed or removed meanwhile"));
    auto changed = EditVCard(bytes, card.position, shown, edited);
    if (!changed)
        return std::unexpected(card.file + u": " + changed.error());
    if (*changed == bytes)
        return {};
    if (auto written = platform::WriteWholeFile(card.file, *changed); !written)
        return std::unexpected(card.file + u": " + written.error());
    return {};
}

} // namespace outlook
