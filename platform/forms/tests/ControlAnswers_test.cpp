#include "platform/forms/ControlAnswers.h"

#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/WindowHandles.h"
#include "platform/log/Log.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <functional>
#include <iostream>

namespace {

namespace win = platform::windows;
using ControlAnswersTest = qvil::test::WorldRootTest;

constexpr int kControlAnswersTimeoutMs = 20000;
const QString kFormClass = QString::fromLatin1(platform::forms::kFormWindowClass);

// A form with one control of each kind; cmdGo writes what the controls hold into lblResult.
// It refuses the first close and accepts the next.
class frmDrive final : public platform::forms::Form {
public:
    frmDrive()
        : Form(u"frmDrive"_qs)
    {
    }
    int refusedCloses = 0;

protected:
    void Build(QWidget* window) override
    {
        window->setWindowTitle(u"Drive"_qs);
        window->resize(400, 300);
        auto* name = new QLineEdit(window);
        name->setObjectName(u"txtName"_qs);
        auto* agree = new QCheckBox(u"I agree"_qs, window);
        agree->setObjectName(u"chkAgree"_qs);
        auto* frame = new QFrame(window);
        frame->setObjectName(u"fraMode"_qs);
        frame->setGeometry(10, 100, 200, 60);
        for (int i = 0; i < 2; ++i) {
            auto* option = new QRadioButton(QStringLiteral("Mode %1").arg(i), frame);
            option->setObjectName(QStringLiteral("optMode(%1)").arg(i));
            option->setGeometry(5, 5 + 25 * i, 100, 20);
        }
        auto* list = new QListWidget(window);
        list->setObjectName(u"lstItems"_qs);
        list->addItems({ u"Alpha"_qs, u"Beta"_qs, u"Gamma"_qs });
        auto* combo = new QComboBox(window);
        combo->setObjectName(u"cboKind"_qs);
        combo->addItems({ u"Fine"_qs, u"Standard"_qs });
        auto* result = new QLabel(window);
        result->setObjectName(u"lblResult"_qs);
        auto* go = new QPushButton(u"Go"_qs, window);
        go->setObjectName(u"cmdGo"_qs);
        connect(go, &QPushButton::clicked, this, [=, this] {
            result->setText(name->text() + u'|' + QString::number(agree->isChecked()) + u'|'
                + (list->currentItem() ? list->currentItem()->text() : QString()) + u'|'
                + combo->currentText() + u'|'
                + QString::number(Control<QRadioButton>(u"optMode(1)"_qs)->isChecked()));
        });
        auto* off = new QPushButton(u"Off"_qs, window);
        off->setObjectName(u"cmdOff"_qs);
        off->setEnabled(false);
    }
    bool OnQueryUnload(UnloadMode) override { return refusedCloses++ > 0; }
};

// Shows frmDrive modally, as the suite's dialogs are shown, and ends when it is unloaded.
QVIL_TEST_CHILD(DrivenForm)
{
    frmDrive form;
    QTimer::singleShot(0, [] { std::cout << "ready" << std::endl; });
    form.Show(platform::forms::Form::Modality::Modal);
    std::cout << "unloaded after " << form.refusedCloses << " closes" << std::endl;
    return form.IsLoaded() ? 1 : 0;
}

// A drawn control that answers for itself: its text is what the mouse did to it, its state the
// number of those events.
class PadRecorder final : public QWidget, public platform::forms::SelfAnsweringControl {
public:
    explicit PadRecorder(QWidget* parent)
        : QWidget(parent)
    {
        setMouseTracking(true);
    }
    QString AnswerText() const override { return m_events.join(u' '); }
    std::optional<std::int64_t> AnswerState() const override { return m_events.size(); }

protected:
    void enterEvent(QEnterEvent*) override { m_events << u"enter"_qs; }
    void leaveEvent(QEvent*) override { m_events << u"leave"_qs; }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        m_events << QStringLiteral("move %1,%2%3")
                        .arg(event->position().x())
                        .arg(event->position().y())
                        .arg(event->buttons() & Qt::LeftButton ? u"+left"_qs : QString());
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        m_events << (event->button() == Qt::RightButton ? u"rpress"_qs : u"press"_qs)
                + (event->modifiers() & Qt::ShiftModifier ? u"+shift"_qs : QString())
                + (event->modifiers() & Qt::ControlModifier ? u"+control"_qs : QString());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_events << (event->button() == Qt::RightButton ? u"rrelease"_qs : u"release"_qs);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override { m_events << u"dblclick"_qs; }

private:
    QStringList m_events;
};

// A plain form for the mouse and key messages: a button that says when it is pressed, released
// and clicked, one that repeats while held, a pad and a text box.
class frmMouse final : public platform::forms::Form {
public:
    frmMouse()
        : Form(u"frmMouse"_qs)
    {
    }

protected:
    void Build(QWidget* window) override
    {
        window->setWindowTitle(u"Mouse"_qs);
        window->resize(400, 300);
        auto* events = new QLabel(window);
        events->setObjectName(u"lblEvents"_qs);
        events->setGeometry(10, 250, 380, 20);
        auto note = [events](const QString& what) {
            events->setText(QString(events->text() + u' ' + what).trimmed());
        };
        auto* hold = new QPushButton(u"Hold"_qs, window);
        hold->setObjectName(u"cmdHold"_qs);
        hold->setGeometry(10, 10, 100, 30);
        connect(hold, &QPushButton::pressed, this, [=] { note(u"pressed"_qs); });
        connect(hold, &QPushButton::released, this, [=] { note(u"released"_qs); });
        connect(hold, &QPushButton::clicked, this, [=] { note(u"clicked"_qs); });
        auto* repeats = new QLabel(u"0"_qs, window);
        repeats->setObjectName(u"lblRepeats"_qs);
        repeats->setGeometry(120, 50, 100, 30);
        auto* repeat = new QPushButton(u"Repeat"_qs, window);
        repeat->setObjectName(u"cmdRepeat"_qs);
        repeat->setGeometry(10, 50, 100, 30);
        repeat->setAutoRepeat(true);
        repeat->setAutoRepeatDelay(100);
        repeat->setAutoRepeatInterval(20);
        connect(repeat, &QPushButton::clicked, this,
            [=] { repeats->setText(QString::number(repeats->text().toInt() + 1)); });
        auto* pad = new PadRecorder(window);
        pad->setObjectName(u"picPad"_qs);
        pad->setGeometry(200, 100, 100, 100);
        auto* name = new QLineEdit(window);
        name->setObjectName(u"txtName"_qs);
        name->setGeometry(10, 100, 150, 24);
        connect(name, &QLineEdit::returnPressed, this, [=] { note(u"return:"_qs + name->text()); });
        auto* off = new QPushButton(u"Off"_qs, window);
        off->setObjectName(u"cmdOff"_qs);
        off->setGeometry(10, 150, 100, 30);
        off->setEnabled(false);
    }
};

QVIL_TEST_CHILD(MouseForm)
{
    frmMouse form;
    form.Show(platform::forms::Form::Modality::Modal);
    return 0;
}

template <typename T> std::int32_t ErrorOf(const std::expected<T, std::int32_t>& outcome)
{
    return outcome ? 0 : outcome.error();
}

const win::ControlInfo* Find(const std::vector<win::ControlInfo>& controls, const QString& name)
{
    for (const win::ControlInfo& info : controls) {
        if (info.name == name)
            return &info;
    }
    return nullptr;
}

TEST_F(ControlAnswersTest, AnotherProcessDrivesEveryKindOfControlOfAModalForm)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    QProcess child;
    QStringList command = qvil::test::ChildCommand(u"DrivenForm"_qs);
    child.start(command.takeFirst(), command);
    const platform::Hwnd form = win::WaitForWindow(
        kFormClass, u"Drive"_qs, kControlAnswersTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(form, 0u);

    const auto controls = win::ListControls(form);
    ASSERT_TRUE(controls.has_value()) << controls.error();
    QStringList names;
    for (const win::ControlInfo& info : *controls)
        names << info.name;
    EXPECT_EQ(names,
        QStringList(
            { u"txtName"_qs, u"chkAgree"_qs, u"fraMode"_qs, u"optMode(0)"_qs, u"optMode(1)"_qs,
                u"lstItems"_qs, u"cboKind"_qs, u"lblResult"_qs, u"cmdGo"_qs, u"cmdOff"_qs }));
    const win::ControlInfo* option = Find(*controls, u"optMode(1)"_qs);
    ASSERT_TRUE(option);
    EXPECT_EQ(option->type, u"QRadioButton");
    EXPECT_EQ(option->text, u"Mode 1");
    EXPECT_EQ(option->check, win::kBstUnchecked);
    EXPECT_EQ(option->geometry, QRect(15, 130, 100, 20)) << "in the window's coordinates";
    EXPECT_TRUE(option->visible);
    EXPECT_FALSE(Find(*controls, u"cmdOff"_qs)->enabled);
    EXPECT_TRUE(Find(*controls, u"cmdGo"_qs)->enabled);
    EXPECT_FALSE(Find(*controls, u"cmdGo"_qs)->check.has_value());
    EXPECT_EQ(Find(*controls, u"lstItems"_qs)->items,
        QStringList({ u"Alpha"_qs, u"Beta"_qs, u"Gamma"_qs }));
    EXPECT_EQ(Find(*controls, u"lstItems"_qs)->current, win::kLbErr);
    EXPECT_EQ(Find(*controls, u"cboKind"_qs)->current, 0);

    ASSERT_TRUE(win::SetControlText(form, u"TXTNAME"_qs, u"Bob"_qs)) << "names ignore case";
    EXPECT_EQ(win::GetControlText(form, u"txtName"_qs), u"Bob");
    ASSERT_TRUE(win::SetControlCheck(form, u"chkAgree"_qs, win::kBstChecked));
    EXPECT_EQ(win::GetControlCheck(form, u"chkAgree"_qs), win::kBstChecked);
    ASSERT_TRUE(win::SetControlCheck(form, u"optMode(1)"_qs, win::kBstChecked));
    EXPECT_EQ(win::SelectControlItemByText(form, u"lstItems"_qs, u"ga"_qs), 2);
    ASSERT_TRUE(win::SelectControlItem(form, u"cboKind"_qs, 1));
    EXPECT_EQ(win::GetControlText(form, u"cboKind"_qs), u"Standard");
    ASSERT_TRUE(win::ClickControl(form, u"cmdGo"_qs));
    // The click runs after its answer, as soon as the receiver's event loop runs.
    const QDeadlineTimer deadline(kControlAnswersTimeoutMs);
    std::expected<QString, std::int32_t> result;
    while ((result = win::GetControlText(form, u"lblResult"_qs)) == QString()
        && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_TRUE(result.has_value()) << win::ControlErrorText(result.error()).toStdString();
    EXPECT_EQ(*result, u"Bob|1|Gamma|Standard|1");
    EXPECT_EQ(win::GetControlText(form, QString()), u"Drive") << "the window's own caption";

    struct Refusal {
        const char* what;
        std::int32_t error; // 0: it was not refused
        std::int32_t expected;
    };
    const Refusal refusals[] = {
        { "a disabled button", ErrorOf(win::ClickControl(form, u"cmdOff"_qs)),
            win::kErrorControlDisabled },
        { "no such control", ErrorOf(win::ClickControl(form, u"cmdNone"_qs)),
            win::kErrorControlIdNotFound },
        { "a text box has no check", ErrorOf(win::SetControlCheck(form, u"txtName"_qs, 1)),
            win::kErrorNotSupported },
        { "no such item", ErrorOf(win::SelectControlItem(form, u"lstItems"_qs, 3)),
            platform::kErrorInvalidParameter },
        { "no item begins so", ErrorOf(win::SelectControlItemByText(form, u"lstItems"_qs, u"x"_qs)),
            platform::kErrorInvalidParameter },
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        EXPECT_EQ(refusal.error, refusal.expected);
    }

    // The form refuses the first close and stays; the second unloads it and ends the child.
    ASSERT_TRUE(win::CloseWindow(form));
    ASSERT_TRUE(win::CloseWindow(form));
    EXPECT_TRUE(win::WaitForWindowEnd(form, kControlAnswersTimeoutMs));
    ASSERT_TRUE(
        child.state() == QProcess::NotRunning || child.waitForFinished(kControlAnswersTimeoutMs));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(child.readAll().split('\n').value(1).trimmed(), "unloaded after 2 closes");
}

TEST_F(ControlAnswersTest, TheWindowDriverProgramSendsEachMessageAndSaysWhatFailed)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    QProcess child;
    QStringList command = qvil::test::ChildCommand(u"DrivenForm"_qs);
    child.start(command.takeFirst(), command);
    const QStringList window = { u"--caption"_qs, u"drive"_qs, u"--wait"_qs,
        QString::number(kControlAnswersTimeoutMs), u"--shown"_qs };
    struct Step {
        QStringList args;
        int exitCode;
        QString out; // the whole output, or the start of the error text
    };
    const Step steps[] = {
        { { u"settext"_qs, u"txtName"_qs, u"Eve"_qs }, 0, {} },
        { { u"text"_qs, u"txtName"_qs }, 0, u"Eve\n"_qs },
        { { u"text"_qs, u"."_qs }, 0, u"Drive\n"_qs },
        { { u"check"_qs, u"chkAgree"_qs, u"1"_qs }, 0, {} },
        { { u"check"_qs, u"chkAgree"_qs }, 0, u"1\n"_qs },
        { { u"selecttext"_qs, u"lstItems"_qs, u"BE"_qs }, 0, u"1\n"_qs },
        { { u"select"_qs, u"cboKind"_qs, u"1"_qs }, 0, u"1\n"_qs },
        { { u"select"_qs, u"cboKind"_qs, u"5"_qs }, 1,
            u"QvilWinCtl: select cboKind: no such item"_qs },
        { { u"click"_qs, u"cmdOff"_qs }, 1,
            u"QvilWinCtl: click cmdOff: the control is disabled"_qs },
        { { u"click"_qs, u"cmdNone"_qs }, 1,
            u"QvilWinCtl: click cmdNone: the window has no control"_qs },
        { { u"check"_qs, u"chkAgree"_qs, u"3"_qs }, 2,
            u"QvilWinCtl: a check state is 0, 1 or 2"_qs },
        { { u"frobnicate"_qs }, 2, u"QvilWinCtl: unknown command"_qs },
        { { u"click"_qs, u"cmdGo"_qs }, 0, {} },
        { { u"close"_qs }, 0, {} },
        { { u"close"_qs }, 0, {} },
        { { u"waitgone"_qs }, 0, {} },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args.join(u' ').toStdString());
        const qvil::test::WinCtlRun run
            = qvil::test::RunWinCtl(window + step.args, kControlAnswersTimeoutMs);
        EXPECT_EQ(run.exitCode, step.exitCode) << run.err.toStdString();
        if (step.exitCode == 0)
            EXPECT_EQ(run.out, step.out);
        else
            EXPECT_TRUE(run.err.startsWith(step.out)) << run.err.toStdString();
    }
    ASSERT_TRUE(child.waitForFinished(kControlAnswersTimeoutMs));
    EXPECT_EQ(child.exitCode(), 0);
    const qvil::test::WinCtlRun gone
        = qvil::test::RunWinCtl(window.mid(0, 2) + QStringList { u"find"_qs });
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(gone.err.startsWith(u"QvilWinCtl: no window of class")) << gone.err.toStdString();
}

