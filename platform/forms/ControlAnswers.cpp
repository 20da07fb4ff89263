#include "platform/forms/ControlAnswers.h"

#include "platform/forms/Controls.h"
#include "platform/forms/ViewAnswers.h"
#include "platform/log/Log.h"
#include "platform/windows/WindowTable.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace platform::forms {

namespace {

namespace win = platform::windows;

win::ControlReply Status(std::int32_t status)
{
    win::ControlReply reply;
    reply.status = status;
    return reply;
}

win::ControlReply Result(std::int64_t result, const QString& text = {})
{
    win::ControlReply reply;
    reply.result = result;
    reply.text = text;
    return reply;
}

// The modal window (a message box, a picker, a modal form) that holds the window, nullptr when
// none does. While it is up the program's other windows take no input, as they take no click
// of a person: a handler run on them would run inside the modal window's wait, and one that
// unloads its window there frees the box whose caller still waits for it.
QWidget* HoldingModal(QWidget* window)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !window)
        return nullptr;
    window = window->window();
    // The modal window itself, and the windows it owns, are above it.
    for (QWidget* above = window; above;
         above = above->parentWidget() ? above->parentWidget()->window() : nullptr) {
        if (above == modal)
            return nullptr;
    }
    if (modal->windowModality() == Qt::WindowModal) {
        // Such a window holds only the windows that own it.
        for (QWidget* owner = modal->parentWidget(); owner; owner = owner->parentWidget()) {
            if (owner->window() == window)
                return modal;
        }
        return nullptr;
    }
    return modal;
}

// What the driver is told: which window to answer first, a box by its text, another window by
// its caption, on one line.
QString HeldReason(const QWidget* modal)
{
    constexpr qsizetype kShownLength = 160;
    const auto* box = qobject_cast<const QMessageBox*>(modal);
    QString shown = (box ? box->text() : modal->windowTitle()).simplified();
    if (shown.size() > kShownLength)
        shown = shown.left(kShownLength) + u"...";
    return box
        ? QStringLiteral("the window waits until its message box \"%1\" is answered").arg(shown)
        : QStringLiteral("the window waits until its window \"%1\" closes").arg(shown);
}

win::ControlReply Held(const QWidget* modal)
{
    win::ControlReply reply;
    reply.status = win::kErrorWindowHeld;
    reply.text = HeldReason(modal);
    return reply;
}

// Runs what a message queued (a click, a check's click, input, a close) when the receiver's
// event loop next runs, unless a modal window came up over the window meanwhile (the click
// before it opened it): it is left out then, as a person's click on a held window is, and the
// log says so; a release runs whenHeld instead, quietly (its press may have opened the box).
void Later(QObject* context, QWidget* window, const QString& what, std::function<void()> act,
    std::function<void()> whenHeld = {})
{
    QPointer<QWidget> windowGuard(window ? window->window() : nullptr);
    QTimer::singleShot(
        0, context, [windowGuard, what, act = std::move(act), whenHeld = std::move(whenHeld)] {
            if (windowGuard) {
                if (const QWidget* modal = HoldingModal(windowGuard)) {
                    if (whenHeld) {
                        whenHeld();
                        return;
                    }
                    log::Write(log::Kind::Warning, win::kErrorWindowHeld,
                        QStringLiteral("platform::forms::AnswerControlMessage"),
                        what + u" of the window '" + windowGuard->windowTitle()
                            + u"' was left out: " + HeldReason(modal));
                    return;
                }
            }
            act();
        });
}

bool IsEnabled(const QObject* control)
{
    if (auto* widget = qobject_cast<const QWidget*>(control))
        return widget->isEnabled();
    if (auto* action = qobject_cast<const QAction*>(control))
        return action->isEnabled();
    return true;
}

