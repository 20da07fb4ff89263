/*
 * Checks how CLang puts the texts of a language file onto a window's controls and how it writes a
 * window's own texts out as a dump. The tests build a window with fixed object names, load a file
 * with a section named after that window, call LocalizeForm and then inspect captions, tool tips,
 * geometry, pictures and the log. Many of them call NewErrors once before the step under test and
 * drop the result, so that the later check covers that step alone. The dump tests compare the
 * complete file, and one feeds a dump back through Init to show that writing and reading agree.
 */
#include "foundation/CLang.h"
#include "foundation/tests/LangTest.h"
#include "platform/forms/Controls.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace {

using LangTest = qvil::test::LangTest;
namespace forms = platform::forms;

// Init refuses a file without this section. The signature is compared with its case, and an empty
// langid is refused too, so files built here start with this text.
const QByteArray kVersion
    = "[version]\nsignature=\"Korvane.LangLngFile\"\nlang=\"English\"\nlangid=\"EN\"\n";

// The parent owns the new control, so callers keep the returned pointer only as long as the window
// lives. The object name is what the entries of a section are matched against.
template <typename T> T* Add(QWidget* parent, const QString& name, const QString& text = {})
{
    auto* control = new T(parent);
    control->setObjectName(name);
    // A type without setText, such as QGroupBox, drops this call at compile time, and a text
    // passed for it would be lost without notice. That is why the group box gets its title
    // separately.
    if constexpr (requires { control->setText(text); })
        control->setText(text);
    return control;
}

// The fixture window, as a form of the suite builds it: named controls, a control array, a
// group box with a control inside, a text box (no caption) and a picture.
std::unique_ptr<QWidget> MakeFixture()
{
    // The caller owns the window through the pointer, and the window deletes its controls, so
    // nothing found in it may be used after the pointer is gone.
    auto window = std::make_unique<QWidget>();
    window->setObjectName(u"frmFixture"_qs);
    window->setWindowTitle(u"Fixture"_qs);
    window->setGeometry(10, 20, 400, 300);
    auto* title = Add<QLabel>(window.get(), u"lblTitle"_qs, u"Title"_qs);
    title->setGeometry(8, 8, 100, 20);
    for (int i = 0; i < 3; ++i) {
        // The names come out as cmdGo(0), cmdGo(1) and cmdGo(2), the spelling findChild uses
        // further down. The left edges are 8, 68 and 128.
        auto* go = Add<QPushButton>(
            window.get(), forms::ArrayElementName(u"cmdGo"_qs, i), u"Go "_qs + QString::number(i));
        go->setGeometry(8 + 60 * i, 40, 50, 24);
    }
    auto* name = Add<QLineEdit>(window.get(), u"txtName"_qs);
    name->setToolTip(u"Name"_qs);
    name->setGeometry(8, 80, 150, 22);
    auto* box = Add<QGroupBox>(window.get(), u"fraBox"_qs);
    box->setTitle(u"Options"_qs);
    box->setGeometry(8, 110, 200, 80);
    // A child of the box and not of the window, so localising has to reach below the window's
    // direct children. Its position is relative to the box.
    Add<QCheckBox>(box, u"chkFine"_qs, u"Fine"_qs)->setGeometry(8, 20, 100, 20);
    return window;
}

// The forms list names frmFixture and frmSmall, and Init fails when a listed form has no section.
// The sections passed in must therefore hold a header for both, even an empty one. A dumpMode of 0
// means that LocalizeForm writes no dump.
QString LoadForms(LangTest& test, CLang& lang, const QByteArray& sections, int dumpMode = 0)
{
    const QString path = test.WriteLng(u"en.lng"_qs,
        kVersion + "[app]\nglobals=\"t\"\nforms=\"frmFixture, frmSmall\"\ndumpforms=\""
            + QByteArray::number(dumpMode) + "\"\n[app.t]\nk=\"v\"\n" + sections);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // has to return the path.
    EXPECT_TRUE(lang.Init(path, u"app"_qs));
    return path;
}

