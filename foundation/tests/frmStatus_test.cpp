#include "foundation/frmStatus.h"

#include "foundation/CLang.h"
#include "foundation/tests/LangTest.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowHandles.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

using LangTest = qvil::test::LangTest;
namespace forms = platform::forms;

TEST_F(LangTest, StatusWindowLoadsLocalisedBorderlessAndCentredOnItsOwner)
{
    CLang& lang = Lang();
    const QString path = WriteLng(u"en.lng"_qs,
        "[version]\nsignature=\"Korvane.LangLngFile\"\nlang=\"English\"\nlangid=\"EN\"\n"
        "[app]\nglobals=\"t\"\nforms=\"frmStatus\"\n[app.t]\nLID_LBL_PLEASE_WAIT=\"Wait\"\n"
        "[app.frmStatus]\nlblStatus=\"Working...\"\n");
    ASSERT_TRUE(lang.Init(path, u"app"_qs));

    QWidget owner;
    owner.setGeometry(100, 100, 600, 400);
    owner.show();
    frmStatus status;
    status.Show(forms::Form::Modality::Modeless, forms::HandleOf(&owner));
    forms::DoEvents();

    QWidget* window = status.Window();
    EXPECT_EQ(window->size(), QSize(284, 59));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->windowType(), Qt::Tool); // no taskbar button
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(status.Control<QPushButton>(u"Command1"_qs)->geometry(), window->rect());
    EXPECT_FALSE(status.Control<QPushButton>(u"Command1"_qs)->isEnabled());
    EXPECT_EQ(status.Control<QFrame>(u"Picture1"_qs)->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(status.Control<QFrame>(u"Picture1"_qs)->geometry(), QRect(8, 8, 265, 41));
    auto* label = status.Control<QLabel>(u"lblStatus"_qs);
    EXPECT_EQ(label->text(), u"Working...");
    EXPECT_EQ(label->parentWidget()->objectName(), u"Picture1");
    EXPECT_LE((window->geometry().center() - owner.geometry().center()).manhattanLength(), 8);

    label->setText(lang.Item(u"LID_LBL_PLEASE_WAIT"_qs));
    EXPECT_EQ(label->text(), u"Wait");
    EXPECT_TRUE(status.Unload());
    lang.Init(QString(), QString()); // leave the shared store empty for other tests
}

} // namespace
