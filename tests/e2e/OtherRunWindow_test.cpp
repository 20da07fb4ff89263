// A window of the tray's menu chosen while another run of the main program shows one: that
// run's window comes to the front, and where it is not the window chosen the new run says why
// the chosen one did not open (it used to end without a word, leaving the user with the window
// that was in front already).
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QProcess>

namespace {
namespace otherrun {

namespace win = platform::windows;
using qvil::test::PumpUntil;

constexpr int kBoundMs = 60000;

class OtherRunWindowTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void TearDown() override
    {
        for (QProcess* run : { &m_open, &m_chosen }) {
            if (run->state() != QProcess::NotRunning) {
                run->kill();
                run->waitForFinished(kBoundMs);
            }
        }
        InstalledRootTest::TearDown();
    }

    // Starts the main program as the tray's menu does, its boxes real windows.
    static void Start(QProcess& run, const QString& commandLine)
    {
        run.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        run.start(platform::InstallDir() + u"/QvilWzrd"_qs, { commandLine });
    }

    QProcess m_open;
    QProcess m_chosen;
};

TEST_F(OtherRunWindowTest, TheOpenWindowComesToTheFrontAndAnotherOneSaysWhyTheChosenDidNot)
{
    const QString busy = u"QvilOffice shows '%1' in another run, so '%2' cannot open now. That "
                         u"window is in front: close it, then try again."_qs;
    const struct {
        const char* open; // the command line of the run whose window is open
        QString openCaption;
        const char* chosen; // what the tray's menu starts
        QString said; // the box of the chosen run; "" for none
    } rows[] = {
        { "sender;;", u"Sender Information"_qs, "config;",
            busy.arg(u"Sender Information"_qs, u"QvilOffice Options"_qs) },
        { "runcover;;", u"Manage Cover Pages"_qs, "config;",
            busy.arg(u"Manage Cover Pages"_qs, u"QvilOffice Options"_qs) },
        { "config;", u"QvilOffice Options"_qs, "new;;;;",
            busy.arg(u"QvilOffice Options"_qs, u"New Fax Wizard"_qs) },
        { "config;", u"QvilOffice Options"_qs, "runcover;;",
            busy.arg(u"QvilOffice Options"_qs, u"Manage Cover Pages"_qs) },
        // The window chosen is the one open: it comes to the front, and nothing is said.
        { "config;", u"QvilOffice Options"_qs, "config;", QString() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.open) + " then " + row.chosen);
        Start(m_open, QString::fromLatin1(row.open));
        const platform::Hwnd open = qvil::test::WaitForShownForm(row.openCaption, m_open, kBoundMs);
        ASSERT_NE(open, 0u);

        Start(m_chosen, QString::fromLatin1(row.chosen));
        if (!row.said.isEmpty()) {
            const platform::Hwnd box = win::WaitForWindow(
                QString::fromLatin1(platform::forms::kDialogWindowClass), QString(), kBoundMs,
                win::Visibility::Shown, [&] { return m_chosen.state() == QProcess::NotRunning; });
            ASSERT_NE(box, 0u) << "the chosen window's run said nothing";
            EXPECT_EQ(win::GetWindowInfo(box).value_or(win::WindowInfo {}).process,
                platform::ProcessId(m_chosen.processId()));
            EXPECT_EQ(win::GetControlText(box, u"lblMessage"_qs).value_or(QString()), row.said);
            ASSERT_TRUE(win::ClickControl(box, u"OK"_qs));
        }
        ASSERT_TRUE(m_chosen.waitForFinished(kBoundMs));
        EXPECT_EQ(m_chosen.exitCode(), row.said.isEmpty() ? 0 : 1);
        // The open window stays, the only one of its kind.
        EXPECT_EQ(m_open.state(), QProcess::Running);
        int windows = 0;
        for (const win::WindowInfo& info : win::EnumWindows())
            windows
                += info.visible && info.process != platform::ProcessId(m_open.processId()) ? 1 : 0;
        EXPECT_EQ(windows, 0) << "the chosen run left a window";
        ASSERT_TRUE(win::CloseWindow(open));
        ASSERT_TRUE(m_open.waitForFinished(kBoundMs));
    }
}

} // namespace otherrun
} // namespace
