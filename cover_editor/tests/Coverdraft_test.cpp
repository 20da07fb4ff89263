#include "cover_editor/CLyt2Doc.h"
#include "cover_editor/CLyt2View.h"
#include "cover_editor/CMainFrame.h"
#include "cover_editor/LytLine.h"
#include "cover_editor/LytProps.h"
#include "cover_editor/LytRect.h"
#include "cover_editor/LytText.h"
#include "outside/faxtiff/FaxTiff.h"
#include "outside/sheetpaint/Sheetpaint.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/PrintProcessor.h"
#include "outside/telvox/telvox4d.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/LockKeys.h"
#include "platform/forms/WindowHandles.h"
#include "platform/gdi/Gdi.h"
#include "platform/log/Log.h"
#include "platform/print/Spooler.h"
#include "platform/registry/Registry.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <climits>
#include <dlfcn.h>

namespace {

class CoverdraftTest : public qvil::test::WorldRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        frame = std::make_unique<CMainFrame>();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }
    void TearDown() override
    {
        frame.reset();
        WorldRootTest::TearDown();
    }
    CLyt2View* ShowNewPage()
    {
        CChildFrame* child = frame->NewPage();
        QApplication::processEvents();
        child->View()->repaint(); // the view takes the mouse once it has been painted
        return child->View();
    }
    static void Mouse(QWidget* view, QEvent::Type type, QPoint p, Qt::MouseButtons buttons,
        Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(
            type, QPointF(p), view->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    static void Drag(QWidget* view, QPoint from, QPoint to)
    {
        Mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(view, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        Mouse(view, QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // The page rendered by the renderer library, as the engine draws cover pages.
    static QImage Rendered(const QString& path)
    {
        const QString library
            = platform::InstallDir() + u'/' + QString::fromLatin1(sheetpaint::kLibrary);
        void* handle = dlopen(library.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return {};
        auto create = reinterpret_cast<PgCreateFn>(dlsym(handle, "pg_Create"));
        auto bitmap = reinterpret_cast<PgCreateBitmapFn>(dlsym(handle, "pg_CreateBitmap"));
        auto destroy = reinterpret_cast<PgDeleteFn>(dlsym(handle, "pg_Delete"));
        QImage image;
        if (create && bitmap && destroy) {
            PgDocument* page = create(path.toUtf8().constData());
            platform::gdi::HBITMAP drawn(bitmap(page, 816, 1056, nullptr));
            if (drawn)
                image = drawn->ToImage();
            destroy(page);
        }
        dlclose(handle);
        return image;
    }

    std::unique_ptr<CMainFrame> frame;
};

TEST_F(CoverdraftTest, APageDrawnWithTheToolsAndAMergeFieldRoundTrips)
{
    platform::forms::ScriptedDialogs dialogs;
    CLyt2View* view = ShowNewPage();
    CLyt2Doc* document = view->GetDocument();
    EXPECT_EQ(document->GetTitle().left(8), QStringLiteral("Untitled"));
    ASSERT_EQ(document->Page().GetCount(), 1); // the empty background

    frame->OnCommand(32800); // line tool
    EXPECT_EQ(view->ActiveTool(), 4);
    Drag(view, { 50, 60 }, { 400, 60 });
    EXPECT_EQ(view->ActiveTool(), 0); // a tool draws one object
    frame->OnCommand(32801); // rectangle tool
    Drag(view, { 100, 100 }, { 300, 220 });
    frame->OnCommand(32801);
    Drag(view, { 500, 500 }, { 502, 502 }); // too small: discarded
    frame->OnCommand(33104); // Insert, "Recipient Name"
    ASSERT_EQ(document->Page().GetCount(), 4);
    EXPECT_TRUE(document->IsModified());

    auto* line = dynamic_cast<LytLine*>(document->Page().GetAt(1));
    auto* rect = dynamic_cast<LytRect*>(document->Page().GetAt(2));
    auto* text = dynamic_cast<LytText*>(document->Page().GetAt(3));
    ASSERT_TRUE(line && rect && text);
    EXPECT_EQ(
        (std::array { line->x1, line->y1, line->x2, line->y2 }), (std::array { 50, 60, 400, 60 }));
    EXPECT_EQ(rect->Box(), (platform::gdi::Rect { 100, 100, 300, 220 }));
    EXPECT_EQ(text->Text(), QByteArray("%r"));
    EXPECT_EQ(text->Box(), (platform::gdi::Rect { 10, 10, 210, 19 + 13 }));
    // The view shows the line and the label of the field.
    const QImage screen = view->ScreenImage();
    EXPECT_EQ(screen.pixel(200, 60), qRgb(0, 0, 0));

    const QString path = RootPath(QStringLiteral("mine.pg"));
    ASSERT_TRUE(frame->SavePage(frame->ActiveChild(), path));
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(frame->RecentFiles(), QStringList { path });
    const QByteArray saved = qvil::test::ReadFile(path);

    CChildFrame* reopened = frame->OpenPage(path);
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->Document()->Page().GetCount(), 4);
    const QString again = RootPath(QStringLiteral("again.pg"));
    ASSERT_TRUE(frame->SavePage(reopened, again));
    EXPECT_EQ(qvil::test::ReadFile(again).toHex(), saved.toHex());

    const QImage first = Rendered(path);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first, Rendered(again));
    EXPECT_EQ(first.pixelIndex(200, 60), 0); // the line, black
    EXPECT_EQ(dialogs.Unanswered(), 0);
}

TEST_F(CoverdraftTest, EditCommandsFollowTheUndoRecordInTheView)
{
    platform::forms::ScriptedDialogs dialogs;
    CLyt2View* view = ShowNewPage();
    ObjColl& page = view->GetDocument()->Page();
    frame->OnCommand(32801);
    Drag(view, { 100, 100 }, { 200, 200 });
    frame->OnCommand(32801);
    Drag(view, { 300, 100 }, { 400, 200 });
    frame->OnCommand(32785); // select all
    EXPECT_EQ(page.CountSelected(), 2);

    struct Step {
        int command;
        int count;
        const char* undoText;
    };
    for (const Step& s : {
             Step { 57635, 1, "&Undo Cut\tCtrl+Z" }, // cut
             Step { 57643, 3, "Can't Undo" }, // undo brings both back
             Step { 57637, 5, "&Undo Paste\tCtrl+Z" }, // paste
             Step { 57643, 3, "Can't Undo" }, // undo removes only the copies
         }) {
        SCOPED_TRACE(s.command);
        frame->OnCommand(s.command);
        EXPECT_EQ(page.GetCount(), s.count);
        EXPECT_EQ(view->UndoText(), QString::fromUtf8(s.undoText));
    }
    EXPECT_FALSE(view->IsCommandEnabled(57643));

    // Into a second page, after the first one closed.
    frame->OnCommand(32785);
    frame->OnCommand(57634); // copy
    view->GetDocument()->SetModifiedFlag(false);
    frame->ActiveChild()->close();
    QApplication::processEvents();
    CLyt2View* second = ShowNewPage();
    frame->OnCommand(57637);
    EXPECT_EQ(second->GetDocument()->Page().GetCount(), 3);
    second->GetDocument()->Page().Draw(*second->Context()->backBuffer, 1, 0);
}

// Window, New Window: a second window on the same page; the page's objects are drawn through
// whichever window is in use, and stay with the one left open whichever closes first.
TEST_F(CoverdraftTest, NewWindowShowsThePageTwiceAndEitherWindowMayCloseFirst)
{
    platform::forms::ScriptedDialogs dialogs;
    CLyt2View* first = ShowNewPage();
    CLyt2Doc* document = first->GetDocument();
    const QString title = document->GetTitle();
    frame->OnCommand(32801);
    Drag(first, { 100, 100 }, { 300, 220 });
    ASSERT_EQ(document->Page().GetCount(), 2);
    CChildFrame* firstChild = frame->ActiveChild();

    ASSERT_TRUE(frame->IsCommandEnabled(57648));
    frame->OnCommand(57648);
    QApplication::processEvents();
    CChildFrame* secondChild = frame->ActiveChild();
    ASSERT_NE(secondChild, firstChild);
    EXPECT_EQ(secondChild->Document(), document);
    EXPECT_EQ(firstChild->windowTitle(), title + u":1*");
    EXPECT_EQ(secondChild->windowTitle(), title + u":2*");
    CLyt2View* second = secondChild->View();
    second->repaint();
    EXPECT_EQ(document->Page().ViewContext(), second->Context());
    EXPECT_EQ(second->ScreenImage().pixel(200, 100), qRgb(0, 0, 0)); // the rectangle's top
    frame->OnCommand(32800);
    Drag(second, { 50, 400 }, { 400, 400 });
    ASSERT_EQ(document->Page().GetCount(), 3);

    // Back in the first window: it shows the line drawn in the second.
    frame->MdiArea()->setActiveSubWindow(firstChild);
    QApplication::processEvents();
    EXPECT_EQ(document->Page().ViewContext(), first->Context());
    EXPECT_EQ(first->ScreenImage().pixel(200, 400), qRgb(0, 0, 0));

    // The older window closes first without asking: the page is still open in the other,
    // whose window takes the objects back.
    firstChild->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialogs.AllShown().size(), 0);
    ASSERT_EQ(frame->Children().size(), 1);
    EXPECT_EQ(document->Page().ViewContext(), second->Context());
    EXPECT_EQ(secondChild->windowTitle(), title + u"*");
    frame->OnCommand(32785); // select all
    frame->OnCommand(57635); // cut
    EXPECT_EQ(document->Page().GetCount(), 1);

    // The last window of the changed page asks.
    dialogs.AnswerMessageBox(platform::forms::kIdNo);
    secondChild->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialogs.MessagePrompts(), QStringList { u"Save changes to "_qs + title + u"?" });
    EXPECT_TRUE(frame->Children().isEmpty());

    // A newer window closed first leaves the objects with the older one.
    CLyt2View* older = ShowNewPage();
    CChildFrame* olderChild = frame->ActiveChild();
    frame->OnCommand(57648);
    QApplication::processEvents();
    frame->ActiveChild()->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(older->GetDocument()->Page().ViewContext(), older->Context());
    frame->OnCommand(32801);
    Drag(older, { 100, 100 }, { 300, 220 });
    EXPECT_EQ(older->GetDocument()->Page().GetCount(), 2);
    EXPECT_EQ(frame->ActiveChild(), olderChild);
}

// A change of wording in a text box, and a move by the arrow keys, are changes like any other:
// closing the page asks to save them, and Yes keeps them.
TEST_F(CoverdraftTest, AWordingChangeOrAnArrowMoveAsksToBeSaved)
{
    platform::forms::ScriptedDialogs dialogs;
    const QString path = RootPath(QStringLiteral("letter.pg"));
    const QString original = RootPath(QStringLiteral("original.pg"));
    {
        ShowNewPage();
        frame->OnCommand(33104); // Insert, "Recipient Name": a text box at (10, 10)
        ASSERT_TRUE(frame->SavePage(frame->ActiveChild(), original));
        frame->ActiveChild()->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    struct Case {
        const char* what;
        std::function<void(CLyt2View*, LytText*)> change;
        QByteArray text; // the box's text once saved
        platform::gdi::Rect box; // its place once saved
    };
    const platform::gdi::Rect placed { 10, 10, 210, 32 };
    const Case cases[] = {
        { "a wording change, closed while typing",
            [](CLyt2View* view, LytText* box) {
                Mouse(view, QEvent::MouseButtonDblClick, { 50, 20 }, Qt::LeftButton);
                ASSERT_TRUE(box->IsEditing());
                box->EditBox()->selectAll();
                QTest::keyClicks(box->EditBox(), QStringLiteral("Dear Bob"));
            },
            "Dear Bob", placed },
        { "a wording change, ended by a click elsewhere",
            [](CLyt2View* view, LytText* box) {
                Mouse(view, QEvent::MouseButtonDblClick, { 50, 20 }, Qt::LeftButton);
                ASSERT_TRUE(box->IsEditing());
                box->EditBox()->selectAll();
                QTest::keyClicks(box->EditBox(), QStringLiteral("Dear Ann"));
                Mouse(view, QEvent::MouseButtonPress, { 500, 700 }, Qt::LeftButton);
                Mouse(view, QEvent::MouseButtonRelease, { 500, 700 }, Qt::NoButton);
                EXPECT_FALSE(box->IsEditing());
            },
            "Dear Ann", placed },
        { "a move by the arrow keys",
            [](CLyt2View* view, LytText*) {
                Mouse(view, QEvent::MouseButtonPress, { 50, 20 }, Qt::LeftButton);
                Mouse(view, QEvent::MouseButtonRelease, { 50, 20 }, Qt::NoButton);
                QTest::keyClick(view, Qt::Key_Right);
                QTest::keyClick(view, Qt::Key_Down);
            },
            "%r", { 11, 11, 211, 33 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(original, path));
        CChildFrame* child = frame->OpenPage(path);
        ASSERT_TRUE(child);
        QApplication::processEvents();
        child->View()->repaint();
        CLyt2Doc* document = child->Document();
        auto* box = dynamic_cast<LytText*>(document->Page().GetAt(1));
        ASSERT_TRUE(box);
        EXPECT_FALSE(document->IsModified());
        c.change(child->View(), box);
        EXPECT_TRUE(document->IsModified());

        const qsizetype asked = dialogs.MessagePrompts().size();
        dialogs.AnswerMessageBox(platform::forms::kIdYes);
        child->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(dialogs.MessagePrompts().size(), asked + 1);
        EXPECT_EQ(dialogs.MessagePrompts().last(), u"Save changes to letter.pg?"_qs);
        EXPECT_TRUE(frame->Children().isEmpty());

        CChildFrame* reopened = frame->OpenPage(path);
        ASSERT_TRUE(reopened);
        auto* saved = dynamic_cast<LytText*>(reopened->Document()->Page().GetAt(1));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->Text(), c.text);
        EXPECT_EQ(saved->Box(), c.box);
        reopened->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the event loop until done() holds, at most 20 seconds: control messages are delivered
// after their answer.
template <typename Done> bool Settle(Done done)
{
    const QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The editor's selection and removal as a user makes them, every press sent to the page's
// window as a control message: a click, Shift+click on another and on a selected one, a
// marquee, the Delete key; then the 75 % and 50 % views, where the mouse does nothing and
// Delete still works, and back to 100 % by the toolbar.
TEST_F(CoverdraftTest, DeleteShiftClickMarqueeAndZoomsByControlMessages)
{
    namespace win = platform::windows;
    platform::forms::ScriptedDialogs dialogs;
    CLyt2View* view = ShowNewPage();
    for (const auto& [from, to] : { std::pair { QPoint(50, 50), QPoint(150, 150) },
             std::pair { QPoint(200, 50), QPoint(300, 150) },
             std::pair { QPoint(50, 300), QPoint(150, 400) } }) {
        frame->OnCommand(32801);
        Drag(view, from, to);
    }
    ObjColl& page = view->GetDocument()->Page();
    ASSERT_EQ(page.GetCount(), 4);
    // The rectangles selected, by their corners.
    const auto selected = [&] {
        QList<int> lefts;
        for (std::int16_t i = 1; i < page.GetCount(); ++i) {
            if (page.GetAt(i)->IsSelected(1))
                lefts << dynamic_cast<LytRect*>(page.GetAt(i))->Box().top * 1000
                        + dynamic_cast<LytRect*>(page.GetAt(i))->Box().left;
        }
        return lefts;
    };
    const int first = 50 * 1000 + 50, second = 50 * 1000 + 200, third = 300 * 1000 + 50;
    const platform::Hwnd window = platform::forms::HandleOf(frame.get());
    const QString control = QStringLiteral("CLyt2View");
    const auto click = [&](QPoint at, std::int64_t keys) {
        EXPECT_TRUE(qvil::test::Press(window, control, at, keys).has_value());
        EXPECT_TRUE(qvil::test::Release(window, control, at, keys).has_value());
    };

    const struct {
        const char* what;
        std::function<void()> press;
        QList<int> selectedAfter;
    } steps[] = {
        { "a click selects the first",
            [&] {
                click({ 100, 100 }, 0);
            },
            { first } },
        { "Shift+click adds the second",
            [&] {
                click({ 250, 100 }, win::kMkShift);
            },
            { first, second } },
        { "Shift+click on a selected one of several takes it out",
            [&] {
                click({ 100, 100 }, win::kMkShift);
            },
            { second } },
        { "Ctrl+Shift+click is a plain click",
            [&] {
                click({ 100, 100 }, win::kMkShift | win::kMkControl);
            },
            { first } },
        { "a marquee selects what lies wholly inside it",
            [&] {
                EXPECT_TRUE(qvil::test::Press(window, control, QPoint(20, 250)).has_value());
                EXPECT_TRUE(qvil::test::Move(window, control, QPoint(100, 330)).has_value());
                EXPECT_TRUE(qvil::test::Move(window, control, QPoint(170, 420)).has_value());
                EXPECT_TRUE(qvil::test::Release(window, control, QPoint(170, 420)).has_value());
            },
            { third } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.press();
        EXPECT_TRUE(Settle([&] { return selected() == step.selectedAfter; })) << selected().size();
    }
    ASSERT_TRUE(qvil::test::Key(window, control, u"Delete"_qs).has_value());
    EXPECT_TRUE(Settle([&] { return page.GetCount() == 3; }));
    EXPECT_EQ(view->UndoText(), u"&Undo Delete\tCtrl+Z"_qs);

    // The zooms, by the View menu's items and the toolbar's scale buttons.
    const PageMetrics metrics = DisplayMetrics();
    const struct {
        const char* command;
        int zoom;
        double factor;
    } zooms[] = { { "cmd32773", kZoom75, 0.75 }, { "cmd32774", kZoom50, 0.5 },
        { "tool32796", kZoom75, 0.75 }, { "cmd32772", kZoom100, 1.0 },
        { "tool32797", kZoom75, 0.75 } };
    for (const auto& z : zooms) {
        SCOPED_TRACE(z.command);
        ASSERT_TRUE(win::ClickControl(window, QString::fromLatin1(z.command)).has_value());
        EXPECT_TRUE(Settle([&] { return view->Zoom() == z.zoom; }));
        EXPECT_EQ(view->width(), int(metrics.logPixelsX * 8.5 * z.factor));
        EXPECT_EQ(view->height(), int(metrics.logPixelsY * 11 * z.factor));
    }
    // At 75 % a click selects nothing, and Delete still removes the selection.
    click({ 160, 60 }, 0);
    QApplication::processEvents();
    EXPECT_EQ(selected(), QList<int>());
    page.GetAt(1)->SetSelected(*view->Context()->backBuffer, true);
    ASSERT_TRUE(qvil::test::Key(window, control, u"Delete"_qs).has_value());
    EXPECT_TRUE(Settle([&] { return page.GetCount() == 2; }));
    EXPECT_EQ(dialogs.AllShown().size(), 0);
}

// The status bar's lock-key panes show their names while the keys are on, and follow a lock
// key pressed in the program.
TEST_F(CoverdraftTest, TheStatusBarShowsTheLockKeysThatAreOn)
{
    namespace win = platform::windows;
    using platform::forms::LockKey;
    QList<LockKey> on;
    platform::forms::SetLockKeySource([&on](LockKey key) { return on.contains(key); });
    struct Restore {
        ~Restore() { platform::forms::SetLockKeySource({}); }
    } restore;
    ShowNewPage();
    const platform::Hwnd window = platform::forms::HandleOf(frame.get());
    const auto panes = [&] {
        QStringList texts;
        for (const char* key : { "CAP", "NUM", "SCRL" })
            texts << win::GetControlText(window, u"StatusBar_"_qs + QString::fromLatin1(key))
                         .value_or(u"<none>"_qs);
        return texts;
    };
    frame->UpdateIndicators();
    EXPECT_EQ(panes(), (QStringList { QString(), QString(), QString() }));
    const struct {
        Qt::Key key;
        QList<LockKey> on;
        QStringList shown;
    } cases[] = {
        { Qt::Key_CapsLock, { LockKey::Caps }, { u"CAP"_qs, QString(), QString() } },
        { Qt::Key_NumLock, { LockKey::Caps, LockKey::Num }, { u"CAP"_qs, u"NUM"_qs, QString() } },
        { Qt::Key_ScrollLock, { LockKey::Num, LockKey::Scroll },
            { QString(), u"NUM"_qs, u"SCRL"_qs } },
        { Qt::Key_NumLock, {}, { QString(), QString(), QString() } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        on = c.on;
        QTest::keyClick(frame->ActiveChild()->View(), c.key);
        EXPECT_EQ(panes(), c.shown);
    }
    // Each pane is as wide as its widest name, beside the message pane.
    for (const char* key : { "CAP", "NUM", "SCRL" }) {
        QLabel* pane = frame->findChild<QLabel*>(u"StatusBar_"_qs + QString::fromLatin1(key));
        ASSERT_TRUE(pane);
        EXPECT_GE(pane->width(), pane->fontMetrics().horizontalAdvance(u"SCRL"_qs)) << key;
    }
}

// F6 and Shift+F6 move to the next and the previous page window.
TEST_F(CoverdraftTest, F6AndShiftF6GoToTheNextAndThePreviousPane)
{
    ShowNewPage();
    CChildFrame* first = frame->ActiveChild();
    ShowNewPage();
    CChildFrame* second = frame->ActiveChild();
    ShowNewPage();
    CChildFrame* third = frame->ActiveChild();
    ASSERT_TRUE(first && second && third);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    const struct {
        Qt::KeyboardModifiers modifiers;
        CChildFrame* active;
    } presses[] = { { Qt::NoModifier, first }, { Qt::NoModifier, second },
        { Qt::ShiftModifier, first }, { Qt::ShiftModifier, third } };
    for (const auto& p : presses) {
        QTest::keyClick(frame->ActiveChild()->View(), Qt::Key_F6, p.modifiers);
        QApplication::processEvents();
        EXPECT_EQ(frame->ActiveChild(), p.active);
    }
}

// F6 and Shift+F6 keep the window they move to in sight, corner and title bar, also where the
// page windows stand beyond the area's edge.
TEST_F(CoverdraftTest, F6ShowsThePaneItMovesTo)
{
    for (int page = 0; page < 3; ++page)
        ShowNewPage();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->OnCommand(57651);
    auto* area = frame->findChild<QMdiArea*>();
    ASSERT_TRUE(area);
    for (const Qt::KeyboardModifiers modifiers :
        { Qt::NoModifier, Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier, Qt::ShiftModifier }) {
        QTest::keyClick(frame->ActiveChild()->View(), Qt::Key_F6, modifiers);
        QApplication::processEvents();
        const QMdiSubWindow* active = area->activeSubWindow();
        ASSERT_TRUE(active);
        EXPECT_TRUE(area->viewport()->rect().contains(active->geometry().topLeft()))
            << active->windowTitle().toStdString() << " at " << active->geometry().x() << ','
            << active->geometry().y();
    }
}

// The print preview shows the number of pages it showed last ("PreviewPages" of the editor's
// settings): one, or two with the second place empty, since a cover page has one page; the
// button offers the other number where there is something to show.
TEST_F(CoverdraftTest, ThePrintPreviewKeepsItsNumberOfPagesInTheSettings)
{
    namespace win = platform::windows;
    const QString settings = QStringLiteral("Software\\Orbil\\Cover Page Editor\\Settings");
    const auto stored = [&] {
        platform::registry::Key key = 0;
        if (platform::registry::OpenKey(platform::registry::kCurrentUser, settings,
                platform::registry::kKeyQueryValue, &key)
            != 0)
            return -1;
        QByteArray data;
        std::uint32_t size = 4, type = 0;
        const bool ok
            = platform::registry::QueryValue(key, u"PreviewPages"_qs, &type, &data, &size) == 0;
        platform::registry::CloseKey(key);
        return ok && type == platform::registry::kRegDword && data.size() == 4
            ? int(qFromLittleEndian<std::int32_t>(data.constData()))
            : -1;
    };
    struct Seen {
        bool secondShown = false;
        QString button;
        bool buttonEnabled = false;
    };
    // Opens the preview, notes what it shows, presses the page button when asked, and closes
    // it from outside with its close box.
    const auto preview = [&](bool pressPages) {
        std::vector<Seen> seen;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_TRUE(dialog);
            const platform::Hwnd shown = platform::forms::HandleOf(dialog);
            const auto note = [&] {
                seen.push_back({ dialog->findChild<QWidget*>(u"Page2"_qs)->isVisibleTo(dialog),
                    win::GetControlText(shown, u"NumPage"_qs).value_or(QString()),
                    dialog->findChild<QWidget*>(u"NumPage"_qs)->isEnabled() });
            };
            note();
            if (pressPages) {
                ASSERT_TRUE(win::ClickControl(shown, u"NumPage"_qs));
                QApplication::processEvents();
                note();
            }
            ASSERT_TRUE(win::CloseWindow(shown));
        });
        frame->OnCommand(57609);
        return seen;
    };
    ShowNewPage();
    EXPECT_EQ(stored(), -1);

    // Never shown before: one page, and nothing else to show.
    auto seen = preview(false);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].secondShown);
    EXPECT_EQ(seen[0].button, u"&Two Page"_qs);
    EXPECT_FALSE(seen[0].buttonEnabled);
    EXPECT_EQ(stored(), 1);

    // Two pages stored by an earlier run: the empty second place, and the way back to one.
    platform::registry::Key key = 0;
    ASSERT_EQ(platform::registry::CreateKey(platform::registry::kCurrentUser, settings,
                  platform::registry::kKeySetValue, &key),
        0);
    QByteArray two(4, '\0');
    qToLittleEndian<std::int32_t>(2, two.data());
    ASSERT_EQ(
        platform::registry::SetValue(key, u"PreviewPages"_qs, platform::registry::kRegDword, two),
        0);
    platform::registry::CloseKey(key);
    frame.reset();
    frame = std::make_unique<CMainFrame>(); // the settings are read at start
    frame->show();
    ShowNewPage();
    seen = preview(true);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].secondShown);
    EXPECT_EQ(seen[0].button, u"&One Page"_qs);
    EXPECT_TRUE(seen[0].buttonEnabled);
    EXPECT_FALSE(seen[1].secondShown);
    EXPECT_EQ(seen[1].button, u"&Two Page"_qs);
    EXPECT_FALSE(seen[1].buttonEnabled);
    EXPECT_EQ(stored(), 1);
}

// A wording changed in place shows only the new wording once the editing ends, also when a
// click on another object ends it (which repaints nothing else), and what else lies under the
// box stays: the box's place shows what a fresh drawing of the saved page shows there.
TEST_F(CoverdraftTest, AnInPlaceEditLeavesOnlyTheNewWordingOnThePage)
{
    platform::forms::ScriptedDialogs dialogs;
    CLyt2View* view = ShowNewPage();
    frame->OnCommand(32801); // a rectangle across the box's place, reaching beyond it
    Drag(view, { 5, 25 }, { 400, 60 });
    frame->OnCommand(32802); // a text box, edited as soon as it is drawn
    Drag(view, { 20, 20 }, { 260, 70 });
    ObjColl& page = view->GetDocument()->Page();
    ASSERT_EQ(page.GetCount(), 3);
    auto* box = dynamic_cast<LytText*>(page.GetAt(2));
    ASSERT_TRUE(box && box->IsEditing());
    // A click on the rectangle, beside the box, ends the editing.
    const auto clickTheRectangle = [&] {
        Mouse(view, QEvent::MouseButtonPress, { 350, 40 }, Qt::LeftButton);
        Mouse(view, QEvent::MouseButtonRelease, { 350, 40 }, Qt::NoButton);
    };
    QTest::keyClicks(box->EditBox(), QStringLiteral("Subject:"));
    clickTheRectangle();
    ASSERT_FALSE(box->IsEditing());
    // Below the rectangle: a selected object is hit before the others.
    Mouse(view, QEvent::MouseButtonDblClick, { 40, 66 }, Qt::LeftButton);
    ASSERT_TRUE(box->IsEditing());
    box->EditBox()->selectAll();
    QTest::keyClicks(box->EditBox(), QStringLiteral("Regarding:"));
    clickTheRectangle();
    ASSERT_FALSE(box->IsEditing());
    EXPECT_EQ(box->Text(), QByteArray("Regarding:"));
    const QImage edited = view->ScreenImage();

    const QString path = RootPath(QStringLiteral("edited.pg"));
    ASSERT_TRUE(frame->SavePage(frame->ActiveChild(), path));
    CChildFrame* reopened = frame->OpenPage(path);
    ASSERT_TRUE(reopened);
    const QImage fresh = reopened->View()->ScreenImage();
    ASSERT_EQ(edited.size(), fresh.size());
    // The box's place and its editing frame's; the rectangle's selection handles lie outside.
    int differing = 0;
    for (int y = 12; y < 78; ++y) {
        for (int x = 12; x < 268; ++x)
            differing += edited.pixel(x, y) != fresh.pixel(x, y);
    }
    EXPECT_EQ(differing, 0) << "pixels where the old wording or a lost line still shows";
    EXPECT_EQ(dialogs.Unanswered(), 0);
}

// Answers the printer dialog the command opens: picks the printer and presses OK, or cancels
// when printer is empty.
void AnswerPrinterDialog(const QString& title, const QString& printer)
{
    QTimer::singleShot(0, [title, printer] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), title);
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("Printer"));
        ASSERT_TRUE(printers);
        if (printer.isEmpty()) {
            static_cast<QDialog*>(dialog)->reject();
            return;
        }
        printers->setCurrentIndex(printers->findText(printer));
        static_cast<QDialog*>(dialog)->accept();
    });
}

