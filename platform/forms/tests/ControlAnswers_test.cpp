#include "platform/forms/ControlAnswers.h"

#include "platform/forms/Form.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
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

} // namespace
