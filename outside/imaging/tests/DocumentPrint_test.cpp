// Documents printed in this process to a printer without a print processor, so the job and
// its spool file stay in the queue to be looked at.
#include "outside/imaging/DocumentPrint.h"

#include "outside/imaging/OrderedWork.h"
#include "outside/imaging/PdfRaster.h"
#include "outside/imaging/PrintFile.h"
#include "outside/imaging/tests/SpoolPages.h"
#include "platform/log/Log.h"
#include "platform/print/SpoolFile.h"
#include "platform/print/Spooler.h"
#include "tests/support/CupsFilePrinter.h"
#include "tests/support/WorldRootTest.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringEncoder>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace imaging {
namespace {

namespace pp = platform::print;

// Items made on several threads at uneven speeds are taken in order, and no worker runs more
// than two items a worker ahead of the taker.
TEST(OrderedWorkTest, ItemsArriveInOrderWithinTheWindow)
{
    for (const int workers : { 1, 3, 8 }) {
        SCOPED_TRACE(workers);
        std::atomic<int> taken { 0 };
        std::atomic<int> furthestAhead { 0 };
        OrderedWork<int> work(60, workers, [&](int, size_t i) {
            const int ahead = static_cast<int>(i) - taken.load();
            int seen = furthestAhead.load();
            while (ahead > seen && !furthestAhead.compare_exchange_weak(seen, ahead)) { }
            QThread::usleep(static_cast<unsigned long>((i * 7919) % 5) * 200);
            return static_cast<int>(i) * 3;
        });
        for (int i = 0; i < 60; ++i) {
            EXPECT_EQ(work.Take(static_cast<size_t>(i)), i * 3);
            taken = i + 1;
        }
        EXPECT_LE(furthestAhead.load(), 2 * workers);
    }
}

// Work given up half-way (an error on an early item) ends without waiting for the rest.
TEST(OrderedWorkTest, StopsWhenDroppedHalfWay)
{
    std::atomic<int> made { 0 };
    {
        OrderedWork<int> work(1000, 4, [&](int, size_t i) {
            ++made;
            return static_cast<int>(i);
        });
        EXPECT_EQ(work.Take(0), 0);
    }
    EXPECT_LE(made.load(), 1 + 2 * 4 + 4);
}

// Each spooled page drawn, small by default, to compare what two prints put on paper; a page
// that cannot be drawn is a null image.
std::vector<QImage> PageImages(const std::vector<QByteArray>& pages, int dpi = 30)
{
    std::vector<QImage> images;
    for (const QByteArray& page : pages) {
        QImage image;
        if (auto document = PdfPages::Load(page, QStringLiteral("page"))) {
            if (auto drawn = (*document)->RenderPageImage(0, dpi))
                image = drawn->convertToFormat(QImage::Format_Grayscale8);
        }
        images.push_back(image);
    }
    return images;
}

class DocumentPrintTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(test::AddPlainPrinter(QStringLiteral("Desk")));
    }

    // Deletes every job of the queue.
    static void ClearQueue()
    {
        pp::PrinterHandle handle = 0;
        ASSERT_EQ(pp::OpenPrinter(QStringLiteral("Desk"), 0, &handle), 0);
        std::vector<pp::JobInfo1> jobs;
        ASSERT_EQ(pp::EnumJobs(handle, 0, 100, &jobs), 0);
        for (const pp::JobInfo1& job : jobs)
            (void)pp::SetJob(handle, job.jobId, 0, nullptr, pp::kJobControlDelete);
        pp::ClosePrinter(handle);
    }

    // The page records of the one job in the queue.
    std::vector<QByteArray> SpooledPages()
    {
        std::vector<QByteArray> pages;
        pp::PrinterHandle handle = 0;
        if (pp::OpenPrinter(QStringLiteral("Desk"), 0, &handle) != 0)
            return pages;
        std::vector<pp::JobInfo1> jobs;
        QString path;
        if (pp::EnumJobs(handle, 0, 100, &jobs) == 0 && jobs.size() == 1
            && pp::GetSpoolFilePath(handle, jobs.front().jobId, &path) == 0) {
            QFile file(path);
            const auto spans = pp::spoolfile::ReadPages(path);
            if (spans && file.open(QIODevice::ReadOnly)) {
                for (const pp::spoolfile::PageSpan& span : *spans) {
                    file.seek(span.offset);
                    pages.push_back(file.read(span.size));
                }
            }
        }
        pp::ClosePrinter(handle);
        return pages;
    }

    // Prints text as the file name and gives its pages drawn at 100 dpi; the queue is emptied.
    void PrintText(const QString& name, const QByteArray& text, std::vector<QImage>* images)
    {
        const QString path = RootPath(name);
        qvil::test::WriteFile(path, text);
        const auto printed = PrintTextOrPicture(path, QStringLiteral("Desk"));
        ASSERT_TRUE(printed) << printed.error().toStdString();
        *images = PageImages(SpooledPages(), 100);
        ASSERT_NO_FATAL_FAILURE(ClearQueue());
    }
};

