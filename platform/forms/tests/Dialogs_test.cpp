/*
 * Checks the dialog service reached through Dialogs(): message boxes, input boxes, and pickers for
 * files and folders. Some tests put a ScriptedDialogs on the stack, which stands in for the
 * service during its scope, answers each kind of dialog from its own queue and records what was
 * asked. Others run the real dialogs and answer them from a timer that fires inside the dialog's
 * modal loop, or from this process while a child process shows the box. A real dialog opens only
 * where somebody can answer it, so tests that want one hold a DrivingWindows, and others check the
 * answer given without a window. The pickers share one remembered folder, which makes the order of
 * steps matter in the tests that use it.
 */
#include "platform/forms/Dialogs.h"

#include "platform/core/SpecialFolders.h"
#include "platform/forms/WindowHandles.h"
#include "platform/log/Log.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Shows a real message box, Yes/No/Cancel or of the style given, and ends with the button
// pressed as exit code.
QVIL_TEST_CHILD(AskedInABox)
{
    // The style travels as a decimal number in the first argument, which lets the parent test
    // choose the buttons and the default.
    const std::uint32_t style = args.isEmpty()
        ? platform::forms::kMbYesNoCancel | platform::forms::kMbIconQuestion
        : args.first().toUInt();
    return platform::forms::Dialogs().MessageBox(
        { u"Replace the old page?"_qs, u"Asked"_qs, style, 0 });
}

using namespace platform::forms;
using DialogsTest = qvil::test::WorldRootTest;

// The answers are queued in a different order from the one the dialogs are asked in. With one
// shared queue the input box would be handed the folder; with a queue for each kind, every call
// finds its own answer.
TEST_F(DialogsTest, EachKindTakesItsOwnQueueAndEveryTextIsRecorded)
{
    ScriptedDialogs dialogs;
    dialogs.AnswerFolder(u"/data/in"_qs);
    dialogs.AnswerMessageBox(kIdRetry);
    dialogs.AnswerInputBox(u"Smith"_qs);
    // A queued nullopt is an answer, namely a cancel, so it does not count as unanswered below.
    dialogs.AnswerOpenFile(std::nullopt);
    dialogs.AnswerSaveFile(u"/data/out.log"_qs);

    EXPECT_EQ(Dialogs().InputBox({ u"Name?"_qs, u"Title"_qs, u"Jones"_qs, 5 }), u"Smith");
    EXPECT_EQ(Dialogs().MessageBox({ u"Retry?"_qs, u""_qs, kMbRetryCancel, 0 }), kIdRetry);
    EXPECT_EQ(Dialogs().BrowseForFolder({ u"/start"_qs, 0 }), u"/data/in");
    EXPECT_EQ(
        Dialogs().OpenFile({ u"a.txt"_qs, 0, u"Text\0*.txt\0"_qs, u"Pick"_qs }), std::nullopt);
    EXPECT_EQ(Dialogs().SaveFile({ u"/home/r.log"_qs, 0, {}, u"Save"_qs }), u"/data/out.log");
    // Unanswered counts dialogs that found their queue empty, Pending counts answers that no
    // dialog has taken. Both at zero means that questions and answers matched exactly.
    EXPECT_EQ(dialogs.Unanswered(), 0);
    EXPECT_EQ(dialogs.Pending(), 0);
    ASSERT_EQ(dialogs.AllShown().size(), 5);
    // Records stand in the order the dialogs were asked, whatever their kind: 0 is the input box,
    // 2 the folder, 3 the open picker and 4 the save picker.
    EXPECT_EQ(dialogs.AllShown()[4].kind, ScriptedDialogs::Kind::SaveFile);
    EXPECT_EQ(dialogs.AllShown()[4].initial, u"/home/r.log");
    EXPECT_EQ(dialogs.AllShown()[0].initial, u"Jones");
    EXPECT_EQ(dialogs.AllShown()[0].owner, 5u);
    EXPECT_EQ(dialogs.AllShown()[2].initial, u"/start");
    // The filter holds null characters between its parts, so this also checks that the record was
    // not cut off at the first one.
    EXPECT_EQ(dialogs.AllShown()[3].filter, u"Text\0*.txt\0"_qs);
    EXPECT_EQ(dialogs.MessagePrompts(), QStringList { u"Retry?"_qs });
}

