/*
 * Runs forms through their whole life with real Qt widgets: built on first use, shown modally or
 * not, closed or refusing to close, owned by another window, found by handle, and fitted to the
 * screen. The usual subject is frmAsk, where one click on OK leads through the control lookup, a
 * message box and the unload. ScriptedDialogs supplies the user's answers, so it is created before
 * the click that asks. An unloaded window is deleted later, so tests that need it gone deliver the
 * DeferredDelete events themselves.
 */
#include "platform/forms/Form.h"

#include "platform/forms/Controls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormLook.h"
#include "platform/forms/WindowHandles.h"
#include "platform/log/Log.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

namespace {

using namespace platform::forms;
using platform::Hwnd;
using FormTest = qvil::test::WorldRootTest;

// A form as the suite writes them: controls named, a question on OK, unload on the answer.
class frmAsk final : public Form {
public:
    frmAsk()
        : Form(u"frmAsk"_qs)
    {
    }

    // Counted over the life of the form object, not of one window: loading again after an unload
    // makes loads 2.
    int loads = 0;
    int unloads = 0;
    bool refuseClose = false;
    // Empty until the question is answered, then "deleted" for Yes and "kept" for any other
    // answer.
    QString outcome;

protected:
    // The object names set here are what Control<T>() looks up, so renaming a control breaks the
    // tests that click or read it.
    void Build(QWidget* window) override
    {
        window->resize(300, 120);
        auto* label = new QLabel(window);
        label->setObjectName(u"lblQuestion"_qs);
        auto* ok = new QPushButton(u"OK"_qs, window);
        ok->setObjectName(u"cmdOK"_qs);
        // The box blocks until it has an answer, so the outcome is set before the unload. Unload
        // comes last because the box needs the form's window handle as its owner.
        connect(ok, &QPushButton::clicked, this, [this] {
            const int answer = Dialogs().MessageBox(
                { u"Delete the fax?"_qs, u"Faxes"_qs, kMbYesNo | kMbIconQuestion, HWnd() });
            outcome = answer == kIdYes ? u"deleted"_qs : u"kept"_qs;
            Unload();
        });
    }
    void OnLoad() override { ++loads; }
    bool OnQueryUnload(UnloadMode mode) override
    {
        // Refuses when the flag is set and the user closes the window; an unload for any other
        // reason goes through even with the flag set.
        return !(refuseClose && mode == UnloadMode::UserClose);
    }
    void OnUnload() override { ++unloads; }
};

TEST_F(FormTest, ScriptedNoDrivesTheCallersNoPathOfAModalForm)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    ScriptedDialogs dialogs;
    dialogs.AnswerMessageBox(kIdNo);
    frmAsk form;
    // Queued before the show because a modal Show returns only when the form is done: the click
    // has to come from the loop that Show runs.
    QTimer::singleShot(
        0, [&form] { QTest::mouseClick(form.Control<QPushButton>(u"cmdOK"_qs), Qt::LeftButton); });
    form.Show(Form::Modality::Modal);

    EXPECT_EQ(form.outcome, u"kept");
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_EQ(form.unloads, 1);
    ASSERT_EQ(dialogs.AllShown().size(), 1);
    const ScriptedDialogs::Shown& shown = dialogs.AllShown().first();
    EXPECT_EQ(shown.prompt, u"Delete the fax?");
    EXPECT_EQ(shown.title, u"Faxes");
    EXPECT_EQ(shown.style, kMbYesNo | kMbIconQuestion);
    EXPECT_NE(shown.owner, 0u);
    EXPECT_EQ(dialogs.Unanswered(), 0);
}

