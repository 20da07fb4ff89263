#include "platform/forms/PopupMenu.h"

#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace platform::forms {

namespace {

namespace win = platform::windows;

QString PopupEntryName(const QAction* action)
{
    if (!action->objectName().isEmpty())
        return action->objectName();
    bool number = false;
    const int command = action->data().toInt(&number);
    return number ? QString::number(command) : QString();
}

struct PopupEntry {
    QAction* action = nullptr;
    bool enabled = false; ///< a person can reach and choose it: its submenus are not greyed
};

// Depth first, as the entries are shown; separators are no entries.
void CollectPopupEntries(const QMenu& menu, bool reachable, QList<PopupEntry>& entries)
{
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        const bool enabled = reachable && action->isEnabled();
        entries.append({ action, enabled });
        if (const QMenu* sub = action->menu())
            CollectPopupEntries(*sub, enabled, entries);
    }
}

win::ControlReply AnswerPopupMessage(QMenu& menu, const win::ControlRequest& request,
    const std::shared_ptr<int>& chosen, bool& closing)
{
    win::ControlReply reply;
    QList<PopupEntry> entries;
    CollectPopupEntries(menu, true, entries);
    if (request.control.isEmpty()) {
        if (request.message == win::kWmListControls) {
            for (const PopupEntry& entry : entries) {
                win::ControlInfo info;
                info.name = PopupEntryName(entry.action);
                info.type = QStringLiteral("QAction");
                info.text = entry.action->text();
                info.enabled = entry.enabled;
                info.visible = entry.action->isVisible();
                if (entry.action->isCheckable())
                    info.check = entry.action->isChecked() ? win::kBstChecked : win::kBstUnchecked;
                reply.controls.push_back(info);
            }
            reply.result = std::int64_t(reply.controls.size());
        } else if (request.message == win::kWmClose) {
            closing = true;
            QTimer::singleShot(0, &menu, [menu = QPointer<QMenu>(&menu)] {
                if (menu)
                    menu->close();
            });
        } else {
            reply.status = win::kErrorNotSupported;
        }
        return reply;
    }
    QAction* found = nullptr;
    bool enabled = false;
    for (const PopupEntry& entry : entries) {
        if (PopupEntryName(entry.action).compare(request.control, Qt::CaseInsensitive) == 0) {
            found = entry.action;
            enabled = entry.enabled;
            break;
        }
    }
    if (found == nullptr) {
        reply.status = win::kErrorControlIdNotFound;
    } else if (request.message == win::kWmGetText) {
        reply.text = found->text();
        reply.result = reply.text.size();
    } else if (request.message == win::kBmClick) {
        bool number = false;
        const int command = found->data().toInt(&number);
        if (!enabled || found->menu() != nullptr || !number) {
            // A greyed entry, or one that only opens a submenu, chooses nothing.
            reply.status = win::kErrorControlDisabled;
        } else {
            closing = true;
            QTimer::singleShot(0, &menu, [menu = QPointer<QMenu>(&menu), chosen, command] {
                // Shared: a person's choice may end the menu before this runs.
                *chosen = command;
                if (menu)
                    menu->close();
            });
        }
    } else if (request.message == win::kBmGetCheck && found->isCheckable()) {
        reply.result = found->isChecked() ? win::kBstChecked : win::kBstUnchecked;
    } else {
        reply.status = win::kErrorNotSupported;
    }
    return reply;
}

} // namespace

int TrackPopupMenu(QMenu& menu, const QPoint& at, Hwnd owner)
{
    const auto chosen = std::make_shared<int>(0);
    bool closing = false;
    win::Window entry(QString::fromLatin1(kMenuWindowClass), QString(), true, owner);
    entry.SetControlHandler([&menu, chosen, &closing](const win::ControlRequest& request) {
        return AnswerPopupMessage(menu, request, chosen, closing);
    });
    const QAction* clicked = menu.exec(at);
    if (clicked != nullptr && !closing)
        *chosen = clicked->data().toInt();
    return *chosen;
}

} // namespace platform::forms
