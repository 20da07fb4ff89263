/*
 * Exercises the folder and file pickers with scripted answers in place of real dialogs. Each test
 * queues a cancelled dialog followed by a chosen path, calls the picker twice, and then inspects
 * what each dialog was shown with. A cancel must leave the caller's strings as they were.
 */
#include "foundation/mFileUtils.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/WorldRootTest.h"

namespace {

using PickersTest = qvil::test::WorldRootTest;
namespace forms = platform::forms;

TEST_F(PickersTest, FolderPickerReplacesThePathOnlyWhenAFolderIsChosen)
{
    forms::ScriptedDialogs dialogs;
    dialogs.AnswerFolder(std::nullopt);
    dialogs.AnswerFolder(u"/home/user/faxes"_qs);
    QString path = u"/start"_qs;
    EXPECT_FALSE(mFileUtils::BrowseForFolder(path, 0x40));
    EXPECT_EQ(path, u"/start");
    EXPECT_TRUE(mFileUtils::BrowseForFolder(path, 0x40));
    EXPECT_EQ(path, u"/home/user/faxes");
    ASSERT_EQ(dialogs.AllShown().size(), 2);
    EXPECT_EQ(dialogs.AllShown()[0].initial, u"/start"); // the incoming path is selected
    EXPECT_EQ(dialogs.AllShown()[0].owner, 0x40u);
}

TEST_F(PickersTest, FilePickerReturnsPathAndTitleAndDefaultsTheFilter)
{
    forms::ScriptedDialogs dialogs;
    dialogs.AnswerOpenFile(std::nullopt);
    dialogs.AnswerOpenFile(u"/docs/cover page.pg"_qs);
    QString file = u"old.pg"_qs;
    QString title = u"old"_qs;
    // An empty filter is built from the fallback label: "All Files (*.*)" is paired with the
    // pattern *.* in the double null ended form checked below.
    EXPECT_FALSE(mFileUtils::ShowOpenFileDialog(
        file, title, 0, QString(), u"Open"_qs, u"All Files (*.*)"_qs, true));
    EXPECT_EQ(file, u"old.pg");
    EXPECT_EQ(title, u"old");
    // The _qs literal keeps its embedded nulls, so the label, pattern and terminators all reach
    // the dialog.
    const QString filter = u"Cover pages\0*.pg\0\0"_qs;
    EXPECT_TRUE(mFileUtils::ShowOpenFileDialog(
        file, title, 7, filter, u"Open"_qs, u"All Files (*.*)"_qs, false));
    EXPECT_EQ(file, u"/docs/cover page.pg");
    EXPECT_EQ(title, u"cover page.pg");

    ASSERT_EQ(dialogs.AllShown().size(), 2);
    EXPECT_EQ(dialogs.AllShown()[0].filter, u"All Files (*.*)\0*.*\0\0"_qs);
    EXPECT_EQ(dialogs.AllShown()[0].title, u"Open");
    EXPECT_EQ(dialogs.AllShown()[0].initial, u"old.pg");
    EXPECT_EQ(dialogs.AllShown()[1].filter, filter);
    EXPECT_EQ(dialogs.AllShown()[1].owner, 7u);
}

} // namespace