// The top of the first dark row of a page, in hundredths of its height; -1 for a blank page.
int BarPosition(const QByteArray& pdf)
{
    auto document = PdfPages::Load(pdf, QStringLiteral("page"));
    if (!document)
        return -1;
    auto image = (*document)->RenderPageImage(0, 20);
    if (!image)
        return -1;
    for (int y = 0; y < image->height(); ++y) {
        for (int x = 0; x < image->width(); ++x) {
            if (qGray(image->pixel(x, y)) < 100)
                return 100 * y / image->height();
        }
    }
    return -1;
}

// A 4 x 2 bitmap coded in 8-bit runs, as ".rle" files are: a row of colour 1, a row of 0.
QByteArray RunLengthBitmap()
{
    const QByteArray runs("\x04\x01\x00\x00\x04\x00\x00\x00\x00\x01", 10);
    QByteArray bmp;
    const auto put = [&bmp](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp.append(char((value >> (8 * i)) & 0xff));
    };
    bmp.append("BM");
    put(14 + 40 + 8 + runs.size(), 4);
    put(0, 4);
    put(14 + 40 + 8, 4);
    put(40, 4);
    put(4, 4);
    put(2, 4);
    put(1, 2);
    put(8, 2);
    put(1, 4); // BI_RLE8
    put(quint32(runs.size()), 4);
    put(2835, 4);
    put(2835, 4);
    put(2, 4);
    put(0, 4);
    put(0xffffff, 4); // colour 0 white
    put(0x000000, 4); // colour 1 black
    return bmp + runs;
}