TEST_F(CoverdraftTest, PrintingMakesOneJobOfOnePageOnTheChosenPrinter)
{
    platform::forms::ScriptedDialogs dialogs;
    for (const char* name : { "Cover Test", "Other Test" }) {
        platform::print::PrinterInfo2 printer;
        printer.printerName = QString::fromLatin1(name);
        printer.driverName = QStringLiteral("Test");
        printer.printProcessor = QStringLiteral("winprint");
        ASSERT_EQ(platform::print::AddPrinter(printer), 0);
    }
    CLyt2View* view = ShowNewPage();
    frame->OnCommand(32800); // line tool
    Drag(view, { 50, 60 }, { 400, 60 });
    view->SetZoom(kZoom50);

    AnswerPrinterDialog(QStringLiteral("Print"), {}); // cancelled: nothing printed
    frame->OnCommand(57607);
    AnswerPrinterDialog(QStringLiteral("Print"), QStringLiteral("Cover Test"));
    frame->OnCommand(57607);
    EXPECT_EQ(qvil::test::JobPages(QStringLiteral("Cover Test")), QList<int> { 1 });
    EXPECT_EQ(view->Zoom(), kZoom100); // printing draws the page at 100 %

    // Print Setup's printer is the one printing without a dialog uses.
    AnswerPrinterDialog(QStringLiteral("Print Setup"), QStringLiteral("Other Test"));
    frame->OnCommand(57606);
    EXPECT_EQ(frame->Printer(), QStringLiteral("Other Test"));
    EXPECT_TRUE(frame->PrintPage(frame->ActiveChild()));
    EXPECT_EQ(qvil::test::JobPages(QStringLiteral("Other Test")), QList<int> { 1 });

    // A printer that went away: the message names it, and no job is anywhere.
    EXPECT_EQ(frame->PrintPage(frame->ActiveChild(), QStringLiteral("Gone")).error(),
        QStringLiteral(
            "Could not start print job on \"Gone\": no printer of that name is set up."));
    EXPECT_EQ(qvil::test::JobPages(QStringLiteral("Cover Test")), QList<int> { 1 });
    EXPECT_EQ(dialogs.AllShown().size(), 0);
}