// The control's text once it satisfies the test (or what it was at the time-out): the mouse
// and key messages act after their answer.
QString TextOnceIt(
    platform::Hwnd form, const QString& control, const std::function<bool(const QString&)>& wanted)
{
    const QDeadlineTimer deadline(kControlAnswersTimeoutMs);
    QString text;
    for (;;) {
        text = win::GetControlText(form, control).value_or(u"<no answer>"_qs);
        if (wanted(text) || deadline.hasExpired())
            return text;
        QThread::msleep(10);
    }
}

QString TextOnceItIs(platform::Hwnd form, const QString& control, const QString& expected)
{
    return TextOnceIt(form, control, [&](const QString& text) { return text == expected; });
}

TEST_F(ControlAnswersTest, AnotherProcessPressesHoldsReleasesOutsideAndTypes)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    QProcess child;
    QStringList command = qvil::test::ChildCommand(u"MouseForm"_qs);
    child.start(command.takeFirst(), command);
    const platform::Hwnd form = win::WaitForWindow(
        kFormClass, u"Mouse"_qs, kControlAnswersTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(form, 0u);

    // A press holds the button down until its release, which outside the button is no click.
    ASSERT_TRUE(qvil::test::Press(form, u"cmdHold"_qs));
    EXPECT_EQ(TextOnceItIs(form, u"lblEvents"_qs, u"pressed"_qs).toStdString(), "pressed");
    // Released outside, the button goes up without a click (nor a "released", as Qt has it).
    ASSERT_TRUE(qvil::test::Release(form, u"cmdHold"_qs, QPoint(-20, 15)));
    ASSERT_TRUE(qvil::test::Press(form, u"cmdHold"_qs, QPoint(5, 5)));
    ASSERT_TRUE(qvil::test::Release(form, u"cmdHold"_qs, QPoint(95, 25)));
    EXPECT_EQ(
        TextOnceItIs(form, u"lblEvents"_qs, u"pressed pressed released clicked"_qs).toStdString(),
        "pressed pressed released clicked");

    // Held, a repeating button goes on repeating; released, it stops.
    ASSERT_TRUE(qvil::test::Press(form, u"cmdRepeat"_qs));
    EXPECT_GE(
        TextOnceIt(form, u"lblRepeats"_qs, [](const QString& t) { return t.toInt() >= 3; }).toInt(),
        3);
    ASSERT_TRUE(qvil::test::Release(form, u"cmdRepeat"_qs));
    // The release and the click it makes may be handled a while after the driver returns
    // (a loaded machine): the repeats have ended once the count stays as it is over ten repeat
    // intervals. A button that went on repeating would never stay.
    const auto count = [&] {
        EXPECT_EQ(TextOnceItIs(form, u"cmdHold"_qs, u"Hold"_qs), u"Hold") << "a round trip";
        return win::GetControlText(form, u"lblRepeats"_qs).value_or(QString()).toInt();
    };
    int last = count();
    bool stayed = false;
    for (int look = 0; look < 50 && !stayed; ++look) {
        QThread::msleep(10 * 20);
        const int now = count();
        stayed = now == last;
        last = now;
    }
    EXPECT_TRUE(stayed) << "the repeats end with the release";

    // The pad answers for itself; QvilWinCtl drives it from a third process.
    const QStringList window = { u"--window"_qs, QString::number(form) };
    struct Step {
        QStringList args;
        int exitCode;
        QString padText; // the pad's events afterwards; for a failure, the start of the error
    };
    const Step steps[] = {
        { { u"move"_qs, u"picPad"_qs, u"5"_qs, u"7"_qs }, 0, u"enter move 5,7"_qs },
        { { u"rclick"_qs, u"picPad"_qs, u"3"_qs, u"4"_qs }, 0,
            u"enter move 5,7 rpress rrelease"_qs },
        { { u"dblclick"_qs, u"picPad"_qs }, 0,
            u"enter move 5,7 rpress rrelease press release dblclick release"_qs },
        { { u"press"_qs, u"picPad"_qs, u"10"_qs, u"10"_qs }, 0,
            u"enter move 5,7 rpress rrelease press release dblclick release press"_qs },
        { { u"move"_qs, u"picPad"_qs, u"150"_qs, u"20"_qs }, 0,
            u"enter move 5,7 rpress rrelease press release dblclick release press "
            u"move 150,20+left"_qs },
        { { u"release"_qs, u"picPad"_qs, u"150"_qs, u"20"_qs }, 0,
            u"enter move 5,7 rpress rrelease press release dblclick release press "
            u"move 150,20+left release leave"_qs },
        { { u"press"_qs, u"picPad"_qs, u"1"_qs }, 2, u"QvilWinCtl: a point is two numbers"_qs },
        { { u"press"_qs, u"cmdOff"_qs }, 1,
            u"QvilWinCtl: press cmdOff: the control is disabled"_qs },
        { { u"key"_qs, u"txtName"_qs, u"Bogus"_qs }, 2,
            u"QvilWinCtl: no key is called \"Bogus\""_qs },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args.join(u' ').toStdString());
        const qvil::test::WinCtlRun run
            = qvil::test::RunWinCtl(window + step.args, kControlAnswersTimeoutMs);
        EXPECT_EQ(run.exitCode, step.exitCode) << run.err.toStdString();
        if (step.exitCode == 0)
            EXPECT_EQ(TextOnceItIs(form, u"picPad"_qs, step.padText).toStdString(),
                step.padText.toStdString());
        else
            EXPECT_TRUE(run.err.startsWith(step.padText)) << run.err.toStdString();
    }
    const auto pad = win::ListControls(form);
    ASSERT_TRUE(pad.has_value());
    const win::ControlInfo* padInfo = Find(*pad, u"picPad"_qs);
    ASSERT_TRUE(padInfo);
    EXPECT_EQ(padInfo->check, 12) << "its own state: the number of events";
    // Keys held with the mouse come with its messages.
    for (const std::int64_t keys : { win::kMkShift, win::kMkControl | win::kMkShift }) {
        ASSERT_TRUE(win::SendMouseMessage(form, u"picPad"_qs, win::kWmLButtonDown, {}, keys));
        ASSERT_TRUE(win::SendMouseMessage(form, u"picPad"_qs, win::kWmLButtonUp, {}, keys));
    }
    // Waited for whole: the last release may come a message after the press.
    const QString held = u"press+shift release press+shift+control release"_qs;
    EXPECT_TRUE(TextOnceIt(form, u"picPad"_qs, [&](const QString& text) {
        return text.endsWith(held);
    }).endsWith(held));

    // Typed text and keys reach the text box; Return is its own key.
    for (const QStringList& args : { QStringList { u"type"_qs, u"txtName"_qs, u"Hi!"_qs },
             QStringList { u"key"_qs, u"txtName"_qs, u"Back"_qs },
             QStringList { u"key"_qs, u"txtName"_qs, u"return"_qs } }) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const qvil::test::WinCtlRun run = qvil::test::RunWinCtl(window + args);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    EXPECT_EQ(TextOnceIt(form, u"lblEvents"_qs,
                  [](const QString& text) { return text.contains(u"return:"); })
                  .toStdString(),
        "pressed pressed released clicked return:Hi");
    EXPECT_EQ(win::GetControlText(form, u"txtName"_qs), u"Hi");

    // Shift and Ctrl sent down stay held, each sent by a driver run of its own, until they are
    // sent up: the keys between are chords (Shift+B a capital, Ctrl+A selecting all).
    const struct {
        QStringList keys;
        QString text; // the text box's afterwards
    } chords[] = {
        { { u"shift down"_qs, u"B"_qs, u"shift up"_qs, u"B"_qs }, u"HiBb"_qs },
        { { u"ctrl down"_qs, u"A"_qs, u"ctrl up"_qs, u"back"_qs, u"C"_qs }, u"c"_qs },
    };
    for (const auto& chord : chords) {
        SCOPED_TRACE(chord.keys.join(u", "_qs).toStdString());
        for (const QString& key : chord.keys) {
            const qvil::test::WinCtlRun run = qvil::test::RunWinCtl(
                window + QStringList { u"key"_qs, u"txtName"_qs } + key.split(u' '));
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        }
        EXPECT_EQ(
            TextOnceItIs(form, u"txtName"_qs, chord.text).toStdString(), chord.text.toStdString());
    }

    ASSERT_TRUE(win::CloseWindow(form));
    ASSERT_TRUE(child.waitForFinished(kControlAnswersTimeoutMs));
}