// The text as an editor saves it in encoding, with a byte order mark.
QByteArray WithByteOrderMark(const QString& text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

QByteArray PictureBytes(const char* format)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST_F(DocumentPrintTest, ADocumentWithoutAnExtensionPrintsByItsContentOrIsRefused)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QString type; // what its content shows
        bool prints;
    } cases[] = {
        { "notes", "Dear Bob,\r\nthe meeting is at ten.\r\n", u".txt"_qs, true },
        { "brief",
            "Gr\xc3\xbc\xc3\x9f"
            "e aus K\xc3\xb6ln\n",
            u".txt"_qs, true },
        { "unicode", WithByteOrderMark(u"Grüße, Пётр\r\n"_qs, QStringConverter::Utf16LE),
            u".txt"_qs, true },
        { "unicode-be", WithByteOrderMark(u"Dear Bob,\r\n"_qs, QStringConverter::Utf16BE),
            u".txt"_qs, true },
        { "photo", PictureBytes("PNG"), u".png"_qs, true },
        { "logo.ico", PictureBytes("ICO"), u".ico"_qs, true },
        { "scan.rle", RunLengthBitmap(), u".bmp"_qs, true },
        { "program",
            QByteArray("\x7f"
                       "ELF\x02\x01\x01\0\0\0",
                10),
            QString(), false },
        { "latin1",
            "Gr\xfc\xdf"
            "e\n",
            QString(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = RootPath(QString::fromLatin1(c.name));
        qvil::test::WriteFile(path, c.bytes);
        EXPECT_EQ(DocumentTypeByContent(path), c.type);
        const auto printed = PrintFileToPrinter(path, QStringLiteral("Desk"));
        EXPECT_EQ(printed.has_value(), c.prints) << (printed ? "" : printed.error().toStdString());
        if (printed) {
            EXPECT_EQ(*printed, 1);
            EXPECT_EQ(SpooledPages().size(), 1u);
        }
        ASSERT_NO_FATAL_FAILURE(ClearQueue());
    }
    EXPECT_EQ(DocumentTypeByContent(RootPath(u"missing"_qs)), QString());
}

// A printer that is not set up (removed or renamed since it was chosen) is refused with its
// name and the reason in words, not by a number alone.
TEST_F(DocumentPrintTest, APrinterThatIsNotSetUpIsRefusedByNameInWords)
{
    const QString path = RootPath(u"notes.txt"_qs);
    qvil::test::WriteFile(path, "Dear Bob,\r\n");
    const auto printed = PrintFileToPrinter(path, u"Paper61"_qs);
    ASSERT_FALSE(printed.has_value());
    EXPECT_EQ(printed.error(),
        u"cannot print to \"Paper61\": no printer of that name is set up, it was removed or "
        u"renamed (error 1801)"_qs);
    EXPECT_TRUE(SpooledPages().empty());
}

// The document printer module prints text and pictures as the renderer does, page for page,
// and refuses the types that need poppler or a converter before any job is made.
TEST_F(DocumentPrintTest, TextAndPicturesPrintWithoutTheRendererAsWithIt)
{
    QByteArray letter;
    for (int line = 1; line <= 90; ++line)
        letter += QByteArray("Line ") + QByteArray::number(line) + " of a two-page letter.\r\n";
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 500, 500), Qt::black);
    }
    const struct {
        const char* name;
        QByteArray bytes;
        int pages; // 0: the document printer refuses it
    } cases[] = {
        { "letter.txt", letter, 2 },
        { "photo.png", PictureBytes("PNG"), 1 },
        { "scan.rle", RunLengthBitmap(), 1 },
        { "report.pdf", pdf, 0 },
        { "minutes.docx", "PK\x03\x04", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = RootPath(QString::fromLatin1(c.name));
        qvil::test::WriteFile(path, c.bytes);
        const auto printed = PrintTextOrPicture(path, QStringLiteral("Desk"));
        if (c.pages == 0) {
            ASSERT_FALSE(printed);
            EXPECT_TRUE(printed.error().startsWith(u"no print helper for the type of"))
                << printed.error().toStdString();
            EXPECT_TRUE(SpooledPages().empty());
            continue;
        }
        ASSERT_TRUE(printed) << printed.error().toStdString();
        EXPECT_EQ(*printed, c.pages);
        const std::vector<QImage> light = PageImages(SpooledPages());
        ASSERT_NO_FATAL_FAILURE(ClearQueue());
        ASSERT_TRUE(PrintFileToPrinter(path, QStringLiteral("Desk")));
        const std::vector<QImage> full = PageImages(SpooledPages());
        ASSERT_NO_FATAL_FAILURE(ClearQueue());
        ASSERT_EQ(light.size(), static_cast<size_t>(c.pages));
        ASSERT_EQ(full.size(), light.size());
        for (size_t i = 0; i < light.size(); ++i) {
            QImage blank(light[i].size(), QImage::Format_Grayscale8);
            blank.fill(Qt::white);
            EXPECT_FALSE(light[i].isNull());
            EXPECT_NE(light[i], blank) << "page " << i + 1;
            EXPECT_EQ(light[i], full[i]) << "page " << i + 1;
        }
    }
}

