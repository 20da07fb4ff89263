/*
 * Checks how a Skin.ini is taken apart, from single fields up to whole files. The field readers
 * are called directly with tables of input and expected result. The file tests write a skin below
 * the fixture's root folder and read it back with ReadSkinFile. The largest of them gets its file
 * from WriteTestSkin, so its expected values and the text in that function must change together.
 */
#include "desktop/SkinFile.h"

#include "desktop/tests/SkinTestSupport.h"

#include <QHash>

namespace {

using desktop::test::SkinTest;
using SkinFileTest = SkinTest;

// Turns a rectangle into text so that it can stand in a table of strings: QRect(40, 40, 10, 10)
// gives "40,40 10x10" and an unset one "0,0 0x0".
QString Rect(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

TEST(SkinFieldTest, FieldsComeOffTheFrontAsTheFormatTakesThem)
{
    // The last entry is the rest of the line, not a field, so a row with n entries stands for n -
    // 1 calls.
    struct Row {
        const char* line;
        QStringList fields; // the first fields, then what is left
    };
    const Row rows[] = {
        { "a,b,c", { u"a"_qs, u"b"_qs, u"c"_qs, QString() } },
        { "name ,  x  ,y", { u"name "_qs, u"x  "_qs, u"y"_qs, QString() } },
        { "", { QString(), QString() } },
        { ",,", { QString(), QString(), QString() } },
        { "last", { u"last"_qs, QString() } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        QString line = QString::fromLatin1(row.line);
        QStringList fields;
        // NextSkinField shortens the line it is given, which is why the loop works on a copy. For
        // "a,b,c" three calls take the letters and leave an empty rest. Blanks before a field are
        // dropped and those after it kept: "  x  " comes back as "x  ".
        for (qsizetype i = 0; i + 1 < row.fields.size(); ++i)
            fields << desktop::NextSkinField(line);
        fields << line;
        EXPECT_EQ(fields, row.fields);
    }
    QString rect = u"10, 10, 20 ,20, rest"_qs;
    // Four fields are taken as left, top, width and height. The blank before "rest" goes with
    // them.
    EXPECT_EQ(desktop::NextSkinRect(rect), QRect(10, 10, 20, 20));
    EXPECT_EQ(rect, u"rest");
}

TEST(SkinFieldTest, NumbersAndColoursAreReadAsTheCLibraryReadsThem)
{
    // Reading skips leading blanks, takes a sign and stops at the first character that is no
    // digit, so "  -7px" is -7 and "x1" is 0. Values too large for an int end at its limits. The
    // smallest int is written as a subtraction because 2147483648 alone does not fit an int.
    const std::pair<const char*, int> numbers[]
        = { { "42", 42 }, { "  -7px", -7 }, { "+3", 3 }, { "", 0 }, { "x1", 0 },
              { "99999999999", 2147483647 }, { "-99999999999", -2147483647 - 1 } };
    for (const auto& [text, value] : numbers) {
        SCOPED_TRACE(text);
        EXPECT_EQ(desktop::SkinInteger(QString::fromLatin1(text)), value);
    }
    // Red is in the lowest byte of the number, the reverse of qRgb: 255 is red, 65280 (0xFF00)
    // green and 16711680 (0xFF0000) blue.
    EXPECT_EQ(desktop::SkinColour(u"255"_qs), qRgb(255, 0, 0));
    EXPECT_EQ(desktop::SkinColour(u"65280"_qs), qRgb(0, 255, 0));
    EXPECT_EQ(desktop::SkinColour(u"16711680"_qs), qRgb(0, 0, 255));
}

TEST(SkinFieldTest, OnlyATextBetweenTwoPercentSignsIsALanguageKey)
{
    // The angle brackets show both that the lookup was called and with which key, which arrives
    // without its percent signs. A text that is no key must come back unchanged, blanks included.
    const auto lookup = [](const QString& key) -> QString { return u"<"_qs + key + u'>'; };
    const std::pair<const char*, const char*> rows[]
        = { { "%LID_A%", "<LID_A>" }, { "  %LID_B%  ", "<LID_B>" }, { "%%", "%%" }, { "%", "%" },
              { "%x%", "<x>" }, { "100%", "100%" }, { "  plain ", "  plain " } };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(desktop::ResolveSkinText(QString::fromLatin1(text), lookup),
            QString::fromLatin1(expected));
    }
}

TEST_F(SkinFileTest, EverySectionAndItsEdgeCasesReadAsWritten)
{
    const desktop::SkinFile skin = desktop::ReadSkinFile(WriteTestSkin(RootPath(u"Skin"_qs)));
    // Numbering ends at the first missing key: 4 is absent, so 5 is not reached. An empty value,
    // as in key 2 of [BUTTONINFO2], is passed over and key 3 still read. ASSERT is used because
    // the indices below depend on these sizes.
    ASSERT_EQ(skin.buttons.size(), 3u) << "keys 1, 2, 3 and 5: the fifth is never read";
    ASSERT_EQ(skin.buttons2.size(), 2u) << "an empty line is skipped";
    ASSERT_EQ(skin.texts.size(), 2u);
    ASSERT_EQ(skin.trackbars.size(), 2u);
    ASSERT_EQ(skin.progress.size(), 2u);
    const auto& a = skin.buttons[0];
    const auto& b = skin.buttons[1];
    const auto& c = skin.buttons[2];
    const auto& t = skin.texts[0];
    const auto& u = skin.texts[1];
    const auto& v = skin.trackbars[0];
    const auto& h = skin.trackbars[1];
    const auto yesNo = [](bool flag) { return flag ? u"yes"_qs : u"no"_qs; };
    struct Row {
        const char* what;
        QString actual;
        QString expected;
    };
    // Each row joins related values into one string, flags as "yes" or "no". BUTTON_A ends in
    // "Sans, TRUE, true, 12, 255, 2, 3, 16, 14", hence bold, italic, size 12, opaque red ffff0000
    // and the rectangle 2,3 16x14. In [TEXTINFO] the second flag works the opposite way to the
    // first: "T, F" is bold and italic, "F, T" neither. An empty field keeps its place, so the
    // missing over image shows as "n.png||d.png".
    const Row rows[] = {
        { "screen images", skin.screen.main + u' ' + skin.screen.mask + u' ' + skin.screen.over,
            u"main.png mask.png over.png"_qs },
        { "a button's name", a.name, u"BUTTON_A"_qs },
        { "a blank before a comma stays in the name", b.name, u"BUTTON_B "_qs },
        { "blanks after a comma do not matter", Rect(b.rect), u"40,40 10x10"_qs },
        { "a %KEY% tooltip is kept for the lookup", a.tooltip, u"%LID_TIP_A%"_qs },
        { "fixed look from a first T", yesNo(a.fixedLook) + yesNo(b.fixedLook), u"noyes"_qs },
        { "bold and italic as whole words in any case", yesNo(a.font.bold) + yesNo(a.font.italic),
            u"yesyes"_qs },
        { "caption's face, size, colour and rectangle",
            a.font.face + u' ' + QString::number(a.font.size) + u' '
                + QString::number(a.textColour, 16) + u' ' + Rect(a.textRect),
            u"Sans 12 ffff0000 2,3 16x14"_qs },
        { "a line ending before the face has no caption", yesNo(b.hasCaption), u"no"_qs },
        { "a line ending after the face: a caption of defaults",
            yesNo(c.hasCaption) + u' ' + c.font.face + u' ' + QString::number(c.font.size) + u' '
                + yesNo(c.font.bold) + u' ' + QString::number(c.textColour, 16) + u' '
                + Rect(c.textRect) + u'|' + c.caption,
            u"yes Serif 0 no ff000000 0,0 0x0|"_qs },
        { "[BUTTONINFO2] visible only for TRUE or nothing",
            yesNo(skin.buttons2[0].visible) + yesNo(skin.buttons2[1].visible), u"noyes"_qs },
        { "[BUTTONINFO2] images",
            skin.buttons2[0].normal + u'|' + skin.buttons2[0].over + u'|' + skin.buttons2[0].down,
            u"n.png||d.png"_qs },
        { "[TEXTINFO] bold T, italic F", yesNo(t.font.bold) + yesNo(t.font.italic), u"yesyes"_qs },
        { "[TEXTINFO] bold F, italic T: upright", yesNo(u.font.bold) + yesNo(u.font.italic),
            u"nono"_qs },
        { "[TEXTINFO] text literal, tooltip for the lookup", t.text + u' ' + t.tooltip,
            u"%LID_NOT_LOOKED_UP% %LID_TIP_T%"_qs },
        { "[TEXTINFO] colour and place", QString::number(t.textColour, 16) + u' ' + Rect(t.rect),
            u"ff00ff00 5,50 80x18"_qs },
        { "an empty orientation is upright", yesNo(v.horizontal) + yesNo(h.horizontal),
            u"noyes"_qs },
        { "trackbar images and positions",
            v.thumb + u' ' + v.pressedThumb + u' ' + QString::number(v.position) + u' '
                + QString::number(h.position),
            u"t.png tp.png 30 50"_qs },
        { "a progress tooltip is literal", skin.progress[0].tooltip, u"%LID_X%"_qs },
        { "progress orientation from a first H",
            yesNo(skin.progress[0].horizontal) + yesNo(skin.progress[1].horizontal), u"yesno"_qs },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(row.actual.toStdString(), row.expected.toStdString());
    }
}

TEST_F(SkinFileTest, ScreenImagesDefaultToMainAndAMissingFileReadsEmpty)
{
    // Section and key are in small letters and the value in quotes: names match in any case and
    // the quotes are not part of the value.
    qvil::test::WriteFile(RootPath(u"Only/Skin.ini"_qs), "[screen]\r\nmain = \"look.png\"\r\n");
    const desktop::SkinFile skin = desktop::ReadSkinFile(RootPath(u"Only/Skin.ini"_qs));
    EXPECT_EQ(
        QStringList({ skin.screen.mask, skin.screen.over, skin.screen.down, skin.screen.disabled }),
        QStringList(4, u"look.png"_qs));
    // A file that does not exist gives an empty skin and logs no error, so a caller has to look at
    // the contents to notice it.
    const desktop::SkinFile none = desktop::ReadSkinFile(RootPath(u"None/Skin.ini"_qs));
    EXPECT_TRUE(none.screen.main.isEmpty());
    EXPECT_TRUE(none.buttons.empty());
    EXPECT_TRUE(NewErrors().isEmpty());
}

TEST_F(SkinFileTest, LinesOfAnyLengthAreReadWhole)
{
    // The tooltip is the last field and has no comma, so all 5000 characters must arrive in one
    // piece; a line buffer of fixed size would cut them.
    const QString tooltip(5000, u'x');
    qvil::test::WriteFile(RootPath(u"Long/Skin.ini"_qs),
        "[BUTTONINFO]\r\n1=BUTTON_LONG, 1, 2, 3, 4, " + tooltip.toLatin1() + "\r\n");
    const desktop::SkinFile skin = desktop::ReadSkinFile(RootPath(u"Long/Skin.ini"_qs));
    ASSERT_EQ(skin.buttons.size(), 1u);
    EXPECT_EQ(skin.buttons[0].tooltip.size(), 5000);
}

} // namespace