TEST_F(DialogsTest, APickerOfSeveralFilesHasItsOwnQueueAndAnEmptyChoiceIsACancel)
{
    ScriptedDialogs dialogs;
    dialogs.AnswerOpenFiles(QStringList { u"/a.pdf"_qs, u"/b c.tif"_qs });
    dialogs.AnswerOpenFile(u"/single.pdf"_qs);
    // An empty list is taken from the queue like any other answer but reaches the caller as
    // nullopt, so callers never see a choice of zero files.
    dialogs.AnswerOpenFiles(QStringList {});
    EXPECT_EQ(dialogs.Pending(), 3);
    const OpenFileRequest request { {}, 7, u"Docs\0*.pdf\0"_qs, u"Add"_qs };
    // The two calls take the two lists in turn and pass over the single file queued between them,
    // which stays for OpenFile.
    EXPECT_EQ(Dialogs().OpenFiles(request), (QStringList { u"/a.pdf"_qs, u"/b c.tif"_qs }));
    EXPECT_EQ(Dialogs().OpenFiles(request), std::nullopt);
    EXPECT_EQ(Dialogs().OpenFile(request), u"/single.pdf");
    // Nothing queued: recorded as unanswered and cancelled.
    EXPECT_EQ(Dialogs().OpenFiles(request), std::nullopt);
    // Only the last call counts: the one before it that gave nullopt had the empty list as its
    // answer.
    EXPECT_EQ(dialogs.Unanswered(), 1);
    ASSERT_EQ(dialogs.AllShown().size(), 4);
    EXPECT_EQ(dialogs.AllShown()[0].kind, ScriptedDialogs::Kind::OpenFiles);
    EXPECT_EQ(dialogs.AllShown()[0].owner, 7u);
    EXPECT_EQ(dialogs.AllShown()[0].filter, u"Docs\0*.pdf\0"_qs);
}

// Every kind's queue counts: a test that checks nothing is left over must see any answer.
TEST_F(DialogsTest, PendingCountsTheAnswersOfEveryKindLeftInTheirQueues)
{
    const struct {
        const char* kind;
        std::function<void(ScriptedDialogs&)> answer;
    } kinds[] = {
        { "message box", [](ScriptedDialogs& d) { d.AnswerMessageBox(kIdOk); } },
        { "input box", [](ScriptedDialogs& d) { d.AnswerInputBox(u"x"_qs); } },
        { "folder", [](ScriptedDialogs& d) { d.AnswerFolder(u"/in"_qs); } },
        { "open file", [](ScriptedDialogs& d) { d.AnswerOpenFile(u"/a.pdf"_qs); } },
        { "open files", [](ScriptedDialogs& d) { d.AnswerOpenFiles(QStringList { u"/a"_qs }); } },
        { "save file", [](ScriptedDialogs& d) { d.AnswerSaveFile(u"/out.log"_qs); } },
        { "cancelled save", [](ScriptedDialogs& d) { d.AnswerSaveFile(std::nullopt); } },
    };
    for (const auto& row : kinds) {
        SCOPED_TRACE(row.kind);
        ScriptedDialogs dialogs;
        row.answer(dialogs);
        // Queued twice so that answers are counted and not queues: a count of the queues in use
        // would give 1 here.
        row.answer(dialogs);
        EXPECT_EQ(dialogs.Pending(), 2);
    }
    ScriptedDialogs dialogs;
    dialogs.AnswerSaveFile(u"/out.log"_qs);
    EXPECT_EQ(Dialogs().SaveFile({ u"/home/r.log"_qs, 0, {}, u"Save"_qs }), u"/out.log");
    // Taking an answer lowers the count again.
    EXPECT_EQ(dialogs.Pending(), 0);
}