// An entry without a property sets the caption, and one that starts with a dot belongs to the
// window itself. Names match without regard to case, as CMDGO(1) shows. A doubled quote stands for
// one quote, so the file's "Fax ""title""" becomes Fax "title". The empty last section is there
// only because the forms list names it.
const QByteArray kFixtureSection = "[app.frmFixture]\n"
                                   ".Caption = \"Localised\"\n"
                                   "lblTitle = \"Fax \"\"title\"\"\"\n"
                                   "CMDGO(1) = \"Second\"\n"
                                   "cmdGo(2).ToolTipText = \"Third\\nline\"\n"
                                   "txtName.ToolTipText = \"Your name\"\n"
                                   "lblTitle.Left = \"40\"\n"
                                   "lblTitle.Width = \"120\"\n"
                                   "lblTitle.Top = \"abc\"\n"
                                   "chkFine = \"Very fine\"\n"
                                   "[app.frmSmall]\n";

TEST_F(LangTest, SectionSetsCaptionsArrayElementsToolTipsAndGeometry)
{
    CLang lang;
    LoadForms(*this, lang, kFixtureSection);
    // Drops what loading logged; the check at the end is about LocalizeForm alone.
    NewErrors();
    const auto window = MakeFixture();
    lang.LocalizeForm(window.get());

    EXPECT_EQ(window->windowTitle(), u"Localised");
    const auto* title = window->findChild<QLabel*>(u"lblTitle"_qs);
    EXPECT_EQ(title->text(), u"Fax \"title\"");
    // Left goes from 8 to 40 and Width from 100 to 120; Height has no entry and stays 20.
    EXPECT_EQ(title->geometry(), QRect(40, 8, 120, 20)); // "abc" leaves Top alone
    EXPECT_EQ(window->findChild<QPushButton*>(u"cmdGo(0)"_qs)->text(), u"Go 0");
    EXPECT_EQ(window->findChild<QPushButton*>(u"cmdGo(1)"_qs)->text(), u"Second");
    // In a control the escape \n ends up as a bare line feed, whereas Item is expected to return
    // CR and LF for it.
    EXPECT_EQ(window->findChild<QPushButton*>(u"cmdGo(2)"_qs)->toolTip(), u"Third\nline");
    EXPECT_EQ(window->findChild<QLineEdit*>(u"txtName"_qs)->toolTip(), u"Your name");
    EXPECT_EQ(window->findChild<QCheckBox*>(u"chkFine"_qs)->text(), u"Very fine");
    EXPECT_TRUE(NewErrors().isEmpty());
}

TEST_F(LangTest, FaultyEntriesAreReportedAndTheRestApplied)
{
    // Each fragment has to appear in the log, and the number of lines has to equal the number of
    // fragments.
    struct Case {
        const char* entry;
        QStringList logged;
    };
    // A bad index is expected to log two lines, one for the index and one for the control that was
    // not found. Control and property names are logged in lower case, the form name as it is
    // spelled. A drive letter and a leading slash both count as an absolute picture path. The last
    // two rows expect silence: a caption for a text box and a picture file that is missing are
    // passed over without a line.
    const Case cases[] = {
        { "cmdGo(x) = \"bad\"",
            { u"invalid key 'cmdgo(x)' for form 'frmFixture'"_qs,
                u"'cmdgo' control does not exist on 'frmFixture' form"_qs } },
        { "cmdGo(7) = \"none\"",
            { u"Control array element '7' doesn't exist"_qs,
                u"'cmdgo(7)' control does not exist on 'frmFixture' form"_qs } },
        { "lblTitle(0) = \"not an array\"",
            { u"Object not an array"_qs,
                u"'lbltitle(0)' control does not exist on 'frmFixture' form"_qs } },
        { "lblMissing = \"x\"",
            { u"'lblmissing' control does not exist on 'frmFixture' form"_qs } },
        { "txtName.Font = \"Arial\"", { u"'font' property does not supported"_qs } },
        { "lblTitle.Picture = \"C:\\\\logo.bmp\"",
            { u"You should specify a relative file path for frmFixture.lbltitle.picture"_qs } },
        { "lblTitle.Picture = \"/etc/logo.bmp\"",
            { u"You should specify a relative file path for frmFixture.lbltitle.picture"_qs } },
        { "txtName = \"a text box has no caption\"", {} },
        { "lblTitle.Picture = \"missing.bmp\"", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        CLang lang;
        // The faulty entry stands ahead of the good one, so the caption applied proves that the
        // run went on past the fault.
        LoadForms(*this, lang,
            "[app.frmFixture]\n" + QByteArray(c.entry)
                + "\nlblTitle = \"applied\"\n[app.frmSmall]\n");
        NewErrors();
        const auto window = MakeFixture();
        lang.LocalizeForm(window.get());
        EXPECT_EQ(window->findChild<QLabel*>(u"lblTitle"_qs)->text(), u"applied");
        const QStringList lines = NewErrors();
        // The fragments alone would let an extra line slip through; the count catches it.
        EXPECT_EQ(lines.size(), c.logged.size()) << lines.join(u'|').toStdString();
        for (const QString& fragment : c.logged)
            EXPECT_TRUE(Logged({ fragment }, lines)) << lines.join(u'|').toStdString();
    }
}

TEST_F(LangTest, WindowWithoutSectionOnlyWarns)
{
    CLang lang;
    LoadForms(*this, lang, kFixtureSection);
    NewErrors();
    auto window = MakeFixture();
    // The section is chosen by the window's object name, so renaming the window is enough to leave
    // it without one. The section for frmFixture is still loaded and must not be applied.
    window->setObjectName(u"frmOther"_qs);
    lang.LocalizeForm(window.get());
    EXPECT_EQ(window->windowTitle(), u"Fixture");
    const QStringList lines = NewErrors();
    // Stops the test here unless there is exactly one line, as the next checks read lines[0].
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(u"War"_qs));
    EXPECT_TRUE(lines[0].contains(u"Locale for 'frmOther' form not exists"_qs));
}