TEST_F(ControlAnswersTest, AFormOfTheSameProcessAnswersDirectly)
{
    frmDrive form;
    form.Show();
    const platform::Hwnd handle = form.HWnd();
    ASSERT_TRUE(win::SetControlText(handle, u"txtName"_qs, u"Ann"_qs));
    EXPECT_EQ(form.Control<QLineEdit>(u"txtName"_qs)->text(), u"Ann");
    ASSERT_TRUE(win::ClickControl(handle, u"cmdGo"_qs));
    EXPECT_EQ(form.Control<QLabel>(u"lblResult"_qs)->text(), QString()) << "queued, not run yet";
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Control<QLabel>(u"lblResult"_qs)->text(), u"Ann|0||Fine|0");
    form.Unload();
}

// Setting a text or a check by message is a person's typing or click: the box's edit handling
// runs, and the check box's or option button's click handling after the answer, once a change,
// with the new state; a message that changes nothing runs nothing.
TEST_F(ControlAnswersTest, SetTextAndCheckRunTheControlsOwnHandlingAsAPersonsEditDoes)
{
    frmDrive form;
    form.Show();
    const platform::Hwnd handle = form.HWnd();
    QStringList heard;
    QObject::connect(form.Control<QLineEdit>(u"txtName"_qs), &QLineEdit::textEdited,
        [&](const QString& text) { heard << u"edited " + text; });
    QObject::connect(form.Control<QCheckBox>(u"chkAgree"_qs), &QCheckBox::clicked,
        [&](bool on) { heard << u"agree clicked " + QString::number(on); });
    QObject::connect(form.Control<QRadioButton>(u"optMode(1)"_qs), &QRadioButton::clicked,
        [&](bool on) { heard << u"mode 1 clicked " + QString::number(on); });
    struct Step {
        const char* what;
        std::function<bool()> send;
        QStringList heard;
    };
    const Step steps[] = {
        { "a new text",
            [&] { return win::SetControlText(handle, u"txtName"_qs, u"Ann"_qs).has_value(); },
            { u"edited Ann"_qs } },
        { "the same text",
            [&] { return win::SetControlText(handle, u"txtName"_qs, u"Ann"_qs).has_value(); }, {} },
        { "a tick",
            [&] {
                return win::SetControlCheck(handle, u"chkAgree"_qs, win::kBstChecked).has_value();
            },
            { u"agree clicked 1"_qs } },
        { "the same tick",
            [&] {
                return win::SetControlCheck(handle, u"chkAgree"_qs, win::kBstChecked).has_value();
            },
            {} },
        { "a tick taken off",
            [&] {
                return win::SetControlCheck(handle, u"chkAgree"_qs, win::kBstUnchecked).has_value();
            },
            { u"agree clicked 0"_qs } },
        { "an option chosen",
            [&] {
                return win::SetControlCheck(handle, u"optMode(1)"_qs, win::kBstChecked).has_value();
            },
            { u"mode 1 clicked 1"_qs } },
        { "an option cleared, which no click does",
            [&] {
                return win::SetControlCheck(handle, u"optMode(1)"_qs, win::kBstUnchecked)
                    .has_value();
            },
            {} },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        heard.clear();
        ASSERT_TRUE(step.send());
        // The check's new state is there at once; its click comes with the next turn.
        QCoreApplication::processEvents();
        EXPECT_EQ(heard, step.heard);
    }
    EXPECT_FALSE(form.Control<QCheckBox>(u"chkAgree"_qs)->isChecked());
    form.Unload();
}