// The extension is added only when the last part of the path has no dot and a default is given.
// "/pages.old/mine" with "pg" becomes "/pages.old/mine.pg", because the dot belongs to the folder;
// "mine.cover" stays as typed, although the filter lists only *.pg.
TEST_F(DialogsTest, ASavedNameWithoutExtensionGetsTheDefaultOne)
{
    const struct {
        QString typed;
        QString extension;
        QString saved;
    } cases[] = {
        { u"/pages/mine"_qs, u"pg"_qs, u"/pages/mine.pg"_qs },
        { u"/pages/mine.cover"_qs, u"pg"_qs, u"/pages/mine.cover"_qs },
        { u"/pages.old/mine"_qs, u"pg"_qs, u"/pages.old/mine.pg"_qs }, // a dot in a folder
        { u"/pages/mine"_qs, u""_qs, u"/pages/mine"_qs },
    };
    ScriptedDialogs dialogs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The queued answer plays the part of the typed name and comes back completed, so a
        // scripted answer goes through the extension rule too.
        dialogs.AnswerSaveFile(c.typed);
        SaveFileRequest request;
        request.defaultExtension = c.extension;
        request.filter = u"Cover Pages (*.pg)\0*.pg\0"_qs;
        EXPECT_EQ(Dialogs().SaveFile(request), c.saved);
        EXPECT_EQ(dialogs.AllShown().last().kind, ScriptedDialogs::Kind::SaveFile);
        EXPECT_EQ(dialogs.AllShown().last().filter, request.filter);
    }
    EXPECT_EQ(Dialogs().SaveFile({}), std::nullopt); // nothing queued: cancelled
    // The loop took every answer it queued, so the one unanswered dialog is the call just above.
    EXPECT_EQ(dialogs.Unanswered(), 1);
}

// The working folder while a picker opens: the folder a program happened to start in.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& folder)
        : m_previous(QDir::currentPath())
    {
        // The folder is made first, because the process cannot change into one that does not
        // exist.
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
    }
    // The working folder belongs to the whole process, so without this step later tests in the
    // same run would start in this one's folder.
    ~WorkingFolder() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

// A given path is used as it stands when its folder exists. Otherwise only its file name is kept
// and put under the fallback, which is the folder last used or, without one, the documents. So
// "gone/x.pg" becomes x.pg among the documents, and "Fax.tif" after a pick in "picked" becomes
// picked/Fax.tif.
TEST_F(DialogsTest, APickerOpensWhereTheUserWorksNeverInTheWorkingFolder)
{
    // Set to a folder that no row expects, so a bare name resolved against the working folder
    // would show up as a wrong path.
    const WorkingFolder started(RootPath(u"started here"_qs));
    const QString documents = platform::SpecialFolderPath(platform::SpecialFolder::Personal);
    ASSERT_FALSE(documents.isEmpty());
    const QString folder = RootPath(u"letters"_qs);
    // The folders are really made, since the result depends on whether they exist; the one called
    // "gone" is never created.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString picked = RootPath(u"picked"_qs);
    ASSERT_TRUE(QDir().mkpath(picked));
    struct Case {
        const char* what;
        QString given;
        QString lastUsed; // what was remembered before, if anything
        QString starts;
    };
    const Case cases[] = {
        { "nothing given", QString(), QString(), documents },
        { "blanks", u"  "_qs, QString(), documents },
        { "a bare name", u"Fax.tif"_qs, QString(), documents + u"/Fax.tif" },
        { "a file in a folder", folder + u"/a.pdf", QString(), folder + u"/a.pdf" },
        { "a folder", folder, QString(), folder },
        { "a folder with its separator", folder + u'/', QString(), folder + u'/' },
        { "a file whose folder is gone", RootPath(u"gone/x.pg"_qs), QString(),
            documents + u"/x.pg" },
        { "nothing given, a folder used before", QString(), picked + u"/a.txt", picked },
        { "a bare name, a folder used before", u"Fax.tif"_qs, picked + u"/a.txt",
            picked + u"/Fax.tif" },
        { "a file in a folder, a folder used before", folder + u"/a.pdf", picked + u"/a.txt",
            folder + u"/a.pdf" },
        { "a folder used before that is gone", QString(), RootPath(u"gone/a.txt"_qs), documents },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows without one come first, before anything is remembered.
        if (!c.lastUsed.isEmpty())
            RememberPickedFolder(c.lastUsed);
        // What is remembered is the path of a file, of which only the folder counts. The last row
        // replaces "picked" with a folder that is gone, and the start falls back to the documents,
        // not to the folder remembered before it.
        EXPECT_EQ(PickerStartPath(c.given), c.starts);
    }
}

