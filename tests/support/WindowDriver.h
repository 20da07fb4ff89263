#pragma once

#include "platform/core/Types.h"

#include <QString>
#include <QStringList>

class QProcess;

/// Driving the suite's real windows from a test, as a person would: the calls of
/// platform/windows/ControlMessages.h from the test's own process, and the window driver
/// program (QvilWinCtl) for journeys that drive from yet another process.
namespace qvil::test {

/// The window driver program of this build.
QString WinCtlProgram();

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

} // namespace qvil::test