// The focus is named by its control: a control's own part (an editable combo box's edit field)
// answers for the combo box, a control in a frame by its own name, none when nothing has it.
TEST_F(ControlAnswersTest, TheFocusIsNamedByTheControlItIsIn)
{
    frmDrive form;
    form.Show();
    auto* combo = form.Control<QComboBox>(u"cboKind"_qs);
    combo->setEditable(true);
    struct Row {
        const char* what;
        QWidget* focus;
        QString name;
    };
    const Row rows[] = {
        { "a text box", form.Control<QWidget>(u"txtName"_qs), u"txtName"_qs },
        { "an option in a frame", form.Control<QWidget>(u"optMode(1)"_qs), u"optMode(1)"_qs },
        { "a combo box's edit field", combo->lineEdit(), u"cboKind"_qs },
        { "nothing", nullptr, QString() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.focus)
            row.focus->setFocus();
        else if (QWidget* focused = form.Window()->focusWidget())
            focused->clearFocus();
        const auto named = win::GetFocusedControl(form.HWnd());
        ASSERT_TRUE(named.has_value()) << named.error();
        EXPECT_EQ(*named, row.name);
    }
    const auto asked
        = win::SendControlMessage(form.HWnd(), { u"txtName"_qs, win::kWmGetFocusName, 0, {} });
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->status, win::kErrorNotSupported) << "a window's question, not a control's";
    form.Unload();
}

