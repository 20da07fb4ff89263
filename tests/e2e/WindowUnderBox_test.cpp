// Each window of the suite that asks the user something from one of its handlers, driven from
// outside while its box is up: the window takes no message that acts (a person could not click
// it either), the driver is told which box to answer first, the program goes on, and once the
// box is answered the window takes the same message. A page's Back sent there used to unload the
// page that owned the box while the box's caller still waited on it, and the wizard aborted.
#include "console/tests/TrayRootTest.h"
#include "foundation/CWinReg.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"
#include "transports/mTelvox.h"

#include <QFile>
#include <QProcess>
#include <csignal>
#include <functional>
#include <memory>

namespace {
namespace underbox {

namespace win = platform::windows;
using qvil::test::PumpUntil;

constexpr int kBoundMs = 60000;
const QString kProduct = QStringLiteral("Software\\Korvane\\QvilOffice");

bool Click(platform::Hwnd window, const QString& control)
{
    const auto clicked = win::ClickControl(window, control);
    EXPECT_TRUE(clicked.has_value())
        << control.toStdString() << ": "
        << (clicked ? QString() : win::ControlErrorText(clicked.error())).toStdString();
    return clicked.has_value();
}

// The window's message box, once it shows; 0 when none came.
platform::Hwnd BoxOver(platform::Hwnd window)
{
    const auto owner = win::GetWindowInfo(window);
    if (!owner)
        return 0;
    const QDeadlineTimer deadline(kBoundMs);
    while (!deadline.hasExpired()) {
        for (const win::WindowInfo& info : win::EnumWindows()) {
            if (info.className == QLatin1StringView(platform::forms::kDialogWindowClass)
                && info.visible && info.process == owner->process)
                return info.handle;
        }
        (void)PumpUntil([] { return false; }, 50);
    }
    return 0;
}

QString Hex(platform::Hwnd window)
{
    return QStringLiteral("0x%1").arg(window, 8, 16, QLatin1Char('0'));
}

class WindowUnderBoxTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        if (HasFatalFailure())
            return;
        // The tray and the programs talk to no session bus of the machine's.
        m_previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        telvox::RegisterTelvoxClasses();
        ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
        QString error;
        ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        SetUserValue(kProduct, u"QvilDesktop.FirstRun"_qs, 0);
        m_pdf = RootPath(u"offer.pdf"_qs);
        qvil::test::WriteFile(m_pdf, qvil::test::PagesPdf(1));
    }
    void TearDown() override
    {
        for (QProcess* program : { &m_program }) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished(kBoundMs);
            }
        }
        if (const auto tray = win::GetWindowInfo(Tray()))
            ::kill(static_cast<pid_t>(tray->process), SIGKILL);
        m_trayMutex.reset();
        if (!m_previousBus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousBus);
        InstalledRootTest::TearDown();
    }

    static platform::Hwnd Tray()
    {
        return win::FindWindow(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
    }

    // Starts a program of the install folder; its boxes are real windows (no dialog script).
    void Start(const QString& program, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"QVIL_DIALOG_SCRIPT"_qs);
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::ForwardedChannels);
        m_program.start(platform::InstallDir() + u'/' + program, arguments);
    }

    platform::Hwnd Shown(const QString& caption)
    {
        const platform::Hwnd window = qvil::test::WaitForShownForm(caption, m_program, kBoundMs);
        EXPECT_NE(window, 0u) << "no window \"" << caption.toStdString() << '"';
        return window;
    }

    // The run ends by itself, as it ends for a person, with that code.
    void EndsWith(int exitCode)
    {
        ASSERT_TRUE(PumpUntil([&] { return m_program.state() == QProcess::NotRunning; }, kBoundMs))
            << "the run did not end";
        EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_program.exitCode(), exitCode);
    }

    static void RemoveProfiles()
    {
        CWinReg key;
        ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProduct, false));
        ASSERT_TRUE(key.DeleteKeyRec(u"SendingProfiles"_qs));
    }

    struct Row {
        const char* what;
        // Opens the window and clicks what makes it ask; the window.
        std::function<platform::Hwnd()> open;
        QString asks; // the start of the box's text
        QStringList act; // the driver's command to the window, refused while the box is up
        QString answer; // the box's button the driver then clicks
        // The same command, taken now, and the run's end, as a person ends it.
        std::function<void(platform::Hwnd)> then;
    };

    // The row's window asks; the driver's command is refused with the box's text while the box
    // is up, the program goes on, and once the box is answered the same command is taken.
    static void DriveUnderItsBox(const Row& row)
    {
        const platform::Hwnd window = row.open();
        ASSERT_NE(window, 0u);
        const platform::Hwnd box = BoxOver(window);
        ASSERT_NE(box, 0u) << "the window did not ask";
        const QString asks = win::GetControlText(box, u"lblMessage"_qs).value_or(QString());
        EXPECT_TRUE(asks.startsWith(row.asks)) << asks.toStdString();

        const QStringList driver = QStringList { u"--window"_qs, Hex(window) } + row.act;
        const qvil::test::WinCtlRun refused = qvil::test::RunWinCtl(driver, kBoundMs);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.startsWith(u"QvilWinCtl: "_qs + row.act.join(u' ')
            + u": the window waits until its message box \""_qs + asks.simplified().left(40)))
            << refused.err.toStdString();
        ASSERT_TRUE(win::GetControlText(window, QString()).has_value())
            << "the program ended under its box";
        ASSERT_TRUE(win::IsWindow(box)) << "the box went";

        ASSERT_TRUE(Click(box, row.answer));
        ASSERT_TRUE(win::WaitForWindowEnd(box, kBoundMs));
        const qvil::test::WinCtlRun taken = qvil::test::RunWinCtl(driver, kBoundMs);
        EXPECT_EQ(taken.exitCode, 0) << taken.err.toStdString();
        row.then(window);
    }

    QProcess m_program;
    std::unique_ptr<platform::kernel::NamedMutex> m_trayMutex;
    QString m_pdf;
    QByteArray m_previousBus;
};

