#include "cover_editor/LytText.h"

#include "cover_editor/ImagePlugin.h"
#include "cover_editor/LytBitmap.h"
#include "cover_editor/ObjColl.h"
#include "outside/telvox/tests/FaxImageWriter.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>

using namespace platform::gdi;

namespace {

class LytTextTest : public qvil::test::WorldRootTest { };

TEST_F(LytTextTest, MergeFieldCodesShowTheirLabels)
{
    const std::pair<const char*, const char*> cases[] = {
        { "%d", "{Date}" },
        { "%D", "{Date}" },
        { "%t", "{Send Time}" },
        { "%p", "{Total # Pages}" },
        { "%c", "{Current Page}" },
        { "%r", "{Recipient Name}" },
        { "%y", "{Recipient Company}" },
        { "%s", "{Sender Name}" },
        { "%m", "{Sender Company}" },
        { "%i", "{Sender Fax ID}" },
        { "%U", "{Subject of Fax}" },
        { "%f", "{Fax Number}" },
        { "%o", "{Comments}" },
        { "%x", "{Sender Fax Number}" },
        { "%h", "{Sender Voice Number}" },
        { "%d ", "%d " },
        { "Date: %d", "Date: %d" },
        { "%e", "%e" }, // the renderer's extra field has no label
        { "", "" },
    };
    for (const auto& [text, label] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LytText::Label(QByteArray(text)), QString::fromUtf8(label));
    }
    EXPECT_EQ(LytText::kMergeFields.front().menuItem, std::string_view("Date"));
}

TEST_F(LytTextTest, WhiteTextIsInvisibleOnThePageAndBlackInTheDragImage)
{
    TextAttributes attributes;
    attributes.format = 0x10;
    attributes.font.height = -30;
    for (ColorRef colour : { kWhite, ColorRef(0xFFFFFE) }) {
        SCOPED_TRACE(colour);
        attributes.colour = colour;
        LytText text(attributes, QByteArray("HHHH"), Rect { 0, 0, 200, 50 });
        for (int mode : { 1, 2 }) {
            SCOPED_TRACE(mode);
            auto dc = DeviceContext::CreateMemoryDC();
            dc->SelectObject(CreateBitmap(200, 50, 1));
            text.Draw(*dc, mode);
            const QImage& pixels = dc->CurrentBitmap()->Pixels();
            int black = 0;
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 200; ++x)
                    black += pixels.pixel(x, y) == qRgb(0, 0, 0);
            const bool expectInk = (colour == kWhite) == (mode == 2);
            EXPECT_EQ(black > 0, expectInk);
        }
    }
}