// The real pickers, as a person meets them: the first opens among the documents, whatever the
// working folder; the next, of any kind, where a file was last chosen.
TEST_F(DialogsTest, TheRealPickersOpenWhereTheLastFileWasChosen)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    const WorkingFolder started(RootPath(u"started here"_qs));
    const QString documents = platform::SpecialFolderPath(platform::SpecialFolder::Personal);
    const QString chosen = RootPath(u"letters/May.txt"_qs);
    // The file is really written, so that the picker has something to accept and its folder is
    // there for the later pickers to open in.
    qvil::test::WriteFile(chosen, "May");
    QStringList opened;
    // Each picker, as it shows: note its folder, then choose the file or cancel, again at each
    // tick until the picker is gone.
    const auto answer = [&](const QString& file) {
        // On the heap because it has to outlive this call: it starts ticking only once the picker
        // runs its own event loop.
        auto* poll = new QTimer;
        // Two levels of emptiness tell two states apart: an empty optional means that no picker
        // has been seen yet, while a null QPointer inside it means that the picker seen has since
        // been destroyed.
        auto shown = std::make_shared<std::optional<QPointer<QFileDialog>>>();
        // The file, the timer and the state are captured by value, since the function that made
        // them has returned by the time this runs. Only the list of folders is a reference; it
        // belongs to the test and lives longer.
        QObject::connect(poll, &QTimer::timeout, [&opened, file, poll, shown] {
            if (!shown->has_value()) {
                auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!picker)
                    return;
                *shown = picker;
                // Noted once, at first sight, before a file is chosen, so it is the folder the
                // picker opened in.
                opened << picker->directory().absolutePath();
            }
            QFileDialog* picker = (*shown)->data();
            // A finished picker may be destroyed or just hidden, so both are looked for before it
            // is touched.
            if (!picker || !picker->isVisible()) {
                poll->stop();
                // Deleted later and not at once, because this code is running inside the timer's
                // own signal.
                poll->deleteLater();
                return;
            }
            if (file.isEmpty()) {
                picker->reject();
                return;
            }
            // Typed into the name box, as a person does: the picker's selectFile leaves a box
            // that has the focus as it is.
            if (auto* name = picker->findChild<QLineEdit*>(u"fileNameEdit"_qs))
                name->setText(file);
            // QFileDialog makes accept protected, while QDialog has it public. The cast gets past
            // that, and as the method is virtual the file dialog's own version still runs, with
            // its check of the typed name.
            static_cast<QDialog*>(picker)->accept(); // as its Open button does
        });
        poll->start(10);
    };
    // Every answer has to be arranged before its picker is asked for, because the call does not
    // return until the picker is closed.
    answer(QString());
    EXPECT_EQ(Dialogs().OpenFile({}), std::nullopt);
    answer(chosen);
    EXPECT_EQ(Dialogs().OpenFile({}), chosen);
    answer(QString());
    SaveFileRequest save;
    save.initialPath = u"Fax.tif"_qs;
    EXPECT_EQ(Dialogs().SaveFile(save), std::nullopt);
    answer(QString());
    EXPECT_EQ(Dialogs().OpenFiles({}), std::nullopt);
    // One folder for each picker in turn. The first was cancelled and so left nothing to remember,
    // which is why the second opens among the documents too. The file chosen there sends the save
    // picker and the picker of several files to "letters", and the cancelled save in between does
    // not change that.
    const QStringList expected { documents, documents, RootPath(u"letters"_qs),
        RootPath(u"letters"_qs) };
    EXPECT_EQ(opened.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

// An input box or a picker nobody can answer (no display and no driver) would wait for good: it
// is not shown, its caller hears a cancel, and the program says why in one line.
TEST_F(DialogsTest, AnInputBoxOrAPickerNobodyCanAnswerIsNotShownAndAnswersCancel)
{
    // With this variable set a driver might be expected to answer, and the dialogs below could
    // open and wait.
    ASSERT_FALSE(qEnvironmentVariableIsSet(kWindowDriverVariable));
    const QString errors = platform::log::LogFolder() + u"/Errors.log"_qs;
    qvil::test::WriteFile(RootPath(u"letters/May.txt"_qs), "May");
    struct Case {
        const char* what;
        // The calls give an optional, so "not" turns a cancel into true.
        std::function<bool()> ask; // true when it answered as cancelled
        QByteArray said;
    };
    const Case cases[] = {
        { "an input box",
            [] {
                return !Dialogs().InputBox({ u"Name?"_qs, u"Rename"_qs, u"May"_qs });
            },
            "The window 'Rename' cannot open: there is no display" },
        { "the folder picker", [] { return !Dialogs().BrowseForFolder({}); },
            "The folder picker cannot open: there is no display" },
        { "the file picker",
            [this] {
                OpenFileRequest request;
                // The title names the window in the logged line; the requests without one are
                // logged as "The file picker" or "The folder picker".
                request.title = u"Attach"_qs;
                request.initialPath = RootPath(u"letters/May.txt"_qs);
                return !Dialogs().OpenFile(request);
            },
            "The window 'Attach' cannot open: there is no display" },
        { "the picker of several files", [] { return !Dialogs().OpenFiles({}); },
            "The file picker cannot open: there is no display" },
        { "the save picker",
            [] {
                SaveFileRequest request;
                request.initialPath = u"Fax.tif"_qs;
                return !Dialogs().SaveFile(request);
            },
            "The file picker cannot open: there is no display" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log grows from row to row, and two rows expect the same line. Only the text added
        // after this point is searched, so an earlier row cannot satisfy a later one.
        const qsizetype logged = qvil::test::ReadFile(errors).size();
        // Looked at from the dialog's own loop, if it runs one: a dialog shown is closed.
        bool shown = false;
        // If a dialog does open, its own event loop runs this and closes it, so the test fails
        // instead of hanging.
        QTimer::singleShot(0, [&shown] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                shown = true;
                if (auto* modal = qobject_cast<QDialog*>(dialog))
                    modal->reject();
            }
        });
        EXPECT_TRUE(c.ask());
        // When no dialog opened, the timer above is still waiting. It has to fire here, while the
        // flag it refers to is still alive.
        QCoreApplication::processEvents();
        EXPECT_FALSE(shown);
        EXPECT_TRUE(qvil::test::ReadFile(errors).mid(logged).contains(c.said))
            << qvil::test::ReadFile(errors).mid(logged).toStdString();
    }
}