// "/p" prints the page named on the default printer and "/pt" on the printer named, without a
// dialog; the program then ends. A command line it cannot follow says why.
TEST_F(CoverdraftTest, TheCommandLinePrintsThePageNamedWithoutADialog)
{
    platform::forms::ScriptedDialogs dialogs;
    for (const char* name : { "Cover Test", "Other Test" }) {
        platform::print::PrinterInfo2 printer;
        printer.printerName = QString::fromLatin1(name);
        printer.driverName = QStringLiteral("Test");
        printer.printProcessor = QStringLiteral("winprint");
        ASSERT_EQ(platform::print::AddPrinter(printer), 0);
    }
    ASSERT_EQ(platform::print::SetDefaultPrinter(QStringLiteral("Cover Test")), 0);
    const QString path = RootPath(QStringLiteral("letter.pg"));
    ShowNewPage();
    frame->OnCommand(33104);
    ASSERT_TRUE(frame->SavePage(frame->ActiveChild(), path));
    const QString missing = RootPath(QStringLiteral("missing.pg"));

    using Outcome = CMainFrame::CommandLineOutcome;
    const struct {
        const char* what;
        QStringList arguments;
        Outcome outcome;
        QList<int> coverJobs, otherJobs; // the pages of each printer's jobs afterwards
        const char* shown; // the start of the message shown, "" for none
    } cases[] = {
        { "/p on the default printer", { u"/p"_qs, path }, Outcome::Printed, { 1 }, {}, "" },
        { "-PT on the printer named",
            { u"-PT"_qs, path, u"Other Test"_qs, u"Test"_qs, u"LPT1:"_qs }, Outcome::Printed, { 1 },
            { 1 }, "" },
        { "the page alone opens it", { path }, Outcome::Show, { 1 }, { 1 }, "" },
        { "/p without a page", { u"/p"_qs }, Outcome::Failed, { 1 }, { 1 },
            "Name the cover page to print" },
        { "/pt without a printer", { u"/pt"_qs, path }, Outcome::Failed, { 1 }, { 1 },
            "Name the cover page and the printer" },
        { "/p of a page that is not there", { u"/p"_qs, missing }, Outcome::Failed, { 1 }, { 1 },
            "Failed to open document." },
        { "/pt on a printer that is not there", { u"/pt"_qs, path, u"Gone"_qs, u"x"_qs, u"y"_qs },
            Outcome::Failed, { 1 }, { 1 }, "Could not start print job on \"Gone\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = dialogs.AllShown().size();
        if (*c.shown)
            dialogs.AnswerMessageBox(platform::forms::kIdOk);
        EXPECT_EQ(frame->ProcessCommandLine(c.arguments), c.outcome);
        EXPECT_EQ(qvil::test::JobPages(QStringLiteral("Cover Test")), c.coverJobs);
        EXPECT_EQ(qvil::test::JobPages(QStringLiteral("Other Test")), c.otherJobs);
        const QStringList prompts = dialogs.MessagePrompts();
        if (*c.shown) {
            ASSERT_EQ(dialogs.AllShown().size(), before + 1);
            EXPECT_TRUE(prompts.last().startsWith(QString::fromUtf8(c.shown)))
                << prompts.last().toStdString();
        } else {
            EXPECT_EQ(dialogs.AllShown().size(), before) << prompts.join(u'|').toStdString();
        }
    }

    // The program itself: "/p" prints and ends, without a window to close.
    QProcess program;
    program.start(platform::InstallDir() + u"/Coverdraft", { u"/p"_qs, path });
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(qvil::test::JobPages(QStringLiteral("Cover Test")), (QList<int> { 1, 1 }));
}

// "/p" where no printer is the default: the message says which printer was looked for, the
// reason is logged, and no run waits for a click: the dialog script answers the box, and a box
// shown for real is a window that another program reads and answers.
TEST_F(CoverdraftTest, APrintWithoutADefaultPrinterSaysWhyAndNeverWaits)
{
    namespace win = platform::windows;
    const QString path = RootPath(QStringLiteral("letter.pg"));
    {
        platform::forms::ScriptedDialogs dialogs;
        ShowNewPage();
        frame->OnCommand(33104);
        ASSERT_TRUE(frame->SavePage(frame->ActiveChild(), path));
    }
    const QString expected
        = QStringLiteral("Could not start print job: there is no default printer");
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, {});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
    QProcess scripted;
    scripted.setProcessEnvironment(env);
    scripted.start(platform::InstallDir() + u"/Coverdraft", { u"/p"_qs, path });
    ASSERT_TRUE(scripted.waitForFinished(60000));
    EXPECT_EQ(scripted.exitCode(), 1);
    EXPECT_TRUE(qvil::test::ReadFile(script + u".shown").contains(expected.toUtf8()))
        << qvil::test::ReadFile(script + u".shown").toStdString();
    const QByteArray logged = qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log"_qs);
    EXPECT_TRUE(logged.contains(("cannot print " + path + u": " + expected).toUtf8()))
        << logged.toStdString();
    // A script reads the reason on standard error too, one line, for a page that is not there
    // as for a printer that is not.
    const QString missing = RootPath(QStringLiteral("missing.pg"));
    const struct {
        const char* what;
        QStringList arguments;
        QString said;
    } refusals[] = {
        { "no default printer", { u"/p"_qs, path }, u"Coverdraft: "_qs + expected },
        { "a page that is not there", { u"/p"_qs, missing },
            u"Coverdraft: Failed to open document. "_qs + missing + u": "_qs },
        { "a page to open that is not there", { missing },
            u"Coverdraft: Failed to open document. "_qs + missing + u": "_qs },
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(platform::InstallDir() + u"/Coverdraft", refusal.arguments);
        ASSERT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitCode(), 1);
        const QString said = QString::fromUtf8(run.readAllStandardError());
        EXPECT_TRUE(said.startsWith(refusal.said)) << said.toStdString();
        EXPECT_EQ(said.count(u'\n'), 1) << said.toStdString();
    }

    env.remove(QStringLiteral("QVIL_DIALOG_SCRIPT"));
    QProcess shown;
    shown.setProcessEnvironment(env);
    shown.start(platform::InstallDir() + u"/Coverdraft", { u"/p"_qs, path });
    const platform::Hwnd box
        = win::WaitForWindow(QString::fromLatin1(platform::forms::kDialogWindowClass),
            u"Cover Page Editor"_qs, 60000, win::Visibility::Shown);
    ASSERT_NE(box, 0u) << shown.readAllStandardError().toStdString();
    EXPECT_TRUE(
        win::GetControlText(box, u"lblMessage"_qs).value_or(QString()).startsWith(expected));
    ASSERT_TRUE(win::ClickControl(box, u"OK"_qs));
    ASSERT_TRUE(shown.waitForFinished(60000));
    EXPECT_EQ(shown.exitCode(), 1);
}