// A modal form nobody can answer (no display and no driver) would hold its caller for good: it
// is not shown, its caller goes on as after a close, and the program says why in one line, on
// standard error and in the log. A driver that says it answers the program's windows gets it.
TEST_F(FormTest, AModalFormNobodyCanAnswerIsNotShownAndItsCallerGoesOn)
{
    // The first half needs a run with no driver declared; otherwise the form would open and prove
    // nothing.
    ASSERT_FALSE(qEnvironmentVariableIsSet(kWindowDriverVariable));
    const QString errors = platform::log::LogFolder() + u"/Errors.log"_qs;
    frmAsk form;
    // Set before the show because the error line names the window by its title.
    form.Window()->setWindowTitle(u"Delete Faxes"_qs);
    // Looked at from the modal show's own loop, if it runs one.
    const auto lookAndClose = [&form](bool& shown) {
        // Runs after lookAndClose has returned, so the flag is a reference to a variable of the
        // test. Hide() ends the modal loop; without it the second Show below would never return.
        QTimer::singleShot(0, &form, [&form, &shown] {
            shown = form.IsVisible();
            form.Hide();
        });
    };
    bool shownToNobody = false;
    lookAndClose(shownToNobody);
    form.Show(Form::Modality::Modal);
    // The refused Show ran no loop, so the timer is still waiting. It must fire here: left over,
    // it would run inside the second Show and hide the form too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownToNobody);
    EXPECT_TRUE(form.IsLoaded()) << "its caller reads it and unloads it, as after a close";
    EXPECT_TRUE(qvil::test::ReadFile(errors).contains(
        "The window 'Delete Faxes' cannot open: there is no display, and QVIL_WINDOW_DRIVER"));

    const qvil::test::DrivingWindows driving;
    bool shownToTheDriver = false;
    lookAndClose(shownToTheDriver);
    form.Show(Form::Modality::Modal);
    EXPECT_TRUE(shownToTheDriver);
}

TEST_F(FormTest, UnansweredMessageBoxGetsTheEscapeAnswerAndIsCounted)
{
    ScriptedDialogs dialogs;
    frmAsk form;
    // A modeless Show returns at once, so the click can follow directly, without a timer.
    form.Show();
    QTest::mouseClick(form.Control<QPushButton>(u"cmdOK"_qs), Qt::LeftButton);
    EXPECT_EQ(form.outcome, u"kept");
    EXPECT_EQ(dialogs.Unanswered(), 1);
}

TEST_F(FormTest, FormOutlivesItsWindowAndLoadsAgain)
{
    frmAsk form;
    EXPECT_FALSE(form.IsLoaded());
    // Also shows that names are found whatever their case: the control is called lblQuestion.
    QLabel* label = form.Control<QLabel>(u"LBLQUESTION"_qs); // touching a control loads
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_FALSE(form.IsVisible());
    label->setText(u"changed"_qs);

    form.Show();
    EXPECT_TRUE(form.IsVisible());
    form.Hide();
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_EQ(form.Control<QLabel>(u"lblQuestion"_qs)->text(), u"changed"); // hide keeps state

    EXPECT_TRUE(form.Unload());
    EXPECT_FALSE(form.IsLoaded());
    // Deletes the old window now, since no event loop runs here to do it. The label pointer taken
    // above is dangling from this line on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form.Control<QLabel>(u"lblQuestion"_qs)->text(), u""); // a fresh window
    // One load came from the first Control call and one from the call after Unload; Show and Hide
    // in between added none.
    EXPECT_EQ(form.loads, 2);
    EXPECT_EQ(form.Window()->objectName(), u"frmAsk");
}

TEST_F(FormTest, CloseButtonUnloadsUnlessTheFormRefuses)
{
    frmAsk form;
    form.refuseClose = true;
    form.Show();
    // close() takes the same path as the title bar's button, so the form is asked with UserClose
    // and its refusal leaves the window loaded and visible.
    form.Window()->close();
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_TRUE(form.IsVisible());

    form.refuseClose = false;
    form.Window()->close();
    EXPECT_FALSE(form.IsLoaded());
    // The refused close did not reach OnUnload, so just the second one counts.
    EXPECT_EQ(form.unloads, 1);
}

TEST_F(FormTest, OwnedFormIsCentredOnItsOwnerAndUnloadedWithIt)
{
    frmAsk owner;
    // With this owner, a form of 300 by 120 belongs at about (250, 240): 100 + (600 - 300) / 2
    // across and 100 + (400 - 120) / 2 down.
    owner.Window()->setGeometry(100, 100, 600, 400);
    owner.Show();
    frmAsk owned;
    owned.SetStartUpPosition(Form::StartUpPosition::CentreOwner);
    owned.Show(Form::Modality::Modeless, owner.HWnd());
    EXPECT_EQ(OwnerOf(owned.Window()), owner.HWnd());
    // The owned window is a Qt child of its owner and yet a window of its own. Both forms have a
    // cmdOK, so a search among the owner's controls must not wander into the owned window.
    EXPECT_EQ(owned.Window()->parentWidget(), owner.Window());
    EXPECT_TRUE(owned.Window()->isWindow());
    // Within the window frame, which the platform adds once the window is shown.
    const QPoint offset = owned.Window()->geometry().center() - owner.Window()->geometry().center();
    EXPECT_LE(offset.manhattanLength(), 8);
    EXPECT_NE(owned.Window()->pos(), QPoint(0, 0));
    // The owned window is not a control of its owner.
    EXPECT_EQ(FindControl(owner.Window(), u"cmdOK"_qs)->parent(), owner.Window());

    ASSERT_TRUE(owner.Unload());
    // Deleting the owner's window takes its Qt children along, so the owned form is checked after
    // that deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(owned.IsLoaded());
}

