#include "foundation/CLang.h"
#include "foundation/CLibKorvane.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"
#include "wizard_main/Init.h"
#include "wizard_main/MainVerbs.h"
#include "wizard_main/WaitingLine.h"

#include <QCoreApplication>
#include <algorithm>

// The process list is the machine's, so a copy counts only when it has windows in this root's
// window table, or a place in this root's waiting line.
bool Init::OtherCopyRunning()
{
    const auto self = platform::ProcessId(QCoreApplication::applicationPid());
    // A run that waits is served before those that came after it, whose "waits" boxes would
    // otherwise hold it as its box holds them; one that came before it goes first, with a
    // window or without (it may be printing its fax).
    std::vector<platform::ProcessId> copies;
    for (const platform::ProcessId copy :
        platform::process::FindProcessesByName(platform::ProgramName())) {
        if (copy == self)
            continue;
        const WaitingLine::Standing standing = WaitingLine::StandingOf(copy);
        if (standing == WaitingLine::Standing::Ahead)
            return true;
        if (standing == WaitingLine::Standing::None)
            copies.push_back(copy);
    }
    for (const platform::windows::WindowInfo& window : platform::windows::EnumWindows()) {
        if (std::find(copies.begin(), copies.end(), window.process) != copies.end())
            return true;
    }
    return false;
}

void Init::ShowOtherCopyInstead(const QString& asked, const QStringList& captions)
{
    const platform::Hwnd shown = mPrevInstance::ActivatePrevInstaceWindow();
    auto window = platform::windows::GetWindowInfo(shown);
    // A box is named by its program: the user knows the window it stands over.
    if (window && window->className == QLatin1StringView(platform::forms::kDialogWindowClass))
        if (const auto owner = platform::windows::GetWindowInfo(window->owner))
            window = owner;
    const QString caption = window ? window->caption : QString();
    for (const QString& start : captions) {
        if (!caption.isEmpty() && caption.startsWith(start, Qt::CaseInsensitive))
            return;
    }
    // The options chosen in the tray while the sender information is open would otherwise do
    // nothing at all, the window in front being the one that was there already.
    const QString text
        = caption.isEmpty() || caption == QLatin1StringView(mPrevInstance::kImportWindowCaption)
        ? Lang().Item(QStringLiteral("LID_RUN_BUSY_WINDOW_WAITS"), asked)
        : Lang().Item(QStringLiteral("LID_WINDOW_OPEN_WINDOW_WAITS"), caption, asked);
    mLogger::LogInfo(QStringLiteral("Init.ShowOtherCopyInstead"), text);
    if (FromZedOvizeza)
        mFaxCommon::NotifyZedOvizeza(QStringLiteral("ClosePleaseWait"));
    mSetWindowStyle::MsgBoxEx(text, platform::forms::kMbOk | platform::forms::kMbIconInformation,
        QString(), CallerWindow);
    mMisc::FailureShown(text);
}

void Init::FaxAbout()
{
    // Another copy's about box is brought to the front, and a copy with no window shown (the
    // import run) shows its own, which says what it is busy with. The other windows of
    // another copy (the wizard) do not answer the question: this copy shows its own box.
    if (OtherCopyRunning()) {
        const QString caption = u"About " + Lang().Item(QStringLiteral("LID_VI_FILE_DESCRIPTION"));
        const auto self = platform::ProcessId(QCoreApplication::applicationPid());
        const std::vector<platform::ProcessId> copies
            = platform::process::FindProcessesByName(platform::ProgramName());
        bool shown = false;
        for (const platform::windows::WindowInfo& window : platform::windows::EnumWindows()) {
            if (window.process == self || !window.visible
                || std::find(copies.begin(), copies.end(), window.process) == copies.end())
                continue;
            if (window.caption == caption) {
                platform::windows::SetForegroundWindow(window.handle);
                return;
            }
            shown = true;
        }
        if (!shown) {
            mPrevInstance::ActivatePrevInstaceWindow();
            return;
        }
    }
    if (FromZedOvizeza)
        mFaxCommon::NotifyZedOvizeza(QStringLiteral("ClosePleaseWait"));
    const LibKorvaneResult result = CLibKorvaneWrapper::Instance().ShowAbout();
    if (!result)
        throw mMisc::RunFailure(result.error().number, result.error().description);
}
