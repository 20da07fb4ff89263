#include "tray/TrayMenu.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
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
void CallInit(const char* member, std::vector<platform::com::Variant> args = {})
{
    mMain::CallInit(
        QLatin1StringView(member), std::move(args), QStringLiteral("InvisibleForm::ShowTrayMenu"));
}

QAction* FindEntry(const QMenu& menu, const QString& name)
{
    for (QAction* action : menu.actions())
        if (!action->isSeparator() && action->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return action;
    return nullptr;
}

// The open menu's answers to the control messages: its entries are its controls.
platform::windows::ControlReply AnswerMenuMessage(
    QMenu& menu, const platform::windows::ControlRequest& request, int& chosen)
{
    namespace win = platform::windows;
    win::ControlReply reply;
    if (request.control.isEmpty()) {
        if (request.message == win::kWmListControls) {
            for (const QAction* action : menu.actions()) {
                if (action->isSeparator())
                    continue;
                win::ControlInfo info;
                info.name = action->objectName();
                info.type = QStringLiteral("QAction");
                info.text = action->text();
                info.enabled = action->isEnabled();
                info.visible = action->isVisible();
                if (action->isCheckable())
                    info.check = action->isChecked() ? win::kBstChecked : win::kBstUnchecked;
                reply.controls.push_back(info);
            }
            reply.result = std::int64_t(reply.controls.size());
        } else if (request.message == win::kWmClose) {
            QTimer::singleShot(0, &menu, [&menu] { menu.close(); });
        } else {
            reply.status = win::kErrorNotSupported;
        }
        return reply;
    }
    QAction* action = FindEntry(menu, request.control);
    if (action == nullptr) {
        reply.status = win::kErrorControlIdNotFound;
    } else if (request.message == win::kWmGetText) {
        reply.text = action->text();
        reply.result = reply.text.size();
    } else if (request.message == win::kBmClick) {
        if (!action->isEnabled()) {
            reply.status = win::kErrorControlDisabled;
        } else {
            // As a person's choice: the menu closes and its command runs.
            const int command = action->data().toInt();
            QTimer::singleShot(0, &menu, [&menu, &chosen, command] {
                chosen = command;
                menu.close();
            });
        }
    } else if (request.message == win::kBmGetCheck && action->isCheckable()) {
        reply.result = action->isChecked() ? win::kBstChecked : win::kBstUnchecked;
    } else {
        reply.status = win::kErrorNotSupported;
    }
    return reply;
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
    int chosen = 0;
    platform::windows::Window entry(kMenuWindowClass, QString(), true, tray.WindowHandle());
    entry.SetControlHandler([&menu, &chosen](const platform::windows::ControlRequest& request) {
        return AnswerMenuMessage(*menu, request, chosen);
    });
    if (const QAction* clicked = menu->exec(QCursor::pos()); clicked != nullptr)
        chosen = clicked->data().toInt();
    // The command runs after the click that opened the menu has been handled: Exit and "Hide
    // this icon" take away the icon whose click is still on the stack here.
    QTimer::singleShot(0, &tray, [tray = QPointer<frmInvisible>(&tray), chosen] {
        if (tray)
            Run(*tray, chosen);
    });
}

} // namespace TrayMenu
