#include "outside/imaging/PdfPageCopy.h"

#include "outside/imaging/PopplerDocument.h"
#include "platform/print/SpoolFile.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <QRect>
#include <Stream.h>
#include <XRef.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace imaging {
namespace {

// A copy never grows past what one spool record may hold; the page is drawn instead.
constexpr qint64 kMaxCopyBytes = platform::print::spoolfile::kMaxRecordSize;
// Nesting deeper than any real document has is a hostile one.
constexpr int kMaxDepth = 100;

// Annotation flags that decide whether a printed page shows an annotation.
constexpr int kAnnotHidden = 2;
constexpr int kAnnotPrint = 4;
constexpr int kAnnotNoRotate = 16;

// Numbers as PDF writes them: never in exponent form, which a reader would not take.
std::expected<QByteArray, QString> Real(double value)
{
    if (!std::isfinite(value) || std::abs(value) > 1e9)
        return std::unexpected(QStringLiteral("a number is out of range"));
    QByteArray text = QByteArray::number(value, 'f', 10);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    if (text == "-0")
        text = "0";
    return text;
}

QByteArray Name(const char* name)
{
    QByteArray out = "/";
    for (const char* p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const bool plain = c > 0x20 && c < 0x7F && !std::strchr("()<>[]{}/%#", c);
        if (plain)
            out += static_cast<char>(c);
        else
            out += '#' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

// Strings are written in hex: no escaping to get wrong, and a decrypted string's bytes are
// carried as they are.
QByteArray HexString(const GooString* text)
{
    return '<' + QByteArray(text->c_str(), text->getLength()).toHex() + '>';
}

// Reads a stream to its end, refusing one that would not fit a spool record.
std::expected<QByteArray, QString> ReadAll(Stream* stream)
{
    QByteArray data;
    stream->reset();
    unsigned char buffer[16384];
    for (;;) {
        const int got = stream->doGetChars(sizeof buffer, buffer);
        if (got <= 0)
            break;
        data.append(reinterpret_cast<const char*>(buffer), got);
        if (data.size() > kMaxCopyBytes) {
            stream->close();
            return std::unexpected(QStringLiteral("a stream is too large"));
        }
    }
    stream->close();
    return data;
}

// Writes the objects of one new document: the few it makes itself and every object of the
// source that they reach, renumbered from 1 in the order they are met.
class Writer {
public:
    explicit Writer(XRef* xref)
        : m_xref(xref)
    {
        m_out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    }

    int Reserve()
    {
        m_offsets.push_back(-1);
        return static_cast<int>(m_offsets.size());
    }

    /// A source object's direct value; references are renumbered and their objects queued.
    std::expected<void, QString> Value(const Object& object, QByteArray& out, int depth = 0)
    {
        if (depth > kMaxDepth)
            return std::unexpected(QStringLiteral("objects are nested too deeply"));
        switch (object.getType()) {
        case objBool:
            out += object.getBool() ? "true" : "false";
            return {};
        case objInt:
            out += QByteArray::number(object.getInt());
            return {};
        case objInt64:
            out += QByteArray::number(static_cast<qint64>(object.getInt64()));
            return {};
        case objReal: {
            const auto real = Real(object.getReal());
            if (!real)
                return std::unexpected(real.error());
            out += *real;
            return {};
        }
        case objString:
            out += HexString(object.getString());
            return {};
        case objHexString:
            out += HexString(object.getHexString());
            return {};
        case objName:
            out += Name(object.getName());
            return {};
        case objNull:
            out += "null";
            return {};
        case objArray: {
            const Array* array = object.getArray();
            out += '[';
            for (int i = 0; i < array->getLength(); ++i) {
                if (i > 0)
                    out += ' ';
                if (auto written = Value(array->getNF(i), out, depth + 1); !written)
                    return written;
            }
            out += ']';
            return {};
        }
        case objDict:
            return DictValue(*object.getDict(), out, depth, {});
        case objRef: {
            const auto number = NumberFor(object.getRef());
            if (!number)
                return std::unexpected(number.error());
            out += QByteArray::number(*number) + " 0 R";
            return {};
        }
        default:
            // A stream is only ever an indirect object; anything else is a parse error.
            return std::unexpected(QStringLiteral("an object is damaged"));
        }
    }

    std::expected<void, QString> DictValue(
        const Dict& dict, QByteArray& out, int depth, const std::vector<const char*>& skip)
    {
        out += "<<";
        for (int i = 0; i < dict.getLength(); ++i) {
            const char* key = dict.getKey(i);
            if (std::any_of(skip.begin(), skip.end(),
                    [key](const char* skipped) { return std::strcmp(key, skipped) == 0; }))
                continue;
            out += Name(key) + ' ';
            if (auto written = Value(dict.getValNF(i), out, depth + 1); !written)
                return written;
            out += ' ';
        }
        out += ">>";
        return {};
    }

    void Plain(int number, const QByteArray& body)
    {
        m_offsets[static_cast<size_t>(number - 1)] = m_out.size();
        m_out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    }

    /// dictionary is written as it is, "/Length" added.
    void StreamObject(int number, const QByteArray& dictionary, const QByteArray& data)
    {
        m_offsets[static_cast<size_t>(number - 1)] = m_out.size();
        m_out += QByteArray::number(number) + " 0 obj\n" + dictionary.chopped(2) + "/Length "
            + QByteArray::number(data.size()) + ">>\nstream\n" + data + "\nendstream\nendobj\n";
    }

    /// Writes every queued source object and what it reaches in turn.
    std::expected<void, QString> Drain()
    {
        while (!m_queue.empty()) {
            const auto [ref, number] = m_queue.front();
            m_queue.pop_front();
            ::Object object = m_xref->fetch(ref);
            QByteArray body;
            if (object.isStream()) {
                Stream* stream = object.getStream();
                // Raw data with its own filters; from an encrypted document the raw data
                // comes decrypted.
                auto data = ReadAll(stream->getUndecodedStream());
                if (!data)
                    return std::unexpected(data.error());
                if (auto written = DictValue(*stream->getDict(), body, 0, { "Length" }); !written)
                    return written;
                StreamObject(number, body, *data);
            } else {
                // Pages and the catalog are reached only through back references (an
                // image's or an annotation's page); copying them would copy the whole document.
                if (object.isDict()) {
                    const ::Object type = object.dictLookup("Type");
                    if (type.isName("Page") || type.isName("Pages") || type.isName("Catalog")) {
                        Plain(number, "null");
                        continue;
                    }
                }
                // A reference to an object that is not there is null.
                if (object.isError())
                    body = "null";
                else if (auto written = Value(object, body); !written)
                    return written;
                Plain(number, body);
            }
            if (m_out.size() > kMaxCopyBytes)
                return std::unexpected(QStringLiteral("the page is too large to copy"));
        }
        return {};
    }

    QByteArray Finish(int root)
    {
        const qint64 xref = m_out.size();
        m_out += "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (const qint64 offset : m_offsets)
            m_out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        m_out += "trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1) + " /Root "
            + QByteArray::number(root) + " 0 R >>\nstartxref\n" + QByteArray::number(xref)
            + "\n%%EOF\n";
        return m_out;
    }

private:
    std::expected<int, QString> NumberFor(Ref ref)
    {
        if (const auto it = m_numbers.find(ref); it != m_numbers.end())
            return it->second;
        if (ref.num <= 0 || ref.num >= m_xref->getNumObjects())
            return std::unexpected(QStringLiteral("a reference to an object that is not there"));
        const int number = Reserve();
        m_numbers.emplace(ref, number);
        m_queue.emplace_back(ref, number);
        return number;
    }

    XRef* m_xref;
    QByteArray m_out;
    std::vector<qint64> m_offsets;
    std::map<Ref, int> m_numbers;
    std::deque<std::pair<Ref, int>> m_queue;
};

// An annotation the printed page shows: its appearance and where it goes on the page.
struct Appearance {
    Ref stream;
    std::array<double, 6> matrix; ///< from the appearance's space to the page's
};

// The numbers of an array of count numbers; none when it is not one.
std::optional<std::vector<double>> Numbers(const ::Object& array, int count)
{
    if (!array.isArray() || array.arrayGetLength() != count)
        return std::nullopt;
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        const ::Object value = array.arrayGet(i);
        if (!value.isNum())
            return std::nullopt;
        out.push_back(value.getNum());
    }
    return out;
}

// The normal appearance of an annotation: the state its /AS names when there are several.
::Object NormalAppearance(const ::Object& annot, XRef* xref)
{
    const ::Object appearances = annot.dictLookup("AP");
    if (!appearances.isDict())
        return ::Object();
    ::Object normal = appearances.dictLookupNF("N").copy();
    if (normal.isRef()) {
        ::Object states = xref->fetch(normal.getRef());
        if (!states.isDict())
            return normal;
        normal = std::move(states);
    }
    if (!normal.isDict())
        return normal;
    const ::Object state = annot.dictLookup("AS");
    return state.isName() ? normal.dictLookupNF(state.getName()).copy() : ::Object(objNull);
}

// The annotations the reader draws on the printed page, as it draws them: the normal
// appearance stretched from its box, turned by its matrix, onto the annotation's rectangle.
// An error for one the reader would draw in its own way (with no appearance, one made anew
// from a form field's value, or one kept upright), which a copy cannot show.
std::expected<std::vector<Appearance>, QString> PrintedAnnotations(
    Page& page, XRef* xref, bool formsMadeAnew)
{
    std::vector<Appearance> shown;
    const ::Object annots = page.getAnnotsObject(xref);
    if (!annots.isArray())
        return shown;
    const QString ownWay = QStringLiteral("it shows annotations the reader draws in its own way");
    for (int i = 0; i < annots.arrayGetLength(); ++i) {
        const ::Object annot = annots.arrayGet(i);
        if (!annot.isDict())
            continue;
        const ::Object flags = annot.dictLookup("F");
        const int f = flags.isInt() ? flags.getInt() : 0;
        if ((f & kAnnotHidden) != 0 || (f & kAnnotPrint) == 0)
            continue;
        const ::Object subtype = annot.dictLookup("Subtype");
        if ((f & kAnnotNoRotate) != 0 || !annot.dictLookup("OC").isNull()
            || (formsMadeAnew && subtype.isName("Widget")))
            return std::unexpected(ownWay);
        const ::Object normal = NormalAppearance(annot, xref);
        if (!normal.isRef()) {
            // Links and popups without an appearance show nothing.
            if (subtype.isName("Link") || subtype.isName("Popup"))
                continue;
            return std::unexpected(ownWay);
        }
        const ::Object form = xref->fetch(normal.getRef());
        if (!form.isStream())
            continue;
        const auto rect = Numbers(annot.dictLookup("Rect"), 4);
        const auto box = Numbers(form.streamGetDict()->lookup("BBox"), 4);
        if (!rect || !box)
            continue;
        const auto m = Numbers(form.streamGetDict()->lookup("Matrix"), 6)
                           .value_or(std::vector<double> { 1, 0, 0, 1, 0, 0 });
        // The box turned by the matrix, and the upright box that holds it.
        double xMin = 1e300, yMin = 1e300, xMax = -1e300, yMax = -1e300;
        for (const double x : { (*box)[0], (*box)[2] }) {
            for (const double y : { (*box)[1], (*box)[3] }) {
                const double tx = m[0] * x + m[2] * y + m[4];
                const double ty = m[1] * x + m[3] * y + m[5];
                xMin = std::min(xMin, tx);
                xMax = std::max(xMax, tx);
                yMin = std::min(yMin, ty);
                yMax = std::max(yMax, ty);
            }
        }
        const double left = std::min((*rect)[0], (*rect)[2]);
        const double bottom = std::min((*rect)[1], (*rect)[3]);
        const double width = std::abs((*rect)[2] - (*rect)[0]);
        const double height = std::abs((*rect)[3] - (*rect)[1]);
        if (xMax - xMin <= 0 || yMax - yMin <= 0)
            continue;
        const double sx = width / (xMax - xMin);
        const double sy = height / (yMax - yMin);
        shown.push_back(
            { normal.getRef(), { sx, 0, 0, sy, left - sx * xMin, bottom - sy * yMin } });
    }
    return shown;
}

// The names a content stream uses: every name token in it. Strings and inline image data may
// add names it does not use, which only keeps a resource more than needed.
std::set<QByteArray> UsedNames(const QByteArray& content)
{
    std::set<QByteArray> names;
    const qsizetype n = content.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (content[i] != '/')
            continue;
        QByteArray name;
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const char c = content[j];
            if (static_cast<unsigned char>(c) <= 0x20 || std::strchr("()<>[]{}/%", c))
                break;
            if (c == '#' && j + 2 < n) {
                bool ok = false;
                const int code = content.mid(j + 1, 2).toInt(&ok, 16);
                if (ok) {
                    name += static_cast<char>(code);
                    j += 2;
                    continue;
                }
            }
            name += c;
        }
        names.insert(name);
        i = j - 1;
    }
    return names;
}

