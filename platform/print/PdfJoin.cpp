#include "platform/print/PdfJoin.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <vector>

namespace platform::print::pdfjoin {

namespace {

// PDF's own bound on object numbers.
constexpr qint64 kMaxObjectNumber = 8388607;

bool IsWhite(char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool IsDelimiter(char c)
{
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}

bool IsRegular(char c)
{
    return !IsWhite(c) && !IsDelimiter(c);
}

bool AllDigits(QByteArrayView token)
{
    return !token.isEmpty()
        && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

qsizetype SkipWhite(const QByteArray& bytes, qsizetype i)
{
    while (i < bytes.size() && IsWhite(bytes[i]))
        ++i;
    return i;
}

// The regular characters from i on.
qsizetype TokenEnd(const QByteArray& bytes, qsizetype i)
{
    while (i < bytes.size() && IsRegular(bytes[i]))
        ++i;
    return i;
}

struct Object {
    qint64 number = 0;
    QByteArray body; // between "obj" and "endobj"
};

struct Source {
    std::vector<Object> objects;
    qint64 maxNumber = 0;
    qint64 root = 0;
    QByteArray version;
};

// Adds shift to every indirect reference ("n g R") outside strings and comments; a stream's
// data is copied untouched. A reference to an object the page does not have is an error, as it
// would point at another page's objects once renumbered.
std::expected<QByteArray, QString> Renumber(const QByteArray& in, qint64 shift, qint64 maxNumber)
{
    QByteArray out;
    out.reserve(in.size() + 32);
    qsizetype i = 0;
    const qsizetype n = in.size();
    while (i < n) {
        const char c = in[i];
        if (c == '(') {
            qsizetype j = i + 1;
            int depth = 1;
            while (j < n && depth > 0) {
                if (in[j] == '\\')
                    ++j;
                else if (in[j] == '(')
                    ++depth;
                else if (in[j] == ')')
                    --depth;
                ++j;
            }
            if (depth > 0)
                return std::unexpected(QStringLiteral("a string does not end"));
            out += in.mid(i, qMin(j, n) - i);
            i = qMin(j, n);
        } else if (c == '<' && i + 1 < n && in[i + 1] == '<') {
            out += "<<";
            i += 2;
        } else if (c == '<') {
            const qsizetype j = in.indexOf('>', i);
            if (j < 0)
                return std::unexpected(QStringLiteral("a string does not end"));
            out += in.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == '%') {
            qsizetype j = i;
            while (j < n && in[j] != '\n' && in[j] != '\r')
                ++j;
            out += in.mid(i, j - i);
            i = j;
        } else if (c == '/') {
            const qsizetype j = TokenEnd(in, i + 1);
            out += in.mid(i, j - i);
            i = j;
        } else if (IsRegular(c)) {
            const qsizetype j = TokenEnd(in, i);
            const QByteArrayView token(in.constData() + i, j - i);
            if (token == "stream") {
                out += in.mid(i);
                return out;
            }
            // "n g R": two numbers, each followed by white space, then R alone.
            if (AllDigits(token) && j < n && IsWhite(in[j])) {
                const qsizetype second = SkipWhite(in, j);
                const qsizetype secondEnd = TokenEnd(in, second);
                if (secondEnd > second && secondEnd < n && IsWhite(in[secondEnd])
                    && AllDigits(QByteArrayView(in.constData() + second, secondEnd - second))) {
                    const qsizetype r = SkipWhite(in, secondEnd);
                    if (r < n && in[r] == 'R' && TokenEnd(in, r) == r + 1) {
                        bool ok = false;
                        const qint64 number = token.toLongLong(&ok);
                        if (!ok || number < 1 || number > maxNumber)
                            return std::unexpected(
                                QStringLiteral("a reference to an object that is not there"));
                        out += QByteArray::number(number + shift) + in.mid(j, r + 1 - j);
                        i = r + 1;
                        continue;
                    }
                }
            }
            out += token.toByteArray();
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::expected<Source, QString> Read(const QByteArray& pdf)
{
    Source source;
    static const QRegularExpression header(QStringLiteral("^%PDF-(\\d\\.\\d)"));
    const auto version = header.match(QString::fromLatin1(pdf.left(16)));
    if (!version.hasMatch())
        return std::unexpected(QStringLiteral("it is not a PDF document"));
    source.version = version.captured(1).toLatin1();

    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        return std::unexpected(QStringLiteral("it has no cross-reference table"));
    qsizetype i = SkipWhite(pdf, startxref + 9);
    qsizetype end = TokenEnd(pdf, i);
    bool ok = false;
    const qint64 xref = pdf.mid(i, end - i).toLongLong(&ok);
    if (!ok || xref < 0 || xref >= startxref || !pdf.mid(xref, 4).startsWith("xref"))
        return std::unexpected(
            QStringLiteral("its cross-reference table is not a table this spooler writes"));

    // The table: subsections of "first count" and count entries "offset generation n|f".
    std::map<qint64, qint64> offsets;
    i = SkipWhite(pdf, xref + 4);
    while (i < startxref && !pdf.mid(i, 7).startsWith("trailer")) {
        end = TokenEnd(pdf, i);
        const qint64 first = pdf.mid(i, end - i).toLongLong(&ok);
        if (!ok)
            return std::unexpected(QStringLiteral("its cross-reference table is damaged"));
        i = SkipWhite(pdf, end);
        end = TokenEnd(pdf, i);
        const qint64 count = pdf.mid(i, end - i).toLongLong(&ok);
        if (!ok || first < 0 || count < 0 || first + count > kMaxObjectNumber + 1
            || count > (startxref - end) / 18)
            return std::unexpected(QStringLiteral("its cross-reference table is damaged"));
        i = end;
        for (qint64 k = 0; k < count; ++k) {
            QByteArray fields[3];
            for (QByteArray& field : fields) {
                i = SkipWhite(pdf, i);
                end = TokenEnd(pdf, i);
                field = pdf.mid(i, end - i);
                i = end;
            }
            const qint64 offset = fields[0].toLongLong(&ok);
            if (!ok || (fields[2] != "n" && fields[2] != "f"))
                return std::unexpected(QStringLiteral("its cross-reference table is damaged"));
            if (fields[2] == "n" && first + k > 0) {
                if (fields[1].toInt() != 0 || offset <= 0 || offset >= xref)
                    return std::unexpected(QStringLiteral("its cross-reference table is damaged"));
                offsets[first + k] = offset;
            }
        }
        i = SkipWhite(pdf, i);
    }
    const QByteArray trailer = pdf.mid(i, startxref - i);
    if (!trailer.startsWith("trailer"))
        return std::unexpected(QStringLiteral("it has no trailer"));
    // An updated or encrypted document is not what a device context writes.
    if (trailer.contains("/Prev") || trailer.contains("/Encrypt"))
        return std::unexpected(QStringLiteral("it is updated or encrypted"));
    static const QRegularExpression rootRef(QStringLiteral("/Root\\s+(\\d+)\\s+0\\s+R"));
    const auto root = rootRef.match(QString::fromLatin1(trailer));
    if (!root.hasMatch())
        return std::unexpected(QStringLiteral("it has no catalog"));
    source.root = root.captured(1).toLongLong();
    if (offsets.empty())
        return std::unexpected(QStringLiteral("it has no objects"));
    source.maxNumber = offsets.rbegin()->first;

    // An object runs from its offset to the next object's, or to the table.
    std::vector<std::pair<qint64, qint64>> byOffset;
    for (const auto& [number, offset] : offsets)
        byOffset.emplace_back(offset, number);
    std::sort(byOffset.begin(), byOffset.end());
    for (size_t k = 0; k < byOffset.size(); ++k) {
        const auto [offset, number] = byOffset[k];
        const qint64 limit = k + 1 < byOffset.size() ? byOffset[k + 1].first : xref;
        const QByteArray span = pdf.mid(offset, limit - offset);
        static const QRegularExpression objectHeader(QStringLiteral("^(\\d+)\\s+0\\s+obj"));
        const auto head = objectHeader.match(QString::fromLatin1(span.left(32)));
        const qsizetype endobj = span.lastIndexOf("endobj");
        if (!head.hasMatch() || head.captured(1).toLongLong() != number || endobj < 0)
            return std::unexpected(QStringLiteral("object %1 is damaged").arg(number));
        const qsizetype bodyStart = head.capturedLength(0);
        if (endobj < bodyStart)
            return std::unexpected(QStringLiteral("object %1 is damaged").arg(number));
        source.objects.push_back({ number, span.mid(bodyStart, endobj - bodyStart) });
    }
    if (!offsets.contains(source.root))
        return std::unexpected(QStringLiteral("it has no catalog"));
    return source;
}

const Object* Find(const Source& source, qint64 number)
{
    for (const Object& object : source.objects)
        if (object.number == number)
            return &object;
    return nullptr;
}

} // namespace

std::expected<QByteArray, QString> JoinPages(const QList<QByteArray>& pages)
{
    if (pages.isEmpty())
        return std::unexpected(QStringLiteral("there is no page"));
    std::vector<Source> sources;
    QByteArray version = "1.4";
    qint64 total = 0;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        auto source = Read(pages[p]);
        if (!source)
            return std::unexpected(QStringLiteral("page %1: %2").arg(p + 1).arg(source.error()));
        total += source->maxNumber;
        if (total > kMaxObjectNumber - 2)
            return std::unexpected(QStringLiteral("page %1: too many objects").arg(p + 1));
        version = std::max(version, source->version);
        sources.push_back(std::move(*source));
    }
    const qint64 treeNumber = total + 1;
    const qint64 catalogNumber = total + 2;
    const QByteArray parent = " /Parent " + QByteArray::number(treeNumber) + " 0 R";

    QByteArray out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::map<qint64, qint64> offsets; // new number to its offset
    QByteArray kids;
    qint64 pageCount = 0;
    qint64 shift = 0;
    for (size_t p = 0; p < sources.size(); ++p) {
        const Source& source = sources[p];
        // The page's own page tree becomes a branch of the new one.
        static const QRegularExpression pagesRef(QStringLiteral("/Pages\\s+(\\d+)\\s+0\\s+R"));
        const auto pagesMatch
            = pagesRef.match(QString::fromLatin1(Find(source, source.root)->body));
        const Object* tree
            = pagesMatch.hasMatch() ? Find(source, pagesMatch.captured(1).toLongLong()) : nullptr;
        static const QRegularExpression countField(QStringLiteral("/Count\\s+(\\d+)"));
        const auto count
            = tree ? countField.match(QString::fromLatin1(tree->body)) : QRegularExpressionMatch();
        if (!tree || !count.hasMatch() || tree->body.contains("/Parent"))
            return std::unexpected(QStringLiteral("page %1: it has no page tree").arg(p + 1));
        pageCount += count.captured(1).toLongLong();
        kids += QByteArray::number(tree->number + shift) + " 0 R ";

        for (const Object& object : source.objects) {
            auto renumbered = Renumber(object.body, shift, source.maxNumber);
            if (!renumbered)
                return std::unexpected(
                    QStringLiteral("page %1: %2").arg(p + 1).arg(renumbered.error()));
            if (&object == tree) {
                const qsizetype open = renumbered->indexOf("<<");
                if (open < 0)
                    return std::unexpected(
                        QStringLiteral("page %1: it has no page tree").arg(p + 1));
                renumbered->insert(open + 2, parent);
            }
            offsets[object.number + shift] = out.size();
            out += QByteArray::number(object.number + shift) + " 0 obj" + *renumbered + "endobj\n";
        }
        shift += source.maxNumber;
    }
    offsets[treeNumber] = out.size();
    out += QByteArray::number(treeNumber) + " 0 obj\n<< /Type /Pages /Kids [ " + kids + "] /Count "
        + QByteArray::number(pageCount) + " >>\nendobj\n";
    offsets[catalogNumber] = out.size();
    out += QByteArray::number(catalogNumber) + " 0 obj\n<< /Type /Catalog /Pages "
        + QByteArray::number(treeNumber) + " 0 R >>\nendobj\n";
    const qint64 xref = out.size();
    out += "xref\n0 " + QByteArray::number(catalogNumber + 1) + "\n0000000000 65535 f \n";
    for (qint64 number = 1; number <= catalogNumber; ++number) {
        const auto it = offsets.find(number);
        out += it == offsets.end()
            ? QByteArray("0000000000 65535 f \n")
            : QByteArray::number(it->second).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(catalogNumber + 1) + " /Root "
        + QByteArray::number(catalogNumber) + " 0 R >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    return out;
}

} // namespace platform::print::pdfjoin