TEST_F(WindowUnderBoxTest, EachWindowThatAsksTakesNoActingMessageWhileItsBoxIsUp)
{
    const QString pdf = m_pdf;
    // A page of the cover page editor that holds the shipped page's fields.
    const QString page = RootPath(u"page.pg"_qs);
    ASSERT_TRUE(QFile::copy(platform::InstallDir() + u"/CoverPages/Standard.pg"_qs, page));
    const std::vector<Row> rows {
        { "the wizard's cover page",
            [&] {
                Start(u"QvilWzrd"_qs, { u"new;;;;"_qs + pdf + u'#' });
                const platform::Hwnd page4 = Shown(u"New Fax Wizard - Cover Page"_qs);
                EXPECT_TRUE(win::SetControlCheck(page4, u"chkCoverPage"_qs, win::kBstChecked));
                EXPECT_TRUE(
                    win::SelectControlItemByText(page4, u"cboCoverPage"_qs, u"Standard"_qs));
                Click(page4, u"btnNext"_qs);
                return page4;
            },
            u"Please enter a subject or a note for the cover page."_qs, { u"close"_qs }, u"OK"_qs,
            [&](platform::Hwnd) { EndsWith(0); } },
        { "the wizard's send page",
            [&] {
                Start(u"QvilWzrd"_qs, { u"new;;;;"_qs + pdf + u'#' });
                const platform::Hwnd page4 = Shown(u"New Fax Wizard - Cover Page"_qs);
                EXPECT_TRUE(win::SetControlCheck(page4, u"chkCoverPage"_qs, win::kBstUnchecked));
                Click(page4, u"btnNext"_qs);
                const platform::Hwnd page5b = Shown(u"Send a Fax..."_qs);
                Click(page5b, u"btnFinish"_qs);
                return page5b;
            },
            u"Please enter at least one recipient."_qs, { u"click"_qs, u"btnCancel"_qs }, u"OK"_qs,
            [&](platform::Hwnd) { EndsWith(0); } },
        { "the options",
            [&] {
                Start(u"QvilWzrd"_qs, { u"config;"_qs });
                const platform::Hwnd options = Shown(u"QvilOffice Options"_qs);
                EXPECT_TRUE(win::SelectTabByKey(options, u"ctlTab"_qs, u"Profiles"_qs));
                const auto rows = win::GetListRows(options, u"lvProfiles"_qs);
                EXPECT_TRUE(rows.has_value() && !rows->empty());
                if (rows && !rows->empty()) {
                    EXPECT_TRUE(win::SelectListRows(
                        options, u"lvProfiles"_qs, { rows->front().key }, win::RowSelect::Only));
                }
                Click(options, u"btnDeleteProfile"_qs);
                return options;
            },
            u"Are you sure you want to delete the selected profile?"_qs,
            { u"click"_qs, u"btnCancel"_qs }, u"No"_qs, [&](platform::Hwnd) { EndsWith(0); } },
        { "the cover page manager",
            [&] {
                Start(u"QvilWzrd"_qs, { u"runcover"_qs });
                const platform::Hwnd manager = Shown(u"Manage Cover Pages"_qs);
                EXPECT_TRUE(PumpUntil(
                    [&] {
                        return win::SelectControlItem(manager, u"lvCoverPages"_qs, 0).has_value();
                    },
                    kBoundMs));
                Click(manager, u"btnDelete"_qs);
                return manager;
            },
            u"The cover page will be moved to the recycle bin. Continue?"_qs,
            { u"click"_qs, u"btnOK"_qs }, u"Cancel"_qs, [&](platform::Hwnd) { EndsWith(0); } },
        { "the cover page editor",
            [&] {
                Start(u"Coverdraft"_qs, { page });
                const platform::Hwnd editor = Shown(u"Cover Page Editor"_qs);
                // Everything on the page cut, so File > Exit asks whether to save.
                Click(editor, u"cmd32785"_qs);
                // Cut is enabled once Select All, which runs after its answer, has selected.
                EXPECT_TRUE(
                    PumpUntil([&] { return win::ClickControl(editor, u"cmd57635"_qs).has_value(); },
                        kBoundMs));
                EXPECT_TRUE(PumpUntil(
                    [&] {
                        return win::GetControlText(editor, u"CChildFrame"_qs)
                            .value_or(QString())
                            .endsWith(u'*');
                    },
                    kBoundMs))
                    << "nothing was cut";
                Click(editor, u"cmd57665"_qs);
                return editor;
            },
            u"Save changes to page.pg?"_qs, { u"click"_qs, u"cmd57665"_qs }, u"Cancel"_qs,
            [&](platform::Hwnd editor) {
                // File > Exit asks again; not saved, the run ends.
                const platform::Hwnd again = BoxOver(editor);
                ASSERT_NE(again, 0u);
                Click(again, u"No"_qs);
                EndsWith(0);
            } },
        { "the fax console",
            [&] {
                telvox::TelvoxControl engine;
                const int id = qvil::test::QueueLaterFax(
                    engine, mTelvox::GetOutboxFolder() + u"/later.tif"_qs, u"5550103"_qs);
                mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
                platform::Hwnd console = 0;
                EXPECT_TRUE(PumpUntil(
                    [&] {
                        for (const win::WindowInfo& info : win::EnumWindows()) {
                            if (info.caption.startsWith(u"QvilOffice - Fax") && info.visible)
                                console = info.handle;
                        }
                        return console != 0;
                    },
                    kBoundMs));
                EXPECT_TRUE(win::SelectTreeNode(console, u"treFolders"_qs, u"OUTBOX"_qs));
                const QString key = QStringLiteral("TV%1").arg(id);
                EXPECT_TRUE(PumpUntil(
                    [&] {
                        return win::SelectListRows(
                            console, u"lvItems(2)"_qs, { key }, win::RowSelect::Only)
                            .has_value();
                    },
                    kBoundMs));
                Click(console, u"mnuProperties"_qs);
                return console;
            },
            QString(), { u"close"_qs }, u"OK"_qs,
            [&](platform::Hwnd console) {
                // Closed, the console hides; the tray ends at the session's end.
                EXPECT_TRUE(win::WaitForWindowEnd(console, kBoundMs, win::WaitUntil::Hidden));
                const auto tray = win::GetWindowInfo(Tray());
                ASSERT_TRUE(tray.has_value());
                platform::process::ProcessWatch watch(tray->process);
                ASSERT_EQ(::kill(static_cast<pid_t>(tray->process), SIGTERM), 0);
                EXPECT_EQ(watch.Wait(kBoundMs), 0) << "the tray did not end";
            } },
        { "the desktop",
            [&] {
                // The tray the desktop starts finds this one "running" and ends at once.
                m_trayMutex
                    = platform::kernel::NamedMutex::Create(WmCopyDataCommand::kTrayMutex, true);
                EXPECT_NE(m_trayMutex, nullptr);
                Start(u"QvilDesktop"_qs, {});
                const platform::Hwnd desktop = Shown(u"QvilOffice Desktop Fax"_qs);
                EXPECT_TRUE(qvil::test::Type(desktop, {}, u"4930+"_qs));
                return desktop;
            },
            u"'+' cannot stand there in a fax number"_qs, { u"click"_qs, u"BUTTON_CLEAR"_qs },
            u"OK"_qs,
            [&](platform::Hwnd desktop) {
                EXPECT_TRUE(PumpUntil(
                    [&] { return win::GetControlText(desktop, u"TEXT_NUMBER"_qs) == QString(); },
                    kBoundMs))
                    << "the clear button took no effect";
                EXPECT_TRUE(win::CloseWindow(desktop));
                EndsWith(0);
            } },
        // Last: it takes the sending profiles away, so the wizard starts at its first page.
        { "the wizard's recipients page",
            [&] {
                RemoveProfiles();
                Start(u"QvilWzrd"_qs, { u"new;;;;"_qs + pdf + u'#' });
                Click(Shown(u"New Fax Wizard - Select Sending Method"_qs), u"btnNext"_qs);
                const platform::Hwnd page3 = Shown(u"New Fax Wizard - Enter Recipients"_qs);
                Click(page3, u"btnNext"_qs);
                return page3;
            },
            u"Please enter at least one recipient."_qs, { u"click"_qs, u"btnBack"_qs }, u"OK"_qs,
            [&](platform::Hwnd) {
                // Back led to the first page.
                Click(Shown(u"New Fax Wizard - Select Sending Method"_qs), u"btnCancel"_qs);
                EndsWith(0);
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DriveUnderItsBox(row);
        // A row that failed leaves nothing running for the next.
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(kBoundMs);
        }
    }
}

} // namespace underbox
} // namespace