// The kinds of resource a content stream names; the page's resources list only those it uses,
// since a document may give every page one dictionary of all its fonts and images.
constexpr const char* kNamedResources[]
    = { "Font", "XObject", "ExtGState", "ColorSpace", "Pattern", "Shading", "Properties" };

bool IsNamedResource(const char* key)
{
    return std::any_of(std::begin(kNamedResources), std::end(kNamedResources),
        [key](const char* kind) { return std::strcmp(key, kind) == 0; });
}

// Whether the used resources draw with the page's resources themselves (a form or a Type 3 font
// without resources of its own): then every resource may be needed.
bool BorrowsPageResources(const Dict& resources, const std::set<QByteArray>& used)
{
    for (const char* kind : { "XObject", "Font" }) {
        const ::Object entries = resources.lookup(kind);
        if (!entries.isDict())
            continue;
        for (int i = 0; i < entries.dictGetLength(); ++i) {
            if (!used.contains(QByteArray(entries.dictGetKey(i))))
                continue;
            const ::Object entry = entries.dictGetVal(i);
            const Dict* dict = entry.isStream() ? entry.streamGetDict()
                : entry.isDict()                ? entry.getDict()
                                                : nullptr;
            if (!dict || dict->hasKey("Resources"))
                continue;
            const ::Object subtype = dict->lookup("Subtype");
            if (subtype.isName("Form") || subtype.isName("Type3"))
                return true;
        }
    }
    return false;
}

