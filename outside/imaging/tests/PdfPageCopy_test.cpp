// PDF pages copied as they are onto the printer's paper, looked at the way the imaging program
// draws them.
#include "outside/imaging/PdfPageCopy.h"

#include "outside/imaging/PdfRaster.h"
#include "platform/print/PdfJoin.h"

#include <QCryptographicHash>
#include <QPageSize>
#include <QRect>
#include <array>
#include <gtest/gtest.h>

namespace imaging {
namespace {

const QPageLayout kA4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));

// The standard security handler's padding of passwords.
const QByteArray kPadding
    = QByteArray::fromHex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");

QByteArray Rc4(const QByteArray& key, const QByteArray& data)
{
    std::array<unsigned char, 256> s {};
    for (int i = 0; i < 256; ++i)
        s[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[static_cast<size_t>(i)] + static_cast<unsigned char>(key[i % key.size()])) & 255;
        std::swap(s[static_cast<size_t>(i)], s[static_cast<size_t>(j)]);
    }
    QByteArray out = data;
    for (qsizetype k = 0, i = 0, j = 0; k < out.size(); ++k) {
        i = (i + 1) & 255;
        j = (j + s[static_cast<size_t>(i)]) & 255;
        std::swap(s[static_cast<size_t>(i)], s[static_cast<size_t>(j)]);
        out[k] = static_cast<char>(out[k]
            ^ s[static_cast<size_t>(
                (s[static_cast<size_t>(i)] + s[static_cast<size_t>(j)]) & 255)]);
    }
    return out;
}

QByteArray Md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

// A small PDF written object by object: with a classic cross-reference table, or with the
// plain objects packed in an object stream and a cross-reference stream.
struct PdfBuilder {
    struct Entry {
        QByteArray body;
        QByteArray stream; ///< data of a stream object; its dictionary is the body
        bool isStream = false;
    };
    std::vector<Entry> objects;
    QByteArray fileKey; ///< RC4 key of an encrypted document, 5 bytes

    int Add(const QByteArray& body)
    {
        objects.push_back({ body, {}, false });
        return static_cast<int>(objects.size());
    }
    int AddStream(const QByteArray& dictionary, const QByteArray& data)
    {
        objects.push_back({ dictionary, data, true });
        return static_cast<int>(objects.size());
    }

    QByteArray StreamData(int number) const
    {
        const Entry& entry = objects[static_cast<size_t>(number - 1)];
        if (fileKey.isEmpty())
            return entry.stream;
        const QByteArray key = Md5(fileKey + QByteArray(1, char(number & 255))
            + QByteArray(1, char((number >> 8) & 255)) + QByteArray(1, char((number >> 16) & 255))
            + QByteArray(2, '\0'))
                                   .left(10);
        return Rc4(key, entry.stream);
    }

    QByteArray Written(int number) const
    {
        const Entry& entry = objects[static_cast<size_t>(number - 1)];
        QByteArray out = QByteArray::number(number) + " 0 obj\n";
        if (entry.isStream) {
            const QByteArray data = StreamData(number);
            out += entry.body.chopped(2) + " /Length " + QByteArray::number(data.size())
                + " >>\nstream\n" + data + "\nendstream";
        } else {
            out += entry.body;
        }
        return out + "\nendobj\n";
    }

