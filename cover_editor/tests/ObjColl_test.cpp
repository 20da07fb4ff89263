#include "cover_editor/ObjColl.h"

#include "cover_editor/LytBitmap.h"
#include "cover_editor/LytLine.h"
#include "cover_editor/LytRect.h"
#include "cover_editor/LytText.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

class ObjCollTest : public qvil::test::WorldRootTest {
protected:
    static QByteArray Fixture(const QString& name)
    {
        return qvil::test::ReadFile(QStringLiteral(QVIL_COVER_TEST_DATA "/") + name);
    }
    static LytText* TextAt(const ObjColl& page, int index)
    {
        return dynamic_cast<LytText*>(page.GetAt(std::int16_t(index)));
    }
    static TextAttributes Attributes(
        const char* face, int height, int format = 0x10, int colour = 0)
    {
        TextAttributes a;
        a.colour = platform::gdi::ColorRef(colour);
        a.format = std::int16_t(format);
        a.font.height = height;
        a.font.weight = 400;
        a.font.pitchAndFamily = 0x30;
        a.font.SetFace(QString::fromUtf8(face));
        return a;
    }
    static int CountRecords(const QByteArray& bytes, int type)
    {
        pgfile::RecordReader reader(bytes);
        int count = 0;
        while (reader.Next())
            count += reader.LastType() == type;
        return count;
    }
};

QByteArray I16(int value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian<std::int16_t>(std::int16_t(value), bytes.data());
    return bytes;
}

TEST_F(ObjCollTest, FixtureFilesSaveAgainByteForByte)
{
    for (const char* name : { "letter.pg", "shapes.pg" }) {
        SCOPED_TRACE(name);
        const QByteArray original = Fixture(QString::fromUtf8(name));
        ASSERT_FALSE(original.isEmpty());
        ObjColl page;
        EXPECT_EQ(page.Load(original, Root(), PageMetrics {}), pgfile::WalkEnd::EndOfFile);
        auto saved = page.Save(Root(), PageMetrics {});
        ASSERT_TRUE(saved) << saved.error().toStdString();
        EXPECT_EQ(saved->toHex(), original.toHex());
        EXPECT_EQ(*page.Save(Root(), PageMetrics {}), *saved); // a second save, same bytes
    }
}

TEST_F(ObjCollTest, LoadingFollowsTheFontStateAndThePageRules)
{
    ObjColl page;
    page.Load(Fixture(QStringLiteral("letter.pg")), Root(), PageMetrics {});
    ASSERT_EQ(page.GetCount(), 10);
    auto* background = dynamic_cast<LytBitmap*>(page.GetAt(0));
    ASSERT_TRUE(background);
    EXPECT_EQ(background->Path(), Root() + QStringLiteral("/logo.tvf"));
    const LytText* title = TextAt(page, 1);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->Attributes().font.height, -40); // -600 twips at 15 twips a pixel
    EXPECT_EQ(title->Attributes().font.weight, 700);
    EXPECT_EQ(title->Attributes().format, 0x11);
    EXPECT_EQ(title->Box(), (platform::gdi::Rect { 80, 60, 736, 120 }));
    const LytText* recipient = TextAt(page, 2);
    EXPECT_EQ(recipient->Attributes().font.weight, 400);
    EXPECT_EQ(recipient->Text(), QByteArray("To: %r"));
    const LytText* body = TextAt(page, 7);
    EXPECT_EQ(body->Attributes().font.Face(), QStringLiteral("Times New Roman"));
    EXPECT_EQ(body->Attributes().colour, 0x123456u);
    EXPECT_EQ(body->Attributes().font.italic, 1);
    EXPECT_EQ(body->Attributes().font.pitchAndFamily, 0x30);
}