// The items of a list or combo box; std::nullopt for other controls.
std::optional<QStringList> Items(const QObject* control)
{
    QStringList items;
    if (auto* combo = qobject_cast<const QComboBox*>(control)) {
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
    if (auto* view = qobject_cast<const QAbstractItemView*>(control)) {
        const QAbstractItemModel* model = view->model();
        if (!model)
            return items;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            items << model->index(row, 0, view->rootIndex()).data(Qt::DisplayRole).toString();
        return items;
    }
    return std::nullopt;
}

std::int64_t CurrentItem(const QObject* control)
{
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentIndex();
    if (auto* view = qobject_cast<const QAbstractItemView*>(control)) {
        const QModelIndex current = view->currentIndex();
        return current.isValid() ? current.row() : win::kLbErr;
    }
    return win::kLbErr;
}

// Selects an item (-1: none); the index, or LB_ERR when there is no such item.
std::int64_t SelectItem(QObject* control, std::int64_t index, qsizetype count)
{
    if (index < -1 || index >= count)
        return win::kLbErr;
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        combo->setCurrentIndex(int(index));
    } else if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
        if (index < 0) {
            view->clearSelection();
            view->setCurrentIndex(QModelIndex());
        } else {
            const QModelIndex item = view->model()->index(int(index), 0, view->rootIndex());
            view->setCurrentIndex(item);
            if (view->selectionModel())
                view->selectionModel()->select(item, QItemSelectionModel::ClearAndSelect);
            view->scrollTo(item);
        }
    }
    return index < 0 ? win::kLbErr : index;
}

const SelfAnsweringControl* SelfAnswering(const QObject* control)
{
    return dynamic_cast<const SelfAnsweringControl*>(control);
}

std::optional<std::int64_t> CheckState(const QObject* control)
{
    if (const auto* self = SelfAnswering(control))
        return self->AnswerState();
    if (auto* box = qobject_cast<const QCheckBox*>(control))
        return box->checkState() == Qt::PartiallyChecked
            ? win::kBstIndeterminate
            : (box->isChecked() ? win::kBstChecked : win::kBstUnchecked);
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
        if (button->isCheckable())
            return button->isChecked() ? win::kBstChecked : win::kBstUnchecked;
        return std::nullopt;
    }
    if (auto* action = qobject_cast<const QAction*>(control)) {
        if (action->isCheckable())
            return action->isChecked() ? win::kBstChecked : win::kBstUnchecked;
    }
    return std::nullopt;
}

// A check set by message that changes the button is a person's click on it: the button's
// click handling runs too, after the answer, as a click's does (it may open a modal window
// that must not hold the sender). The state itself is set at once.
void ClickedLater(QAbstractButton* button)
{
    QPointer<QAbstractButton> guard(button);
    Later(
        button, button->window(), u"The click of the check of "_qs + button->objectName(), [guard] {
            if (guard && guard->isEnabled())
                Q_EMIT guard->clicked(guard->isChecked());
        });
}

bool SetCheckState(QObject* control, std::int64_t state)
{
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        if (state == win::kBstIndeterminate)
            box->setTristate(true);
        const Qt::CheckState before = box->checkState();
        box->setCheckState(state == win::kBstChecked
                ? Qt::Checked
                : (state == win::kBstIndeterminate ? Qt::PartiallyChecked : Qt::Unchecked));
        if (box->checkState() != before)
            ClickedLater(box);
        return true;
    }
    if (auto* radio = qobject_cast<QRadioButton*>(control)) {
        // An option button of a group can be cleared by message, though not by a click.
        const bool before = radio->isChecked();
        const bool exclusive = radio->autoExclusive();
        radio->setAutoExclusive(exclusive && state == win::kBstChecked);
        radio->setChecked(state == win::kBstChecked);
        radio->setAutoExclusive(exclusive);
        if (!before && radio->isChecked())
            ClickedLater(radio);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable()) {
        const bool before = button->isChecked();
        button->setChecked(state == win::kBstChecked);
        if (button->isChecked() != before)
            ClickedLater(button);
        return true;
    }
    if (auto* action = qobject_cast<QAction*>(control); action && action->isCheckable()) {
        action->setChecked(state == win::kBstChecked);
        return true;
    }
    return false;
}