TEST_F(FormTest, OwnerInAnotherProcessIsRecordedAndHandedToTheProvider)
{
    struct Provider final : WindowHandleProvider {
        Hwnd HandleOf(QWidget*) override { return 0x500; }
        // Knows no window for any handle, so 0x7777 cannot be taken for a window of this process.
        QWidget* WindowOf(Hwnd) override { return nullptr; }
        void SetForeignOwner(QWidget* window, Hwnd owner) override
        {
            asked.append({ window, owner });
        }
        QList<std::pair<QWidget*, Hwnd>> asked;
    } provider;
    SetWindowHandleProvider(&provider);
    frmAsk form;
    form.Show(Form::Modality::Modeless, 0x7777);
    // Taken out before the checks: a failing ASSERT returns at once, and the pointer to this local
    // object must not stay installed. The owner is still known afterwards, so the form's side
    // keeps its own record.
    SetWindowHandleProvider(nullptr);
    EXPECT_EQ(OwnerOf(form.Window()), 0x7777u);
    EXPECT_EQ(form.Window()->parentWidget(), nullptr);
    ASSERT_EQ(provider.asked.size(), 1);
    EXPECT_EQ(provider.asked[0].second, 0x7777u);
}

TEST_F(FormTest, HandlesLeadBackToTheirWindowUntilItIsGone)
{
    auto* window = new QWidget;
    auto* child = new QLabel(window);
    const Hwnd handle = HandleOf(window);
    EXPECT_NE(handle, 0u);
    // A control has no handle of its own here; it answers with that of the window it is in.
    EXPECT_EQ(HandleOf(child), handle);
    EXPECT_EQ(WindowOf(handle), window);
    EXPECT_EQ(WindowOf(0), nullptr);
    delete window;
    EXPECT_EQ(WindowOf(handle), nullptr);
    // The new widget may get the memory address of the deleted one, so a handle must not depend on
    // the address alone.
    auto* next = new QWidget;
    EXPECT_NE(HandleOf(next), handle); // a stale handle never names a new window
    delete next;
}

