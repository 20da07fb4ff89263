/*
 * Implements a keyed report list on a Qt tree view, with all cells held by the item model. The row
 * key, row tag, check box and cell 0 share the item in column 0, and m_rows maps each key to that
 * item rather than to a row number, so lookups survive sorting and removal. Large changes run
 * between BeginBulk and EndBulk, which silence the model and finish with a reset, so whatever must
 * outlive them is saved by key first. SetColumns comes before filling because it empties the list.
 * Header clicks are only reported; the owner answers by calling SortByColumn.
 */
#include "platform/forms/ReportListView.h"

#include "platform/forms/Ui.h"

#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <algorithm>
#include <numeric>
#include <utility>

namespace platform::forms {

namespace {

// A cell without a sort value of its own sorts by its text.
class ReportCell : public QStandardItem {
public:
    using QStandardItem::QStandardItem;
    // The fallback is worked out at each read, so a cell without its own sort value follows later
    // text changes. Such cells compare as strings: "10" sorts before "9", which is why numeric
    // columns need explicit sort values.
    QVariant data(int role) const override
    {
        if (role == kSortValueRole) {
            const QVariant own = QStandardItem::data(role);
            return own.isValid() ? own : QStandardItem::data(Qt::DisplayRole);
        }
        return QStandardItem::data(role);
    }
    // The model clones its prototype when it has to create a cell itself. Without this override it
    // would get a plain QStandardItem, which lacks the fallback to the text.
    QStandardItem* clone() const override { return new ReportCell; }
};

ReportCell* NewCell(const QString& text = {})
{
    auto* cell = new ReportCell(text);
    cell->setEditable(false);
    return cell;
}

} // namespace

ReportListView::ReportListView(QWidget* parent)
    : QTreeView(parent)
    , m_model(new ReportModel(this))
{
    m_model->setItemPrototype(new ReportCell);
    m_model->setSortRole(kSortValueRole);
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    header()->setSectionsMovable(true);
    // Must stay after setSortingEnabled(false), which also turns off clicking on the sections;
    // sectionClicked, and with it ColumnClicked, depends on this.
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &ReportListView::ColumnClicked);
    // A column the user resized is no longer of default width.
    connect(header(), &QHeaderView::sectionResized, this, [this](int index, int, int) {
        // sectionResized fires during resizeSection too, so the code's own resizes hold m_sizing
        // true to be told apart from the user's.
        if (!m_sizing)
            m_defaultWidths.remove(index);
    });
    // itemChanged reports any data change of a cell, so with check boxes on, a new text or tag in
    // column 0 also emits RowCheckChanged with the current state. Receivers should not take the
    // signal as proof that the check was toggled.
    connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (m_checkBoxes && item->column() == 0 && item->isCheckable())
            Q_EMIT RowCheckChanged(item->row(), item->checkState() == Qt::Checked);
    });
}

ReportListView::~ReportListView() = default;

void ReportListView::SetColumns(const QList<Column>& columns)
{
    Clear();
    // Put the headers back in creation order first: positions are set afresh by the owner.
    header()->reset();
    // Going through zero columns discards the old header data, so no earlier key or caption
    // carries over to a new column.
    m_model->setColumnCount(0);
    m_model->setColumnCount(int(columns.size()));
    for (int i = 0; i < columns.size(); ++i) {
        m_model->setHeaderData(i, Qt::Horizontal, columns[i].caption, Qt::DisplayRole);
        m_model->setHeaderData(i, Qt::Horizontal, columns[i].key, kRowKeyRole);
    }
    m_defaultWidths.clear();
    for (int i = 0; i < columns.size(); ++i) {
        // Ascending order matters: placing section i leaves sections 0 to i-1 where they are.
        // Headers shown as 2, 0, 1 become 0, 2, 1 and then 0, 1, 2.
        header()->moveSection(header()->visualIndex(i), i);
        if (columns[i].widthTwips >= 0) {
            SetColumnWidthTwips(i, columns[i].widthTwips);
        } else {
            const QScopedValueRollback sizing(m_sizing, true);
            header()->resizeSection(i, header()->defaultSectionSize());
            m_defaultWidths.insert(i);
        }
    }
    m_sortColumn = -1;
}

bool ReportListView::HasDefaultWidth(int index) const
{
    return m_defaultWidths.contains(index);
}

