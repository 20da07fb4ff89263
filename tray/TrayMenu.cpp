#include "tray/TrayMenu.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "tray/frmInvisible.h"
#include "tray/mForms.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <QCursor>
#include <QMenu>

namespace TrayMenu {

namespace {

struct Entry {
    int command; // 0: a separator
    const char* captionKey;
};

constexpr Entry kEntries[] = {
    { kNewFax, "LID_TRAYMENU_NEW_FAX" },
    { kFaxDesktop, "LID_TRAYMENU_FAX_DESKTOP" },
    { 0, nullptr },
    { kFwdRules, "LID_TRAYMENU_FWD_RULES" },
    { kSenderInfo, "LID_TRAYMENU_SENDER_INFO" },
    { kCoverPage, "LID_TRAYMENU_COVER_PAGE" },
    { kFaxConsole, "LID_TRAYMENU_FAX_CONSOLE" },
    { kFaxMonitor, "LID_TRAYMENU_FAX_MONITOR" },
    { kConfigFax, "LID_TRAYMENU_CONFIG_FAX" },
    { kStartWithSession, "LID_TRAYMENU_START_WITH_WINDOWS" },
    { 0, nullptr },
    { kHelp, "LID_TRAYMENU_HELP" },
    { kAbout, "LID_TRAYMENU_ABOUT" },
    { 0, nullptr },
    { kHideIcon, "LID_TRAYMENU_HIDE_ICON" },
    { kExit, "LID_TRAYMENU_EXIT" },
};

// The windows of the suite that the menu opens are the main program's verbs; the one place
// that starts them.
void RunVerb(const QString& verb)
{
    mForms::StartInstalled(QStringLiteral("QvilWzrd"), { verb });
}

} // namespace

QString GetCaption(int command)
{
    for (const Entry& entry : kEntries)
        if (entry.command == command && command != 0)
            return Lang().Item(QLatin1StringView(entry.captionKey));
    return {};
}

std::unique_ptr<QMenu> Build(const frmInvisible& tray)
{
    auto menu = std::make_unique<QMenu>();
    const int defaultEntry = tray.TrayAnimation() == -1 ? kFaxDesktop : kFaxConsole;
    for (const Entry& entry : kEntries) {
        if (entry.command == 0) {
            menu->addSeparator();
            continue;
        }
        if (entry.command == kFaxMonitor && !mTelvoxUtils::IsTelvoxApi())
            continue;
        QAction* action = menu->addAction(GetCaption(entry.command));
        action->setData(entry.command);
        // The fax monitor opens only during a call.
        if (entry.command == kFaxMonitor)
            action->setEnabled(mForms::FaxMonitorShowsCall());
        if (entry.command == kStartWithSession) {
            action->setCheckable(true);
            action->setChecked(tray.RunWithWindows());
        }
        if (entry.command == defaultEntry)
            menu->setDefaultAction(action);
    }
    return menu;
}

void Run(frmInvisible& tray, int command)
{
    switch (command) {
    case 0:
        break;
    case kNewFax:
        RunVerb(QStringLiteral("new"));
        break;
    case kFaxDesktop:
        mForms::StartDesktop();
        break;
    case kFwdRules:
        RunVerb(QStringLiteral("fwdrules"));
        break;
    case kSenderInfo:
        RunVerb(QStringLiteral("sender"));
        break;
    case kCoverPage:
        RunVerb(QStringLiteral("cover"));
        break;
    case kFaxConsole:
        mForms::ShowConsole();
        break;
    case kFaxMonitor:
        mForms::ShowFaxMonitor();
        break;
    case kConfigFax:
        RunVerb(QStringLiteral("config"));
        break;
    case kStartWithSession:
        tray.SetRunWithWindows(!tray.RunWithWindows());
        break;
    case kHelp:
        RunVerb(QStringLiteral("help"));
        break;
    case kAbout:
        RunVerb(QStringLiteral("about"));
        break;
    case kHideIcon:
        tray.RemoveTrayIcon();
        break;
    case kExit:
        tray.ExitFromMenu();
        break;
    default:
        mLogger::LogError(0, u"Unsupported command = " + QString::number(command),
            QStringLiteral("InvisibleForm::ShowTrayMenu"));
        break;
    }
}

void Show(frmInvisible& tray)
{
    const std::unique_ptr<QMenu> menu = Build(tray);
    const QAction* chosen = menu->exec(QCursor::pos());
    Run(tray, chosen != nullptr ? chosen->data().toInt() : 0);
}

} // namespace TrayMenu