TEST_F(LangTest, RelativePictureIsLoadedFromTheProgramFolder)
{
    // The sides differ, so the size check at the end also notices a picture with width and height
    // swapped.
    QImage image(6, 5, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // QImage::save does not create folders, so pics has to exist first.
    QDir().mkpath(Install() + u"/pics");
    ASSERT_TRUE(image.save(Install() + u"/pics/logo.bmp"));
    CLang lang;
    // After both levels of escaping the entry reads pics\logo.bmp, while the file lies at
    // pics/logo.bmp. The backslash has to be accepted as a folder separator.
    LoadForms(
        *this, lang, "[app.frmFixture]\nlblTitle.Picture = \"pics\\\\logo.bmp\"\n[app.frmSmall]\n");
    const auto window = MakeFixture();
    lang.LocalizeForm(window.get());
    const auto picture = forms::Picture(window->findChild<QLabel*>(u"lblTitle"_qs));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->size(), QSize(6, 5));
}

TEST_F(LangTest, ChangedFileIsReloadedBeforeTheNextWindow)
{
    CLang lang;
    const QString path
        = LoadForms(*this, lang, "[app.frmFixture]\n.Caption=\"First\"\n[app.frmSmall]\n");
    NewErrors();
    // The new forms list leaves out frmSmall, so this file needs no section for it. Both the key k
    // and the caption change, which lets the test see that the reload covers global texts and form
    // texts alike.
    WriteLng(u"en.lng"_qs,
        kVersion
            + "[app]\nglobals=\"t\"\nforms=\"frmFixture\"\n[app.t]\nk=\"new\"\n"
              "[app.frmFixture]\n.Caption=\"Second\"\n");
    // Two writes in quick succession can carry the same time stamp. Moving the time 60 seconds
    // ahead makes the change visible without waiting. QFile sets the time only on an open file,
    // hence the open and close around it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(
        QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(lang.Item(u"k"_qs), u"v"); // look-ups do not check the file

    const auto window = MakeFixture();
    // This one call has to notice the change, reload the file and apply the new caption.
    lang.LocalizeForm(window.get());
    EXPECT_EQ(window->windowTitle(), u"Second");
    EXPECT_EQ(lang.Item(u"k"_qs), u"new");
    EXPECT_TRUE(Logged({ u"War"_qs,
                           u"last modification time of file '"_qs + path
                               + u"' was changed, reloading file..."_qs },
        NewErrors()));
}

// A small window whose dump can be written out in full.
std::unique_ptr<QWidget> MakeSmall()
{
    // The three controls cover the cases that the dump modes treat differently: a caption, a tool
    // tip without a caption, and neither of the two. Tab, backslash, quotes and line feed in the
    // texts force the dump to escape them. The geometry numbers of the controls are all different,
    // so a mixed-up field shows.
    auto window = std::make_unique<QWidget>();
    window->setObjectName(u"frmSmall"_qs);
    window->setWindowTitle(u"Small"_qs);
    window->setGeometry(0, 0, 200, 100);
    Add<QLabel>(window.get(), u"lblA"_qs, u"A\tB\\C"_qs)->setGeometry(1, 2, 30, 40);
    auto* go = Add<QPushButton>(window.get(), u"cmdGo(0)"_qs);
    go->setToolTip(u"Tip \"q\"\nnext"_qs);
    go->setGeometry(5, 6, 7, 8);
    Add<QLineEdit>(window.get(), u"txtName"_qs)->setGeometry(9, 10, 11, 12);
    return window;
}

