// The reports of wizards and copiers to the watcher, apart from the watcher itself: the spool
// copier links these without the sending code the watcher needs, so it starts without Qt's GUI
// libraries.
#include "entry/Jobcatch.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/windows/WindowTable.h"

#include <QDir>
#include <unistd.h>

namespace Jobcatch {

QString OneLineOf(const QString& text)
{
    // A reason or a detail is one line of a bounded length.
    constexpr qsizetype kDetailMax = 1000;
    return text.simplified().left(kDetailMax);
}

namespace {

std::intptr_t SendToWatcher(std::uint32_t kind, const QByteArray& text, bool* delivered = nullptr)
{
    const platform::Hwnd window = platform::windows::FindWindow(
        QString::fromUtf16(kWindowClass), QString::fromUtf16(kWindowTitle));
    std::intptr_t answer = 0;
    const bool sent = window != 0
        && platform::windows::SendCopyData(window, 0, kind, text, &answer, kReportTimeoutMs) == 0;
    if (delivered)
        *delivered = sent;
    return sent ? answer : 0;
}

} // namespace

void ReportToWatcher(WizardOutcome outcome, const QString& detail)
{
    if (qEnvironmentVariableIsEmpty(kPrintJobVariable))
        return;
    const char* name = outcome == WizardOutcome::Shown ? "shown"
        : outcome == WizardOutcome::Waits              ? "waits"
                                                       : "failed";
    (void)SendToWatcher(kWizardReport,
        QByteArray(name) + '\n' + QByteArray::number(qint64(::getpid())) + '\n'
            + OneLineOf(detail).toUtf8());
}

bool CopyFailureIsNews(const QString& reason)
{
    bool delivered = false;
    const std::intptr_t answer
        = SendToWatcher(kCopyReport, "failed\n" + OneLineOf(reason).toUtf8(), &delivered);
    return !delivered || answer != 0;
}

bool CopyEndsFailure()
{
    return SendToWatcher(kCopyReport, "copied\n") != 0;
}

bool TellTray(const QString& command)
{
    const platform::Hwnd tray = WmCopyDataCommand::FindTray();
    return tray != 0 && WmCopyDataCommand::SendCommand(tray, command) == 0;
}

QString DetectingFolderIn(const QString& spool, bool create)
{
    if (spool.isEmpty())
        return {};
    const QString folder = spool + QStringLiteral("/DetectingDirectory");
    if (create)
        QDir().mkpath(folder);
    return folder;
}

} // namespace Jobcatch