// Each scripted service puts back the one it replaced and not simply the real one, so they can be
// nested. That relies on their ending in the reverse order of their creation, which the blocks see
// to.
TEST_F(DialogsTest, ScriptedServiceIsRemovedWithItsScope)
{
    DialogService* real = &Dialogs();
    {
        ScriptedDialogs outer;
        {
            ScriptedDialogs inner;
            EXPECT_EQ(&Dialogs(), &inner);
        }
        EXPECT_EQ(&Dialogs(), &outer);
    }
    EXPECT_EQ(&Dialogs(), real);
}

// The style packs the button set, the icon and the default button into one number; the icon and
// the default must not change either result. Escape gives Cancel where there is such a button and
// OK where that is the only one. Without Cancel it is No for Yes/No and Abort for
// Abort/Retry/Ignore.
TEST_F(DialogsTest, ButtonsAndEscapeAnswersOfEachStyle)
{
    struct Case {
        std::uint32_t style;
        QList<int> buttons;
        int escape;
    };
    const Case cases[] = {
        { kMbOk | kMbIconInformation, { kIdOk }, kIdOk },
        { kMbOkCancel, { kIdOk, kIdCancel }, kIdCancel },
        { kMbAbortRetryIgnore, { kIdAbort, kIdRetry, kIdIgnore }, kIdAbort },
        { kMbYesNoCancel | kMbDefButton2, { kIdYes, kIdNo, kIdCancel }, kIdCancel },
        { kMbYesNo | kMbIconQuestion, { kIdYes, kIdNo }, kIdNo },
        { kMbRetryCancel, { kIdRetry, kIdCancel }, kIdCancel },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(ButtonsOf(c.style), c.buttons);
        EXPECT_EQ(EscapeAnswer(c.style), c.escape);
    }
}

