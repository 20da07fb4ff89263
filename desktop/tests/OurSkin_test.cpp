/*
 * Checks the skin in data/Skin against the names, sizes and texts the program relies on. Every
 * test reads the real Skin.ini, either through a dialog or straight through ReadSkinFile, and
 * compares the result with the button list, the image files beside it or the room a phone number
 * needs. Two tests also load the English texts into the object behind DesktopLang and clear it as
 * their last step, because it is shared. Those two then ask the fixture's NewErrors whether
 * anything was logged as an error.
 */
#include "desktop/CLang.h"
#include "desktop/CSkinButton.h"
#include "desktop/CSkinDialog.h"
#include "desktop/CSkinDialogText.h"
#include "desktop/SkinFile.h"
#include "desktop/SkinImages.h"
#include "desktop/tests/SkinTestSupport.h"

#include <QImageReader>

namespace {

using desktop::test::SkinTest;
using OurSkinTest = SkinTest;

// QVIL_SOURCE_DIR has to be a string literal, since it is joined to the path as two adjacent
// literals. The tests therefore read the data of the source tree itself, and an edit to the skin
// shows up here at once.
const QString kSkinFolder = QStringLiteral(QVIL_SOURCE_DIR "/data/Skin");
const QString kEnglish = QStringLiteral(QVIL_SOURCE_DIR "/data/English.lng");

// Every control name the desktop program uses.
const QStringList kProgramButtons
    = { u"BUTTON_0"_qs, u"BUTTON_1"_qs, u"BUTTON_2"_qs, u"BUTTON_3"_qs, u"BUTTON_4"_qs,
          u"BUTTON_5"_qs, u"BUTTON_6"_qs, u"BUTTON_7"_qs, u"BUTTON_8"_qs, u"BUTTON_9"_qs,
          u"BUTTON_BACKSPACE"_qs, u"BUTTON_PLUS"_qs, u"BUTTON_CLEAR"_qs, u"BUTTON_PAUSE"_qs,
          u"BUTTON_WAIT"_qs, u"BUTTON_MINIMIZE"_qs, u"BUTTON_EXIT"_qs, u"BUTTON_CLOSE"_qs,
          u"BUTTON_REDIAL"_qs, u"BUTTON_DOCUMENT"_qs, u"BUTTON_BRWS"_qs, u"BUTTON_CONFIG"_qs,
          u"BUTTON_PROFILES"_qs, u"BUTTON_ARECV"_qs, u"BUTTON_RECV"_qs, u"BUTTON_STOP"_qs,
          u"BUTTON_ABOUT"_qs, u"BUTTON_SETCOVER"_qs, u"BUTTON_HELP"_qs, u"BUTTON_CONSOLE"_qs,
          u"BUTTON_RECEIVED_FAXES"_qs, u"BUTTON_SCAN"_qs, u"BUTTON_NEW"_qs, u"BUTTON_SENDNOW"_qs,
          u"BUTTON_PREVIEW"_qs, u"BUTTON_NUMBER_LEFT"_qs, u"BUTTON_NUMBER_RIGHT"_qs };

TEST_F(OurSkinTest, LoadsWithoutALogLineAndHoldsEveryNameTheProgramUses)
{
    // The texts are loaded before the dialog is built, as the tooltip check below expects an
    // English text.
    ASSERT_TRUE(desktop::DesktopLang().LoadFile(kEnglish, u"QvilDesktop"_qs));
    desktop::CSkinDialog dialog;
    dialog.SetSkinFile(kSkinFolder + u"/Skin.ini");
    dialog.InitDialog();
    // EXPECT rather than ASSERT lets one run report every missing name, and the trace says which
    // one failed.
    for (const QString& name : kProgramButtons) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_NE(dialog.FindSkinButton(name), nullptr);
    }
    EXPECT_NE(dialog.FindSkinText(u"TEXT_NUMBER"_qs), nullptr);
    EXPECT_LE(dialog.width(), 400);
    EXPECT_LE(dialog.height(), 500);
    EXPECT_GT(dialog.height(), dialog.width()) << "an upright panel";
    // The tooltip is compared as the user would see it, so a language key left between its percent
    // signs fails here.
    EXPECT_EQ(dialog.FindSkinButton(u"BUTTON_NEW"_qs)->toolTip(), u"New fax");
    // Counts the error lines logged since SetUp, so loading the texts and building the dialog must
    // both stay quiet.
    EXPECT_TRUE(NewErrors().isEmpty()) << NewErrors().join(u'\n').toStdString();
    desktop::DesktopLang().Clear();
}