void ReportListView::FitDefaultWidths()
{
    // Without this guard the resize handler would remove entries from m_defaultWidths while the
    // loop walks it, and fitted columns would stop counting as default width.
    const QScopedValueRollback sizing(m_sizing, true);
    // The width is computed afresh on each call, so a column may also shrink back. With a default
    // of 100, a hint of 180 gives 180 and a later hint of 60 gives 100.
    for (const int index : std::as_const(m_defaultWidths)) {
        // The cells only: a long caption was cut at the default width before, and still is.
        const int wanted = std::max(header()->defaultSectionSize(), sizeHintForColumn(index));
        if (header()->sectionSize(index) != wanted)
            header()->resizeSection(index, wanted);
    }
}

int ReportListView::ColumnCount() const
{
    return m_model->columnCount();
}

QString ReportListView::ColumnKey(int index) const
{
    return m_model->headerData(index, Qt::Horizontal, kRowKeyRole).toString();
}

// Scans from the first index, so the lowest one wins if two headers share a key.
int ReportListView::ColumnIndex(const QString& key) const
{
    for (int i = 0; i < m_model->columnCount(); ++i) {
        if (ColumnKey(i) == key)
            return i;
    }
    return -1;
}

QString ReportListView::ColumnCaption(int index) const
{
    return m_model->headerData(index, Qt::Horizontal, Qt::DisplayRole).toString();
}

double ReportListView::ColumnWidthTwips(int index) const
{
    if (index < 0 || index >= ColumnCount())
        return -1;
    return header()->sectionSize(index) * TwipsPerPixel();
}

void ReportListView::SetColumnWidthTwips(int index, double twips)
{
    if (index < 0 || index >= ColumnCount() || twips < 0)
        return;
    // Done by hand because the guard below keeps the resize handler from doing it.
    m_defaultWidths.remove(index);
    const QScopedValueRollback sizing(m_sizing, true);
    // Rounds to the nearest whole pixel, so a width read back can differ from the one set. At 15
    // twips a pixel, 1000 twips become 67 pixels, which read back as 1005.
    header()->resizeSection(index, int(twips / TwipsPerPixel() + 0.5));
}

int ReportListView::ColumnPosition(int index) const
{
    if (index < 0 || index >= ColumnCount())
        return -1;
    return header()->visualIndex(index);
}

bool ReportListView::SetColumnPosition(int index, int position)
{
    if (index < 0 || index >= ColumnCount())
        return false;
    // moveSection takes display positions, hence the visualIndex lookup. With four columns,
    // position 9 becomes 3 and -2 becomes 0; the index check above guarantees at least one column,
    // so the clamp range is valid.
    header()->moveSection(header()->visualIndex(index), std::clamp(position, 0, ColumnCount() - 1));
    return true;
}

int ReportListView::AddRow(const QString& key)
{
    if (m_rows.contains(key))
        return -1;
    QList<QStandardItem*> cells;
    // Even a list without columns needs one cell, as the key is stored in column 0.
    const int count = std::max(1, ColumnCount());
    for (int c = 0; c < count; ++c)
        cells << NewCell();
    cells[0]->setData(key, kRowKeyRole);
    // Set before the row joins the model, so adding a row emits no RowCheckChanged for it.
    if (m_checkBoxes)
        cells[0]->setCheckable(true), cells[0]->setCheckState(Qt::Unchecked);
    m_model->appendRow(cells);
    m_rows.insert(key, cells[0]);
    return m_model->rowCount() - 1;
}

void ReportListView::AddRows(const QList<RowData>& rows)
{
    const int count = std::max(1, ColumnCount());
    // One insertion for the whole batch: the view lays itself out once, not once a row.
    QList<QList<QStandardItem*>> columns(count);
    int added = 0;
    // Keys enter m_rows inside this loop, so a key repeated within the batch is skipped as well
    // and its first row wins. Cells are gathered per column, and only for accepted rows.
    for (const RowData& row : rows) {
        if (m_rows.contains(row.key))
            continue;
        // The column count decides: with three columns, a row of two texts gets an empty third
        // cell, and a row of five loses its last two.
        for (int c = 0; c < count; ++c) {
            ReportCell* cell = NewCell(c < row.cells.size() ? row.cells[c] : QString());
            if (c < row.cellTags.size() && row.cellTags[c].isValid())
                cell->setData(row.cellTags[c], kCellTagRole);
            if (c < row.sortValues.size() && row.sortValues[c].isValid())
                cell->setData(row.sortValues[c], kSortValueRole);
            columns[c] << cell;
        }
        QStandardItem* first = columns[0].back();
        first->setData(row.key, kRowKeyRole);
        first->setData(row.tag, kRowTagRole);
        if (m_checkBoxes)
            first->setCheckable(true), first->setCheckState(Qt::Unchecked);
        m_rows.insert(row.key, first);
        ++added;
    }
    // Returning before the bulk reset matters, because a reset makes the view drop its selection
    // and current row.
    if (added == 0)
        return;
    // The model is filled quietly and the view told once: a signal a cell made the view lay
    // itself out again for every one of ten thousand rows.
    m_model->BeginBulk();
    for (int r = 0; r < added; ++r) {
        QList<QStandardItem*> row;
        row.reserve(count);
        for (int c = 0; c < count; ++c)
            row << columns[c][r];
        m_model->appendRow(row);
    }
    m_model->EndBulk();
}