// What WM_GETTEXT answers: a caption, or the contents of a text or combo box.
QString TextOf(const QObject* control)
{
    if (const auto* self = SelfAnswering(control))
        return self->AnswerText();
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* edit = qobject_cast<const QTextEdit*>(control))
        return edit->toPlainText();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(control))
        return edit->toPlainText();
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(control))
        return spin->text();
    if (auto* view = qobject_cast<const QAbstractItemView*>(control)) {
        const QModelIndex current = view->currentIndex();
        return current.isValid() ? current.data(Qt::DisplayRole).toString() : QString();
    }
    return Caption(control).value_or(QString());
}

// True when the control is a box a person types into.
bool IsInput(const QObject* control)
{
    return qobject_cast<const QLineEdit*>(control) || qobject_cast<const QTextEdit*>(control)
        || qobject_cast<const QPlainTextEdit*>(control) || qobject_cast<const QComboBox*>(control);
}

win::ControlReply SetText(QObject* control, const QString& text)
{
    if (IsInput(control) && !IsEnabled(control))
        return Status(win::kErrorControlDisabled);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // As a person types it: the box's own change handling (textEdited) runs too, so a
        // window that tells its own filling from a person's edit takes this as an edit.
        if (edit->text() != text) {
            edit->setText(text);
            Q_EMIT edit->textEdited(edit->text());
        }
    } else if (auto* edit = qobject_cast<QTextEdit*>(control))
        edit->setPlainText(text);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
        edit->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (!combo->isEditable())
            return Status(win::kErrorNotSupported);
        combo->setEditText(text);
    } else if (!SetCaption(control, text))
        return Status(win::kErrorNotSupported);
    return Result(1);
}

win::ControlReply Click(QWidget* window, QObject* control)
{
    const QString what = u"A click on "_qs + control->objectName();
    if (const auto* self = SelfAnswering(control); self && self->AnswersClick()) {
        if (!IsEnabled(control))
            return Status(win::kErrorControlDisabled);
        QPointer<QObject> guard(control);
        Later(control, window, what, [guard] {
            auto* widget = qobject_cast<QWidget*>(guard.data());
            if (auto* target = dynamic_cast<SelfAnsweringControl*>(guard.data());
                target && (!widget || widget->isEnabled()))
                target->AnswerClick();
        });
        return Result(0);
    }
    auto* button = qobject_cast<QAbstractButton*>(control);
    auto* action = qobject_cast<QAction*>(control);
    if (!button && !action)
        return Status(win::kErrorNotSupported);
    if (!IsEnabled(control))
        return Status(win::kErrorControlDisabled);
    // Run after the answer: the click may open a modal window that would hold the sender.
    QPointer<QObject> guard(control);
    Later(control, window, what, [guard] {
        if (auto* b = qobject_cast<QAbstractButton*>(guard.data()); b && b->isEnabled())
            b->click();
        else if (auto* a = qobject_cast<QAction*>(guard.data()); a && a->isEnabled())
            a->trigger();
    });
    return Result(0);
}

win::ControlReply SelectString(QObject* control, std::int64_t start, const QString& prefix)
{
    const auto items = Items(control);
    if (!items)
        return Status(win::kErrorNotSupported);
    const qsizetype count = items->size();
    // The search begins after `start` and wraps around, as a list box's does.
    const qsizetype first = start < 0 || start >= count ? 0 : qsizetype(start) + 1;
    for (qsizetype n = 0; n < count; ++n) {
        const qsizetype i = (first + n) % count;
        if (items->at(i).startsWith(prefix, Qt::CaseInsensitive))
            return Result(SelectItem(control, i, count));
    }
    return Result(win::kLbErr);
}

// The runs of a rich text box, one per fragment: a fragment ends at every format change and
// every paragraph.
win::ControlReply TextRuns(const QObject* control)
{
    const auto* edit = qobject_cast<const QTextEdit*>(control);
    if (!edit)
        return Status(win::kErrorNotSupported);
    win::ControlReply reply;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            win::ListRowInfo run;
            run.key = QString::number(reply.rows.size());
            run.cells << it.fragment().text();
            if (format.foreground().style() != Qt::NoBrush)
                run.tag = format.foreground().color().name();
            run.check = format.fontUnderline() ? win::kBstChecked : win::kBstUnchecked;
            reply.rows.push_back(std::move(run));
        }
    }
    reply.result = std::int64_t(reply.rows.size());
    return reply;
}