    QByteArray Classic(int root, const QByteArray& trailerExtra = {}) const
    {
        QByteArray out = "%PDF-1.4\n";
        std::vector<qsizetype> offsets;
        for (int n = 1; n <= static_cast<int>(objects.size()); ++n) {
            offsets.push_back(out.size());
            out += Written(n);
        }
        const qsizetype xref = out.size();
        out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (const qsizetype offset : offsets)
            out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root "
            + QByteArray::number(root) + " 0 R " + trailerExtra + ">>\nstartxref\n"
            + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

    // Every object that is not a stream goes into one object stream.
    QByteArray Packed(int root) const
    {
        QByteArray out = "%PDF-1.5\n";
        const int count = static_cast<int>(objects.size());
        const int objectStream = count + 1;
        const int xrefStream = count + 2;
        std::vector<std::pair<int, int>> where(static_cast<size_t>(count) + 1); // type, field
        QByteArray index;
        QByteArray packed;
        int inStream = 0;
        for (int n = 1; n <= count; ++n) {
            const Entry& entry = objects[static_cast<size_t>(n - 1)];
            if (entry.isStream) {
                where[static_cast<size_t>(n)] = { 1, static_cast<int>(out.size()) };
                out += Written(n);
            } else {
                index += QByteArray::number(n) + ' ' + QByteArray::number(packed.size()) + ' ';
                packed += entry.body + '\n';
                where[static_cast<size_t>(n)] = { 2, inStream++ };
            }
        }
        const int objectStreamOffset = static_cast<int>(out.size());
        const QByteArray data = index + packed;
        out += QByteArray::number(objectStream) + " 0 obj\n<< /Type /ObjStm /N "
            + QByteArray::number(inStream) + " /First " + QByteArray::number(index.size())
            + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
            + "\nendstream\nendobj\n";
        const int xrefOffset = static_cast<int>(out.size());
        // Entries of 1 + 4 + 2 bytes: type, offset or object stream, generation or index.
        QByteArray table;
        const auto entry = [&table](int type, int field, int second) {
            table += char(type);
            for (int shift = 24; shift >= 0; shift -= 8)
                table += char((field >> shift) & 255);
            table += char((second >> 8) & 255);
            table += char(second & 255);
        };
        entry(0, 0, 65535);
        for (int n = 1; n <= count; ++n) {
            const auto [type, field] = where[static_cast<size_t>(n)];
            if (type == 1)
                entry(1, field, 0);
            else
                entry(2, objectStream, field);
        }
        entry(1, objectStreamOffset, 0);
        entry(1, xrefOffset, 0);
        out += QByteArray::number(xrefStream) + " 0 obj\n<< /Type /XRef /Size "
            + QByteArray::number(xrefStream + 1) + " /W [1 4 2] /Root " + QByteArray::number(root)
            + " 0 R /Length " + QByteArray::number(table.size()) + " >>\nstream\n" + table
            + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n";
        return out;
    }

    // RC4 with a 40-bit key and no user password: any reader opens it, and every stream is
    // encrypted.
    QByteArray Encrypted(int root)
    {
        const QByteArray id = QByteArray(16, '\x5A');
        const QByteArray owner = Rc4(Md5(kPadding).left(5), kPadding);
        const QByteArray permissions("\xFC\xFF\xFF\xFF", 4); // everything allowed: -4
        fileKey = Md5(kPadding + owner + permissions + id).left(5);
        const QByteArray user = Rc4(fileKey, kPadding);
        const int encrypt = Add("<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + owner.toHex()
            + "> /U <" + user.toHex() + "> >>");
        return Classic(root,
            "/Encrypt " + QByteArray::number(encrypt) + " 0 R /ID [<" + id.toHex() + "> <"
                + id.toHex() + ">] ");
    }
};

// One page with the given attributes and content; its number and the document's catalog.
struct OnePage {
    PdfBuilder pdf;
    int catalog = 0;