int ReportListView::RowCount() const
{
    return m_model->rowCount();
}

int ReportListView::FindRow(const QString& key) const
{
    const auto found = m_rows.constFind(key);
    // The item is asked for its present row, so m_rows needs no update when other rows are removed
    // or moved.
    return found == m_rows.constEnd() ? -1 : (*found)->row();
}

QString ReportListView::RowKey(int row) const
{
    const QStandardItem* item = m_model->item(row, 0);
    return item ? item->data(kRowKeyRole).toString() : QString();
}

bool ReportListView::RemoveRow(const QString& key)
{
    const int row = FindRow(key);
    if (row < 0)
        return false;
    // The entry goes first, as removeRow deletes the cell it points to; anything reacting to the
    // removal then cannot reach it through m_rows.
    m_rows.remove(key);
    m_model->removeRow(row);
    return true;
}

void ReportListView::Clear()
{
    // The map holds bare pointers to cells deleted below, so it is emptied before them.
    m_rows.clear();
    // Rows taken from the end and deleted free: a cell deleted inside the model looks itself
    // up among all its siblings, which made emptying a long list take quadratic time.
    m_model->BeginBulk();
    // takeRow hands ownership of the cells to the caller, which is why they are deleted here.
    for (int row = m_model->rowCount() - 1; row >= 0; --row)
        qDeleteAll(m_model->takeRow(row));
    m_model->EndBulk();
}

// Fills a gap in the model with an empty cell, so even a read may create one; the model then owns
// it. Returns nullptr only for a row or column out of range, which the getters turn into an empty
// result and the setters ignore.
QStandardItem* ReportListView::CellItem(int row, int column) const
{
    if (row < 0 || row >= m_model->rowCount() || column < 0 || column >= ColumnCount())
        return nullptr;
    QStandardItem* item = m_model->item(row, column);
    if (!item) {
        item = NewCell();
        m_model->setItem(row, column, item);
    }
    return item;
}

QString ReportListView::Cell(int row, int column) const
{
    const QStandardItem* item = CellItem(row, column);
    return item ? item->text() : QString();
}

void ReportListView::SetCell(int row, int column, const QString& text)
{
    if (QStandardItem* item = CellItem(row, column))
        item->setText(text);
}

QVariant ReportListView::CellTag(int row, int column) const
{
    const QStandardItem* item = CellItem(row, column);
    return item ? item->data(kCellTagRole) : QVariant();
}

void ReportListView::SetCellTag(int row, int column, const QVariant& tag)
{
    if (QStandardItem* item = CellItem(row, column))
        item->setData(tag, kCellTagRole);
}

// An invalid value removes the cell's own sort value, so it sorts by its text again. Rows do not
// move until the next SortByColumn.
void ReportListView::SetCellSortValue(int row, int column, const QVariant& value)
{
    if (QStandardItem* item = CellItem(row, column))
        item->setData(value, kSortValueRole);
}

QString ReportListView::RowTag(int row) const
{
    const QStandardItem* item = m_model->item(row, 0);
    return item ? item->data(kRowTagRole).toString() : QString();
}

void ReportListView::SetRowTag(int row, const QString& tag)
{
    if (QStandardItem* item = m_model->item(row, 0))
        item->setData(tag, kRowTagRole);
}

void ReportListView::SetCheckBoxes(bool on)
{
    m_checkBoxes = on;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem* item = m_model->item(row, 0);
        item->setCheckable(on);
        // The view draws a box wherever this role holds a value, so switching off must erase it,
        // not just clear the checkable flag. Switching on unchecks every row, even if boxes were
        // already on.
        item->setData(on ? QVariant(Qt::Unchecked) : QVariant(), Qt::CheckStateRole);
    }
}