// The matrix that puts the crop box, turned clockwise by rotate degrees, at scale with its
// lower left corner at (x, y).
std::array<double, 6> Placement(
    const PDFRectangle& crop, int rotate, double scale, double x, double y)
{
    const double s = scale;
    switch (rotate) {
    case 90:
        return { 0, -s, s, 0, x - s * crop.y1, y + s * crop.x2 };
    case 180:
        return { -s, 0, 0, -s, x + s * crop.x2, y + s * crop.y2 };
    case 270:
        return { 0, s, -s, 0, x + s * crop.y2, y - s * crop.x1 };
    default:
        return { s, 0, 0, s, x - s * crop.x1, y - s * crop.y1 };
    }
}

} // namespace

struct PdfPageCopy::Impl {
    QByteArray bytes;
    std::unique_ptr<PDFDoc> document;
    QString name;
};

PdfPageCopy::PdfPageCopy(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

PdfPageCopy::~PdfPageCopy() = default;

std::expected<std::unique_ptr<PdfPageCopy>, QString> PdfPageCopy::Load(
    const QByteArray& bytes, const QString& name)
{
    auto impl = std::make_unique<Impl>();
    impl->bytes = bytes;
    impl->name = name;
    auto document = OpenPopplerDocument(impl->bytes, name);
    if (!document)
        return std::unexpected(document.error());
    impl->document = std::move(*document);
    return std::unique_ptr<PdfPageCopy>(new PdfPageCopy(std::move(impl)));
}

int PdfPageCopy::PageCount() const
{
    return m_impl->document->getNumPages();
}

std::expected<QByteArray, QString> PdfPageCopy::CopyPage(int index, const QPageLayout& layout) const
{
    const QString where = QStringLiteral("%1: page %2").arg(m_impl->name).arg(index + 1);
    const auto failed = [&](const QString& why) {
        return std::unexpected(QStringLiteral("%1 cannot be copied: %2").arg(where, why));
    };
    if (index < 0 || index >= m_impl->document->getNumPages())
        return std::unexpected(
            QStringLiteral("%1 has no page %2").arg(m_impl->name).arg(index + 1));
    Page* page = m_impl->document->getPage(index + 1);
    if (!page)
        return failed(QStringLiteral("it cannot be read"));
    XRef* xref = m_impl->document->getXRef();
    // Form fields whose appearances the reader makes anew from their values.
    const ::Object acroForm = xref->getCatalog().dictLookup("AcroForm");
    const ::Object needAppearances
        = acroForm.isDict() ? acroForm.dictLookup("NeedAppearances") : ::Object();
    const auto annotations
        = PrintedAnnotations(*page, xref, needAppearances.isBool() && needAppearances.getBool());
    if (!annotations)
        return failed(annotations.error());

    const PDFRectangle& crop = *page->getCropBox();
    const int rotate = page->getRotate();
    double width = crop.x2 - crop.x1;
    double height = crop.y2 - crop.y1;
    if (rotate % 180 != 0)
        std::swap(width, height);
    if (width < 1 || height < 1)
        return failed(QStringLiteral("it has no size"));
    // As a picture of the page is printed: physical size, shrunk to fit, centred across, top.
    const QRect paper = layout.fullRectPoints();
    const QRectF area = layout.paintRect(QPageLayout::Point);
    const double scale = std::min({ 1.0, area.width() / width, area.height() / height });
    const double left = area.left() + (area.width() - width * scale) / 2;
    const double bottom = paper.height() - area.top() - height * scale;
    const auto matrix = Placement(crop, rotate, scale, left, bottom);

    Writer writer(xref);
    const int catalog = writer.Reserve();
    const int tree = writer.Reserve();
    const int pageObject = writer.Reserve();
    const int pageContent = writer.Reserve();
    const int form = writer.Reserve();

    // The page's content: one stream is copied with its filters, several are joined.
    QByteArray content;
    QByteArray filters;
    QByteArray decoded;
    const ::Object contents = page->getContents();
    if (contents.isStream()) {
        Stream* stream = contents.getStream();
        auto raw = ReadAll(stream->getUndecodedStream());
        if (!raw)
            return failed(raw.error());
        content = std::move(*raw);
        auto plain = ReadAll(stream);
        if (!plain)
            return failed(plain.error());
        decoded = std::move(*plain);
        for (const char* key : { "Filter", "DecodeParms" }) {
            const ::Object& value = stream->getDict()->lookupNF(key);
            if (value.isNull())
                continue;
            filters += Name(key) + ' ';
            if (auto written = writer.Value(value, filters); !written)
                return failed(written.error());
            filters += ' ';
        }
    } else if (contents.isArray()) {
        for (int i = 0; i < contents.arrayGetLength(); ++i) {
            const ::Object part = contents.arrayGet(i);
            if (!part.isStream())
                return failed(QStringLiteral("its content is damaged"));
            auto plain = ReadAll(part.getStream());
            if (!plain)
                return failed(plain.error());
            decoded += *plain + '\n';
            if (decoded.size() > kMaxCopyBytes)
                return failed(QStringLiteral("its content is too large"));
        }
        // zlib's own format after qCompress's length prefix is what FlateDecode reads.
        content = qCompress(decoded).mid(4);
        filters = "/Filter /FlateDecode ";
    } else if (!contents.isNull()) {
        return failed(QStringLiteral("its content is damaged"));
    }

    QByteArray formDictionary = "<</Type /XObject /Subtype /Form /BBox [";
    for (const double edge : { crop.x1, crop.y1, crop.x2, crop.y2 }) {
        const auto number = Real(edge);
        if (!number)
            return failed(number.error());
        formDictionary += *number + ' ';
    }
    formDictionary += "] /Resources ";
    if (const ::Object* resources = page->getResourceDictObject(); resources->isDict()) {
        const Dict& dict = *resources->getDict();
        const std::set<QByteArray> used = UsedNames(decoded);
        if (BorrowsPageResources(dict, used)) {
            if (auto written = writer.Value(*resources, formDictionary); !written)
                return failed(written.error());
        } else {
            formDictionary += "<<";
            for (int i = 0; i < dict.getLength(); ++i) {
                const char* key = dict.getKey(i);
                const ::Object entries = dict.getVal(i);
                formDictionary += Name(key) + ' ';
                if (!IsNamedResource(key) || !entries.isDict()) {
                    if (auto written = writer.Value(dict.getValNF(i), formDictionary); !written)
                        return failed(written.error());
                } else {
                    formDictionary += "<<";
                    for (int j = 0; j < entries.dictGetLength(); ++j) {
                        if (!used.contains(QByteArray(entries.dictGetKey(j))))
                            continue;
                        formDictionary += Name(entries.dictGetKey(j)) + ' ';
                        if (auto written = writer.Value(entries.dictGetValNF(j), formDictionary);
                            !written)
                            return failed(written.error());
                        formDictionary += ' ';
                    }
                    formDictionary += ">>";
                }
                formDictionary += ' ';
            }
            formDictionary += ">>";
        }
    } else {
        formDictionary += "<<>>";
    }
    if (Dict* group = page->getGroup()) {
        formDictionary += " /Group ";
        if (auto written = writer.DictValue(*group, formDictionary, 0, {}); !written)
            return failed(written.error());
    }
    formDictionary += ' ' + filters + ">>";
    writer.StreamObject(form, formDictionary, content);

    // The page, then its annotations over it, in the page's space and within its crop box.
    QByteArray draw = "q ";
    QByteArray xobjects = "/Page " + QByteArray::number(form) + " 0 R";
    const auto numbers = [&draw](const auto& values) -> std::expected<void, QString> {
        for (const double value : values) {
            const auto number = Real(value);
            if (!number)
                return std::unexpected(number.error());
            draw += *number + ' ';
        }
        return {};
    };
    if (auto written = numbers(matrix); !written)
        return failed(written.error());
    draw += "cm /Page Do ";
    if (!annotations->empty()) {
        if (auto written = numbers(
                std::array<double, 4> { crop.x1, crop.y1, crop.x2 - crop.x1, crop.y2 - crop.y1 });
            !written)
            return failed(written.error());
        draw += "re W n ";
    }
    for (size_t i = 0; i < annotations->size(); ++i) {
        const Appearance& shown = (*annotations)[i];
        const QByteArray name = "/A" + QByteArray::number(i);
        xobjects += ' ' + name + ' ';
        if (auto written = writer.Value(::Object(shown.stream), xobjects); !written)
            return failed(written.error());
        draw += "q ";
        if (auto written = numbers(shown.matrix); !written)
            return failed(written.error());
        draw += "cm " + name + " Do Q ";
    }
    draw += 'Q';
    writer.StreamObject(pageContent, "<<>>", draw);

    // Optional content keeps the visibility the document gives it.
    QByteArray catalogBody = "<</Type /Catalog /Pages " + QByteArray::number(tree) + " 0 R";
    const ::Object sourceCatalog = xref->getCatalog();
    if (sourceCatalog.isDict()) {
        const ::Object& layers = sourceCatalog.dictLookupNF("OCProperties");
        if (!layers.isNull()) {
            catalogBody += " /OCProperties ";
            if (auto written = writer.Value(layers, catalogBody); !written)
                return failed(written.error());
        }
    }
    catalogBody += ">>";
    writer.Plain(catalog, catalogBody);
    writer.Plain(
        tree, "<</Type /Pages /Kids [" + QByteArray::number(pageObject) + " 0 R] /Count 1>>");
    writer.Plain(pageObject,
        "<</Type /Page /Parent " + QByteArray::number(tree) + " 0 R /MediaBox [0 0 "
            + QByteArray::number(paper.width()) + ' ' + QByteArray::number(paper.height())
            + "] /Resources <</XObject <<" + xobjects + ">>>> /Contents "
            + QByteArray::number(pageContent) + " 0 R>>");
    if (auto drained = writer.Drain(); !drained)
        return failed(drained.error());
    QByteArray out = writer.Finish(catalog);
    if (out.size() > kMaxCopyBytes)
        return failed(QStringLiteral("the page is too large to copy"));
    return out;
}

} // namespace imaging