    explicit OnePage(const QByteArray& attributes, const QByteArray& content,
        const QByteArray& treeAttributes = {}, const QByteArray& resources = {})
    {
        catalog = pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 " + treeAttributes + ">>");
        pdf.Add("<< /Type /Page /Parent 2 0 R " + attributes + " /Contents 4 0 R "
            + (resources.isEmpty() ? QByteArray() : "/Resources " + resources) + ">>");
        pdf.AddStream("<< >>", content);
    }
};

// The dark area of the copy drawn at 72 dpi, one pixel a point, in paper coordinates from the
// top left; null when nothing is dark or the copy cannot be drawn.
QRect DarkArea(const QByteArray& copy)
{
    auto document = PdfPages::Load(copy, QStringLiteral("copy"));
    if (!document)
        return {};
    auto image = (*document)->RenderPageImage(0, 72);
    if (!image)
        return {};
    QRect area;
    for (int y = 0; y < image->height(); ++y) {
        const uchar* row = image->constScanLine(y);
        for (int x = 0; x < image->width(); ++x) {
            if (row[x] < 128)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

void ExpectNear(const QRect& area, const QRectF& expected)
{
    EXPECT_NEAR(area.left(), expected.left(), 1.5);
    EXPECT_NEAR(area.top(), expected.top(), 1.5);
    EXPECT_NEAR(area.right() + 1, expected.right(), 1.5);
    EXPECT_NEAR(area.bottom() + 1, expected.bottom(), 1.5);
}

std::expected<QByteArray, QString> CopyFirst(const QByteArray& pdf, const QPageLayout& layout)
{
    auto source = PdfPageCopy::Load(pdf, QStringLiteral("source.pdf"));
    if (!source)
        return std::unexpected(source.error());
    return (*source)->CopyPage(0, layout);
}

// A page lands where a picture of it would: its physical size, shrunk to fit the paper, centred
// across, at the top; its crop box is what shows, and its rotation turns it clockwise.
TEST(PdfPageCopyTest, APageSitsOnThePaperAsAPictureOfItWould)
{
    const QByteArray fill = "0 g 0 0 2000 2000 re f";
    const QByteArray corner = "0 g 0 0 100 100 re f";
    const struct {
        const char* what;
        QByteArray attributes;
        QByteArray content;
        QRectF expected; // on A4 paper, in points from the top left
    } cases[] = {
        { "A4 page", "/MediaBox [0 0 595 842]", "0 g 100 600 200 100 re f",
            QRectF(100, 142, 200, 100) },
        { "Letter page, shrunk to the width", "/MediaBox [0 0 612 792]", fill,
            QRectF(0, 0, 595, 792 * 595.0 / 612) },
        { "small page, centred at the top", "/MediaBox [0 0 300 400]", fill,
            QRectF(147.5, 0, 300, 400) },
        { "crop box", "/MediaBox [0 0 600 800] /CropBox [100 100 400 500]", fill,
            QRectF(147.5, 0, 300, 400) },
        { "turned 90", "/MediaBox [0 0 300 400] /Rotate 90", corner, QRectF(97.5, 0, 100, 100) },
        { "turned 180", "/MediaBox [0 0 300 400] /Rotate 180", corner, QRectF(347.5, 0, 100, 100) },
        { "turned 270", "/MediaBox [0 0 300 400] /Rotate 270", corner,
            QRectF(397.5, 200, 100, 100) },
        { "turned 90 with an offset crop box",
            "/MediaBox [0 0 600 800] /CropBox [100 100 400 500] /Rotate 90",
            "0 g 100 100 100 100 re f", QRectF(97.5, 0, 100, 100) },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        OnePage page(row.attributes, row.content);
        const auto copy = CopyFirst(page.pdf.Classic(page.catalog), kA4);
        ASSERT_TRUE(copy) << copy.error().toStdString();
        ExpectNear(DarkArea(*copy), row.expected);
    }
}

// Resources, the media box and the rotation a page takes from its page tree are copied with it;
// the same document packed in an object stream and a cross-reference stream copies alike, and
// an encrypted one that opens without a password is copied decrypted.
TEST(PdfPageCopyTest, InheritedPackedAndEncryptedPagesAreCopiedWhole)
{
    const auto build = [](PdfBuilder& pdf) {
        const int catalog = pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] /Rotate 90 "
                "/Resources << /XObject << /Box 5 0 R >> >> >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
        pdf.AddStream("<< >>", "/Box Do");
        pdf.AddStream(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 300 400] >>", "0 g 0 0 100 100 re f");
        return catalog;
    };
    const QRectF expected(97.5, 0, 100, 100);
    {
        SCOPED_TRACE("classic");
        PdfBuilder pdf;
        const int catalog = build(pdf);
        const auto copy = CopyFirst(pdf.Classic(catalog), kA4);
        ASSERT_TRUE(copy) << copy.error().toStdString();
        ExpectNear(DarkArea(*copy), expected);
    }
    {
        SCOPED_TRACE("object stream");
        PdfBuilder pdf;
        const int catalog = build(pdf);
        const QByteArray packed = pdf.Packed(catalog);
        ASSERT_TRUE(packed.contains("/ObjStm"));
        const auto copy = CopyFirst(packed, kA4);
        ASSERT_TRUE(copy) << copy.error().toStdString();
        ExpectNear(DarkArea(*copy), expected);
    }
    {
        SCOPED_TRACE("encrypted");
        PdfBuilder pdf;
        const int catalog = build(pdf);
        const QByteArray encrypted = pdf.Encrypted(catalog);
        ASSERT_FALSE(encrypted.contains("0 0 100 100 re"));
        const auto copy = CopyFirst(encrypted, kA4);
        ASSERT_TRUE(copy) << copy.error().toStdString();
        EXPECT_FALSE(copy->contains("/Encrypt"));
        ExpectNear(DarkArea(*copy), expected);
    }
}

// Copies are what the spooler joins into one document for a printer of the machine.
TEST(PdfPageCopyTest, CopiesJoinIntoOneDocument)
{
    PdfBuilder pdf;
    const int catalog = pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 595 842] >>");
    pdf.Add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    pdf.AddStream("<< >>", "0 g 100 600 200 100 re f");
    pdf.Add("<< /Type /Page /Parent 2 0 R /Contents [6 0 R 7 0 R] >>");
    pdf.AddStream("<< >>", "0 g 100 100");
    pdf.AddStream("<< >>", "20 100 re f");
    auto source = PdfPageCopy::Load(pdf.Classic(catalog), QStringLiteral("two.pdf"));
    ASSERT_TRUE(source) << source.error().toStdString();
    ASSERT_EQ((*source)->PageCount(), 2);
    QList<QByteArray> copies;
    for (int i = 0; i < 2; ++i) {
        auto copy = (*source)->CopyPage(i, kA4);
        ASSERT_TRUE(copy) << copy.error().toStdString();
        copies << *copy;
    }
    // A content split over two streams is joined as the reader joins it.
    ExpectNear(DarkArea(copies[1]), QRectF(100, 642, 20, 100));
    const auto joined = platform::print::pdfjoin::JoinPages(copies);
    ASSERT_TRUE(joined) << joined.error().toStdString();
    auto document = PdfPages::Load(*joined, QStringLiteral("joined"));
    ASSERT_TRUE(document) << document.error().toStdString();
    EXPECT_EQ((*document)->PageCount(), 2);
}

// A page takes only the resources its content names from a dictionary that all pages share;
// all of them when a form it draws has no resources of its own and draws with the page's.
TEST(PdfPageCopyTest, APageTakesOnlyTheSharedResourcesItUses)
{
    const struct {
        const char* what;
        QByteArray content;
        bool keepsOther;
        QRectF expected;
    } cases[] = {
        { "names one form", "/Mine Do", false, QRectF(0, 742, 100, 100) },
        { "draws a form that borrows", "/Borrower Do", true, QRectF(0, 742, 100, 100) },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        PdfBuilder pdf;
        const int catalog = pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] /Resources "
                "<< /XObject << /Mine 5 0 R /Other 6 0 R /Borrower 7 0 R >> >> >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
        pdf.AddStream("<< >>", row.content);
        pdf.AddStream(
            "<< /Subtype /Form /BBox [0 0 100 100] /Resources << >> >>", "0 g 0 0 100 100 re f");
        pdf.AddStream("<< /Subtype /Form /BBox [0 0 100 100] /Resources << >> >>",
            "% another page's picture\n0 g 0 0 50 50 re f");
        pdf.AddStream("<< /Subtype /Form /BBox [0 0 100 100] >>", "/Mine Do");
        const auto copy = CopyFirst(pdf.Classic(catalog), kA4);
        ASSERT_TRUE(copy) << copy.error().toStdString();
        EXPECT_EQ(copy->contains("another page's picture"), row.keepsOther);
        ExpectNear(DarkArea(*copy), row.expected);
    }
}

// Content in a layer the document hides stays hidden on the copy.
TEST(PdfPageCopyTest, HiddenLayersStayHidden)
{
    PdfBuilder pdf;
    const int catalog = pdf.Add("<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D "
                                "<< /OFF [5 0 R] >> >> >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
            "/Resources << /Properties << /Hidden 5 0 R >> >> >>");
    pdf.AddStream("<< >>", "/OC /Hidden BDC 0 g 0 0 100 100 re f EMC 0 g 200 200 10 10 re f");
    pdf.Add("<< /Type /OCG /Name (Hidden) >>");
    const QByteArray source = pdf.Classic(catalog);
    const auto copy = CopyFirst(source, kA4);
    ASSERT_TRUE(copy) << copy.error().toStdString();
    ExpectNear(DarkArea(*copy), QRectF(200, 632, 10, 10));
    ExpectNear(DarkArea(source), QRectF(200, 632, 10, 10));
}

// Annotations that print are drawn from their appearance onto their rectangle, as the reader
// draws them: stretched from the appearance's box, turned by its matrix, in the state /AS names.
TEST(PdfPageCopyTest, PrintedAnnotationsShowTheirAppearance)
{
    // Object 5 fills the square of its space from (0, 0) to (5, 5); object 6 the one beside it.
    const struct {
        const char* what;
        QByteArray appearance; // the value of /AP
        QByteArray form; // the dictionary of object 5
        QRectF expected;
    } cases[] = {
        { "stretched", "<< /N 5 0 R >>", "<< /Subtype /Form /BBox [0 0 10 5] >>",
            QRectF(100, 692, 50, 50) },
        { "turned by its matrix", "<< /N 5 0 R >>",
            "<< /Subtype /Form /BBox [0 0 5 10] /Matrix [0 1 -1 0 0 0] >>",
            QRectF(150, 692, 50, 50) },
        { "in its state", "<< /N << /Off 6 0 R /On 5 0 R >> >> /AS /On",
            "<< /Subtype /Form /BBox [0 0 10 5] >>", QRectF(100, 692, 50, 50) },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        PdfBuilder pdf;
        const int catalog = pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                "/Annots [<< /Subtype /Square /F 4 /Rect [100 100 200 150] /AP "
            + row.appearance + " >>] >>");
        pdf.AddStream("<< >>", "");
        pdf.AddStream(row.form, "0 g 0 0 5 5 re f");
        pdf.AddStream("<< /Subtype /Form /BBox [0 0 10 5] >>", "0 g 5 0 5 5 re f");
        const QByteArray source = pdf.Classic(catalog);
        const auto copy = CopyFirst(source, kA4);
        ASSERT_TRUE(copy) << copy.error().toStdString();
        ExpectNear(DarkArea(*copy), row.expected);
        // The reader drawing the A4 source page itself agrees.
        ExpectNear(DarkArea(source), row.expected);
    }
}