// Gives an empty text when no dump was written, which the test for a direct dump relies on.
QString DumpOf(const LangTest& test, const QString& name)
{
    return QString::fromUtf8(qvil::test::ReadFile(test.Install() + u"/Dump/" + name + u".txt"));
}

TEST_F(LangTest, DumpWritesTheDesignTextsInEachMode)
{
    struct Case {
        int mode;
        QString expected;
    };
    // Mode 2 writes a comment with the class name before each control and keeps empty captions.
    // Mode 3 leaves the empty captions out, and with them the whole of txtName, comment included.
    // Mode 4 is mode 3 without comments. Mode 1 has no comments, keeps empty captions and adds the
    // four geometry values. In the texts a tab becomes \t, a line feed \n, a backslash is doubled
    // and so is a quote. Adjacent literals are joined first, so the u prefix and the _qs suffix
    // cover the whole text.
    const Case cases[] = {
        { 2,
            u"[app.frmSmall]\r\n"
            "; (QWidget)\r\n"
            ".Caption\t\t\t=\"Small\"\r\n"
            "; lblA(QLabel)\r\n"
            "lblA\t\t\t\t=\"A\\tB\\\\C\"\r\n"
            "; cmdGo(0)(QPushButton)\r\n"
            "cmdGo(0)\t\t\t=\"\"\r\n"
            "cmdGo(0).ToolTipText\t\t=\"Tip \"\"q\"\"\\nnext\"\r\n"
            "; txtName(QLineEdit)\r\n"
            "txtName\t\t\t\t=\"\"\r\n"_qs },
        { 3,
            u"[app.frmSmall]\r\n"
            "; (QWidget)\r\n"
            ".Caption\t\t\t=\"Small\"\r\n"
            "; lblA(QLabel)\r\n"
            "lblA\t\t\t\t=\"A\\tB\\\\C\"\r\n"
            "; cmdGo(0)(QPushButton)\r\n"
            "cmdGo(0).ToolTipText\t\t=\"Tip \"\"q\"\"\\nnext\"\r\n"_qs },
        { 4,
            u"[app.frmSmall]\r\n"
            ".Caption\t\t\t=\"Small\"\r\n"
            "lblA\t\t\t\t=\"A\\tB\\\\C\"\r\n"
            "cmdGo(0).ToolTipText\t\t=\"Tip \"\"q\"\"\\nnext\"\r\n"_qs },
        { 1,
            u"[app.frmSmall]\r\n"
            ".Caption\t\t\t=\"Small\"\r\n"
            ".Left\t\t\t\t=\"0\"\r\n"
            ".Top\t\t\t\t=\"0\"\r\n"
            ".Width\t\t\t\t=\"200\"\r\n"
            ".Height\t\t\t\t=\"100\"\r\n"
            "lblA\t\t\t\t=\"A\\tB\\\\C\"\r\n"
            "lblA.Left\t\t\t=\"1\"\r\n"
            "lblA.Top\t\t\t=\"2\"\r\n"
            "lblA.Width\t\t\t=\"30\"\r\n"
            "lblA.Height\t\t\t=\"40\"\r\n"
            "cmdGo(0)\t\t\t=\"\"\r\n"
            "cmdGo(0).Left\t\t\t=\"5\"\r\n"
            "cmdGo(0).Top\t\t\t=\"6\"\r\n"
            "cmdGo(0).Width\t\t\t=\"7\"\r\n"
            "cmdGo(0).Height\t\t\t=\"8\"\r\n"
            "cmdGo(0).ToolTipText\t\t=\"Tip \"\"q\"\"\\nnext\"\r\n"
            "txtName\t\t\t\t=\"\"\r\n"
            "txtName.Left\t\t\t=\"9\"\r\n"
            "txtName.Top\t\t\t=\"10\"\r\n"
            "txtName.Width\t\t\t=\"11\"\r\n"
            "txtName.Height\t\t\t=\"12\"\r\n"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CLang lang;
        LoadForms(
            *this, lang, "[app.frmFixture]\n[app.frmSmall]\n.Caption=\"Localised\"\n", c.mode);
        // The announcement comes from Init, so the log is read before any window is localised.
        EXPECT_TRUE(Logged({ u"The forms will be dumped when they will appear"_qs }, NewErrors()));
        const auto window = MakeSmall();
        // One call does both jobs, and the order matters: the dump comes first, then the section
        // is applied. The other way round, .Caption would be dumped as Localised. Each round
        // writes to the same frmSmall.txt, so the comparison also shows that a dump replaces the
        // one before it.
        lang.LocalizeForm(window.get());
        EXPECT_EQ(DumpOf(*this, u"frmSmall"_qs), c.expected); // the design texts
        EXPECT_EQ(window->windowTitle(), u"Localised");
    }
}

TEST_F(LangTest, DirectDumpWithoutDumpModeWritesCaptionsWithoutComments)
{
    CLang lang;
    LoadForms(*this, lang, "[app.frmFixture]\n[app.frmSmall]\n");
    const auto window = MakeSmall();
    lang.LocalizeForm(window.get());
    EXPECT_TRUE(DumpOf(*this, u"frmSmall"_qs).isEmpty()); // no dump mode: no dump
    // With mode 0 the output equals that of mode 2 without its comment lines: empty captions are
    // kept and geometry is left out. The window still has its design texts, as the section for
    // frmSmall is empty.
    lang.DumpForm(window.get());
    EXPECT_EQ(DumpOf(*this, u"frmSmall"_qs),
        u"[app.frmSmall]\r\n"
        ".Caption\t\t\t=\"Small\"\r\n"
        "lblA\t\t\t\t=\"A\\tB\\\\C\"\r\n"
        "cmdGo(0)\t\t\t=\"\"\r\n"
        "cmdGo(0).ToolTipText\t\t=\"Tip \"\"q\"\"\\nnext\"\r\n"
        "txtName\t\t\t\t=\"\"\r\n"_qs);
}

TEST_F(LangTest, DumpPadsNamesToTheFourthTabStop)
{
    struct Case {
        int length;
        int tabs;
    };
    // With a stop every eight columns, the fourth is column 32. A name of 5 or 7 characters takes
    // four tabs to get there, 8 or 15 take three, 16 takes two and 30 takes one. At 31 and 40 the
    // equals sign follows the name directly.
    const Case cases[]
        = { { 5, 4 }, { 7, 4 }, { 8, 3 }, { 15, 3 }, { 16, 2 }, { 30, 1 }, { 31, 0 }, { 40, 0 } };
    QWidget window;
    window.setObjectName(u"frmPad"_qs);
    for (const Case& c : cases)
        Add<QLabel>(&window, QString(c.length, u'x'), u"t"_qs);
    CLang lang;
    // No Init comes before this call: DumpForm has to work with no language file loaded.
    lang.DumpForm(&window);
    const QStringList lines = DumpOf(*this, u"frmPad"_qs).split(u"\r\n"_qs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const QString expected = QString(c.length, u'x') + QString(c.tabs, u'\t') + u"=\"t\"";
        // The list is searched for the whole line, so one tab too many fails as well as one too
        // few.
        EXPECT_TRUE(lines.contains(expected));
    }
}

TEST_F(LangTest, DumpMadeIntoASectionLocalisesAFreshWindowTheSame)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    auto original = MakeFixture();
    // The title needs every escape the dump knows, and the tool tip below holds a semicolon and
    // single quotes, which would start a comment if they stood outside the quotes.
    original->setWindowTitle(u"Multi\nline \"caption\"\twith tab \\ and backslash"_qs);
    // QLabel drops its text when it gets a pixmap, so lblTitle makes the round trip with a picture
    // and no text.
    original->findChild<QLabel*>(u"lblTitle"_qs)->setPixmap(QPixmap::fromImage(image));
    original->findChild<QPushButton*>(u"cmdGo(2)"_qs)->setToolTip(u"Tip; with 'quote'"_qs);
    original->findChild<QWidget*>(u"fraBox"_qs)->setGeometry(30, 140, 210, 70);

    CLang dumper;
    // Mode 1 is the one that writes geometry, which the comparison at the end needs. The section
    // is empty, so LocalizeForm writes the dump and leaves the original unchanged as the
    // reference.
    LoadForms(*this, dumper, "[app.frmFixture]\n[app.frmSmall]\n", 1);
    dumper.LocalizeForm(original.get());
    QString dump = DumpOf(*this, u"frmFixture"_qs);
    // The picture line has a blank after its equals sign, unlike the other lines. The replacement
    // that follows depends on this absolute path being there.
    ASSERT_TRUE(dump.contains(u"lblTitle.Picture\t\t= \""_qs + Install())) << dump.toStdString();
    // A picture line names the saved file absolutely; a section wants it relative.
    dump.replace(u"\""_qs + Install() + u'/', u"\""_qs);

    CLang lang;
    // The forms list already names frmFixture, but its section arrives only with the dump, which
    // brings its own header. Init therefore has to wait until the dump is appended.
    const QString path = WriteLng(
        u"en.lng"_qs, kVersion + "[app]\nglobals=\"t\"\nforms=\"frmFixture\"\n[app.t]\nk=\"v\"\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(dump.toUtf8());
    // Closing flushes the buffered text to disk; otherwise Init could read a file that lacks part
    // of the dump.
    file.close();
    ASSERT_TRUE(lang.Init(path, u"app"_qs));
    NewErrors();

    auto fresh = MakeFixture();
    // Size, captions and left edges are pushed away from the original on purpose, so that a match
    // afterwards can only come from the section.
    fresh->setGeometry(0, 0, 50, 50);
    for (QObject* control : forms::Controls(fresh.get())) {
        forms::SetCaption(control, u"design"_qs);
        forms::SetGeometryPart(control, forms::GeometryPart::Left, 99);
    }
    lang.LocalizeForm(fresh.get());
    // No line logged means that each entry the dump produced is also accepted when read.
    EXPECT_TRUE(NewErrors().isEmpty());

    EXPECT_EQ(fresh->windowTitle(), original->windowTitle());
    EXPECT_EQ(fresh->geometry(), original->geometry());
    const QList<QObject*> want = forms::Controls(original.get());
    const QList<QObject*> got = forms::Controls(fresh.get());
    // Both windows come from MakeFixture, so the lists can be compared by index; the loop would
    // run past the end of got if it were shorter.
    ASSERT_EQ(want.size(), got.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i]->objectName().toStdString());
        EXPECT_EQ(forms::Caption(got[i]), forms::Caption(want[i]));
        EXPECT_EQ(forms::ToolTip(got[i]), forms::ToolTip(want[i]));
        EXPECT_EQ(forms::Geometry(got[i]), forms::Geometry(want[i]));
    }
    // The loop above does not compare pictures. Pixel (1, 1) lies inside the 3 by 2 image.
    const auto picture = forms::Picture(fresh->findChild<QLabel*>(u"lblTitle"_qs));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->toImage().pixelColor(1, 1), QColor(Qt::green));
}