TEST_F(LytTextTest, FileCallbacksOpenTestAndReadInPieces)
{
    const QString path = RootPath(QStringLiteral("data.bin"));
    QByteArray content(70000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    qvil::test::WriteFile(path, content);
    void* block = reinterpret_cast<void*>(1);
    EXPECT_EQ(ImagePluginFileIo::Open(path.toUtf8().constData(), 0x4000, &block), 1);
    EXPECT_EQ(block, nullptr); // the existence test hands out no file
    EXPECT_EQ(ImagePluginFileIo::Open(
                  RootPath(QStringLiteral("missing")).toUtf8().constData(), 0, &block),
        4);
    // A path far beyond the old 127-character limit opens.
    const QString deep
        = RootPath(QString(40, u'd') + u'/' + QString(40, u'e') + u'/' + QString(60, u'f'));
    qvil::test::WriteFile(deep, "x");
    ASSERT_GT(deep.toUtf8().size(), 127);
    ASSERT_EQ(ImagePluginFileIo::Open(deep.toUtf8().constData(), 0, &block), 1);
    ImagePluginFileIo::Close(block);

    ASSERT_EQ(ImagePluginFileIo::Open(path.toUtf8().constData(), 0, &block), 1);
    QByteArray read(70000, 'z');
    EXPECT_EQ(ImagePluginFileIo::Read(block, read.data(), 70000), 70000);
    EXPECT_EQ(read, content);
    char text[64];
    EXPECT_EQ(ImagePluginFileIo::GetErrorText(block, text), 1);
    EXPECT_EQ(ImagePluginFileIo::Read(block, read.data(), 10), 0); // at the end: comes up short
    EXPECT_EQ(ImagePluginFileIo::GetErrorText(block, text), 3);
    EXPECT_STREQ(text, "Error reading/writing to file.");
    EXPECT_EQ(ImagePluginFileIo::Seek(block, 1, 0), 1);
    EXPECT_EQ(ImagePluginFileIo::GetByte(block), std::int8_t(7));
    EXPECT_EQ(ImagePluginFileIo::GetByte(block), std::int8_t(14));
    EXPECT_EQ(ImagePluginFileIo::Close(block), 1);
}

TEST_F(LytTextTest, FaxPagesAreCheckedAndTheirLineCountHeld)
{
    ImagePlugin plugin;
    ASSERT_TRUE(plugin.IsLoaded()) << ImagePlugin::DefaultModulePath().toStdString();
    const QString standard = RootPath(QStringLiteral("standard.tvf"));
    ASSERT_TRUE(telvox::test::WriteFaxImage(standard, 1728, 1078, [](int, int) { return true; }));
    auto page = plugin.ReadFaxPage(standard, 2156);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->lines, 1078);
    EXPECT_EQ(page->rows.size(), size_t(2156 * 216));
    const std::uint8_t white = page->palette[0] == kWhite ? 0x00 : 0xFF;
    EXPECT_NE(page->rows[100 * 216], white); // a delivered row is black
    EXPECT_EQ(page->rows[2000 * 216], white); // rows beyond the image stay white
    // Fewer rows than the image has: the count is held to the buffer.
    auto shortPage = plugin.ReadFaxPage(standard, 10);
    ASSERT_TRUE(shortPage);
    EXPECT_EQ(shortPage->lines, 10);
    EXPECT_EQ(shortPage->rows.size(), size_t(10 * 216));

    struct Case {
        const char* name;
        int width, bits;
    };
    for (const Case c : { Case { "narrow.tvf", 1700, 1 }, Case { "grey.tvf", 1728, 8 } }) {
        SCOPED_TRACE(c.name);
        const QString path = RootPath(QString::fromUtf8(c.name));
        ASSERT_TRUE(telvox::test::WriteFaxImage(
            path, c.width, 20, [](int, int) { return false; }, c.bits));
        auto refused = plugin.ReadFaxPage(path);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), FaxPageError::NotFaxFile);
    }
    EXPECT_EQ(
        plugin.ReadFaxPage(RootPath(QStringLiteral("none.tvf"))).error(), FaxPageError::NotOpened);
    ImagePlugin missing(RootPath(QStringLiteral("rasdl4.dil")));
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.ReadFaxPage(standard).error(), FaxPageError::NoModule);
}

TEST_F(LytTextTest, BackgroundShowsTheFaxImageOverTheWholePage)
{
    const QString image = RootPath(QStringLiteral("bg.tvf"));
    // The left half of the page black.
    ASSERT_TRUE(telvox::test::WriteFaxImage(image, 1728, 2156, [](int x, int) { return x < 864; }));
    LytBitmap background;
    background.SetProperties(image);
    EXPECT_EQ(background.State(), LytBitmap::ImageState::Shown);
    auto dc = DeviceContext::CreateMemoryDC();
    dc->SelectObject(CreateBitmap(816, 1056, 1));
    background.Draw(*dc, 0);
    const QImage& pixels = dc->CurrentBitmap()->Pixels();
    EXPECT_EQ(pixels.pixel(100, 500), qRgb(0, 0, 0));
    EXPECT_EQ(pixels.pixel(700, 500), qRgb(255, 255, 255));

    const QString narrow = RootPath(QStringLiteral("narrow.tvf"));
    ASSERT_TRUE(telvox::test::WriteFaxImage(narrow, 1700, 10, [](int, int) { return true; }));
    background.SetProperties(narrow);
    EXPECT_EQ(background.State(), LytBitmap::ImageState::NotFaxFile);
    EXPECT_EQ(background.NotFaxFileMessage(), QStringLiteral("Image Not Fax File: narrow.tvf"));
    // Without the module the page simply has no background.
    LytBitmap without;
    without.SetPluginModule(RootPath(QStringLiteral("nothing.dil")));
    without.SetProperties(image);
    EXPECT_EQ(without.State(), LytBitmap::ImageState::None);
}

} // namespace
