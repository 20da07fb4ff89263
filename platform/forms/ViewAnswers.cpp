/*
 * Answers control messages for list, tree, tab and item views by reading or driving the widget
 * directly. AnswerViewMessage finds the widget's type and offers the request to the matching
 * helper, which returns nothing for a message it does not handle, so the search goes on. Refusals
 * travel as a status, results as a count, an index or rows in the reply. Reading works on a
 * disabled widget, while each changing message is refused there.
 */
#include "platform/forms/ViewAnswers.h"

#include "platform/forms/KeyedTreeView.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/TabStrip.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <algorithm>

namespace platform::forms {

namespace {

namespace win = platform::windows;

win::ControlReply ViewStatus(std::int32_t status)
{
    win::ControlReply reply;
    reply.status = status;
    return reply;
}

win::ControlReply ViewResult(std::int64_t result)
{
    win::ControlReply reply;
    reply.result = result;
    return reply;
}

win::ControlReply ListRows(const ReportListView& list)
{
    win::ControlReply reply;
    const QItemSelectionModel* selection = list.selectionModel();
    for (int row = 0; row < list.RowCount(); ++row) {
        win::ListRowInfo info;
        info.key = list.RowKey(row);
        for (int column = 0; column < list.ColumnCount(); ++column) {
            info.cells << list.Cell(row, column);
            info.cellTags << list.CellTag(row, column).toString();
        }
        info.tag = list.RowTag(row);
        // Without check boxes the field keeps its default, so a reader can tell a list that has
        // none only by what that default is.
        if (list.CheckBoxes())
            info.check = list.IsRowChecked(row) ? win::kBstChecked : win::kBstUnchecked;
        info.bold = list.IsRowBold(row);
        // The empty parent index means the top level: the list is read as flat rows. Qt counts a
        // row as selected only when the whole row is.
        info.selected = selection->isRowSelected(row, QModelIndex());
        reply.rows.push_back(std::move(info));
    }
    reply.result = std::int64_t(reply.rows.size());
    return reply;
}

win::ControlReply ListColumns(const ReportListView& list)
{
    win::ControlReply reply;
    for (int index = 0; index < list.ColumnCount(); ++index) {
        reply.columns.push_back({ list.ColumnKey(index), list.ColumnCaption(index),
            list.ColumnWidthTwips(index), list.ColumnPosition(index) });
    }
    reply.result = std::int64_t(reply.columns.size());
    return reply;
}

win::ControlReply SelectKeys(ReportListView& list, std::int64_t how, const QString& text)
{
    // Only is the highest value accepted. The number is checked before anything is touched, so a
    // bad one leaves the selection as it was.
    if (how < 0 || how > std::int64_t(win::RowSelect::Only))
        return ViewStatus(platform::kErrorInvalidParameter);
    // Keys come one to a line and blank lines are skipped. With Only and no keys at all, the
    // selection is just cleared and the result is 0.
    const QStringList keys = text.split(u'\n', Qt::SkipEmptyParts);
    if (how == std::int64_t(win::RowSelect::Only))
        list.ClearRowSelection();
    std::int64_t found = 0;
    for (const QString& key : keys) {
        // Every value but Deselect selects; Only differs by the clearing above.
        if (list.SelectRow(key, how != std::int64_t(win::RowSelect::Deselect)))
            ++found;
    }
    // Success needs every key found: "a\nb" gives 2 when both exist. If b is missing the answer is
    // an error, yet the change to a stays, as does the clearing done for Only.
    return found == keys.size() ? ViewResult(found) : ViewStatus(platform::kErrorInvalidParameter);
}

std::optional<win::ControlReply> AnswerList(ReportListView& list, const win::ControlRequest& r)
{
    switch (r.message) {
    case win::kLvmGetRows:
        return ListRows(list);
    case win::kLvmGetColumns:
        return ListColumns(list);
    case win::kLvmSelectKeys:
        return list.isEnabled() ? SelectKeys(list, r.wParam, r.text)
                                : ViewStatus(win::kErrorControlDisabled);
    case win::kLvmSetRowCheck: {
        // The order decides which refusal is seen: a list without check boxes says so even when it
        // is disabled, and the row is looked up last.
        if (!list.CheckBoxes())
            return ViewStatus(win::kErrorNotSupported);
        if (!list.isEnabled())
            return ViewStatus(win::kErrorControlDisabled);
        const int row = list.FindRow(r.text);
        if (row < 0)
            return ViewStatus(platform::kErrorInvalidParameter);
        // Any wParam other than kBstChecked clears the check.
        list.SetRowChecked(row, r.wParam == win::kBstChecked);
        return ViewResult(0);
    }
    }
    // No reply, as opposed to an error status, tells AnswerViewMessage to keep looking.
    return std::nullopt;
}

std::optional<win::ControlReply> AnswerTree(KeyedTreeView& tree, const win::ControlRequest& r)
{
    switch (r.message) {
    case win::kTvmGetSelection: {
        win::ControlReply reply;
        // Put in the text, since the key is a string; the numeric result keeps its default.
        reply.text = tree.SelectedKey();
        return reply;
    }
    case win::kTvmSelectKey:
        if (!tree.isEnabled())
            return ViewStatus(win::kErrorControlDisabled);
        // Done before the answer: a node click refills views, it opens no modal window.
        return tree.ClickNode(r.text) ? ViewResult(0)
                                      : ViewStatus(platform::kErrorInvalidParameter);
    }
    return std::nullopt;
}

std::optional<win::ControlReply> AnswerTabs(TabStrip& strip, const win::ControlRequest& r)
{
    switch (r.message) {
    case win::kTcmGetTabs: {
        // Rows are numbered from the top, as a person sees them.
        QList<int> tops;
        for (int index = 0; index < strip.Count(); ++index) {
            if (!tops.contains(strip.TabRect(index).top()))
                tops << strip.TabRect(index).top();
        }
        std::sort(tops.begin(), tops.end());
        win::ControlReply reply;
        for (int index = 0; index < strip.Count(); ++index) {
            win::ListRowInfo info;
            info.key = strip.Key(index);
            info.cells << strip.TabCaption(index);
            // The tag carries the row number as text. The lookup always succeeds, because the list
            // was filled from the same rectangles.
            info.tag = QString::number(tops.indexOf(strip.TabRect(index).top()));
            info.selected = index == strip.SelectedIndex();
            reply.rows.push_back(std::move(info));
        }
        reply.result = std::int64_t(reply.rows.size());
        return reply;
    }
    case win::kTcmSelectTab: {
        if (!strip.isEnabled())
            return ViewStatus(win::kErrorControlDisabled);
        // A key in the text wins over the index in wParam. An unknown key gives -1 and is caught
        // by the same range check as a bad index, before the narrowing to int.
        const std::int64_t index = r.text.isEmpty() ? r.wParam : strip.IndexOf(r.text);
        if (index < 0 || index >= strip.Count())
            return ViewStatus(platform::kErrorInvalidParameter);
        // Done before the answer: a tab's click shows a page, it opens no modal window.
        strip.ClickTab(int(index));
        return ViewResult(index);
    }
    }
    return std::nullopt;
}

std::optional<win::ControlReply> AnswerMultiSelect(
    QAbstractItemView& view, const win::ControlRequest& r)
{
    const QAbstractItemModel* model = view.model();
    QItemSelectionModel* selection = view.selectionModel();
    // A view without a model has neither rows nor a selection to report.
    if (!model || !selection)
        return ViewStatus(win::kErrorNotSupported);
    // Rows are counted below the view's root index, and the same parent is passed to each later
    // call; mixing parents would address other rows.
    const int count = model->rowCount(view.rootIndex());
    switch (r.message) {
    case win::kLbGetSelItems: {
        win::ControlReply reply;
        for (int row = 0; row < count; ++row) {
            if (selection->isRowSelected(row, view.rootIndex()))
                reply.selected.push_back(row);
        }
        reply.result = std::int64_t(reply.selected.size());
        return reply;
    }
    case win::kLbSetSel: {
        if (!view.isEnabled())
            return ViewStatus(win::kErrorControlDisabled);
        bool ok = false;
        // The row number comes as text and wParam says whether to select or deselect. A bad number
        // is answered with kLbErr as the result, not with a status.
        const int index = r.text.toInt(&ok);
        if (!ok || index < -1 || index >= count)
            return ViewResult(win::kLbErr);
        // Rows widens the change from the first column's cell to the whole row, which
        // isRowSelected needs in order to see it.
        const auto flags = (r.wParam ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
            | QItemSelectionModel::Rows;
        // -1 stands for every row: with 5 rows it runs 0 to 4, and with none it does nothing and
        // still succeeds. Index 3 runs just row 3.
        for (int row = (index < 0 ? 0 : index); row < (index < 0 ? count : index + 1); ++row)
            selection->select(model->index(row, 0, view.rootIndex()), flags);
        return ViewResult(0);
    }
    }
    return std::nullopt;
}

} // namespace

std::optional<windows::ControlReply> AnswerViewMessage(
    QObject* control, const windows::ControlRequest& request)
{
    // A cast that fails, also for a null control, gives null and moves on to the next type.
    if (auto* list = qobject_cast<ReportListView*>(control)) {
        if (auto reply = AnswerList(*list, request))
            return reply;
    }
    if (auto* tree = qobject_cast<KeyedTreeView*>(control)) {
        if (auto reply = AnswerTree(*tree, request))
            return reply;
    }
    if (auto* strip = qobject_cast<TabStrip*>(control)) {
        if (auto reply = AnswerTabs(*strip, request))
            return reply;
    }
    // Checked after the specific types, so a list or tree that is also an item view can answer
    // these two once its own helper has passed on them.
    if (request.message == win::kLbGetSelItems || request.message == win::kLbSetSel) {
        if (auto* view = qobject_cast<QAbstractItemView*>(control))
            return AnswerMultiSelect(*view, request);
        return ViewStatus(win::kErrorNotSupported);
    }
    // Reached when the widget did not handle the request. A message of this family sent to the
    // wrong kind of widget, such as kTcmGetTabs to a list, is refused by name; for anything else
    // the empty return leaves the answer to the caller.
    switch (request.message) {
    case win::kLvmGetRows:
    case win::kLvmGetColumns:
    case win::kLvmSelectKeys:
    case win::kLvmSetRowCheck:
    case win::kTvmGetSelection:
    case win::kTvmSelectKey:
    case win::kTcmGetTabs:
    case win::kTcmSelectTab:
        return ViewStatus(win::kErrorNotSupported);
    }
    return std::nullopt;
}

} // namespace platform::forms