TEST_F(LangTest, UserControlIsLocalisedUnderTheCallersName)
{
    CLang lang;
    LoadForms(
        *this, lang, "[app.frmFixture]\nchkFine=\"Inside\"\n.Caption=\"Box\"\n[app.frmSmall]\n");
    const auto window = MakeFixture();
    auto* box = window->findChild<QGroupBox*>(u"fraBox"_qs);
    // The name passed in picks the section, not the object name of the box, which is fraBox. Only
    // the controls in the list are offered to it, here those inside the box.
    lang.LocalizeUserControl(u"frmFixture"_qs, box, forms::Controls(box));
    EXPECT_EQ(window->findChild<QCheckBox*>(u"chkFine"_qs)->text(), u"Inside");
    EXPECT_EQ(box->title(), u"Box"); // ".Caption" is the user control's own
    EXPECT_EQ(window->windowTitle(), u"Fixture");
    // ucBox has no section in the file, yet the dump takes both its file name and its header from
    // it. The texts are the ones set just above, because the dump writes what the controls hold at
    // that moment.
    lang.DumpUserControl(u"ucBox"_qs, box, forms::Controls(box));
    EXPECT_EQ(DumpOf(*this, u"ucBox"_qs),
        u"[app.ucBox]\r\n.Caption\t\t\t=\"Box\"\r\nchkFine\t\t\t\t=\"Inside\"\r\n"_qs);
}

} // namespace