TEST_F(CoverdraftTest, ThePrintedPageFillsTheSheetAtAnyResolution)
{
    CLyt2View* view = ShowNewPage();
    frame->OnCommand(32801); // rectangle tool
    Drag(view, { 100, 100 }, { 300, 220 });
    const PageMetrics metrics = DisplayMetrics();
    struct Case {
        int dpi;
    };
    for (const Case& c : { Case { 100 }, Case { 200 }, Case { 300 } }) {
        SCOPED_TRACE(c.dpi);
        const int width = int(c.dpi * 8.5), height = c.dpi * 11;
        auto dc = platform::gdi::DeviceContext::CreateMemoryDC();
        dc->SelectObject(platform::gdi::CreateBitmap(width, height, 1));
        ASSERT_TRUE(view->PrintPage(*dc, c.dpi, c.dpi));
        const QImage sheet = dc->CurrentBitmap()->Pixels();
        // The rectangle's edges land where they are on the page, in inches: the middle of a
        // page pixel, scaled.
        const auto at = [&](int x, int y) {
            return sheet.pixel((2 * x + 1) * c.dpi / (2 * metrics.logPixelsX),
                (2 * y + 1) * c.dpi / (2 * metrics.logPixelsY));
        };
        EXPECT_EQ(at(100, 150), qRgb(0, 0, 0)); // the left edge
        EXPECT_EQ(at(299, 150), qRgb(0, 0, 0)); // the right edge
        EXPECT_EQ(at(200, 150), qRgb(255, 255, 255)); // inside
    }
}