win::ControlInfo Describe(QWidget* window, QObject* control)
{
    win::ControlInfo info;
    info.name = control->objectName();
    info.type = TypeName(control);
    info.text = TextOf(control);
    info.enabled = IsEnabled(control);
    info.check = CheckState(control);
    if (auto* widget = qobject_cast<QWidget*>(control)) {
        info.visible = widget->isVisibleTo(window);
        info.geometry = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    } else if (auto* action = qobject_cast<QAction*>(control)) {
        info.visible = action->isVisible();
    }
    if (const auto items = Items(control)) {
        info.items = *items;
        info.current = CurrentItem(control);
    }
    return info;
}

win::ControlReply ListControls(QWidget* window)
{
    win::ControlReply reply;
    for (QObject* control : Controls(window))
        reply.controls.push_back(Describe(window, control));
    reply.result = std::int64_t(reply.controls.size());
    return reply;
}

// The control the focused widget is, or belongs to: the focus may sit in a part of one.
win::ControlReply FocusName(QWidget* window)
{
    const QList<QObject*> controls = Controls(window);
    for (QWidget* widget = window->focusWidget(); widget && widget != window;
         widget = widget->parentWidget()) {
        if (controls.contains(widget))
            return Result(0, widget->objectName());
    }
    return Result(0, QString());
}

win::ControlReply CloseWindow(QWidget* window)
{
    // Run after the answer, through the form's own close path, which may refuse.
    QPointer<QWidget> guard(window);
    Later(window, window, QStringLiteral("A close"), [guard] {
        if (guard)
            guard->close();
    });
    return Result(0);
}

} // namespace

