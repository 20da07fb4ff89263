#include "outside/sheetpaint/Sheetpaint.h"

#include "native/PgDocument.h"
#include "outside/telvox/tests/FaxImageWriter.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QImage>
#include <QLocale>
#include <QtEndian>
#include <dlfcn.h>

using namespace platform::gdi;

namespace {

QByteArray I16(int value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian<std::int16_t>(std::int16_t(value), bytes.data());
    return bytes;
}
QByteArray U32(std::uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<std::uint32_t>(value, bytes.data());
    return bytes;
}
QByteArray Text(int l, int t, int r, int b, const QByteArray& text, std::uint32_t colour = 0)
{
    return I16(5) + I16(19 + int(text.size())) + I16(l) + I16(t) + I16(r) + I16(b) + U32(colour)
        + I16(0x10) + text + '\0';
}
QByteArray Font(int height, int bold = 0)
{
    return I16(2) + I16(36) + QByteArray("Arial").leftJustified(20, '\0') + I16(height) + I16(bold)
        + I16(0) + I16(0) + U32(0);
}
QByteArray Rectangle(int l, int t, int r, int b)
{
    return I16(3) + I16(26) + I16(l) + I16(t) + I16(r) + I16(b) + U32(0xFF) + I16(1) + U32(0x808080)
        + I16(60) + I16(0);
}
QByteArray Image(const QByteArray& name)
{
    return I16(1) + I16(13 + int(name.size())) + QByteArray(8, '\0') + name + '\0';
}

PgFields SampleFields()
{
    PgFields f {};
    f.FaxTime = { 2024, 3, 5, 14, 9, 5, 7, 0 };
    f.TotalPages = 5;
    f.CurrentPage = 2;
    f.RecipientName = "Ada Recipient";
    f.RecipientFaxNumber = "+1 555 0100";
    f.SenderName = "Sam Sender";
    f.SenderFaxId = "QVIL-01";
    f.Subject = "Quarterly figures";
    f.Comments = "Please call back before noon. Three pages follow this cover page.";
    f.SenderCompany = "Smith & Sons";
    f.RecipientCompany = "Example Holdings";
    f.SenderFaxNumber = "+1 555 0199";
    f.SenderVoiceNumber = "+1 555 0198";
    f.Extra = "";
    return f;
}

// The library as its callers load it: from the install folder, bound by name.
class SheetpaintTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        const QString path
            = platform::InstallDir() + u'/' + QString::fromLatin1(sheetpaint::kLibrary);
        m_library = dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        create = reinterpret_cast<PgCreateFn>(dlsym(m_library, "pg_Create"));
        draw = reinterpret_cast<PgDrawFn>(dlsym(m_library, "pg_Draw"));
        createBitmap = reinterpret_cast<PgCreateBitmapFn>(dlsym(m_library, "pg_CreateBitmap"));
        print = reinterpret_cast<PgPrintFn>(dlsym(m_library, "pg_Print"));
        destroy = reinterpret_cast<PgDeleteFn>(dlsym(m_library, "pg_Delete"));
        ASSERT_TRUE(create && draw && createBitmap && print && destroy);
    }
    void TearDown() override
    {
        if (m_library)
            dlclose(m_library);
        WorldRootTest::TearDown();
    }
    // Renders a page file through the library into a 1-bit image.
    QImage Render(const QString& path, int width, int height, const PgFields* fields)
    {
        PgDocument* page = create(path.toUtf8().constData());
        if (!page)
            return {};
        HBITMAP bitmap(createBitmap(page, width, height, fields));
        destroy(page);
        return bitmap ? bitmap->ToImage() : QImage();
    }
    QString WritePage(const QByteArray& bytes, const QString& name = QStringLiteral("page.pg"))
    {
        const QString path = RootPath(name);
        qvil::test::WriteFile(path, bytes);
        return path;
    }
    static int BlackIn(const QImage& image, const QRect& area)
    {
        int count = 0;
        const QRect r = area.intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                count += image.pixelIndex(x, y) == 0;
        return count;
    }

    void* m_library = nullptr;
    PgCreateFn create = nullptr;
    PgDrawFn draw = nullptr;
    PgCreateBitmapFn createBitmap = nullptr;
    PgPrintFn print = nullptr;
    PgDeleteFn destroy = nullptr;
};

TEST_F(SheetpaintTest, SampleCoverPageMatchesItsGoldenImageAtFaxWidth)
{
    // Tolerance: font rasterisation may differ by a few edge pixels between FreeType builds;
    // at most 0.3 % of the page's pixels may differ from the golden image.
    constexpr double kTolerance = 0.003;
    const QString sample = platform::InstallDir() + QStringLiteral("/CoverPages/Standard.pg");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const PgFields fields = SampleFields();
    const QImage page = Render(sample, 1728, 2156, &fields);
    QLocale::setDefault(QLocale::system());
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.width(), 1728);
    EXPECT_EQ(page.format(), QImage::Format_Mono);
    const QString goldenPath = QStringLiteral(QVIL_NATIVE_TEST_DATA "/Standard-1728x2156.png");
    QImage golden(goldenPath);
    if (golden.isNull() && qEnvironmentVariableIsSet("QVIL_WRITE_GOLDEN")) {
        page.save(goldenPath);
        GTEST_SKIP() << "golden image written";
    }
    ASSERT_FALSE(golden.isNull()) << "no golden image; run with QVIL_WRITE_GOLDEN=1 once";
    golden = golden.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    ASSERT_EQ(golden.size(), page.size());
    int differ = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            differ += (qGray(page.pixel(x, y)) < 128) != (qGray(golden.pixel(x, y)) < 128);
    EXPECT_LE(differ, int(kTolerance * page.width() * page.height())) << differ << " pixels differ";
    EXPECT_GT(BlackIn(page, page.rect()), 20000); // the page is not blank
}

