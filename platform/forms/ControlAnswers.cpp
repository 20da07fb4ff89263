#include "platform/forms/ControlAnswers.h"

#include "platform/forms/Controls.h"
#include "platform/forms/ViewAnswers.h"
#include "platform/windows/WindowTable.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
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

std::optional<std::int64_t> CheckState(const QObject* control)
{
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

bool SetCheckState(QObject* control, std::int64_t state)
{
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        if (state == win::kBstIndeterminate)
            box->setTristate(true);
        box->setCheckState(state == win::kBstChecked
                ? Qt::Checked
                : (state == win::kBstIndeterminate ? Qt::PartiallyChecked : Qt::Unchecked));
        return true;
    }
    if (auto* radio = qobject_cast<QRadioButton*>(control)) {
        // An option button of a group can be cleared by message, though not by a click.
        const bool exclusive = radio->autoExclusive();
        radio->setAutoExclusive(exclusive && state == win::kBstChecked);
        radio->setChecked(state == win::kBstChecked);
        radio->setAutoExclusive(exclusive);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable()) {
        button->setChecked(state == win::kBstChecked);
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
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* edit = qobject_cast<QTextEdit*>(control))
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

win::ControlReply Click(QObject* control)
{
    auto* button = qobject_cast<QAbstractButton*>(control);
    auto* action = qobject_cast<QAction*>(control);
    if (!button && !action)
        return Status(win::kErrorNotSupported);
    if (!IsEnabled(control))
        return Status(win::kErrorControlDisabled);
    // Run after the answer: the click may open a modal window that would hold the sender.
    QPointer<QObject> guard(control);
    QTimer::singleShot(0, control, [guard] {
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

win::ControlReply CloseWindow(QWidget* window)
{
    // Run after the answer, through the form's own close path, which may refuse.
    QPointer<QWidget> guard(window);
    QTimer::singleShot(0, window, [guard] {
        if (guard)
            guard->close();
    });
    return Result(0);
}

} // namespace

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
        return Click(control);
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
    }
    return Status(win::kErrorNotSupported);
}

} // namespace platform::forms