// Mouse and key input from control messages. The events go to widgets directly, so the
// platform's implicit grab and hover are kept here: while a button is held, moves and the
// release go to the widget that got the press, and enter and leave wait for the release.
namespace {

struct MouseInput {
    QPointer<QWidget> grabber;
    QPointer<QWidget> hovered;
    Qt::MouseButtons held;
};

MouseInput& TheMouse()
{
    static MouseInput mouse;
    return mouse;
}

void HoverOver(QWidget* widget, const QPoint& local)
{
    MouseInput& mouse = TheMouse();
    if (mouse.hovered == widget)
        return;
    if (QWidget* old = mouse.hovered.data()) {
        old->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(old, &leave);
    }
    mouse.hovered = widget;
    if (widget) {
        widget->setAttribute(Qt::WA_UnderMouse, true);
        QEnterEvent enter(
            local, widget->mapTo(widget->window(), local), widget->mapToGlobal(local));
        QCoreApplication::sendEvent(widget, &enter);
    }
}

// The deepest widget of the control under the point; the control itself when the point is
// outside it, as the control would hold the mouse.
QWidget* WidgetUnder(QWidget* control, const QPoint& point)
{
    QWidget* child = control->rect().contains(point) ? control->childAt(point) : nullptr;
    return child ? child : control;
}

// The widget of the control's window under the point, nullptr outside the window.
QWidget* WidgetOfWindowUnder(QWidget* control, const QPoint& point)
{
    QWidget* window = control->window();
    const QPoint inWindow = control->mapTo(window, point);
    if (!window->rect().contains(inWindow))
        return nullptr;
    QWidget* child = window->childAt(inWindow);
    return child ? child : window;
}

void DeliverMouse(QWidget* control, std::uint32_t message, const QPoint& point,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    MouseInput& mouse = TheMouse();
    const QPoint global = control->mapToGlobal(point);
    QWidget* target = mouse.grabber ? mouse.grabber.data() : WidgetUnder(control, point);
    if (!mouse.grabber)
        HoverOver(target, target->mapFromGlobal(global));
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    switch (message) {
    case win::kWmLButtonDown:
        type = QEvent::MouseButtonPress;
        button = Qt::LeftButton;
        break;
    case win::kWmLButtonDblClk:
        type = QEvent::MouseButtonDblClick;
        button = Qt::LeftButton;
        break;
    case win::kWmRButtonDown:
        type = QEvent::MouseButtonPress;
        button = Qt::RightButton;
        break;
    case win::kWmLButtonUp:
        type = QEvent::MouseButtonRelease;
        button = Qt::LeftButton;
        break;
    case win::kWmRButtonUp:
        type = QEvent::MouseButtonRelease;
        button = Qt::RightButton;
        break;
    default:
        break;
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        mouse.held |= button;
        mouse.grabber = target;
    } else if (type == QEvent::MouseButtonRelease) {
        mouse.held &= ~Qt::MouseButtons(button);
    }
    const QPoint local = target->mapFromGlobal(global);
    QMouseEvent event(type, QPointF(local), QPointF(target->mapTo(target->window(), local)),
        QPointF(global), button, mouse.held, modifiers);
    // The event may end the control (a click that closes its window).
    QPointer<QWidget> controlGuard(control);
    QCoreApplication::sendEvent(target, &event);
    if (mouse.held == Qt::NoButton && mouse.grabber) {
        mouse.grabber = nullptr;
        // The hover that waited for the release.
        if (controlGuard) {
            QWidget* under = WidgetOfWindowUnder(control, point);
            HoverOver(under, under ? under->mapFromGlobal(global) : QPoint());
        }
    }
}

struct KeyOfCode {
    std::int64_t virtualKey;
    Qt::Key key;
    char16_t text;
};

constexpr KeyOfCode kKeysOfCodes[] = { { 0x08, Qt::Key_Backspace, u'\b' },
    { 0x09, Qt::Key_Tab, u'\t' }, { 0x0D, Qt::Key_Return, u'\r' }, { 0x10, Qt::Key_Shift, 0 },
    { 0x11, Qt::Key_Control, 0 }, { 0x12, Qt::Key_Alt, 0 }, { 0x1B, Qt::Key_Escape, 0x1B },
    { 0x20, Qt::Key_Space, u' ' }, { 0x21, Qt::Key_PageUp, 0 }, { 0x22, Qt::Key_PageDown, 0 },
    { 0x23, Qt::Key_End, 0 }, { 0x24, Qt::Key_Home, 0 }, { 0x25, Qt::Key_Left, 0 },
    { 0x26, Qt::Key_Up, 0 }, { 0x27, Qt::Key_Right, 0 }, { 0x28, Qt::Key_Down, 0 },
    { 0x2D, Qt::Key_Insert, 0 }, { 0x2E, Qt::Key_Delete, 0x7F } };

// Qt's key and text for a virtual-key code; Key_unknown for a code of no key.
std::pair<Qt::Key, QString> QtKeyOf(std::int64_t virtualKey)
{
    for (const KeyOfCode& entry : kKeysOfCodes) {
        if (entry.virtualKey == virtualKey)
            return { entry.key, entry.text ? QString(QChar(entry.text)) : QString() };
    }
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
        return { Qt::Key(virtualKey), QString(QChar(char16_t(virtualKey))).toLower() };
    if (virtualKey >= 0x70 && virtualKey <= 0x7B)
        return { Qt::Key(Qt::Key_F1 + (virtualKey - 0x70)), QString() };
    return { Qt::Key_unknown, QString() };
}

// A named control that is a widget takes keys itself, unless the focus is inside it.
QWidget* KeyTarget(QWidget* window, QObject* control)
{
    QWidget* focus = window->focusWidget();
    auto* widget = qobject_cast<QWidget*>(control);
    if (!widget || widget == window)
        return focus ? focus : window;
    return focus && widget->isAncestorOf(focus) ? focus : widget;
}

// Shift, Ctrl and Alt that key messages hold down: the keys between a modifier's down and its
// up carry it, so a chord (Ctrl+V, Shift+Insert) can be sent as a person presses it. They belong
// to the process, as a keyboard's do.
Qt::KeyboardModifiers& HeldModifiers()
{
    static Qt::KeyboardModifiers held;
    return held;
}

Qt::KeyboardModifier ModifierOf(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    default:
        return Qt::NoModifier;
    }
}

void DeliverKey(QWidget* target, QEvent::Type type, Qt::Key key, const QString& text,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(type, key, modifiers, text);
    QCoreApplication::sendEvent(target, &event);
}