// The input is a run of description and pattern pairs, each part ended by a null, with one more
// null at the end. The last row has neither final null and is still read.
TEST_F(DialogsTest, PairFiltersBecomeQtFilters)
{
    struct Case {
        QString pairs;
        QString qt;
    };
    // Patterns already in the description's brackets are not repeated: "Tiff (*.tif;*.tiff)"
    // becomes "Tiff (*.tif *.tiff)". Brackets with other text are kept and the patterns follow, as
    // in "Faxes (new) (*.tif)". "*.*" turns into "*", which also matches names without a dot.
    const Case cases[] = {
        { QString(), QString() },
        { u"All Files (*.*)\0*.*\0\0"_qs, u"All Files (*)"_qs },
        { u"Tiff (*.tif;*.tiff)\0*.tif;*.tiff\0\0"_qs, u"Tiff (*.tif *.tiff)"_qs },
        { u"Faxes (new)\0*.tif\0\0"_qs, u"Faxes (new) (*.tif)"_qs },
        { u"Images\0*.bmp;*.tif\0Text\0*.txt\0\0"_qs, u"Images (*.bmp *.tif);;Text (*.txt)"_qs },
        { u"Odd\0*.x"_qs, u"Odd (*.x)"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qt.toStdString());
        EXPECT_EQ(QtFilterFromPairs(c.pairs), c.qt);
    }
}

} // namespace

namespace {

TEST_F(DialogsTest, AMessageBoxIsAWindowThatAnotherProcessReadsAndAnswers)
{
    // Has to stand before the child is started, so that the child finds a driver announced and
    // shows its box.
    const qvil::test::DrivingWindows driving;
    namespace win = platform::windows;
    const QString boxClass = QString::fromLatin1(kDialogWindowClass);
    const struct {
        const char* how;
        QString button; // "" closes the box instead
        int answer;
    } cases[] = {
        { "clicking No by its caption", u"No"_qs, kIdNo },
        { "clicking Yes by its caption", u"yes"_qs, kIdYes },
        { "closing it", QString(), kIdCancel },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QProcess child;
        QStringList command = qvil::test::ChildCommand(u"AskedInABox"_qs);
        // The arguments are passed by reference, so the child gets the list without the program
        // name, whichever of the two is evaluated first.
        child.start(command.takeFirst(), command);
        // The wait covers the start of the whole child process; 0 means that no such box turned up
        // in time.
        const platform::Hwnd box
            = win::WaitForWindow(boxClass, u"Asked"_qs, 20000, win::Visibility::Shown);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(win::GetControlText(box, u"lblMessage"_qs), u"Replace the old page?");
        const auto controls = win::ListControls(box);
        ASSERT_TRUE(controls.has_value()) << controls.error();
        QStringList buttons;
        for (const win::ControlInfo& info : *controls) {
            if (info.type == u"QPushButton")
                buttons << info.name;
        }
        EXPECT_EQ(buttons, QStringList({ u"Yes"_qs, u"No"_qs, u"Cancel"_qs }));
        // Closing gives the style's escape answer, which is Cancel for this box. The "yes" row
        // shows that a caption is matched without regard to case.
        if (c.button.isEmpty())
            ASSERT_TRUE(win::CloseWindow(box));
        else
            ASSERT_TRUE(win::ClickControl(box, c.button));
        ASSERT_TRUE(child.waitForFinished(20000));
        EXPECT_EQ(child.exitCode(), c.answer);
        // The next row looks for the same class and title, so an entry left behind could be taken
        // for the new box.
        EXPECT_TRUE(win::WaitForWindowEnd(box, 20000)) << "the box left the table";
    }
}

// Without a display and without a driver nobody can answer a box: the program takes the button
// the box opens with selected, as a person pressing Enter would, and says the box's text once
// on its standard error instead of waiting for good.
TEST_F(DialogsTest, ABoxNobodyCanAnswerTakesItsDefaultButtonAndSaysItsText)
{
    // The default is the first button unless the style names the second or third. It is not the
    // escape answer: Yes/No/Cancel gives Yes here, while closing that box gives Cancel.
    const struct {
        const char* style;
        std::uint32_t value;
        int answer;
    } cases[] = {
        { "OK", kMbOk | kMbIconCritical, kIdOk },
        { "Yes/No/Cancel", kMbYesNoCancel | kMbIconQuestion, kIdYes },
        { "Yes/No, No the default", kMbYesNo | kMbDefButton2, kIdNo },
        { "OK/Cancel, Cancel the default", kMbOkCancel | kMbDefButton2, kIdCancel },
        { "Abort/Retry/Ignore, Ignore the default", kMbAbortRetryIgnore | kMbDefButton3,
            kIdIgnore },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Taken out of the child's copy only, so a driver announced to the test run itself does
        // not keep the child waiting.
        env.remove(QString::fromLatin1(kWindowDriverVariable));
        child.setProcessEnvironment(env);
        QStringList command
            = qvil::test::ChildCommand(u"AskedInABox"_qs, { QString::number(c.value) });
        child.start(command.takeFirst(), command);
        ASSERT_TRUE(child.waitForFinished(20000)) << "the box waits for an answer";
        EXPECT_EQ(child.exitCode(), c.answer);
        // Other lines may appear on standard error, so only those with the box's text are counted.
        const QStringList said = QString::fromUtf8(child.readAllStandardError())
                                     .split(u'\n', Qt::SkipEmptyParts)
                                     .filter(u"Replace the old page?"_qs);
        EXPECT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    }
    // A driver that says it answers the program's windows is waited for.
    const qvil::test::DrivingWindows driving;
    // An empty reason means that somebody can answer.
    EXPECT_EQ(WhyNobodyCanAnswer(), QString());
    // The value counts and not just the presence: "0" says there is no driver.
    qputenv(kWindowDriverVariable, "0");
    EXPECT_NE(WhyNobodyCanAnswer(), QString());
}

} // namespace

