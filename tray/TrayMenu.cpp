#include "tray/TrayMenu.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/PopupMenu.h"
#include "tray/frmInvisible.h"
#include "tray/mForms.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace TrayMenu {

namespace {

struct Entry {
    int command; // 0: a separator
    const char* captionKey;
    const char* icon; // the picture's name in the install folder's icons, or none
};

constexpr Entry kEntries[] = {
    { kNewFax, "LID_TRAYMENU_NEW_FAX", "ICO_FAX_NEW" },
    { kFaxDesktop, "LID_TRAYMENU_FAX_DESKTOP", nullptr },
    { 0, nullptr, nullptr },
    { kFwdRules, "LID_TRAYMENU_FWD_RULES", nullptr },
    { kSenderInfo, "LID_TRAYMENU_SENDER_INFO", "ICO_FAX_SENDER" },
    { kCoverPage, "LID_TRAYMENU_COVER_PAGE", "ICO_FAX_COVER" },
    { kFaxConsole, "LID_TRAYMENU_FAX_CONSOLE", "ICO_FAX_CONSOLE" },
    { kFaxMonitor, "LID_TRAYMENU_FAX_MONITOR", nullptr },
    { kConfigFax, "LID_TRAYMENU_CONFIG_FAX", "ICO_CONFIG" },
    { kStartWithSession, "LID_TRAYMENU_START_WITH_WINDOWS", nullptr },
    { 0, nullptr, nullptr },
    { kHelp, "LID_TRAYMENU_HELP", "ICO_FAX_HELP" },
    { kAbout, "LID_TRAYMENU_ABOUT", "ICO_FAX_ABOUT" },
    { 0, nullptr, nullptr },
    { kHideIcon, "LID_TRAYMENU_HIDE_ICON", nullptr },
    { kExit, "LID_TRAYMENU_EXIT", nullptr },
};

// The windows of the suite that the menu opens are the main program's verbs, started through
// the members of the tray's Init object.
// A command that could not be carried out says why: the user chose it from the menu.
void CallInit(const char* member, std::vector<platform::com::Variant> args = {})
{
    QString failure;
    if (mMain::CallInit(QLatin1StringView(member), std::move(args),
            QStringLiteral("InvisibleForm::ShowTrayMenu"), &failure))
        return;
    platform::forms::MessageBoxRequest request;
    request.prompt = Lang().Item(QStringLiteral("LID_COMMAND_FAILED")).replace(u"%s"_qs, failure);
    request.title = QStringLiteral("QvilOffice");
    request.style = platform::forms::kMbOk | platform::forms::kMbIconExclamation;
    (void)platform::forms::Dialogs().MessageBox(request);
}

} // namespace

QString GetCaption(int command)
{
    for (const Entry& entry : kEntries)
        if (entry.command == command && command != 0)
            return Lang().Item(QLatin1StringView(entry.captionKey));
    return {};
}

QString GetIconFile(int command)
{
    if (command < kNewFax || command > kExit) {
        mLogger::LogError(command, QStringLiteral("unknown cmd"),
            QStringLiteral("TrayMenu_GetIcon"), u"MENUCMD = " + QString::number(command));
        return {};
    }
    for (const Entry& entry : kEntries)
        if (entry.command == command && entry.icon != nullptr)
            return mMain::GetInstallDir() + u"/Icons/" + QLatin1StringView(entry.icon) + u".png";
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
        action->setObjectName(QString::number(entry.command));
        if (entry.icon != nullptr)
            action->setIcon(QIcon(GetIconFile(entry.command)));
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
    case kNewFax: {
        // Names, numbers and files: three empty lists.
        const platform::com::Variant empty { platform::com::VariantArray {} };
        CallInit("ShowFaxNew", { empty, empty, empty });
        break;
    }
    case kFaxDesktop:
        mForms::StartDesktop();
        break;
    case kFwdRules:
        CallInit("FwdRules");
        break;
    case kSenderInfo:
        CallInit("FaxSender");
        break;
    case kCoverPage:
        CallInit("FaxCover");
        break;
    case kFaxConsole:
        mForms::ShowConsole();
        break;
    case kFaxMonitor:
        mForms::ShowFaxMonitor();
        break;
    case kConfigFax:
        CallInit("FaxConfigure");
        break;
    case kStartWithSession:
        tray.SetRunWithWindows(!tray.RunWithWindows());
        break;
    case kHelp:
        CallInit("FaxHelp");
        break;
    case kAbout:
        CallInit("FaxAbout");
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
    const int chosen = platform::forms::TrackPopupMenu(*menu, QCursor::pos(), tray.WindowHandle());
    // The command runs after the click that opened the menu has been handled: Exit and "Hide
    // this icon" take away the icon whose click is still on the stack here.
    QTimer::singleShot(0, &tray, [tray = QPointer<frmInvisible>(&tray), chosen] {
        if (tray)
            Run(*tray, chosen);
    });
}

} // namespace TrayMenu