TEST_F(CoverdraftTest, SavingWhereNothingCanBeWrittenKeepsThePageOpenAndChanged)
{
    platform::forms::ScriptedDialogs dialogs;
    dialogs.AnswerMessageBox(platform::forms::kIdOk);
    ShowNewPage();
    frame->OnCommand(33100);
    // A "folder" that no one can write into, whatever the user's rights: a plain file.
    const QString locked = RootPath(QStringLiteral("locked"));
    qvil::test::WriteFile(locked, "not a folder");
    EXPECT_FALSE(frame->SavePage(frame->ActiveChild(), locked + QStringLiteral("/page.pg")));
    ASSERT_EQ(dialogs.AllShown().size(), 1);
    EXPECT_EQ(dialogs.AllShown()[0].title, QStringLiteral("Cover Page Editor"));
    EXPECT_TRUE(frame->ActiveChild()->Document()->IsModified());

    // A hostile file opens nothing and says why.
    const QString hostile = RootPath(QStringLiteral("hostile.pg"));
    qvil::test::WriteFile(hostile, QByteArray("\x05\x00\xff\x7f", 4) + QByteArray(20, '\xff'));
    dialogs.AnswerMessageBox(platform::forms::kIdOk);
    CChildFrame* opened = frame->OpenPage(hostile);
    if (opened) {
        EXPECT_GE(opened->Document()->Page().GetCount(), 1); // what came before the damage
    }
}