bool ReportListView::IsRowChecked(int row) const
{
    const QStandardItem* item = m_model->item(row, 0);
    return item && m_checkBoxes && item->checkState() == Qt::Checked;
}

void ReportListView::SetRowChecked(int row, bool checked)
{
    // The change passes through itemChanged, so the owner receives RowCheckChanged as it does for
    // a user's click.
    if (QStandardItem* item = m_model->item(row, 0); item && m_checkBoxes)
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool ReportListView::IsRowBold(int row) const
{
    const QStandardItem* item = m_model->item(row, 0);
    return item && item->font().bold();
}

void ReportListView::SetRowBold(int row, bool bold)
{
    // The font belongs to each cell, so the whole row is set, while IsRowBold reads column 0
    // alone.
    for (int c = 0; c < std::max(1, ColumnCount()); ++c) {
        if (QStandardItem* item = CellItem(row, c)) {
            QFont font = item->font();
            font.setBold(bold);
            item->setFont(font);
        }
    }
}

QStringList ReportListView::SelectedKeys() const
{
    QStringList keys;
    const QItemSelectionModel* selection = selectionModel();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (selection->isRowSelected(row, QModelIndex()))
            keys << RowKey(row);
    }
    return keys;
}

bool ReportListView::SelectRow(const QString& key, bool select)
{
    const int row = FindRow(key);
    if (row < 0)
        return false;
    const QModelIndex index = m_model->index(row, 0);
    selectionModel()->select(index,
        (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
            | QItemSelectionModel::Rows);
    // Deselecting neither moves the current row nor scrolls. NoUpdate makes the row current
    // without disturbing the selection just made.
    if (select) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        scrollTo(index);
    }
    return true;
}

void ReportListView::ClearRowSelection()
{
    selectionModel()->clearSelection();
}

void ReportListView::SortByColumn(int index, Qt::SortOrder order)
{
    if (index < 0 || index >= ColumnCount())
        return;
    // The rows are taken out and put back in their new order rather than sorted inside the
    // model: the model's own sort leaves every cell's remembered place stale, and each cell
    // deleted later searched its siblings for itself (emptying a long list took seconds).
    const int rows = m_model->rowCount();
    QList<QVariant> values(rows);
    for (int row = 0; row < rows; ++row) {
        const QStandardItem* cell = m_model->item(row, index);
        values[row] = cell ? cell->data(kSortValueRole) : QVariant();
    }
    const auto less = [](const QVariant& a, const QVariant& b) {
        // A missing value sorts before any present one, so it comes first ascending and last
        // descending; two missing values are equal.
        if (!a.isValid() || !b.isValid())
            return !a.isValid() && b.isValid();
        return QVariant::compare(a, b) == QPartialOrdering::Less;
    };
    QList<int> sorted(rows);
    std::iota(sorted.begin(), sorted.end(), 0);
    // Sorts row numbers, not cells. Descending swaps the operands instead of reversing the result,
    // so ties keep their order: values 3, 1, 3 give rows 1, 0, 2 ascending and 0, 2, 1 descending.
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        return order == Qt::AscendingOrder ? less(values[a], values[b])
                                           : less(values[b], values[a]);
    });
    // Saved as keys because the reset clears selection and current row, and row numbers change.
    const QStringList selected = SelectedKeys();
    const QString current = currentIndex().isValid() ? RowKey(currentIndex().row()) : QString();
    QList<QList<QStandardItem*>> taken(rows);
    m_model->BeginBulk();
    // Taking from the end keeps the remaining row numbers valid. The same items go back in, so the
    // pointers in m_rows stay good.
    for (int row = rows - 1; row >= 0; --row)
        taken[row] = m_model->takeRow(row);
    for (const int row : sorted)
        m_model->appendRow(taken[row]);
    m_model->EndBulk();
    for (const QString& key : selected) {
        if (const int row = FindRow(key); row >= 0)
            selectionModel()->select(
                m_model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (const int row = current.isEmpty() ? -1 : FindRow(current); row >= 0)
        selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
    // Records the last sort only: rows added later go to the end, and these fields do not change.
    m_sortColumn = index;
    m_sortOrder = order;
}

} // namespace platform::forms
