// The end of the session (SIGTERM, SIGHUP) closes the editor as File > Exit does: a changed page
// is asked about, and one nobody could answer for is kept until the editor's next start.
#include "cover_editor/CLyt2Doc.h"
#include "cover_editor/CMainFrame.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/log/Log.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

namespace win = platform::windows;
using namespace Qt::StringLiterals;

constexpr int kTimeoutMs = 60000;

class CoverdraftSessionEndTest : public qvil::test::WorldRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_page = RootPath(u"page.pg"_s);
    }

    // The page file holds its background only.
    void WriteEmptyPage() const
    {
        CLyt2Doc empty(DisplayMetrics());
        empty.OnNewDocument();
        ASSERT_TRUE(empty.OnSaveDocument(m_page));
    }

    void TearDown() override
    {
        for (QProcess* editor : { &m_first, &m_second }) {
            if (editor->state() != QProcess::NotRunning) {
                editor->kill();
                editor->waitForFinished(kTimeoutMs);
            }
        }
        WorldRootTest::TearDown();
    }

    // Starts the editor and waits for its main window.
    static platform::Hwnd Start(QProcess& editor, const QStringList& arguments)
    {
        editor.setProcessChannelMode(QProcess::ForwardedChannels);
        editor.start(platform::InstallDir() + u"/Coverdraft"_s, arguments);
        return win::WaitForWindow(QString::fromLatin1(platform::forms::kFormWindowClass),
            u"Cover Page Editor"_s, kTimeoutMs, win::Visibility::Shown,
            [&] { return editor.state() == QProcess::NotRunning; });
    }

    // The editor's question, once it is shown; its text in *text.
    static platform::Hwnd Question(const QProcess& editor, QString* text)
    {
        const platform::Hwnd box
            = win::WaitForWindow(QString::fromLatin1(platform::forms::kDialogWindowClass),
                u"Cover Page Editor"_s, kTimeoutMs, win::Visibility::Shown,
                [&] { return editor.state() == QProcess::NotRunning; });
        if (box != 0)
            *text = win::GetControlText(box, u"lblMessage"_s).value_or(QString());
        return box;
    }

    // Draws a rectangle on the active page, as a person does with the mouse; done once File >
    // Exit asks about the page, which is then cancelled.
    static void ChangePage(const QProcess& editor, platform::Hwnd main)
    {
        const QString view = u"CLyt2View"_s;
        // The page's window says "*" after its name once the page is changed.
        const auto changed = [main] {
            return win::GetControlText(main, u"CChildFrame"_s).value_or(QString()).endsWith(u'*');
        };
        // The view takes the mouse once it has been painted, as a person sees it first; on a
        // loaded display that paint can come after the window shows, and a drawing before it is
        // not taken. Then it is drawn again.
        for (const QDeadlineTimer deadline(kTimeoutMs); !changed() && !deadline.hasExpired();) {
            ASSERT_TRUE(win::ClickControl(main, u"cmd32801"_s)); // the rectangle tool
            ASSERT_TRUE(qvil::test::Press(main, view, QPoint(100, 100)));
            ASSERT_TRUE(qvil::test::Move(main, view, QPoint(150, 150)));
            ASSERT_TRUE(qvil::test::Move(main, view, QPoint(200, 180)));
            ASSERT_TRUE(qvil::test::Release(main, view, QPoint(200, 180)));
            if (!changed())
                QThread::msleep(50);
        }
        ASSERT_TRUE(changed()) << "the rectangle was never drawn";
        ASSERT_TRUE(win::ClickControl(main, u"cmd57665"_s)); // File > Exit
        QString text;
        const platform::Hwnd box = Question(editor, &text);
        ASSERT_NE(box, 0u);
        ASSERT_TRUE(win::ClickControl(box, u"Cancel"_s));
        ASSERT_TRUE(win::WaitForWindowEnd(box, kTimeoutMs));
    }

    static void Signal(const QProcess& editor, int number)
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(editor.processId()), number), 0);
    }

    static void EndsWell(QProcess& editor)
    {
        ASSERT_TRUE(editor.waitForFinished(kTimeoutMs));
        EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(editor.exitCode(), 0);
    }

    // The objects on the page file: the background, and one more once the rectangle is drawn.
    int ObjectsOnThePage() const
    {
        ObjColl page;
        return page.LoadFile(m_page, DisplayMetrics()) ? page.GetCount() : -1;
    }

    static QStringList KeptFolders()
    {
        return QDir(platform::SpecialFolderPath(platform::SpecialFolder::AppData)
            + u"/Korvane/QvilOffice/Kept Cover Pages"_s)
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // The next start opens the kept page, changed: the end of the session asks about it, and
    // saved it has the rectangle; nothing stays kept.
    void SaveTheKeptPageAtTheNextStart()
    {
        const platform::Hwnd again = Start(m_second, {});
        ASSERT_NE(again, 0u);
        Signal(m_second, SIGTERM);
        QString text;
        const platform::Hwnd box = Question(m_second, &text);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(text, u"Save changes to page.pg?"_s);
        ASSERT_TRUE(win::ClickControl(box, u"Yes"_s));
        EndsWell(m_second);
        EXPECT_EQ(ObjectsOnThePage(), 2);
        EXPECT_TRUE(KeptFolders().isEmpty());
    }

    static QByteArray Logged()
    {
        return qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log"_s);
    }

    QString m_page;
    QProcess m_first;
    QProcess m_second;
};

