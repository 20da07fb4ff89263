#pragma once

#include "platform/core/Types.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>
#include <optional>

class QProcess;

/// Driving the suite's real windows from a test, as a person would: the calls of
/// platform/windows/ControlMessages.h from the test's own process, and the window driver
/// program (QvilWinCtl) for journeys that drive from yet another process.
namespace qvil::test {

/// The window driver program of this build.
QString WinCtlProgram();

/// While it lives, the test answers the windows of the runs it starts from outside, and says so
/// as every driver does: $QVIL_WINDOW_DRIVER is set in the test's environment, which those runs
/// inherit (and the test's own windows see), so a run without a display shows its windows and
/// waits for them. Without it such a run answers its message boxes itself and refuses windows
/// nobody could answer, as a run from cron does.
class DrivingWindows {
public:
    DrivingWindows();
    ~DrivingWindows();
    DrivingWindows(const DrivingWindows&) = delete;
    DrivingWindows& operator=(const DrivingWindows&) = delete;

private:
    QByteArray m_previous;
};

struct WinCtlRun {
    int exitCode = -1; ///< -1 when it did not end within the bound or could not start
    QString out;
    QString err;
};

/// Runs the window driver in the test's world root and waits for it (at most timeoutMs).
WinCtlRun RunWinCtl(const QStringList& arguments, int timeoutMs = 60000);

/// Waits until a form of the suite with that caption is shown; 0 when none was within
/// timeoutMs or the program that would show it ended first.
platform::Hwnd WaitForShownForm(const QString& caption, const QProcess& program, int timeoutMs);

/// A shown window of any process whose caption begins with captionStart; 0 when none is shown.
platform::Hwnd ShownWindowCaptioned(const QString& captionStart);

/// A person's mouse and keyboard on a control, from the test's own process, as QvilWinCtl's
/// "press", "release", "move", "dblclick", "rclick", "key" and "type" send them; the point is
/// in the control's pixels (none: its centre), keysHeld the Shift and Ctrl keys held
/// (platform::windows::kMkShift, kMkControl). Each is delivered after its answer.
using InputOutcome = std::expected<void, std::int32_t>;
InputOutcome Press(platform::Hwnd window, const QString& control, std::optional<QPoint> at = {},
    std::int64_t keysHeld = 0);
InputOutcome Release(platform::Hwnd window, const QString& control, std::optional<QPoint> at = {},
    std::int64_t keysHeld = 0);
InputOutcome Move(platform::Hwnd window, const QString& control, std::optional<QPoint> at = {},
    std::int64_t keysHeld = 0);
InputOutcome DoubleClick(
    platform::Hwnd window, const QString& control, std::optional<QPoint> at = {});
InputOutcome RightClick(
    platform::Hwnd window, const QString& control, std::optional<QPoint> at = {});
/// A key down and up, by name ("Return", "Esc", "A").
InputOutcome Key(platform::Hwnd window, const QString& control, const QString& key);
InputOutcome Type(platform::Hwnd window, const QString& control, const QString& text);

} // namespace qvil::test
