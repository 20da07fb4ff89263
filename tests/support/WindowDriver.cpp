/*
 * Lets a test work the suite's windows, from its own process or by running the window driver
 * program. A test first makes a DrivingWindows, so that the programs it starts afterwards inherit
 * the variable; it then waits for a window and hands the handle it got to the input calls. The
 * mouse calls are lists of messages passed to one sender, which stops at the first failure; keys
 * and text go straight to the platform's calls.
 */
#include "tests/support/WindowDriver.h"

#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"

#include <QProcess>

namespace qvil::test {

QString WinCtlProgram()
{
    return QStringLiteral(QVIL_WINCTL);
}

// The old value is taken in the initializer list, before the body overwrites it.
DrivingWindows::DrivingWindows()
    : m_previous(qgetenv(platform::forms::kWindowDriverVariable))
{
    qputenv(platform::forms::kWindowDriverVariable, "1");
}

DrivingWindows::~DrivingWindows()
{
    // A null array means the variable was not set, an empty one that it was set to nothing; the
    // two are put back differently.
    if (m_previous.isNull())
        qunsetenv(platform::forms::kWindowDriverVariable);
    else
        qputenv(platform::forms::kWindowDriverVariable, m_previous);
}

WinCtlRun RunWinCtl(const QStringList& arguments, int timeoutMs)
{
    QProcess tool;
    tool.start(WinCtlProgram(), arguments);
    WinCtlRun run;
    // False also when the tool could not start; the exit code then stays -1. After a timeout the
    // second wait collects the killed process, so a call can take up to twice timeoutMs.
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(timeoutMs);
    } else if (tool.exitStatus() == QProcess::NormalExit) {
        // A crash is no normal exit, so it leaves -1 too.
        run.exitCode = tool.exitCode();
    }
    // Read after a timeout as well, so a test can show what the tool said before it was killed.
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

platform::Hwnd WaitForShownForm(const QString& caption, const QProcess& program, int timeoutMs)
{
    return platform::windows::WaitForWindow(QString::fromLatin1(platform::forms::kFormWindowClass),
        caption, timeoutMs, platform::windows::Visibility::Shown,
        [&program] { return program.state() == QProcess::NotRunning; });
}

namespace {

InputOutcome SendMice(platform::Hwnd window, const QString& control,
    std::initializer_list<std::uint32_t> messages, std::optional<QPoint> at,
    std::int64_t keysHeld = 0)
{
    // Messages after a failed one are not sent: when a button's down fails, its up is not tried.
    for (const std::uint32_t message : messages) {
        if (auto sent = platform::windows::SendMouseMessage(window, control, message, at, keysHeld);
            !sent)
            return sent;
    }
    return {};
}

} // namespace

InputOutcome Press(
    platform::Hwnd window, const QString& control, std::optional<QPoint> at, std::int64_t keysHeld)
{
    return SendMice(window, control, { platform::windows::kWmLButtonDown }, at, keysHeld);
}

InputOutcome Release(
    platform::Hwnd window, const QString& control, std::optional<QPoint> at, std::int64_t keysHeld)
{
    return SendMice(window, control, { platform::windows::kWmLButtonUp }, at, keysHeld);
}

InputOutcome Move(
    platform::Hwnd window, const QString& control, std::optional<QPoint> at, std::int64_t keysHeld)
{
    return SendMice(window, control, { platform::windows::kWmMouseMove }, at, keysHeld);
}

InputOutcome DoubleClick(platform::Hwnd window, const QString& control, std::optional<QPoint> at)
{
    namespace win = platform::windows;
    // The second press arrives as a double-click message in place of a second button-down, the
    // order in which Windows sends them.
    return SendMice(window, control,
        { win::kWmLButtonDown, win::kWmLButtonUp, win::kWmLButtonDblClk, win::kWmLButtonUp }, at);
}

InputOutcome RightClick(platform::Hwnd window, const QString& control, std::optional<QPoint> at)
{
    return SendMice(window, control,
        { platform::windows::kWmRButtonDown, platform::windows::kWmRButtonUp }, at);
}

InputOutcome Key(platform::Hwnd window, const QString& control, const QString& key)
{
    namespace win = platform::windows;
    const std::int64_t code = win::VirtualKeyOf(key);
    if (auto down = win::SendKeyMessage(window, control, win::kWmKeyDown, code); !down)
        return down;
    return win::SendKeyMessage(window, control, win::kWmKeyUp, code);
}

InputOutcome Type(platform::Hwnd window, const QString& control, const QString& text)
{
    return platform::windows::TypeText(window, control, text);
}

platform::Hwnd ShownWindowCaptioned(const QString& captionStart)
{
    // The first match in the enumeration's order wins. An empty captionStart matches any visible
    // window.
    for (const platform::windows::WindowInfo& info : platform::windows::EnumWindows())
        if (info.visible && info.caption.startsWith(captionStart))
            return info.handle;
    return 0;
}

} // namespace qvil::test