// A rich text box whose blue underline runs over a line break.
class frmRuns final : public platform::forms::Form {
public:
    frmRuns()
        : Form(u"frmRuns"_qs)
    {
    }

protected:
    void Build(QWidget* window) override
    {
        window->setWindowTitle(u"Runs"_qs);
        auto* box = new QTextEdit(window);
        box->setObjectName(u"rtfText"_qs);
        box->setPlainText(u"from Ann\nto Bob now"_qs);
        QTextCursor cursor(box->document());
        QTextCharFormat link;
        link.setForeground(QColor(0, 0, 255));
        link.setFontUnderline(true);
        cursor.setPosition(5);
        cursor.setPosition(15, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(link);
        auto* name = new QLineEdit(window);
        name->setObjectName(u"txtName"_qs);
    }
};

TEST_F(ControlAnswersTest, ARichTextBoxReportsItsRunsLineByLine)
{
    frmRuns form;
    form.Show();
    const auto runs = win::GetTextRuns(form.HWnd(), u"rtfText"_qs);
    ASSERT_TRUE(runs.has_value());
    struct Run {
        const char* text;
        const char* color;
        bool underline;
    };
    const Run expected[] = {
        { "from ", "", false },
        { "Ann", "#0000ff", true },
        { "to Bob", "#0000ff", true },
        { " now", "", false },
    };
    ASSERT_EQ(runs->size(), std::size(expected));
    for (std::size_t i = 0; i < runs->size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ((*runs)[i].text, QLatin1StringView(expected[i].text));
        EXPECT_EQ((*runs)[i].color, QLatin1StringView(expected[i].color));
        EXPECT_EQ((*runs)[i].underline, expected[i].underline);
    }
    EXPECT_EQ(ErrorOf(win::GetTextRuns(form.HWnd(), u"txtName"_qs)), win::kErrorNotSupported);
    form.Unload();
}

// A form as the suite's pages are: Ask shows a message box over it and, once the box is answered,
// writes the answer into the form; Unload unloads it, as a page's Back does. The box is the
// form's: it goes with the form's window.
class frmAsking final : public platform::forms::Form {
public:
    frmAsking()
        : Form(u"frmAsking"_qs)
    {
    }

protected:
    void Build(QWidget* window) override
    {
        window->setWindowTitle(u"Asking"_qs);
        window->resize(300, 200);
        auto* answer = new QLabel(window);
        answer->setObjectName(u"lblAnswer"_qs);
        auto* name = new QLineEdit(window);
        name->setObjectName(u"txtName"_qs);
        name->setGeometry(10, 40, 150, 24);
        auto* ask = new QPushButton(u"Ask"_qs, window);
        ask->setObjectName(u"cmdAsk"_qs);
        ask->setGeometry(10, 80, 100, 30);
        connect(ask, &QPushButton::clicked, this, [this] {
            platform::forms::MessageBoxRequest request;
            request.prompt = u"Please enter at least one name."_qs;
            request.title = u"Asking"_qs;
            request.style = platform::forms::kMbOkCancel;
            request.owner = HWnd();
            const int answer = platform::forms::Dialogs().MessageBox(request);
            // Touching a control would load the form again: the window may have gone meanwhile.
            if (IsLoaded())
                Control<QLabel>(u"lblAnswer"_qs)->setText(QString::number(answer));
            else
                std::cout << "the box answered " << answer << " after its window went" << std::endl;
        });
        auto* unload = new QPushButton(u"Unload"_qs, window);
        unload->setObjectName(u"cmdUnload"_qs);
        unload->setGeometry(10, 120, 100, 30);
        connect(unload, &QPushButton::clicked, this, [this] { Unload(); });
    }
};

// Shows frmAsking and ends once it is unloaded. "queued": the form is sent Ask and then Unload
// at once, so that Unload is due while Ask's box is up. "owner goes": the program unloads the
// form itself while Ask's box is up.
QVIL_TEST_CHILD(AskingForm)
{
    frmAsking form;
    QEventLoop done;
    QObject::connect(&form, &platform::forms::Form::Unloaded, &done, &QEventLoop::quit);
    form.Show();
    const platform::Hwnd handle = form.HWnd();
    const QString mode = args.value(0);
    if (mode == u"queued") {
        if (!win::ClickControl(handle, u"cmdAsk"_qs) || !win::ClickControl(handle, u"cmdUnload"_qs))
            return 2;
    } else if (mode == u"owner goes") {
        if (!win::ClickControl(handle, u"cmdAsk"_qs))
            return 2;
        QTimer unloadUnderTheBox;
        QObject::connect(&unloadUnderTheBox, &QTimer::timeout, &form, [&] {
            if (QApplication::activeModalWidget()) {
                unloadUnderTheBox.stop();
                form.Unload();
            }
        });
        unloadUnderTheBox.start(10);
        done.exec();
        return 0;
    }
    done.exec();
    return 0;
}

// The box over a window of the child, once it is shown; 0 when none came or the child ended.
platform::Hwnd BoxOf(const QProcess& child)
{
    return win::WaitForWindow(QString::fromLatin1(platform::forms::kDialogWindowClass),
        u"Asking"_qs, kControlAnswersTimeoutMs, win::Visibility::Shown,
        [&child] { return child.state() == QProcess::NotRunning; });
}

// A window under its program's message box takes no message that acts, as a person's click
// cannot reach it: the driver hears which box to answer first (a page's Back there unloaded the
// window that owned the box while the box's caller still waited on it, and the program aborted).
// What only reads is answered; once the box is answered the window takes everything again.
TEST_F(ControlAnswersTest, AWindowUnderItsMessageBoxTakesNoMessageThatActs)
{
    const qvil::test::DrivingWindows driving;
    QProcess child;
    QStringList command = qvil::test::ChildCommand(u"AskingForm"_qs);
    child.start(command.takeFirst(), command);
    const platform::Hwnd form = win::WaitForWindow(
        kFormClass, u"Asking"_qs, kControlAnswersTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(form, 0u);
    ASSERT_TRUE(win::ClickControl(form, u"cmdAsk"_qs));
    const platform::Hwnd box = BoxOf(child);
    ASSERT_NE(box, 0u);

    const QString reason
        = u"the window waits until its message box \"Please enter at least one name.\" is answered"_qs;
    const struct {
        const char* what;
        win::ControlRequest request;
    } acting[] = {
        { "a click", { u"cmdUnload"_qs, win::kBmClick, 0, {} } },
        { "a text", { u"txtName"_qs, win::kWmSetText, 0, u"Ann"_qs } },
        { "a key", { u"txtName"_qs, win::kWmKeyDown, 0x41, {} } },
        { "a press", { u"cmdUnload"_qs, win::kWmLButtonDown, 0, {} } },
        { "a close", { QString(), win::kWmClose, 0, {} } },
    };
    for (const auto& message : acting) {
        SCOPED_TRACE(message.what);
        const auto reply = win::SendControlMessage(form, message.request);
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ(reply->status, win::kErrorWindowHeld);
        EXPECT_EQ(reply->text, reason);
    }
    // A release is answered and reaches nothing: its press may be the one that opened the box.
    const auto release = win::SendControlMessage(form, { u"txtName"_qs, win::kWmKeyUp, 0x41, {} });
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->status, 0);
    const qvil::test::WinCtlRun driver = qvil::test::RunWinCtl(
        { u"--window"_qs, QString::number(form), u"click"_qs, u"cmdUnload"_qs },
        kControlAnswersTimeoutMs);
    EXPECT_EQ(driver.exitCode, 1);
    EXPECT_EQ(driver.err, u"QvilWinCtl: click cmdUnload: "_qs + reason + u'\n');
    EXPECT_EQ(win::GetControlText(form, QString()), u"Asking") << "reading is answered";
    EXPECT_EQ(win::GetControlText(form, u"txtName"_qs), QString()) << "nothing was typed";

    ASSERT_TRUE(win::ClickControl(box, u"Cancel"_qs)) << "the box itself is driven";
    ASSERT_TRUE(win::WaitForWindowEnd(box, kControlAnswersTimeoutMs));
    EXPECT_EQ(TextOnceItIs(form, u"lblAnswer"_qs, u"2"_qs), u"2");
    ASSERT_TRUE(win::ClickControl(form, u"cmdUnload"_qs));
    ASSERT_TRUE(child.waitForFinished(kControlAnswersTimeoutMs));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

// What a message queued before a box came up over its window does not run while the box is up
// (it is left out, as a person's click on the held window is, and the log says so), and a window
// its program unloads under its box takes the box with it: the box's caller hears Cancel.
TEST_F(ControlAnswersTest, NothingFreesABoxWhoseCallerStillWaitsOnIt)
{
    const qvil::test::DrivingWindows driving;
    {
        SCOPED_TRACE("Unload queued behind Ask");
        QProcess child;
        QStringList command = qvil::test::ChildCommand(u"AskingForm"_qs, { u"queued"_qs });
        child.start(command.takeFirst(), command);
        const platform::Hwnd box = BoxOf(child);
        ASSERT_NE(box, 0u) << child.readAllStandardError().toStdString();
        const platform::Hwnd form = win::FindWindow(kFormClass, u"Asking"_qs);
        ASSERT_NE(form, 0u) << "the queued Unload ran under the box";
        ASSERT_TRUE(win::ClickControl(box, u"OK"_qs));
        EXPECT_EQ(TextOnceItIs(form, u"lblAnswer"_qs, u"1"_qs), u"1");
        EXPECT_TRUE(
            QString::fromUtf8(qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log"_qs))
                .contains(u"A click on cmdUnload of the window 'Asking' was left out: the "
                          u"window waits until its message box"_qs));
        ASSERT_TRUE(win::ClickControl(form, u"cmdUnload"_qs));
        ASSERT_TRUE(child.waitForFinished(kControlAnswersTimeoutMs));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }
    {
        SCOPED_TRACE("the form unloaded under its box");
        QProcess child;
        QStringList command = qvil::test::ChildCommand(u"AskingForm"_qs, { u"owner goes"_qs });
        child.start(command.takeFirst(), command);
        ASSERT_TRUE(child.waitForFinished(kControlAnswersTimeoutMs));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the box was freed twice";
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_TRUE(
            child.readAllStandardOutput().contains("the box answered 2 after its window went"));
    }
}

} // namespace
