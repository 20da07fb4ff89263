/*
 * Checks how controls are listed, found and changed by functions that work on an ordinary Qt
 * widget tree. The tests build a small window by hand, give its widgets object names, and then
 * reach them as a list, by name, or by name and index. The windows are not shown, so what is
 * compared is the state held in the Qt objects. Parents own what is built under them, and the
 * window on the test's stack takes the whole tree with it when the test ends.
 */
#include "platform/forms/Controls.h"

#include "tests/support/WorldRootTest.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

namespace {

using namespace platform::forms;
using ControlsTest = qvil::test::WorldRootTest;

// The parent owns the result, so callers use the pointer without deleting it.
template <typename T> T* Make(QWidget* parent, const QString& name)
{
    auto* control = new T(parent);
    control->setObjectName(name);
    return control;
}

TEST_F(ControlsTest, CollectionHoldsNamedControlsInCreationOrderButNotInsideUserControls)
{
    QWidget window;
    window.setObjectName(u"frmTest"_qs);
    auto* frame = Make<QFrame>(&window, u"fraOptions"_qs);
    Make<QCheckBox>(frame, u"chkA"_qs);
    Make<QSpinBox>(&window, u"spnCount"_qs); // its inner line edit is Qt's, not ours
    new QLabel(&window); // unnamed: not a control
    auto* user = Make<QWidget>(&window, u"ucAddress"_qs);
    // The mark closes the widget to walks that start outside it: ucAddress itself is listed for
    // the window, while txtStreet inside it is not. The frame carries no mark, so its chkA is
    // listed.
    MarkUserControl(user);
    Make<QLineEdit>(user, u"txtStreet"_qs);
    auto* menu = Make<QMenu>(&window, u"mnuFile"_qs);
    menu->addAction(u"Open"_qs)->setObjectName(u"mnuOpen"_qs);

    QStringList names;
    for (QObject* control : Controls(&window))
        names.append(control->objectName());
    EXPECT_EQ(names.join(u','), u"fraOptions,chkA,spnCount,ucAddress,mnuFile,mnuOpen");

    QStringList inner;
    // Asked of the user control itself, the same function does list its children.
    for (QObject* control : Controls(user))
        inner.append(control->objectName());
    EXPECT_EQ(inner, QStringList { u"txtStreet"_qs });
}

TEST_F(ControlsTest, ControlArraysAreFoundByNameAndIndex)
{
    QWidget window;
    // Created out of order, so that optMode(0) at position 0 below has to come from sorting by
    // index; creation order would put optMode(2) there.
    for (int index : { 2, 0, 1 })
        Make<QPushButton>(&window, ArrayElementName(u"optMode"_qs, index));
    Make<QPushButton>(&window, u"cmdGo"_qs);

    const QList<QObject*> array = FindControlArray(&window, u"OPTMODE"_qs);
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array[0]->objectName(), u"optMode(0)");
    EXPECT_EQ(array[2]->objectName(), u"optMode(2)");

    auto element = FindArrayElement(&window, u"optmode"_qs, 1);
    ASSERT_TRUE(element.has_value());
    EXPECT_EQ((*element)->objectName(), u"optMode(1)");
    EXPECT_FALSE(FindArrayElement(&window, u"optMode"_qs, 7).has_value());
    EXPECT_FALSE(FindArrayElement(&window, u"cmdGo"_qs, 0).has_value()); // not an array
    // The bare name of an array finds nothing, because the elements carry their index in their
    // object names.
    EXPECT_EQ(FindControl(&window, u"optMode"_qs), nullptr);
    EXPECT_EQ(FindControl(&window, u"cmdgo"_qs)->objectName(), u"cmdGo");

    struct Case {
        const char* objectName;
        const char* name;
        int index; // -1: none
    };
    // An index is split off only when a name stands before the brackets and a number inside them,
    // so "cmdGo(x)" and "(3)" stay whole.
    const Case cases[] = { { "cmdGo", "cmdGo", -1 }, { "cmdGo(3)", "cmdGo", 3 },
        { "cmdGo(x)", "cmdGo(x)", -1 }, { "(3)", "(3)", -1 }, { "cmdGo(-1)", "cmdGo", -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectName);
        const ControlName split = SplitControlName(QString::fromLatin1(c.objectName));
        EXPECT_EQ(split.name, QString::fromLatin1(c.name));
        // In the table -1 stands for no index, so value_or(-1) could not tell a missing index from
        // a real -1. This row compares the optional itself, which fails if it is empty.
        if (std::string_view(c.objectName) == "cmdGo(-1)")
            EXPECT_EQ(split.index, -1);
        else
            EXPECT_EQ(split.index.value_or(-1), c.index);
    }
}

TEST_F(ControlsTest, CaptionsToolTipsGeometryAndPictures)
{
    QWidget window;
    auto* button = Make<QPushButton>(&window, u"cmdGo"_qs);
    auto* group = Make<QGroupBox>(&window, u"fraMode"_qs);
    auto* edit = Make<QLineEdit>(&window, u"txtName"_qs);
    auto* action = new QAction(&window);

    EXPECT_TRUE(SetCaption(&window, u"Window"_qs));
    EXPECT_EQ(window.windowTitle(), u"Window");
    EXPECT_TRUE(SetCaption(button, u"&Go"_qs));
    EXPECT_EQ(Caption(button), u"&Go");
    EXPECT_TRUE(SetCaption(group, u"Mode"_qs));
    EXPECT_EQ(group->title(), u"Mode");
    EXPECT_FALSE(SetCaption(edit, u"x"_qs)); // a text box has no caption
    EXPECT_EQ(Caption(edit), std::nullopt);
    // The refused caption must not have ended up in the box's text.
    EXPECT_EQ(edit->text(), u"");

    action->setText(u"Open"_qs);
    EXPECT_EQ(ToolTip(action), u""); // Qt's fallback to the text is no tool tip of ours
    SetToolTip(button, u"Start"_qs);
    EXPECT_EQ(ToolTip(button), u"Start");

    EXPECT_TRUE(SetGeometryPart(button, GeometryPart::Left, 12));
    // Parts are set one at a time, and setting the width must leave the left edge at 12.
    EXPECT_TRUE(SetGeometryPart(button, GeometryPart::Width, 80));
    EXPECT_EQ(Geometry(button)->left(), 12);
    EXPECT_EQ(Geometry(button)->width(), 80);
    EXPECT_FALSE(SetGeometryPart(action, GeometryPart::Top, 1));

    EXPECT_EQ(Picture(button), std::nullopt);
    const QString path = RootPath(u"pic.png"_qs);
    // Width and height differ, so a swapped size would be noticed.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    auto* label = Make<QLabel>(&window, u"imgLogo"_qs);
    EXPECT_TRUE(LoadPicture(label, path));
    ASSERT_TRUE(Picture(label).has_value());
    EXPECT_EQ(Picture(label)->size(), QSize(4, 3));
    EXPECT_FALSE(LoadPicture(label, RootPath(u"missing.png"_qs)));
    // The file is the good one here; the call fails because of the kind of control.
    EXPECT_FALSE(LoadPicture(edit, path));
}

} // namespace