TEST_F(CoverdraftTest, SaveAsAsksForTheNameThroughTheDialogService)
{
    platform::forms::ScriptedDialogs dialogs;
    ShowNewPage();
    frame->OnCommand(33100); // a merge field: the page is changed
    CLyt2Doc* document = frame->ActiveChild()->Document();
    dialogs.AnswerSaveFile(std::nullopt);
    frame->OnCommand(57604); // Save As, cancelled
    EXPECT_TRUE(document->IsModified());
    dialogs.AnswerSaveFile(RootPath(QStringLiteral("named")));
    frame->OnCommand(57604);
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(document->PathName(), RootPath(QStringLiteral("named.pg")));
    EXPECT_TRUE(QFile::exists(RootPath(QStringLiteral("named.pg"))));
    ASSERT_EQ(dialogs.AllShown().size(), 2);
    EXPECT_EQ(dialogs.AllShown()[1].title, QStringLiteral("Save As"));
    EXPECT_EQ(dialogs.AllShown()[1].filter,
        QStringLiteral("Cover Pages (*.pg)") + QChar(0) + QStringLiteral("*.pg") + QChar(0));
    EXPECT_EQ(dialogs.Unanswered(), 0);
}

TEST_F(CoverdraftTest, APropertyDialogWithoutASelectionKeepsTheCurrentValue)
{
    platform::forms::ScriptedDialogs dialogs;
    CLyt2View* view = ShowNewPage();
    ObjColl& page = view->GetDocument()->Page();
    // A line read from a file with a width no list item stands for.
    auto line = std::make_unique<LytLine>(LineAttributes { 9, 7, 0x0000FF }, 10, 10, 200, 10);
    line->AttachView(view->Context());
    line->SetSelectedFlag(true);
    page.Add(std::move(line));
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Selected Line Properties"));
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("1010"))->currentIndex(), -1);
        dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    frame->OnCommand(32901); // Line Properties
    const LineAttributes& attributes = dynamic_cast<LytLine*>(page.GetAt(1))->Attributes();
    EXPECT_EQ(attributes.width, 9);
    EXPECT_EQ(attributes.style, 7);
}

// The text dialog shows and takes point sizes at the screen's resolution: at 144 dpi a
// 24-pixel character is 12 points, and 18 points chosen are 36 pixels.
TEST_F(CoverdraftTest, TheTextDialogConvertsPointsAtTheScreensResolution)
{
    const struct {
        int dpi;
        const char* shown; // the size the dialog shows for a 24-pixel character
        int chosenHeight; // the height after choosing 18 points
    } cases[] = { { 96, "18", -24 }, { 144, "12", -36 }, { 120, "14", -30 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        TextProps dialog;
        dialog.SetScreenMetrics({ c.dpi, c.dpi });
        TextAttributes text = TextProps::InitialDefaults();
        text.font.height = -24;
        const LytProperties block = text;
        QString shown;
        QTimer::singleShot(0, [&shown] {
            QWidget* window = QApplication::activeModalWidget();
            ASSERT_TRUE(window);
            auto* size = window->findChild<QComboBox*>(QStringLiteral("1138"));
            ASSERT_TRUE(size);
            shown = size->currentText();
            size->setEditText(QStringLiteral("18"));
            window->findChild<QPushButton*>(QStringLiteral("1"))->click();
        });
        ASSERT_EQ(dialog.ShowDialog(&block), 1);
        EXPECT_EQ(shown, QString::fromLatin1(c.shown));
        EXPECT_EQ(std::get<TextAttributes>(dialog.GetProperties()).font.height, c.chosenHeight);
    }
}

TEST_F(CoverdraftTest, TheImportedFileBecomesABackgroundAndBadRecordsAreBounded)
{
    platform::forms::ScriptedDialogs dialogs;
    ShowNewPage();
    // A record whose path runs into the error field is cut there, never read beyond.
    QByteArray record(kJobRecordSize, 'x');
    record[kJobRecordErrorOffset] = 0;
    record[kJobRecordErrorOffset + 1] = 0;
    EXPECT_EQ(JobRecordPath(record).size(), kJobRecordErrorOffset - kJobRecordPathOffset);
    EXPECT_EQ(JobRecordError(record.left(100)), -1);

    QByteArray good(kJobRecordSize, '\0');
    const QByteArray image = RootPath(QStringLiteral("converted.tvf")).toUtf8();
    good.replace(kJobRecordPathOffset, image.size(), image);
    EXPECT_EQ(frame->OnEngineNotify(2, &good), 0); // another wParam: ignored
    EXPECT_EQ(frame->Children().size(), 1);
    frame->OnEngineNotify(1, &good);
    ASSERT_EQ(frame->Children().size(), 2);
    CLyt2Doc* imported = frame->Children().last()->Document();
    EXPECT_EQ(
        std::get<QString>(imported->Page().GetAt(0)->GetProperties()), QString::fromUtf8(image));
    EXPECT_FALSE(imported->IsModified());
}

// The editor registered with the engine, as the program starts it, with the set-up done: a
// document printed to the cover page printer comes back as a fax image.
class CoverImportTest : public CoverdraftTest {
protected:
    void SetUp() override
    {
        CoverdraftTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        // The set-up talks to the engine itself: the editor starts after it, as a user's does.
        CMainFrame::SetEngineApps(
            { telvox::FaxRegisterApp, telvox::FaxSubscribe, telvox::FaxUnregisterApp });
        frame.reset();
        frame = std::make_unique<CMainFrame>();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }
    void TearDown() override
    {
        BMPProps::SetImportWait(BMPProps::kDefaultImportWaitMs);
        frame.reset();
        CMainFrame::SetEngineApps({});
        telvox::StopEngineServer();
        CoverdraftTest::TearDown();
    }
    // Runs the background dialog: "..." picks the file, and the dialog is closed with OK as
    // soon as its edit box shows a fax image, or with Cancel after the bound.
    void ImportThroughTheDialog(const QString& file, QStringList* shownTexts)
    {
        platform::forms::ScriptedDialogs dialogs;
        dialogs.AnswerOpenFile(file);
        dialogs.AnswerMessageBox(platform::forms::kIdOk);
        QTimer::singleShot(0, [] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_TRUE(dialog);
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("1017"));
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("1"));
            // The dialog enables OK right after it has filled in the path.
            QObject::connect(edit, &QLineEdit::textChanged, dialog, [edit, ok] {
                if (edit->text().endsWith(u".tvf"))
                    QTimer::singleShot(0, ok, [ok] { ok->click(); });
            });
            dialog->findChild<QPushButton*>(QStringLiteral("1018"))->click();
            QTimer::singleShot(90000, dialog, [dialog] {
                ADD_FAILURE() << "no fax image arrived";
                dialog->findChild<QPushButton*>(QStringLiteral("2"))->click();
            });
        });
        frame->OnCommand(32799); // Change background
        *shownTexts = dialogs.MessagePrompts();
    }
};