TEST_F(FormTest, LoadedFormsAreWindowsOtherProcessesFind)
{
    frmAsk form;
    form.Load();
    form.Window()->setWindowTitle(u"Faxes waiting"_qs);
    // The title is matched without regard to case, and a loaded form is found even while it is
    // hidden.
    const Hwnd handle
        = platform::windows::FindWindow(QString::fromLatin1(kFormWindowClass), u"faxes WAITING"_qs);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(handle, form.HWnd());
    EXPECT_FALSE(platform::windows::GetWindowInfo(handle)->visible);
    form.Show();
    EXPECT_TRUE(platform::windows::GetWindowInfo(handle)->visible);
    // The list covers the whole program, so this also fails if an earlier test left a form loaded.
    EXPECT_EQ(Form::LoadedForms(), QList<Form*> { &form });
    form.Unload();
    EXPECT_TRUE(Form::LoadedForms().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(platform::windows::IsWindow(handle));
}

// A hidden host of a control is never drawn: it is loaded with the toolkit's font, and a form
// that is drawn carries the measured dialog font.
TEST_F(FormTest, AFormThatIsNeverDrawnGetsNoDialogFont)
{
    class frmHost final : public Form {
    public:
        frmHost()
            : Form(u"frmHost"_qs)
        {
        }

    protected:
        void Build(QWidget*) override { }
        bool Drawn() const override { return false; }
    };
    frmHost host;
    frmAsk shown;
    host.Load();
    shown.Load();
    ASSERT_TRUE(host.IsLoaded());
    // Qt sets this attribute when a widget is given a font explicitly, so the check tells a font
    // that was set from one that merely looks the same.
    EXPECT_FALSE(host.Window()->testAttribute(Qt::WA_SetFont));
    EXPECT_TRUE(shown.Window()->testAttribute(Qt::WA_SetFont));
    EXPECT_EQ(shown.Window()->font(), DialogFont());
    host.Unload();
    shown.Unload();
}

// A program that ends with an empty font list made current ends normally, whether it drew
// text before or never used a font.
QVIL_TEST_CHILD(ends_with_no_fonts)
{
    ReleaseNoFontsAtEnd();
    if (args.value(0) == u"draw"_qs) {
        QImage image(200, 40, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.drawText(QPointF(5, 30), u"Fax page 1 of 2"_qs);
    }
    return 0;
}

// What is tested is the end of a process, so each case runs in a child and is judged by its exit
// code.
TEST_F(FormTest, AProgramEndsNormallyWithNoFontsReleasedAtItsEnd)
{
    for (const QString& run : { u"draw"_qs, u"none"_qs }) {
        SCOPED_TRACE(run.toStdString());
        EXPECT_EQ(qvil::test::RunChild(u"ends_with_no_fonts"_qs, { run }), 0);
    }
}

// A form of a given size with a button at its foot, as tall forms have their buttons.
class frmTall final : public Form {
public:
    frmTall(QSize size, bool fixed)
        : Form(u"frmTall"_qs)
        , m_size(size)
        , m_fixed(fixed)
    {
    }

protected:
    void Build(QWidget* window) override
    {
        window->setWindowTitle(u"Tall"_qs);
        // A fixed size also sets the minimum and maximum, so such a window cannot simply be made
        // smaller; a resized one can.
        if (m_fixed)
            window->setFixedSize(m_size);
        else
            window->resize(m_size);
        auto* ok = new QPushButton(u"OK"_qs, window);
        ok->setObjectName(u"cmdOK"_qs);
        // Placed by hand with no layout, so it does not move when the window shrinks. At 400 by
        // 300 it sits at (310, 260), 10 pixels from the right and bottom edges.
        ok->setGeometry(m_size.width() - 90, m_size.height() - 40, 80, 30);
    }

private:
    QSize m_size;
    bool m_fixed;
};

TEST_F(FormTest, AWindowLargerThanTheScreenFitsAndScrollsWhatItCannotMove)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* what;
        QSize size;
        bool fixed;
        // Expected just for a fixed size that exceeds the screen; a resizable window is shrunk
        // instead.
        bool scrolls;
    } cases[] = {
        { "fits already", area.size() / 2, true, false },
        { "fixed and too tall", QSize(area.width() / 2, area.height() + 300), true, true },
        { "fixed and too wide and tall", area.size() + QSize(200, 200), true, true },
        { "resizable and too tall", QSize(area.width() / 2, area.height() + 300), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frmTall form(c.size, c.fixed);
        form.SetStartUpPosition(Form::StartUpPosition::CentreScreen);
        form.Show();
        QWidget* window = form.Window();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << "frame " << window->frameGeometry().x() << ',' << window->frameGeometry().y() << ' '
            << window->frameGeometry().width() << 'x' << window->frameGeometry().height() << " in "
            << area.width() << 'x' << area.height();
        if (c.size.height() <= area.height() && c.size.width() <= area.width()) {
            EXPECT_EQ(window->size(), c.size);
        }
        auto* scroller = window->findChild<QScrollArea*>();
        EXPECT_EQ(scroller != nullptr, c.scrolls);
        // The button at the foot is still the form's control, where a driver finds it.
        auto* ok = form.Control<QPushButton>(u"cmdOK"_qs);
        ASSERT_NE(ok, nullptr);
        if (scroller) {
            EXPECT_EQ(scroller->widget()->size(), c.size) << "the page keeps its size";
            scroller->ensureWidgetVisible(ok);
            // The button's geometry is relative to the scrolled page, so its corner is mapped to
            // the window before comparing.
            const QRect onWindow(ok->mapTo(window, QPoint(0, 0)), ok->size());
            EXPECT_TRUE(window->rect().contains(onWindow)) << "scrolled into view";
        } else {
            // A resizable form that was shrunk may leave the button below its edge: on a screen
            // 800 high the form asks for 1100 and the button starts at 1060. So the position
            // counts for fixed forms alone.
            EXPECT_TRUE(window->rect().contains(ok->geometry()) || !c.fixed);
        }
        form.Unload();
    }
}

} // namespace