// A tab in a text document moves the text on to the next tab stop, every 8 columns, as the
// same line written with blanks up to there prints.
TEST_F(DocumentPrintTest, TabsInATextMoveToTheNextTabStop)
{
    const QByteArray tabbed = "Line 010\tTab\there\r\n"
                              "\tindented\r\n"
                              "ab\tc\t\td\r\n"
                              "1234567\t8\r\n"
                              "12345678\t9\r\n";
    const QByteArray blanks = "Line 010        Tab     here\r\n"
                              "        indented\r\n"
                              "ab      c               d\r\n"
                              "1234567 8\r\n"
                              "12345678        9\r\n";
    std::vector<QImage> images;
    for (const QByteArray& text : { tabbed, blanks }) {
        std::vector<QImage> pages;
        ASSERT_NO_FATAL_FAILURE(PrintText(u"tabs.txt"_qs, text, &pages));
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_FALSE(pages.front().isNull());
        images.push_back(pages.front());
    }
    QImage blank(images[0].size(), QImage::Format_Grayscale8);
    blank.fill(Qt::white);
    EXPECT_NE(images[0], blank);
    EXPECT_TRUE(images[0] == images[1]) << "the tabs are not where the blanks put the text";
}

// A text that is not UTF-8 is read in the Windows code page of the language, as an editor
// reads it; UTF-8 stays UTF-8 and its byte order mark is no character.
TEST(DecodeTextTest, TextThatIsNotUtf8IsReadInTheLanguagesCodePage)
{
    const struct {
        QByteArray bytes;
        QLocale::Language language;
        QString text;
    } cases[] = {
        { QByteArray("Gr\xf6\xdf"
                     "e M\xfcller \x96 80 \x80"),
            QLocale::English, u"Größe Müller – 80 €"_qs },
        { QByteArray("Gr\xf6\xdf"
                     "e M\xfcller"),
            QLocale::C, u"Größe Müller"_qs },
        { QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2"), QLocale::Russian, u"Привет"_qs },
        { QByteArray("\xef\xbb\xbfGr\xc3\xb6\xc3\x9f"
                     "e"),
            QLocale::Russian, u"Größe"_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(DecodeText(c.bytes, c.language), c.text);
    }
}

// A byte order mark names the text's encoding, as Windows editors save "Unicode" text (UTF-16,
// either byte order) and some save UTF-8; the mark itself is no character.
TEST(DecodeTextTest, ATextWithAByteOrderMarkIsReadInTheEncodingItNames)
{
    const QString text = u"Order 42\r\nGröße – 80 €, Привет 😀"_qs;
    const struct {
        const char* name;
        QStringConverter::Encoding encoding;
    } encodings[] = {
        { "UTF-16LE", QStringConverter::Utf16LE },
        { "UTF-16BE", QStringConverter::Utf16BE },
        { "UTF-8", QStringConverter::Utf8 },
    };
    for (const auto& e : encodings) {
        for (const QLocale::Language language : { QLocale::English, QLocale::Russian }) {
            SCOPED_TRACE(
                std::string(e.name) + " " + QLocale::languageToCode(language).toStdString());
            EXPECT_EQ(DecodeText(WithByteOrderMark(text, e.encoding), language), text);
        }
    }
}

// A UTF-16 text prints as the same text written in UTF-8 does, whichever its byte order.
TEST_F(DocumentPrintTest, AUnicodeTextPrintsAsItsUtf8TwinDoes)
{
    const QString text = u"Order 42\r\nGröße Müller – 80 €\r\n"_qs;
    std::vector<QImage> twin;
    ASSERT_NO_FATAL_FAILURE(PrintText(u"order.txt"_qs, text.toUtf8(), &twin));
    ASSERT_EQ(twin.size(), 1u);
    ASSERT_FALSE(twin.front().isNull());
    for (const QStringConverter::Encoding encoding :
        { QStringConverter::Utf16LE, QStringConverter::Utf16BE, QStringConverter::Utf8 }) {
        SCOPED_TRACE(QStringConverter::nameForEncoding(encoding));
        std::vector<QImage> pages;
        ASSERT_NO_FATAL_FAILURE(
            PrintText(u"order.txt"_qs, WithByteOrderMark(text, encoding), &pages));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_TRUE(pages.front() == twin.front()) << "the text prints as something else";
    }
}

// A Latin-1 text prints as the same text written in UTF-8 does, with no replacement marks.
TEST_F(DocumentPrintTest, ALatin1TextPrintsItsLetters)
{
    std::vector<QImage> images;
    for (const QByteArray& text : { QByteArray("Gr\xf6\xdf"
                                               "e M\xfcller\r\n"),
             QString(u"Größe Müller\r\n"_qs).toUtf8() }) {
        std::vector<QImage> pages;
        ASSERT_NO_FATAL_FAILURE(PrintText(u"names.txt"_qs, text, &pages));
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_FALSE(pages.front().isNull());
        images.push_back(pages.front());
    }
    EXPECT_TRUE(images[0] == images[1]) << "the Latin-1 letters print as something else";
}

// A form feed starts a new page: each page prints as its text alone does, and a form feed at
// the end makes no empty page.
TEST_F(DocumentPrintTest, AFormFeedStartsANewPage)
{
    std::vector<QImage> both;
    std::vector<QImage> first;
    std::vector<QImage> second;
    ASSERT_NO_FATAL_FAILURE(PrintText(u"pages.txt"_qs, "First page\r\n\fSecond page\r\n\f", &both));
    ASSERT_NO_FATAL_FAILURE(PrintText(u"pages.txt"_qs, "First page\r\n", &first));
    ASSERT_NO_FATAL_FAILURE(PrintText(u"pages.txt"_qs, "Second page\r\n", &second));
    ASSERT_EQ(both.size(), 2u);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(both[0] == first[0]) << "the first page is not the text before the form feed";
    EXPECT_TRUE(both[1] == second[0]) << "the second page is not the text after the form feed";
}

// A PDF's pages are drawn on as many workers as the machine offers; the spool file holds them
// in the document's order all the same.
TEST_F(DocumentPrintTest, APdfsPagesAreSpooledInTheirOrder)
{
    constexpr int kPages = 12;
    const QString pdf = RootPath(QStringLiteral("bars.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, {}));
        QPainter painter(&writer);
        const QRect page = painter.viewport();
        for (int i = 0; i < kPages; ++i) {
            if (i > 0)
                writer.newPage();
            // Each page's bar sits lower than the one before.
            painter.fillRect(0, page.height() * (i + 2) / (kPages + 4), page.width(),
                page.height() / (kPages + 4) / 2, Qt::black);
        }
    }
    const auto printed = PrintFileToPrinter(pdf, QStringLiteral("Desk"));
    ASSERT_TRUE(printed) << printed.error().toStdString();
    EXPECT_EQ(*printed, kPages);
    const std::vector<QByteArray> pages = SpooledPages();
    ASSERT_EQ(pages.size(), size_t(kPages));
    int previous = -1;
    for (int i = 0; i < kPages; ++i) {
        SCOPED_TRACE(i);
        const int bar = BarPosition(pages[size_t(i)]);
        EXPECT_GT(bar, previous);
        previous = bar;
    }
}

// A PDF's pages are copied as they are; a page that cannot be copied (here one whose printed
// annotation the reader draws in its own way) is drawn instead, in its place, and the log says
// why. Each page's bar sits lower than the one before.
TEST_F(DocumentPrintTest, APdfPageThatCannotBeCopiedIsDrawnInItsPlace)
{
    constexpr int kPages = 6;
    const std::set<int> drawn { 1, 4 };
    QList<QByteArray> objects { "<< /Type /Catalog /Pages 2 0 R >>", QByteArray() };
    QByteArray kids;
    for (int i = 0; i < kPages; ++i) {
        const int page = static_cast<int>(objects.size()) + 1;
        kids += QByteArray::number(page) + " 0 R ";
        objects << "<< /Type /Page /Parent 2 0 R /Contents " + QByteArray::number(page + 1) + " 0 R"
                + (drawn.contains(i) ? " /Annots [<< /Subtype /Square /F 4 /Rect [0 0 1 1] >>]"
                                     : "")
                + " >>";
        const QByteArray bar = "0 g 0 " + QByteArray::number(760 - 110 * i) + " 595 40 re f";
        objects << "<< /Length " + QByteArray::number(bar.size()) + " >>\nstream\n" + bar
                + "\nendstream";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(kPages)
        + " /MediaBox [0 0 595 842] >>";
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray table
        = "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype i = 0; i < objects.size(); ++i) {
        table += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    pdf += table + "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(pdf.size()) + "\n%%EOF\n";
    const QString path = RootPath(QStringLiteral("annotated.pdf"));
    qvil::test::WriteFile(path, pdf);

    const auto printed = PrintFileToPrinter(path, QStringLiteral("Desk"));
    ASSERT_TRUE(printed) << printed.error().toStdString();
    EXPECT_EQ(*printed, kPages);
    const std::vector<QByteArray> pages = SpooledPages();
    ASSERT_EQ(pages.size(), size_t(kPages));
    QFile log(platform::log::LogFolder() + QStringLiteral("/Errors.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    int previous = -1;
    for (int i = 0; i < kPages; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pages[size_t(i)].contains("/Subtype /Form"), !drawn.contains(i));
        const int bar = BarPosition(pages[size_t(i)]);
        EXPECT_GT(bar, previous);
        previous = bar;
        const QByteArray reason
            = "page " + QByteArray::number(i + 1) + " cannot be copied: it shows annotations";
        EXPECT_EQ(logged.contains(reason), drawn.contains(i));
    }
}

// A document printed through the suite on a printer of the machine arrives at CUPS as one PDF
// with every page.
class MachinePrinterPrintTest : public qvil::test::WorldRootTest { };

TEST_F(MachinePrinterPrintTest, APdfPrintedOnACupsPrinterArrivesWithEveryPage)
{
    UseMachineCups();
    if (const QString reason = qvil::test::CupsUnavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    QString error;
    const auto printer = qvil::test::CupsFilePrinter::Add(
        QStringLiteral("QvilTest%1Doc").arg(::getpid()), {}, {}, &error);
    ASSERT_TRUE(printer) << error.toStdString();
    const QString pdf = RootPath(QStringLiteral("letter.pdf"));
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                writer.newPage();
            painter.drawText(QPointF(500, 500), QStringLiteral("page %1").arg(i + 1));
        }
    }
    const auto printed = PrintFileToPrinter(pdf, printer->Name());
    ASSERT_TRUE(printed) << printed.error().toStdString();
    EXPECT_EQ(*printed, 4);
    EXPECT_EQ(printer->WaitForPdfPages(60000), 4);
}

// A printer of the machine that takes no job: the print fails with CUPS's own words for the
// printer's state, which the spooler has recorded, not the spooler's number for it.
TEST_F(MachinePrinterPrintTest, APrinterThatTakesNoJobIsRefusedInCupssWords)
{
    UseMachineCups();
    if (const QString reason = qvil::test::CupsUnavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const QString letter = RootPath(QStringLiteral("letter.txt"));
    qvil::test::WriteFile(letter, "Dear Bob,\r\nhello.\r\n");
    const struct {
        const char* what;
        const char* command;
        QString words;
    } cases[] = {
        { "refusing jobs", "cupsreject", u"the printer is not accepting jobs"_qs },
        { "stopped", "cupsdisable", u"the printer is stopped"_qs },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        const auto printer = qvil::test::CupsFilePrinter::Add(
            QStringLiteral("QvilTest%1Takes%2").arg(::getpid()).arg(++n), {}, {}, &error);
        ASSERT_TRUE(printer) << error.toStdString();
        ASSERT_TRUE(
            qvil::test::CupsFilePrinter::Run(QString::fromLatin1(c.command), { printer->Name() }));
        const auto printed = PrintFileToPrinter(letter, printer->Name());
        ASSERT_FALSE(printed);
        EXPECT_TRUE(printed.error().contains(c.words)) << printed.error().toStdString();
        EXPECT_FALSE(printed.error().contains(u"state of the printer is invalid"_qs))
            << printed.error().toStdString();
    }
}

} // namespace
} // namespace imaging
