#include "tests/support/WindowDriver.h"

#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"

#include <QProcess>

namespace qvil::test {

QString WinCtlProgram()
{
    return QStringLiteral(QVIL_WINCTL);
}

WinCtlRun RunWinCtl(const QStringList& arguments, int timeoutMs)
{
    QProcess tool;
    tool.start(WinCtlProgram(), arguments);
    WinCtlRun run;
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(timeoutMs);
    } else if (tool.exitStatus() == QProcess::NormalExit) {
        run.exitCode = tool.exitCode();
    }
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

} // namespace qvil::test