namespace {

// A message box opens over the window that owns it, not at a corner of the screen.
TEST_F(DialogsTest, AMessageBoxOpensOverItsOwner)
{
    const qvil::test::DrivingWindows driving;
    QWidget owner;
    owner.setWindowTitle(u"Owner"_qs);
    // Well away from the screen's corner, so a box opened there would have its centre outside this
    // window.
    owner.setGeometry(700, 420, 520, 300);
    owner.show();
    QRect shownAt;
    // Fires inside the box's own event loop, as the call below blocks. It reads the position first
    // and then closes the box, which lets the call return.
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            shownAt = box->frameGeometry();
            box->close();
        }
    });
    Dialogs().MessageBox({ u"Line one\nLine two"_qs, u"Properties"_qs, kMbOk, HandleOf(&owner) });
    // Still the default, invalid rectangle if no box was on show when the timer fired.
    ASSERT_TRUE(shownAt.isValid());
    // Only the centre has to lie over the owner, so the test does not depend on the size of the
    // box.
    EXPECT_TRUE(owner.frameGeometry().contains(shownAt.center()))
        << "the box at " << shownAt.x() << "," << shownAt.y() << " " << shownAt.width() << "x"
        << shownAt.height();
}

// A box that says something waits goes by itself, with its first answer, once that is over;
// nobody clicks.
TEST_F(DialogsTest, ABoxThatWaitsForSomethingGoesByItselfOnceItIsOver)
{
    const qvil::test::DrivingWindows driving;
    bool shown = false;
    bool over = false;
    // Declared after the flags its slot writes to, so it is destroyed before them.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        // What the box waits for ends while it is on show.
        if (QApplication::activeModalWidget() != nullptr)
            shown = over = true;
    });
    look.start(20);
    // The last member is the condition the box waits for. It turns true only after the timer has
    // seen the box, so the box cannot be over before it was on show.
    MessageBoxRequest request { u"The other run goes on."_qs, u"Waiting"_qs,
        kMbOkCancel | kMbIconInformation, 0, [&] { return over; } };
    // OK is the first button; the escape answer of this style would be Cancel, so the two ways of
    // ending are told apart.
    EXPECT_EQ(Dialogs().MessageBox(request), kIdOk);
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