TEST_F(SheetpaintTest, MergedValuesReplaceTheirCodes)
{
    const QByteArray body = Font(-400) + Text(720, 720, 11520, 1440, "%r");
    const QString path = WritePage(body);
    PgFields fields = SampleFields();
    const QImage merged = Render(path, 1728, 2156, &fields);
    fields.RecipientName = nullptr; // a null text is an empty one
    const QImage empty = Render(path, 1728, 2156, &fields);
    const QImage codes = Render(path, 1728, 2156, nullptr); // no fields: the codes as stored
    const QRect line(0, 90, 1728, 120);
    EXPECT_EQ(BlackIn(empty, line), 0);
    EXPECT_GT(BlackIn(codes, line), 0);
    EXPECT_GT(BlackIn(merged, line), BlackIn(codes, line)); // "Ada Recipient" is longer than "%r"
}

// A font record of which no font can be made is skipped: the text goes on in the font before
// it, exactly as on a page without that record, and a page of only such a font draws its text
// in the device context's own font.
TEST_F(SheetpaintTest, AFontThatCannotBeCreatedIsSkipped)
{
    const QByteArray text = Text(720, 720, 11520, 2880, "Skipped");
    const struct {
        const char* what;
        QByteArray page;
        QByteArray same;
    } cases[] = {
        { "after a usable font", Font(-400, 1) + Font(-30000) + text, Font(-400, 1) + text },
        { "the only font", Font(30000) + text, text },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage drawn = Render(WritePage(c.page), 1728, 2156, nullptr);
        const QImage expected
            = Render(WritePage(c.same, QStringLiteral("same.pg")), 1728, 2156, nullptr);
        ASSERT_FALSE(drawn.isNull());
        EXPECT_GT(BlackIn(drawn, drawn.rect()), 0);
        EXPECT_TRUE(drawn == expected);
    }
}

TEST_F(SheetpaintTest, SubstitutionFollowsTheCodeTable)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    PgFields f = SampleFields();
    f.Extra = "EX";
    struct Case {
        const char* text;
        QByteArray expected;
    };
    const Case cases[] = {
        { "Page %c of %p", "Page 2 of 5" },
        { "%r|%f|%s|%i|%u", "Ada Recipient|+1 555 0100|Sam Sender|QVIL-01|Quarterly figures" },
        { "%m|%y|%x|%h|%e", "Smith & Sons|Example Holdings|+1 555 0199|+1 555 0198|EX" },
        { "%o", f.Comments },
        { "%d", QLocale().toString(QDate(2024, 3, 14), QLocale::ShortFormat).toUtf8() },
        { "%t", "9:05:07 AM" },
        { "100%%", "100" },
        { "a%qb", "ab" },
        { "a%Rb", "ab" }, // codes are lower case only
        { "end%", "end" },
        { "%", "" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PgDocument::SubstituteFields(QByteArray(c.text), f), c.expected);
    }
    PgFields nulls {};
    EXPECT_EQ(PgDocument::SubstituteFields("[%r%f%s%i%u%o%m%y%x%h%e%d]", nulls), QByteArray("[]"));
    QLocale::setDefault(QLocale::system());
}