TEST_F(ObjCollTest, EdgeFilesLoadAsThePageRulesSay)
{
    const QByteArray font = I16(2) + I16(36) + QByteArray("Arial").leftJustified(20, '\0')
        + I16(-300) + I16(2) + I16(0) + I16(0) + QByteArray(4, '\0');
    auto text = [](int format, int right, int bottom) -> QByteArray {
        return I16(5) + I16(20) + I16(150) + I16(150) + I16(right) + I16(bottom)
            + QByteArray(4, '\0') + I16(format) + QByteArray("x") + '\0';
    };
    auto image = [](const char* name) -> QByteArray {
        return I16(1) + I16(13 + int(qstrlen(name))) + QByteArray(8, '\0') + QByteArray(name)
            + '\0';
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        int count;
    };
    const Case cases[] = {
        { "empty file: only an empty background", QByteArray(), 1 },
        { "font record alone: no object", font, 1 },
        { "two backgrounds: both kept", image("a.tvf") + image("b.tvf"), 2 },
        { "type 9 after two records",
            text(0x10, 300, 300) + text(0x10, 300, 300) + I16(9) + I16(40), 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjColl page;
        page.Load(c.bytes, Root(), PageMetrics {});
        EXPECT_EQ(page.GetCount(), c.count);
        ASSERT_TRUE(dynamic_cast<LytBitmap*>(page.GetAt(0)));
    }
    ObjColl two;
    two.Load(image("a.tvf") + image("b.tvf"), Root(), PageMetrics {});
    EXPECT_TRUE(dynamic_cast<LytBitmap*>(two.GetAt(0))->Path().endsWith(u"/b.tvf"));

    struct Format {
        int stored, loaded;
    };
    for (const Format f : { Format { 0x00, 0x10 }, Format { 0x13, 0x10 }, Format { 0x01, 0x11 },
             Format { 0x12, 0x12 }, Format { -1, 0x10 } }) {
        SCOPED_TRACE(f.stored);
        ObjColl page;
        page.Load(font + text(f.stored, 300, 300), Root(), PageMetrics {});
        EXPECT_EQ(TextAt(page, 1)->Attributes().format, f.loaded);
        EXPECT_EQ(TextAt(page, 1)->Attributes().font.weight, 700); // bold 2
        EXPECT_EQ(TextAt(page, 1)->Attributes().font.height, -20);
    }
    // A box reaching beyond the page comes back 5 pixels inside it; left and top stay.
    ObjColl wide;
    wide.Load(text(0x10, 32000, 32000), Root(), PageMetrics {});
    EXPECT_EQ(TextAt(wide, 1)->Box(), (platform::gdi::Rect { 10, 10, 811, 1051 }));
    // A text before any font record takes the cleared state.
    EXPECT_EQ(TextAt(wide, 1)->Attributes().font.Face(), QString());
}

TEST_F(ObjCollTest, FontRecordsAreWrittenWhereTheFontStateChanges)
{
    struct Case {
        const char* name;
        TextAttributes second;
        int fontRecords;
    };
    const TextAttributes first = Attributes("Arial", -16);
    TextAttributes weight600 = first;
    weight600.font.weight = 600;
    const Case cases[] = {
        { "same attributes", first, 1 },
        { "other colour", Attributes("Arial", -16, 0x10, 0xFF), 2 },
        { "centred", Attributes("Arial", -16, 0x11), 2 },
        { "face differs in case", Attributes("arial", -16), 2 },
        { "weight 600", weight600, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjColl page;
        page.Load(QByteArray(), Root(), PageMetrics {});
        page.Add(std::make_unique<LytText>(
            first, QByteArray("a"), platform::gdi::Rect { 10, 10, 100, 40 }));
        page.Add(std::make_unique<LytText>(
            c.second, QByteArray("b"), platform::gdi::Rect { 10, 50, 100, 80 }));
        auto bytes = page.Save(Root(), PageMetrics {});
        ASSERT_TRUE(bytes);
        EXPECT_EQ(CountRecords(*bytes, pgfile::kFont), c.fontRecords);
        EXPECT_EQ(CountRecords(*bytes, pgfile::kImage), 0); // no background image
        EXPECT_EQ(bytes->left(4), I16(2) + I16(36)); // every file starts with its font
        if (std::string_view(c.name) == "weight 600") {
            pgfile::RecordReader reader(*bytes);
            reader.Next(); // font and text of the first box
            reader.Next();
            const auto font = reader.Next();
            ASSERT_TRUE(font);
            EXPECT_EQ(std::get<pgfile::FontRecord>(*font).bold, 0);
        }
    }
}

TEST_F(ObjCollTest, SavingRefusesATextTooLongForTheFormatAndKeepsTheFile)
{
    const QString path = RootPath(QStringLiteral("page.pg"));
    qvil::test::WriteFile(path, Fixture(QStringLiteral("shapes.pg")));
    ObjColl page;
    ASSERT_TRUE(page.LoadFile(path, PageMetrics {}));
    page.Add(std::make_unique<LytText>(
        Attributes("Arial", -16), QByteArray(40000, 'x'), platform::gdi::Rect { 0, 0, 100, 100 }));
    const auto saved = page.SaveFile(path, PageMetrics {});
    EXPECT_FALSE(saved);
    EXPECT_EQ(qvil::test::ReadFile(path), Fixture(QStringLiteral("shapes.pg")));
}

TEST_F(ObjCollTest, BackgroundImageIsCopiedNextToThePageWithoutOverwriting)
{
    const QString pages = RootPath(QStringLiteral("pages"));
    const QString images = RootPath(QStringLiteral("images"));
    QDir().mkpath(pages);
    qvil::test::WriteFile(images + QStringLiteral("/B.E"), "new image");
    qvil::test::WriteFile(images + QStringLiteral("/N"), "plain name");
    qvil::test::WriteFile(pages + QStringLiteral("/B.E"), "taken");
    qvil::test::WriteFile(pages + QStringLiteral("/B1.E"), "taken too");
    qvil::test::WriteFile(pages + QStringLiteral("/N"), "taken");
    struct Case {
        const char* image;
        const char* copy;
    };
    for (const Case c : { Case { "B.E", "B2.E" }, Case { "N", "1.N" } }) {
        SCOPED_TRACE(c.image);
        ObjColl page;
        page.Load(QByteArray(), pages, PageMetrics {});
        auto* background = dynamic_cast<LytBitmap*>(page.GetAt(0));
        background->SetProperties(QString(images + u'/' + QString::fromUtf8(c.image)));
        const QString pgPath = pages + QStringLiteral("/page.pg");
        ASSERT_TRUE(page.SaveFile(pgPath, PageMetrics {}));
        const QString copy = pages + u'/' + QString::fromUtf8(c.copy);
        EXPECT_EQ(background->Path(), copy);
        EXPECT_EQ(qvil::test::ReadFile(copy),
            qvil::test::ReadFile(images + u'/' + QString::fromUtf8(c.image)));
        EXPECT_EQ(qvil::test::ReadFile(pages + QStringLiteral("/B.E")), QByteArray("taken"));
        const QByteArray file = qvil::test::ReadFile(pgPath);
        EXPECT_EQ(file.mid(12, qstrlen(c.copy) + 1), QByteArray(c.copy) + '\0');
        EXPECT_EQ(qFromLittleEndian<std::int16_t>(file.constData() + 2), 13 + int(qstrlen(c.copy)));
        // The second save makes no further copy.
        const auto before = QDir(pages).entryList(QDir::Files).size();
        ASSERT_TRUE(page.SaveFile(pgPath, PageMetrics {}));
        EXPECT_EQ(QDir(pages).entryList(QDir::Files).size(), before);
    }
}

TEST_F(ObjCollTest, ImageNamesLeadingOutOfThePageFolderAreNeverCopied)
{
    qvil::test::WriteFile(RootPath(QStringLiteral("secret")), "not for the page");
    const QString pages = RootPath(QStringLiteral("pages"));
    QDir().mkpath(pages);
    const QByteArray name = "../secret";
    const QByteArray bytes
        = I16(1) + I16(13 + int(name.size())) + QByteArray(8, '\0') + name + '\0';
    ObjColl page;
    page.Load(bytes, pages, PageMetrics {});
    auto saved = page.Save(pages, PageMetrics {});
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, bytes); // the name is written back as it was
    EXPECT_EQ(QDir(pages).entryList(QDir::Files).size(), 0);
}

TEST_F(ObjCollTest, TypeRegistryKnowsTheFiveRecordTypes)
{
    const LytTypeRegistry& registry = LytTypeRegistry::Standard();
    EXPECT_EQ(registry.GetCount(), 5);
    for (int code : { 0, 6, -1, 9 }) {
        SCOPED_TRACE(code);
        EXPECT_EQ(registry.CreateObject(std::int16_t(code)), nullptr);
    }
    const std::pair<int, const char*> names[]
        = { { 1, "LytBitmap" }, { 2, "" }, { 3, "LytRect" }, { 4, "LytLine" }, { 5, "LytText" } };
    for (const auto& [code, name] : names) {
        SCOPED_TRACE(code);
        auto object = registry.CreateObject(std::int16_t(code));
        ASSERT_TRUE(object);
        EXPECT_EQ(object->GetClassName(), QString::fromUtf8(name));
        EXPECT_EQ(object->IsPersistent(), code != 2);
    }
}

TEST_F(ObjCollTest, OtherScreenFactorsConvertWithTheirOwnDivisors)
{
    PageMetrics metrics { 120, 120 };
    EXPECT_EQ(metrics.TwipsPerPixelX(), 12);
    EXPECT_EQ(int(metrics.Width()), 1020);
    EXPECT_EQ(int(metrics.Height()), 1320);
    EXPECT_EQ(TwipsToPixels(1514, 15), 100);
    EXPECT_EQ(TwipsToPixels(-29, 15), -1); // cut towards zero
    EXPECT_EQ(PixelsToTwips(100, 15), 1500);
    EXPECT_EQ(PixelsToTwips(5000, 15), 32767); // held to the field, not wrapped
}

} // namespace
