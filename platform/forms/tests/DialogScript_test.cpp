#include "platform/forms/DialogScript.h"

#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

namespace {

using namespace platform::forms;
using DialogScriptTest = qvil::test::WorldRootTest;

TEST_F(DialogScriptTest, MessageBoxesAndFilePickersTakeTheirOwnLinesInTurn)
{
    const QString path = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(path, "file:/saved/report.log\r\n7\nfile:/picked/a.pg\n3\n");
    DialogScript script(path);
    EXPECT_EQ(script.SaveFile({ QStringLiteral("/home/BugReport.log"), 0, {}, u"Save"_qs }),
        u"/saved/report.log");
    EXPECT_EQ(script.MessageBox({ u"Go on?"_qs, {}, kMbYesNo, 0 }), kIdNo);
    // An answer the box does not offer counts as closing it.
    EXPECT_EQ(script.MessageBox({ u"Sure?"_qs, {}, kMbOkCancel, 0 }), kIdCancel);
    EXPECT_EQ(script.OpenFile({ {}, 0, {}, u"Open"_qs }), u"/picked/a.pg");
    // Nothing left: the picker is cancelled and the box gives its escape answer.
    EXPECT_EQ(script.SaveFile({ {}, 0, {}, u"Again"_qs }), std::nullopt);
    EXPECT_EQ(script.MessageBox({ u"Last\r\nline"_qs, {}, kMbYesNoCancel, 0 }), kIdCancel);
    EXPECT_EQ(qvil::test::ReadFile(path + u".shown"),
        "0\tSave\n4\tGo on?\n1\tSure?\n0\tOpen\n0\tAgain\n3\tLast\\r\\nline\n");
}

// A window that stands where a message box would is not shown to a script: it is recorded and
// takes a message box's answer; the real service shows it where someone can answer it (a driver
// without a display), and says its text instead where nobody can.
TEST_F(DialogScriptTest, ANoticeWindowIsAnsweredAsItsMessageBox)
{
    const QString path = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(path, "1\n");
    DialogScript script(path);
    int shown = 0;
    const MessageBoxRequest notice { u"\"+1\" not supported\n\nNot reached"_qs, {},
        kMbOk | kMbIconExclamation, 0 };
    EXPECT_EQ(script.Notice(notice, [&shown] { ++shown; }), kIdOk);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(
        qvil::test::ReadFile(path + u".shown"), "48\t\"+1\" not supported\\n\\nNot reached\n");
    ScriptedDialogs service;
    EXPECT_EQ(service.Notice(notice, [&shown] { ++shown; }), kIdOk);
    EXPECT_EQ(shown, 0) << "shown where nobody could answer it";
    const qvil::test::DrivingWindows driving;
    EXPECT_EQ(service.Notice(notice, [&shown] { ++shown; }), kIdOk);
    EXPECT_EQ(shown, 1) << "a service for tests in process leaves the window to them";
}

TEST_F(DialogScriptTest, APickerOfSeveralFilesTakesALineOfTabSeparatedPaths)
{
    const QString path = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(
        path, "files:/docs/a b.pdf\t/docs/c.txt\r\nfile:/one.pdf\nfiles:/x.pdf\t/y.pdf\nfiles:\n");
    DialogScript script(path);
    EXPECT_EQ(script.OpenFiles({ {}, 0, {}, u"Add"_qs }),
        (QStringList { u"/docs/a b.pdf"_qs, u"/docs/c.txt"_qs }));
    // Either kind of line answers either picker.
    EXPECT_EQ(script.OpenFiles({ {}, 0, {}, u"Add"_qs }), QStringList { u"/one.pdf"_qs });
    EXPECT_EQ(script.OpenFile({ {}, 0, {}, u"Open"_qs }), u"/x.pdf");
    // A line without a path, and no line left: cancelled.
    EXPECT_EQ(script.OpenFiles({ {}, 0, {}, u"Add"_qs }), std::nullopt);
    EXPECT_EQ(script.OpenFiles({ {}, 0, {}, u"Add"_qs }), std::nullopt);
    EXPECT_EQ(qvil::test::ReadFile(path + u".shown"), "0\tAdd\n0\tAdd\n0\tOpen\n0\tAdd\n0\tAdd\n");
}

} // namespace