// A key of a key message, with the modifiers held: a letter typed with Ctrl is its control
// character and with Shift its capital, as the keyboard gives them.
void DeliverHeldKey(QWidget* target, QEvent::Type type, Qt::Key key, QString text)
{
    Qt::KeyboardModifiers& held = HeldModifiers();
    if (const Qt::KeyboardModifier modifier = ModifierOf(key); modifier != Qt::NoModifier)
        held.setFlag(modifier, type == QEvent::KeyPress);
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        if (held & Qt::ControlModifier)
            text = QString(QChar(char16_t(key - Qt::Key_A + 1)));
        else if (held & Qt::ShiftModifier)
            text = text.toUpper();
    }
    DeliverKey(target, type, key, text, held);
}

bool IsRelease(std::uint32_t message)
{
    return message == win::kWmKeyUp || message == win::kWmLButtonUp || message == win::kWmRButtonUp;
}

// A key or button released while its window is held goes to the modal window, as a person's
// release does, not to the window: only what the press held is let go here (a chord's modifier,
// the mouse's implicit grab). Its press may have been the one that opened the modal window.
void LetGo(std::uint32_t message, std::int64_t wParam)
{
    if (message == win::kWmKeyUp) {
        if (const Qt::KeyboardModifier modifier = ModifierOf(QtKeyOf(wParam).first);
            modifier != Qt::NoModifier)
            HeldModifiers().setFlag(modifier, false);
        return;
    }
    MouseInput& mouse = TheMouse();
    mouse.held
        &= ~Qt::MouseButtons(message == win::kWmLButtonUp ? Qt::LeftButton : Qt::RightButton);
    if (mouse.held == Qt::NoButton)
        mouse.grabber = nullptr;
}

win::ControlReply Input(QWidget* window, QObject* control, const win::ControlRequest& request)
{
    auto* widget = qobject_cast<QWidget*>(control);
    if (!widget)
        return Status(win::kErrorNotSupported);
    if (!widget->isEnabled())
        return Status(win::kErrorControlDisabled);
    QPointer<QWidget> guard(widget);
    QPointer<QWidget> windowGuard(window);
    if (request.message == win::kWmKeyDown || request.message == win::kWmKeyUp) {
        const auto [key, text] = QtKeyOf(request.wParam);
        if (key == Qt::Key_unknown)
            return Status(platform::kErrorInvalidParameter);
        const QEvent::Type type
            = request.message == win::kWmKeyDown ? QEvent::KeyPress : QEvent::KeyRelease;
        std::function<void()> letGo;
        if (type == QEvent::KeyRelease)
            letGo
                = [message = request.message, wParam = request.wParam] { LetGo(message, wParam); };
        Later(
            widget, window, u"A key"_qs,
            [guard, windowGuard, type, key, text] {
                if (guard && windowGuard)
                    DeliverHeldKey(KeyTarget(windowGuard, guard), type, key, text);
            },
            letGo);
        return Result(0);
    }
    if (request.message == win::kWmChar) {
        Later(widget, window, u"Typing"_qs, [guard, windowGuard, text = request.text] {
            for (const QChar c : text) {
                if (!guard || !windowGuard)
                    return;
                const QString one = c == u'\n' ? QStringLiteral("\r") : QString(c);
                const Qt::Key key = c == u'\n' || c == u'\r' ? Qt::Key_Return
                    : c.unicode() < 0x80 && c.isPrint()      ? Qt::Key(c.toUpper().unicode())
                                                             : Qt::Key_unknown;
                QWidget* target = KeyTarget(windowGuard, guard);
                DeliverKey(target, QEvent::KeyPress, key, one);
                DeliverKey(target, QEvent::KeyRelease, key, one);
            }
        });
        return Result(0);
    }
    const QPoint point = request.point.value_or(widget->rect().center());
    Qt::KeyboardModifiers modifiers;
    if (request.wParam & win::kMkShift)
        modifiers |= Qt::ShiftModifier;
    if (request.wParam & win::kMkControl)
        modifiers |= Qt::ControlModifier;
    std::function<void()> letGo;
    if (IsRelease(request.message))
        letGo = [message = request.message] { LetGo(message, 0); };
    Later(
        widget, window, u"A mouse message to "_qs + widget->objectName(),
        [guard, message = request.message, point, modifiers] {
            if (guard)
                DeliverMouse(guard, message, point, modifiers);
        },
        letGo);
    return Result(0);
}