TEST_F(SheetpaintTest, PageStopsAtAnUnknownRecordAndSurvivesDamage)
{
    const QByteArray text = Font(-400) + Text(720, 720, 11520, 1440, "Visible");
    struct Case {
        const char* name;
        QByteArray bytes;
        std::int32_t result;
        bool inked;
    };
    const Case cases[] = {
        { "unknown type after text", text + I16(9) + I16(8) + QByteArray(4, '\0'),
            sheetpaint::kEFail, true },
        { "unknown type first", I16(9) + text, sheetpaint::kEFail, false },
        { "text length past the end", text + I16(5) + I16(30000) + QByteArray(10, 'x'), 0, true },
        { "text length zero", text + I16(5) + I16(0), 0, true },
        { "stray byte", text + 'x', 0, true },
        { "empty file", QByteArray(), 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PgDocument* page = create(WritePage(c.bytes).toUtf8().constData());
        ASSERT_NE(page, nullptr);
        auto dc = DeviceContext::CreateMemoryDC();
        dc->SelectObject(CreateBitmap(1728, 300, 1));
        const PgRect rect { 0, 0, 1727, 2155 };
        EXPECT_EQ(draw(page, dc.get(), &rect, nullptr), c.result);
        EXPECT_EQ(BlackIn(dc->CurrentBitmap()->ToImage(), QRect(0, 0, 1728, 300)) > 0, c.inked);
        HBITMAP bitmap(createBitmap(page, 1728, 2156, nullptr)); // comes back part-drawn
        EXPECT_TRUE(bitmap);
        destroy(page);
    }
}

TEST_F(SheetpaintTest, OpeningAndPrintingReportTheirFailures)
{
    EXPECT_EQ(create(RootPath(QStringLiteral("missing.pg")).toUtf8().constData()), nullptr);
    EXPECT_EQ(create(nullptr), nullptr);
    EXPECT_EQ(create(Root().toUtf8().constData()), nullptr); // a folder
    destroy(nullptr);
    // Paths longer than 127 characters open.
    const QString deep = QString(60, u'a') + u'/' + QString(60, u'b') + QStringLiteral("/page.pg");
    const QString path = WritePage(Font(-200) + Text(0, 0, 1000, 1000, "x"), deep);
    ASSERT_GT(path.toUtf8().size(), 127);
    PgDocument* page = create(path.toUtf8().constData());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(print(page, nullptr, "No Such Printer", nullptr, nullptr), -1);
    EXPECT_EQ(createBitmap(page, 0, 100, nullptr), nullptr);
    EXPECT_EQ(createBitmap(page, 100, 100000, nullptr), nullptr);
    destroy(page);
}

TEST_F(SheetpaintTest, DrawingScalesFromTheViewportOriginAndColoursAsStored)
{
    // A full-page white text box over a black background image, and a rectangle record whose
    // colours are not used: it covers the image with the context's white brush.
    const QString image = RootPath(QStringLiteral("bg.tvf"));
    ASSERT_TRUE(telvox::test::WriteFaxImage(image, 1728, 1078, [](int, int) { return true; }));
    const QByteArray body = Image("bg.tvf") + Rectangle(0, 0, 6120, 7920) + Font(-1440)
        + Text(6120, 7920, 12240, 15840, "WWW", 0xFFFFFF)
        + Text(6120, 0, 12240, 7920, "WWW", 0xFFFFFE);
    const QString path = WritePage(body);
    PgDocument* page = create(path.toUtf8().constData());
    ASSERT_NE(page, nullptr);
    auto dc = DeviceContext::CreateMemoryDC();
    dc->SelectObject(CreateBitmap(400, 500, 1));
    const PgRect rect { 100, 100, 299, 399 }; // 200 x 300 from the origin, not from (100, 100)
    EXPECT_EQ(draw(page, dc.get(), &rect, nullptr), 0);
    const QImage drawn = dc->CurrentBitmap()->ToImage();
    destroy(page);
    EXPECT_EQ(BlackIn(drawn, QRect(201, 0, 199, 500)), 0); // nothing right of 200
    EXPECT_EQ(BlackIn(drawn, QRect(0, 301, 400, 199)), 0); // nothing below 300
    EXPECT_EQ(BlackIn(drawn, QRect(10, 10, 80, 130)), 0); // white rectangle over the image
    EXPECT_EQ(drawn.pixelIndex(5, 200), 0); // the background image elsewhere
    const QRect whiteText(100, 150, 100, 150);
    const QRect blackText(100, 0, 100, 150);
    EXPECT_LT(BlackIn(drawn, whiteText), whiteText.width() * whiteText.height()); // white ink
    EXPECT_GT(BlackIn(drawn, blackText), 0);

    // Without the plug-in module the image is left out and the rest is drawn.
    auto document = PgDocument::Open(path);
    document->SetPluginModule(RootPath(QStringLiteral("none.dil")));
    HBITMAP without = document->CreateBitmap(200, 300, nullptr);
    EXPECT_EQ(BlackIn(without->ToImage(), QRect(0, 200, 90, 90)), 0);
}

TEST_F(SheetpaintTest, PrintingPutsOnePageOnThePrinterOrNothing)
{
    platform::print::PrinterInfo2 printer;
    printer.printerName = QStringLiteral("Cover Test");
    printer.driverName = QStringLiteral("Test");
    printer.printProcessor = QStringLiteral("winprint");
    ASSERT_EQ(platform::print::AddPrinter(printer), 0);

    const PgFields fields = SampleFields();
    PgDocument* page = create(
        (platform::InstallDir() + QStringLiteral("/CoverPages/Standard.pg")).toUtf8().constData());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(print(page, &fields, "cover test", nullptr, nullptr), 0);
    destroy(page);
    EXPECT_EQ(qvil::test::JobPages(printer.printerName), QList<int> { 1 });

    // A record of an unknown type aborts the document: no job is left behind.
    page = create(
        WritePage(Font(-200) + Text(0, 0, 1000, 1000, "x") + I16(9) + I16(8) + QByteArray(4, '\0'))
            .toUtf8()
            .constData());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(print(page, nullptr, "Cover Test", nullptr, nullptr), -4);
    destroy(page);
    EXPECT_EQ(qvil::test::JobPages(printer.printerName), QList<int> { 1 });
}

} // namespace