TEST_F(OurSkinTest, HiddenButtonsHaveImagesOfTheirOwnAndTheDocumentRowACaption)
{
    // No dialog is needed here: the parsed lines alone tell which section a button came from.
    const desktop::SkinFile skin = desktop::ReadSkinFile(kSkinFolder + u"/Skin.ini");
    QStringList own;
    for (const desktop::SkinButton2Line& line : skin.buttons2)
        own << line.name;
    for (const char* name :
        { "BUTTON_NUMBER_LEFT", "BUTTON_NUMBER_RIGHT", "BUTTON_RECEIVED_FAXES", "BUTTON_BRWS" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(own.contains(QString::fromLatin1(name)));
    }
    const auto document = std::find_if(skin.buttons.begin(), skin.buttons.end(),
        [](const auto& line) { return line.name == u"BUTTON_DOCUMENT"; });
    // The iterator is dereferenced below, so a missing line has to end the test here.
    ASSERT_NE(document, skin.buttons.end());
    EXPECT_TRUE(document->hasCaption);
    EXPECT_GT(document->textRect.height(), 0);
}

TEST_F(OurSkinTest, ItsScreenImagesAgreeInSizeAtOneAndTwoTimes)
{
    // QImageReader gives an invalid size for a file it cannot read. Without the check below, a
    // missing Main.png would compare equal to the other missing images.
    const QSize size = QImageReader(kSkinFolder + u"/Main.png").size();
    ASSERT_TRUE(size.isValid());
    for (const char* name : { "Main", "Mask", "Over", "Down", "Disabled" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(
            QImageReader(kSkinFolder + u'/' + QString::fromLatin1(name) + u".png").size(), size);
        EXPECT_EQ(QImageReader(kSkinFolder + u'/' + QString::fromLatin1(name) + u"@2x.png").size(),
            size * 2);
    }
    const desktop::SkinFile skin = desktop::ReadSkinFile(kSkinFolder + u"/Skin.ini");
    for (const desktop::SkinButton2Line& line : skin.buttons2) {
        for (const QString& image : { line.normal, line.over, line.down }) {
            SCOPED_TRACE(image.toStdString());
            const QSize one = QImageReader(kSkinFolder + u'/' + image).size();
            // Each of the three images must be named and fill its button's rectangle exactly; an
            // empty name leads to no image and fails.
            EXPECT_EQ(one, line.rect.size());
            EXPECT_EQ(
                QImageReader(kSkinFolder + u'/' + image.chopped(4) + u"@2x.png").size(), one * 2);
        }
    }
}

// A number with its country's name fits the display's row whole, at 96 dpi and at 144 (the
// skin's sizes one and a half times): only a longer one scrolls.
TEST_F(OurSkinTest, ANumberWithItsCountrysNameFitsTheNumberRowAt96And144Dpi)
{
    const desktop::SkinFile skin = desktop::ReadSkinFile(kSkinFolder + u"/Skin.ini");
    const auto row = std::find_if(skin.texts.begin(), skin.texts.end(),
        [](const auto& line) { return line.name == u"TEXT_NUMBER"; });
    ASSERT_NE(row, skin.texts.end());
    // The window drawn smaller, as on a screen of 800 x 600 pixels at 144 dpi, shows as much.
    for (const double scale : { 1.0, 1.5, 399.0 / 472 }) {
        // The parent is declared first so that the text, its child, is destroyed first. The other
        // way round, the parent would try to delete an object on the stack.
        QWidget parent;
        desktop::CSkinNumberText text(&parent, row->name, 0, scale);
        // Font and row are each rounded from the unscaled value: a size of 14 would become 21 at
        // 1.5 and 12 at 399/472 (11.83).
        text.SetTextFont(desktop::SkinFontOf(
            row->font.face, row->font.bold, row->font.italic, qRound(row->font.size * scale)));
        text.resize(qRound(row->rect.width() * scale), qRound(row->rect.height() * scale));
        for (const auto& [number, country] : { std::pair { "+1-617-555-0100", "United States" },
                 std::pair { "+44-20-794-60000", "United Kingdom" } }) {
            SCOPED_TRACE(std::to_string(scale) + " " + number);
            text.SetTexts(QString::fromLatin1(number), QString::fromLatin1(country));
            // With no way to scroll in either direction, nothing of the text is cut off.
            EXPECT_FALSE(text.CanScrollRight());
            EXPECT_FALSE(text.CanScrollLeft());
        }
        // Forty digits do not fit: they scroll, their end showing.
        text.SetTexts(u"+"_qs + QString(39, u'5'), QString());
        EXPECT_TRUE(text.CanScrollLeft());
    }
}

TEST_F(OurSkinTest, EveryLanguageKeyOfItIsInTheEnglishFile)
{
    ASSERT_TRUE(desktop::DesktopLang().LoadFile(kEnglish, u"QvilDesktop"_qs));
    const desktop::SkinFile skin = desktop::ReadSkinFile(kSkinFolder + u"/Skin.ini");
    QStringList texts;
    for (const auto& line : skin.buttons)
        texts << line.tooltip << line.caption;
    for (const auto& line : skin.texts)
        texts << line.tooltip;
    int keys = 0;
    for (const QString& text : texts) {
        const QString trimmed = text.trimmed();
        // Same rule as ResolveSkinText: blanks around the text are ignored and at least one
        // character must stand between the signs, so "%x%" counts and "%%" does not.
        if (trimmed.size() < 3 || !trimmed.startsWith(u'%') || !trimmed.endsWith(u'%'))
            continue;
        ++keys;
        SCOPED_TRACE(trimmed.toStdString());
        EXPECT_FALSE(desktop::CSkinDialog::ResolveText(text).isEmpty());
    }
    // 37 names are listed, so at least 31 keys must turn up. This keeps the loop above from
    // passing with nothing to check.
    EXPECT_GE(keys, int(kProgramButtons.size()) - 6);
    EXPECT_TRUE(NewErrors().isEmpty()) << NewErrors().join(u'\n').toStdString();
    desktop::DesktopLang().Clear();
}

} // namespace