TEST_F(CoverImportTest, APrintedPdfBecomesTheBackgroundOfThePage)
{
    ASSERT_NE(frame->Registration(), 0u);
    CLyt2View* view = ShowNewPage();
    const QString pdf = RootPath(QStringLiteral("documents/letter head.pdf"));
    ASSERT_TRUE(QDir().mkpath(RootPath(QStringLiteral("documents"))));
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins({});
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 612, 200), Qt::black); // a band over the page's top
    }
    QStringList shown;
    ImportThroughTheDialog(pdf, &shown);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();

    const QString background
        = std::get<QString>(view->GetDocument()->Page().GetAt(0)->GetProperties());
    EXPECT_TRUE(background.startsWith(telvox::ConvertedFolder())) << background.toStdString();
    EXPECT_TRUE(view->GetDocument()->IsModified());
    const auto fax = faxtiff::ReadPages(background);
    ASSERT_TRUE(fax) << fax.error().toStdString();
    ASSERT_EQ(fax->size(), 1U);
    EXPECT_EQ(fax->front().bitmap.width, faxtiff::kFaxWidth);
    // The band is black on the page, the rest white.
    const QImage screen = view->ScreenImage();
    EXPECT_EQ(screen.pixel(screen.width() / 2, 20), qRgb(0, 0, 0));
    EXPECT_EQ(screen.pixel(screen.width() / 2, screen.height() / 2), qRgb(255, 255, 255));
    EXPECT_EQ(frame->ImportTarget(), nullptr);
}

TEST_F(CoverImportTest, APrintThatNeverArrivesEndsTheWaitWithAMessage)
{
    // A document type whose print command prints nothing anywhere.
    using namespace platform::registry;
    for (const auto& [key, value] : { std::pair { u".never"_qs, u"NeverFile"_qs },
             std::pair {
                 u"NeverFile\\shell\\printto\\command"_qs, u"/bin/true \"%1\" \"%2\""_qs } }) {
        Key k = 0;
        ASSERT_EQ(CreateKey(kClassesRoot, key, kKeySetValue, &k), 0);
        ASSERT_EQ(SetValue(k, QString(), kRegSz, TextData(value)), 0);
        CloseKey(k);
    }
    const QString never = RootPath(QStringLiteral("nothing.never"));
    qvil::test::WriteFile(never, "x");
    BMPProps::SetImportWait(300);
    ShowNewPage();
    platform::forms::ScriptedDialogs dialogs;
    dialogs.AnswerOpenFile(never);
    dialogs.AnswerMessageBox(platform::forms::kIdOk);
    bool enabledAgain = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("1"));
        dialog->findChild<QPushButton*>(QStringLiteral("1018"))->click();
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_NE(frame->ImportTarget(), nullptr);
        // Runs right after the dialog's own end of the wait.
        auto* wait = dialog->findChild<QTimer*>(QStringLiteral("importWait"));
        ASSERT_TRUE(wait);
        QObject::connect(wait, &QTimer::timeout, dialog, [&enabledAgain, ok, dialog] {
            enabledAgain = ok->isEnabled();
            dialog->findChild<QPushButton*>(QStringLiteral("2"))->click();
        });
    });
    frame->OnCommand(32799);
    EXPECT_EQ(dialogs.MessagePrompts(), QStringList { u"Error - file is not imported"_qs });
    EXPECT_TRUE(enabledAgain);
    EXPECT_EQ(frame->ImportTarget(), nullptr);
}

// However the editor is asked to close, a changed page asks to be saved first: File > Exit,
// the window's close, and a close from outside (the window table's close message, as another
// program or the end of the session sends it). Cancel keeps the editor and the page.
TEST_F(CoverdraftTest, EveryWayOfClosingAsksToSaveAChangedPage)
{
    namespace win = platform::windows;
    const struct {
        const char* what;
        std::function<void()> close;
    } ways[] = {
        { "File > Exit", [this] { frame->OnCommand(57665); } },
        { "the window's close", [this] { frame->close(); } },
        { "a close from outside",
            [this] { ASSERT_TRUE(win::CloseWindow(platform::forms::HandleOf(frame.get()))); } },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        platform::forms::ScriptedDialogs dialogs; // no answer given: Cancel
        ShowNewPage();
        frame->OnCommand(33104); // Insert, "Recipient Name"
        CLyt2Doc* document = frame->ActiveChild()->Document();
        const QString title = document->GetTitle();
        ASSERT_TRUE(document->IsModified());
        way.close();
        const QDeadlineTimer deadline(20000);
        while (dialogs.AllShown().isEmpty() && !deadline.hasExpired())
            QTest::qWait(20);
        QApplication::processEvents();
        EXPECT_EQ(dialogs.MessagePrompts(), QStringList { u"Save changes to "_qs + title + u"?" });
        EXPECT_TRUE(frame->isVisible());
        ASSERT_EQ(frame->Children().size(), 1);
        EXPECT_EQ(frame->ActiveChild()->Document(), document);
        EXPECT_EQ(document->Page().GetCount(), 2) << "the page keeps its change";
        document->SetModifiedFlag(false);
        frame->ActiveChild()->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!frame->isVisible())
            frame->show();
    }
}