// The signal is a close: the page is asked about as File > Exit asks, and the answer is done.
TEST_F(CoverdraftSessionEndTest, TheSessionsEndAsksAboutAChangedPage)
{
    const struct {
        int signal;
        const char* answer;
        int objects; // on the page file afterwards
    } rows[] = { { SIGTERM, "Yes", 2 }, { SIGHUP, "No", 1 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        ASSERT_NO_FATAL_FAILURE(WriteEmptyPage());
        QProcess editor;
        const platform::Hwnd main = Start(editor, { m_page });
        ASSERT_NE(main, 0u);
        ASSERT_NO_FATAL_FAILURE(ChangePage(editor, main));

        Signal(editor, row.signal);
        QString text;
        const platform::Hwnd box = Question(editor, &text);
        ASSERT_NE(box, 0u) << "the editor ended without asking";
        EXPECT_EQ(text, u"Save changes to page.pg?"_s);
        ASSERT_TRUE(win::ClickControl(box, QString::fromLatin1(row.answer)));
        EndsWell(editor);
        EXPECT_EQ(ObjectsOnThePage(), row.objects);
        EXPECT_TRUE(KeptFolders().isEmpty()) << "answered: nothing is kept";
    }
}

// The session insists while the editor asks (a second signal, or the kill that follows when
// nobody answers): the page is kept, the log says where, and the next start opens it again,
// changed, to be saved or let go.
TEST_F(CoverdraftSessionEndTest, APageNobodyAnsweredForOpensAtTheNextStart)
{
    const struct {
        int signal;
        const char* logged; // "" for a kill, which leaves no line
    } rows[]
        = { { SIGHUP, "ended by SIGHUP before page.pg was saved or closed" }, { SIGKILL, "" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.signal);
        ASSERT_NO_FATAL_FAILURE(WriteEmptyPage());
        const platform::Hwnd main = Start(m_first, { m_page });
        ASSERT_NE(main, 0u);
        ASSERT_NO_FATAL_FAILURE(ChangePage(m_first, main));
        Signal(m_first, SIGTERM);
        QString text;
        ASSERT_NE(Question(m_first, &text), 0u);
        Signal(m_first, row.signal);
        ASSERT_TRUE(m_first.waitForFinished(kTimeoutMs));
        EXPECT_EQ(ObjectsOnThePage(), 1) << "nobody said to save it";
        EXPECT_EQ(KeptFolders().size(), 1);
        const QByteArray logged = Logged();
        EXPECT_TRUE(logged.contains("asked to end by SIGTERM: page.pg is kept in "))
            << logged.data();
        EXPECT_TRUE(logged.contains(row.logged)) << logged.data();

        ASSERT_NO_FATAL_FAILURE(SaveTheKeptPageAtTheNextStart());
    }
}

// The display goes away under the editor (its X server killed, as a logout that ends the display
// first does): nobody can be asked any more, so the changed page is kept as at a second signal,
// the editor ends with a line that says why, and its next start opens the page again, changed.
// The loss is known by the display's connection, not by what the toolkit says of it: also where
// the user's logging rules keep the toolkit's warnings back.
TEST_F(CoverdraftSessionEndTest, ADisplayThatGoesAwayKeepsTheChangedPageForTheNextStart)
{
    const struct {
        const char* what;
        const char* rules; // QT_LOGGING_RULES; "" for none
    } rows[]
        = { { "the toolkit's warnings shown", "" }, { "every warning filtered", "*.warning=false" },
              { "the toolkit's own warnings filtered", "default.warning=false" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qvil::test::VirtualDisplay display;
        if (display.Display().isEmpty())
            QVIL_SKIP_OR_FAIL(display.Why().toStdString());
        ASSERT_NO_FATAL_FAILURE(WriteEmptyPage());
        QProcessEnvironment environment = display.Environment();
        environment.remove(u"QT_LOGGING_RULES"_s);
        if (*row.rules)
            environment.insert(u"QT_LOGGING_RULES"_s, QString::fromLatin1(row.rules));
        m_first.setProcessEnvironment(environment);
        // A display of an earlier row may have had the same name.
        const QByteArray wentAway = ("the display " + display.Display() + " went away").toUtf8();
        const QByteArray kept
            = "ended by the loss of the display before page.pg was saved or closed: kept in ";
        const qsizetype wentAwayBefore = Logged().count(wentAway);
        const qsizetype keptBefore = Logged().count(kept);
        const platform::Hwnd main = Start(m_first, { m_page });
        ASSERT_NE(main, 0u);
        ASSERT_NO_FATAL_FAILURE(ChangePage(m_first, main));

        display.Kill();
        ASSERT_TRUE(m_first.waitForFinished(kTimeoutMs));
        EXPECT_EQ(m_first.exitStatus(), QProcess::NormalExit) << "it crashed";
        EXPECT_EQ(m_first.exitCode(), 1);
        EXPECT_EQ(ObjectsOnThePage(), 1) << "nobody said to save it";
        EXPECT_EQ(KeptFolders().size(), 1);
        const QByteArray logged = Logged();
        EXPECT_EQ(logged.count(wentAway) - wentAwayBefore, 1) << logged.data();
        EXPECT_EQ(logged.count(kept) - keptBefore, 1) << logged.data();

        ASSERT_NO_FATAL_FAILURE(SaveTheKeptPageAtTheNextStart());
    }
}

} // namespace
