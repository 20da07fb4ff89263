#pragma once

#include <QHash>
#include <QSet>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QVariant>

/// A list view in report style over a model, as the suite's lists of records use it: rows
/// keyed by text, a tag per row and per cell, keyed column headers whose widths are in twips
/// and whose display positions can differ from their creation order, several rows selectable,
/// sorting by a value per cell, and optionally a check box and bold text per row.
///
/// Terms:
/// - A column's index is its place in creation order (0 is the first header); its position
///   is where it is shown (0 leftmost). Cell c of a row belongs to the column of index c.
/// - A row's key is unique in the list; rows are found by key whatever the sort did.
/// - A cell's sort value orders the rows when the list is sorted by its column; a cell
///   without one sorts by its text.
namespace platform::forms {

/// The list's model: appends many rows and then tells its views once.
class ReportModel : public QStandardItemModel {
    Q_OBJECT

public:
    using QStandardItemModel::QStandardItemModel;
    void BeginBulk()
    {
        beginResetModel();
        blockSignals(true);
    }
    void EndBulk()
    {
        blockSignals(false);
        endResetModel();
    }
};

class ReportListView : public QTreeView {
    Q_OBJECT

public:
    explicit ReportListView(QWidget* parent = nullptr);
    ~ReportListView() override;

    /// Replaces every header (and empties the list). widthTwips < 0 leaves the default width.
    struct Column {
        QString key;
        QString caption;
        double widthTwips = -1;
    };
    void SetColumns(const QList<Column>& columns);
    int ColumnCount() const;
    QString ColumnKey(int index) const;
    /// -1 when no header has that key (compared exactly).
    int ColumnIndex(const QString& key) const;
    QString ColumnCaption(int index) const;
    double ColumnWidthTwips(int index) const;
    void SetColumnWidthTwips(int index, double twips);
    /// Whether the column still has the list's default width: created without a width of its
    /// own, and neither set since nor resized by the user.
    bool HasDefaultWidth(int index) const;
    /// Widens each column of default width to show its cells whole (never narrower than the
    /// default); the owner calls it after a fill. A column the user resized keeps its width.
    void FitDefaultWidths();
    /// The display position of the header (0 leftmost); -1 for no such header.
    int ColumnPosition(int index) const;
    /// Moves the header to that display position (clamped to the headers there are); false
    /// for no such header.
    bool SetColumnPosition(int index, int position);

    /// Appends a row; -1 (and nothing added) when a row has that key already.
    int AddRow(const QString& key);
    /// Appends many rows at once (the fills of long lists); keys already there are skipped.
    /// Each row: its key, and its cell texts, cell tags and sort values by column index (an
    /// invalid value, or none at that index, is none).
    struct RowData {
        QString key;
        QStringList cells;
        QString tag;
        QList<QVariant> cellTags;
        QList<QVariant> sortValues;
    };
    void AddRows(const QList<RowData>& rows);
    int RowCount() const;
    /// The row of that key, -1 when none.
    int FindRow(const QString& key) const;
    QString RowKey(int row) const;
    bool RemoveRow(const QString& key);
    void Clear();

    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    QVariant CellTag(int row, int column) const;
    void SetCellTag(int row, int column, const QVariant& tag);
    void SetCellSortValue(int row, int column, const QVariant& value);
    QString RowTag(int row) const;
    void SetRowTag(int row, const QString& tag);

    /// Check boxes in the first column (off by default).
    void SetCheckBoxes(bool on);
    bool CheckBoxes() const { return m_checkBoxes; }
    bool IsRowChecked(int row) const;
    void SetRowChecked(int row, bool checked);
    bool IsRowBold(int row) const;
    void SetRowBold(int row, bool bold);

    /// Keys of the selected rows, from the first row to the last.
    QStringList SelectedKeys() const;
    /// Selects or deselects the row of that key (others stay as they are) and scrolls to it;
    /// false when no row has that key.
    bool SelectRow(const QString& key, bool select = true);
    void ClearRowSelection();

    /// Sorts the rows by the column's sort values (stable: equal values keep their order).
    void SortByColumn(int index, Qt::SortOrder order);
    /// The column the rows were last sorted by, -1 when never.
    int SortedColumn() const { return m_sortColumn; }
    Qt::SortOrder SortedOrder() const { return m_sortOrder; }

    QStandardItemModel* Model() const { return m_model; }

Q_SIGNALS:
    /// A header was clicked (the list does not sort itself: its owner decides how).
    void ColumnClicked(int index);
    void RowCheckChanged(int row, bool checked);

private:
    QStandardItem* CellItem(int row, int column) const;

    ReportModel* m_model;
    QHash<QString, QStandardItem*> m_rows;
    // The columns of default width, by index; while set, a resize is the list's own.
    QSet<int> m_defaultWidths;
    bool m_sizing = false;
    bool m_checkBoxes = false;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

/// The item data roles the list keeps its keys, tags and sort values in.
constexpr int kRowKeyRole = Qt::UserRole + 1;
constexpr int kRowTagRole = Qt::UserRole + 2;
constexpr int kCellTagRole = Qt::UserRole + 3;
constexpr int kSortValueRole = Qt::UserRole + 4;

} // namespace platform::forms