// What cannot be copied says why, so the page is drawn instead: objects nested deeper than any
// real document, a number no PDF writer can write, annotations the reader draws in its own
// way, and a page index that is not there.
TEST(PdfPageCopyTest, APageThatCannotBeCopiedSaysWhy)
{
    const struct {
        const char* what;
        QByteArray attributes;
        QByteArray resources;
    } cases[] = {
        { "nested too deeply", "/MediaBox [0 0 595 842]",
            "<< /Deep " + QByteArray(150, '[') + QByteArray(150, ']') + " >>" },
        { "number out of range", "/MediaBox [0 0 595 842]",
            "<< /ExtGState << /Box << /LW 1000000000000.5 >> >> >>" },
        { "printed annotation",
            "/MediaBox [0 0 595 842] /Annots [<< /Type /Annot /Subtype /Square /F 4 "
            "/Rect [0 0 10 10] >>]",
            {} },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        OnePage page(row.attributes, "/Box Do", {}, row.resources);
        const auto copy = CopyFirst(page.pdf.Classic(page.catalog), kA4);
        ASSERT_FALSE(copy);
        EXPECT_TRUE(copy.error().contains(QStringLiteral("page 1 cannot be copied")))
            << copy.error().toStdString();
    }
    OnePage page("/MediaBox [0 0 595 842] /Annots [<< /Type /Annot /Subtype /Link "
                 "/Rect [0 0 10 10] >> << /Subtype /Square /F 6 /Rect [0 0 9 9] >>]",
        "0 g 1 1 5 5 re f");
    auto source = PdfPageCopy::Load(page.pdf.Classic(page.catalog), QStringLiteral("a.pdf"));
    ASSERT_TRUE(source);
    EXPECT_TRUE((*source)->CopyPage(0, kA4)) << "links and hidden annotations do not print";
    EXPECT_FALSE((*source)->CopyPage(1, kA4));
    EXPECT_FALSE((*source)->CopyPage(-1, kA4));
}

} // namespace
} // namespace imaging