// The messages that only read what a window shows: a window under a modal one answers them.
bool OnlyReads(std::uint32_t message)
{
    switch (message) {
    case win::kWmGetText:
    case win::kBmGetCheck:
    case win::kLbGetCurSel:
    case win::kCbGetCurSel:
    case win::kLbGetSelItems:
    case win::kWmListControls:
    case win::kWmGetFocusName:
    case win::kLvmGetRows:
    case win::kLvmGetColumns:
    case win::kTvmGetSelection:
    case win::kTcmGetTabs:
    case win::kEmGetTextRuns:
        return true;
    }
    return false;
}

bool IsInputMessage(std::uint32_t message)
{
    return message == win::kWmKeyDown || message == win::kWmKeyUp || message == win::kWmChar
        || message == win::kWmMouseMove
        || (message >= win::kWmLButtonDown && message <= win::kWmRButtonUp);
}

} // namespace

void PressAndRelease(QWidget* control)
{
    if (!control)
        return;
    QPointer<QWidget> guard(control);
    DeliverMouse(control, win::kWmLButtonDown, control->rect().center());
    if (guard)
        DeliverMouse(control, win::kWmLButtonUp, control->rect().center());
}

windows::ControlReply AnswerControlMessage(QWidget* window, const windows::ControlRequest& request)
{
    if (!window)
        return Status(win::kErrorInvalidWindowHandle);
    QObject* control = window;
    if (!request.control.isEmpty()) {
        control = FindControl(window, request.control);
        if (!control)
            return Status(win::kErrorControlIdNotFound);
    }
    if (!OnlyReads(request.message)) {
        if (const QWidget* modal = HoldingModal(window)) {
            if (!IsRelease(request.message))
                return Held(modal);
            LetGo(request.message, request.wParam);
            return Result(0);
        }
    }
    if (IsInputMessage(request.message))
        return Input(window, control, request);
    // Keyed views answer their own messages first.
    if (auto reply = AnswerViewMessage(control, request))
        return std::move(*reply);
    switch (request.message) {
    case win::kWmGetText: {
        const QString text = TextOf(control);
        return Result(text.size(), text);
    }
    case win::kWmSetText:
        return SetText(control, request.text);
    case win::kBmClick:
        return Click(window, control);
    case win::kEmGetTextRuns:
        return TextRuns(control);
    case win::kBmGetCheck: {
        const auto state = CheckState(control);
        return state ? Result(*state) : Status(win::kErrorNotSupported);
    }
    case win::kBmSetCheck:
        if (!CheckState(control))
            return Status(win::kErrorNotSupported);
        if (!IsEnabled(control))
            return Status(win::kErrorControlDisabled);
        SetCheckState(control, request.wParam);
        return Result(0);
    case win::kLbGetCurSel:
    case win::kCbGetCurSel:
        return Items(control) ? Result(CurrentItem(control)) : Status(win::kErrorNotSupported);
    case win::kLbSetCurSel:
    case win::kCbSetCurSel: {
        const auto items = Items(control);
        if (!items)
            return Status(win::kErrorNotSupported);
        if (!IsEnabled(control))
            return Status(win::kErrorControlDisabled);
        return Result(SelectItem(control, request.wParam, items->size()));
    }
    case win::kLbSelectString:
    case win::kCbSelectString:
        if (!IsEnabled(control))
            return Status(win::kErrorControlDisabled);
        return SelectString(control, request.wParam, request.text);
    case win::kWmClose:
        return control == window ? CloseWindow(window) : Status(win::kErrorNotSupported);
    case win::kWmListControls:
        return control == window ? ListControls(window) : Status(win::kErrorNotSupported);
    case win::kWmGetFocusName:
        return control == window ? FocusName(window) : Status(win::kErrorNotSupported);
    }
    return Status(win::kErrorNotSupported);
}

} // namespace platform::forms