// Window > Tile lays every page window within the area, each wholly in sight, whatever the
// size of its page; the page scrolls inside its window, and F6 moves to a window in sight.
TEST_F(CoverdraftTest, TileLaysThePageWindowsWithinTheArea)
{
    for (int page = 0; page < 2; ++page)
        ShowNewPage();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->OnCommand(57651);
    QApplication::processEvents();
    QMdiArea* area = frame->MdiArea();
    const QRect inSight = area->viewport()->rect();
    const QList<CChildFrame*> children = frame->Children();
    ASSERT_EQ(children.size(), 2);
    const QSize page(int(DisplayMetrics().Width()), int(DisplayMetrics().Height()));
    for (CChildFrame* child : children) {
        SCOPED_TRACE(child->windowTitle().toStdString());
        EXPECT_TRUE(inSight.contains(child->geometry()))
            << child->geometry().x() << ',' << child->geometry().y() << ' '
            << child->geometry().width() << 'x' << child->geometry().height() << " in "
            << inSight.width() << 'x' << inSight.height();
        EXPECT_EQ(child->View()->size(), page) << "the page keeps its size";
    }
    EXPECT_FALSE(children[0]->geometry().intersects(children[1]->geometry()));
    for (int press = 0; press < 2; ++press) {
        QTest::keyClick(frame->ActiveChild()->View(), Qt::Key_F6);
        QApplication::processEvents();
        EXPECT_TRUE(inSight.contains(frame->ActiveChild()->geometry()));
    }
    // A new page's window still shows its whole page.
    CLyt2View* view = ShowNewPage();
    EXPECT_GE(frame->ActiveChild()->contentsRect().width(), view->width());
    EXPECT_GE(frame->ActiveChild()->contentsRect().height(), view->height());
}

// Window > Cascade steps the page windows down from the area's corner, each wholly in sight
// and large enough to work in, as a person chooses it from the menu: on windows as they were
// opened, after Tile, and on a page at 50 %, whose window then shows its whole page.
TEST_F(CoverdraftTest, CascadeLeavesEachPageWindowLargeEnoughToWorkIn)
{
    namespace win = platform::windows;
    const platform::Hwnd window = platform::forms::HandleOf(frame.get());
    const struct {
        const char* what;
        const char* before; // a command chosen before Cascade; "" for none
    } rows[]
        = { { "as opened", "" }, { "after Tile", "cmd57651" }, { "a page at 50 %", "cmd32774" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (CChildFrame* child : frame->Children())
            child->Document()->SetModifiedFlag(false);
        frame->MdiArea()->closeAllSubWindows();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(frame->Children().isEmpty());
        for (int page = 0; page < 2; ++page)
            ShowNewPage();
        if (*row.before) {
            ASSERT_TRUE(win::ClickControl(window, QString::fromLatin1(row.before)).has_value());
            ASSERT_TRUE(Settle([&] {
                const QList<CChildFrame*> children = frame->Children();
                return qstrcmp(row.before, "cmd57651") == 0
                    ? children[0]->geometry().top() == children[1]->geometry().top()
                    : frame->ActiveChild()->View()->Zoom() == kZoom50;
            }));
        }
        ASSERT_TRUE(win::ClickControl(window, u"cmd57650"_qs).has_value());
        // Cascaded: each window below the one before it, its title bar in sight.
        ASSERT_TRUE(Settle([&] {
            const QList<CChildFrame*> children = frame->Children();
            return children[0]->geometry().top() != children[1]->geometry().top()
                && children[0]->geometry().left() != children[1]->geometry().left();
        }));
        const QRect inSight = frame->MdiArea()->viewport()->rect();
        for (CChildFrame* child : frame->Children()) {
            SCOPED_TRACE(child->windowTitle().toStdString());
            const QRect place = child->geometry();
            const QSize page = child->View()->size();
            EXPECT_TRUE(inSight.contains(place))
                << place.x() << ',' << place.y() << ' ' << place.width() << 'x' << place.height()
                << " in " << inSight.width() << 'x' << inSight.height();
            // Large enough to work in: its whole page, or at least half the area each way.
            const QRect shown = child->contentsRect();
            EXPECT_GE(shown.width(), std::min(page.width(), inSight.width() / 2))
                << place.width() << 'x' << place.height();
            EXPECT_GE(shown.height(), std::min(page.height(), inSight.height() / 2))
                << place.width() << 'x' << place.height();
            if (child->View()->Zoom() == kZoom50) {
                EXPECT_GE(shown.width(), page.width()) << "the whole page at 50 %";
                EXPECT_GE(shown.height(), page.height()) << "the whole page at 50 %";
            }
        }
        // The editor made larger keeps the cascade: the windows are not tiled again.
        const QList<QRect> cascaded { frame->Children()[0]->geometry(),
            frame->Children()[1]->geometry() };
        const QSize area = frame->MdiArea()->viewport()->size();
        frame->resize(frame->size() + QSize(40, 40));
        ASSERT_TRUE(Settle([&] { return frame->MdiArea()->viewport()->size() != area; }));
        QApplication::processEvents();
        EXPECT_EQ(frame->Children()[0]->geometry(), cascaded[0]);
        EXPECT_EQ(frame->Children()[1]->geometry(), cascaded[1]);
    }
}

// The page windows carry the editor's own icon, as its main window does.
TEST_F(CoverdraftTest, ThePageWindowsCarryTheEditorsIcon)
{
    ShowNewPage();
    const QImage own = QIcon(platform::InstallDir() + u"/Icons/ICO_FAX_COVER.png"_qs)
                           .pixmap(QSize(32, 32))
                           .toImage();
    ASSERT_FALSE(own.isNull());
    for (const QWidget* window : { static_cast<const QWidget*>(frame.get()),
             static_cast<const QWidget*>(frame->ActiveChild()) }) {
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_EQ(window->windowIcon().pixmap(QSize(32, 32)).toImage(), own);
    }
}

// The in-place editor shows the text where the page draws it: the first ink of the text, left
// and top, lies where the box draws its first ink.
TEST_F(CoverdraftTest, TheInPlaceEditorShowsTheTextWhereTheBoxDrawsIt)
{
    CLyt2View* view = ShowNewPage();
    frame->OnCommand(33104); // a text box at (10, 10)
    auto* box = dynamic_cast<LytText*>(view->GetDocument()->Page().GetAt(1));
    ASSERT_TRUE(box);
    const QPoint inside(box->Box().left + 20, box->Box().top + 8);
    Mouse(view, QEvent::MouseButtonDblClick, inside, Qt::LeftButton);
    ASSERT_TRUE(box->IsEditing());
    box->EditBox()->selectAll();
    QTest::keyClicks(box->EditBox(), QStringLiteral("HIJ"));
    Mouse(view, QEvent::MouseButtonPress, { 500, 700 }, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, { 500, 700 }, Qt::NoButton);
    ASSERT_FALSE(box->IsEditing());
    view->repaint();
    const platform::gdi::Rect r = box->Box();
    // The first ink, left and top, of the dark pixels in a part of an image.
    const auto firstInk = [](const QImage& image, const QRect& part) {
        QPoint first(INT_MAX, INT_MAX);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    first.setX(std::min(first.x(), x));
                    first.setY(std::min(first.y(), y));
                }
            }
        }
        return first;
    };
    const QPoint drawn = firstInk(view->ScreenImage().convertToFormat(QImage::Format_RGB32),
        QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    ASSERT_NE(drawn.x(), INT_MAX) << "the box draws its text";

    Mouse(view, QEvent::MouseButtonDblClick, inside, Qt::LeftButton);
    ASSERT_TRUE(box->IsEditing());
    QPlainTextEdit* edit = box->EditBox();
    ASSERT_EQ(edit->toPlainText(), u"HIJ"_qs);
    edit->setCursorWidth(0); // the caret is no ink of the text
    const QImage shown = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint typed = firstInk(shown, shown.rect()) + edit->pos();
    ASSERT_NE(typed.x(), INT_MAX) << "the editor shows the text";
    EXPECT_LE(std::abs(typed.x() - drawn.x()), 1)
        << "drawn at " << drawn.x() << ", edited at " << typed.x();
    EXPECT_LE(std::abs(typed.y() - drawn.y()), 1)
        << "drawn at " << drawn.y() << ", edited at " << typed.y();
}

} // namespace
