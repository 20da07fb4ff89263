/*
 * Checks the report list and the keyed tree first directly in this process, then from outside as
 * another program would use them. For the second part a child process shows frmKeyed modally,
 * while the test finds its window by class and title and works on its controls by object name.
 * Rows, columns and nodes are addressed by key, list box items by index, and failures come back as
 * error codes. The outside steps share the state of that one window: selections, check marks and
 * the chosen node left by one call are what later calls read, so their order matters.
 */
#include "platform/forms/BarParts.h"
#include "platform/forms/Form.h"
#include "platform/forms/KeyedTreeView.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QDate>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <iostream>

namespace {

namespace win = platform::windows;
using platform::forms::KeyedTreeView;
using platform::forms::ReportListView;
using KeyedViewsTest = qvil::test::WorldRootTest;

// The limit for a single wait on the child or the driver program, not for the whole test.
constexpr int kKeyedViewsTimeoutMs = 20000;

// Reduces a result to one number that can be compared or stored in a table: 0 for success,
// otherwise the error code.
template <typename T> std::int32_t ViewErrorOf(const std::expected<T, std::int32_t>& outcome)
{
    return outcome ? 0 : outcome.error();
}

// Reads the keys from top to bottom as the rows stand now, so the result changes with each sort.
QStringList KeysInOrder(const ReportListView& list)
{
    QStringList keys;
    for (int row = 0; row < list.RowCount(); ++row)
        keys << list.RowKey(row);
    return keys;
}

TEST_F(KeyedViewsTest, RowsAreFoundByKeyAndSortedByTheirValuesNotTheirTexts)
{
    ReportListView list;
    // A column is given as key, caption and width. The icon column takes index 0, so When is
    // column 1 and Size column 2.
    list.SetColumns({ { u"Icon"_qs, {}, 0 }, { u"When"_qs, u"When"_qs, 2025 },
        { u"Size"_qs, u"Size"_qs, -1 } });
    struct Row {
        const char* key;
        QString when; // shown text: day.month.year, which sorts wrongly as text
        QDate date;
        QString size;
        int bytes;
    };
    // As text the dates would run 01.01.2009, 15.06.2008, 31.12.2008, with 2009 first. Three rows
    // show the same "1 KB" for 900, 100 and 900 bytes, and TV1 and TV4 are equal in both columns
    // to test ties.
    const Row rows[] = {
        { "TV1", u"01.01.2009"_qs, QDate(2009, 1, 1), u"1 KB"_qs, 900 },
        { "TV2", u"31.12.2008"_qs, QDate(2008, 12, 31), u"1 KB"_qs, 100 },
        { "TV3", u"15.06.2008"_qs, QDate(2008, 6, 15), u"2 KB"_qs, 1500 },
        { "TV4", u"01.01.2009"_qs, QDate(2009, 1, 1), u"1 KB"_qs, 900 },
    };
    for (const Row& row : rows) {
        // The index serves to fill the row right away; a later sort can move the row, and then its
        // key is the way back to it.
        const int at = list.AddRow(QString::fromLatin1(row.key));
        ASSERT_GE(at, 0);
        list.SetCell(at, 1, row.when);
        list.SetCellSortValue(at, 1, row.date);
        list.SetCell(at, 2, row.size);
        list.SetCellTag(at, 2, row.bytes);
        list.SetCellSortValue(at, 2, row.bytes);
        list.SetRowTag(at, QStringLiteral("Id=%1\r\n").arg(row.key));
    }
    EXPECT_EQ(list.AddRow(u"TV2"_qs), -1) << "a key is unique";
    EXPECT_EQ(list.RowCount(), 4);

    struct SortCase {
        const char* what;
        int column;
        Qt::SortOrder order;
        QStringList keys;
    };
    // Descending is not the ascending order reversed: TV1 stays ahead of TV4 both ways because
    // they tie. By bytes the order is 100, 900, 900, 1500, hence TV2, TV1, TV4, TV3.
    const SortCase cases[] = {
        { "dates ascending, ties keep their order", 1, Qt::AscendingOrder,
            { u"TV3"_qs, u"TV2"_qs, u"TV1"_qs, u"TV4"_qs } },
        { "dates descending", 1, Qt::DescendingOrder,
            { u"TV1"_qs, u"TV4"_qs, u"TV2"_qs, u"TV3"_qs } },
        { "two 1 KB rows by their bytes", 2, Qt::AscendingOrder,
            { u"TV2"_qs, u"TV1"_qs, u"TV4"_qs, u"TV3"_qs } },
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.what);
        list.SortByColumn(c.column, c.order);
        EXPECT_EQ(KeysInOrder(list), c.keys);
        EXPECT_EQ(list.SortedColumn(), c.column);
    }
    // Rows keep their cells, tags and keys wherever the sort put them.
    const int row = list.FindRow(u"TV3"_qs);
    EXPECT_EQ(list.RowKey(row), u"TV3");
    EXPECT_EQ(list.Cell(row, 1), u"15.06.2008");
    EXPECT_EQ(list.CellTag(row, 2).toInt(), 1500);
    EXPECT_EQ(list.RowTag(row), u"Id=TV3\r\n");

    // Selecting a second row adds to the selection, and an unknown key is refused without
    // disturbing it.
    ASSERT_TRUE(list.SelectRow(u"TV1"_qs));
    ASSERT_TRUE(list.SelectRow(u"TV3"_qs));
    EXPECT_FALSE(list.SelectRow(u"TV9"_qs));
    // By date the rows now stand TV3, TV2, TV1, TV4, so the selection reads TV3, TV1 although TV1
    // was selected first.
    list.SortByColumn(1, Qt::AscendingOrder);
    EXPECT_EQ(list.SelectedKeys(), QStringList({ u"TV3"_qs, u"TV1"_qs })) << "in row order";
    // Removing a selected row also takes it out of the selection.
    ASSERT_TRUE(list.RemoveRow(u"TV3"_qs));
    EXPECT_EQ(list.FindRow(u"TV3"_qs), -1);
    EXPECT_EQ(list.SelectedKeys(), QStringList({ u"TV1"_qs }));
    EXPECT_GE(list.AddRow(u"TV3"_qs), 0) << "a removed key is free again";
}

TEST_F(KeyedViewsTest, ColumnsKeepTheirKeysWhereverTheyAreShown)
{
    ReportListView list;
    list.SetColumns({ { u"Icon"_qs, {}, 0 }, { u"A"_qs, u"Alpha"_qs, 1500 },
        { u"B"_qs, u"Beta"_qs, 3000 }, { u"C"_qs, u"Gamma"_qs, -1 } });
    EXPECT_EQ(list.ColumnIndex(u"B"_qs), 2);
    EXPECT_EQ(list.ColumnIndex(u"b"_qs), -1) << "keys compare exactly";
    // Widths are shown in whole pixels, so a width read back may be off by up to one pixel's worth
    // of twips.
    EXPECT_NEAR(list.ColumnWidthTwips(1), 1500, platform::forms::TwipsPerPixel());
    EXPECT_NEAR(list.ColumnWidthTwips(2), 3000, platform::forms::TwipsPerPixel());
    // Takes the column's index, then its new place. The order Icon, A, B, C becomes Icon, C, A, B,
    // which puts A at position 2.
    ASSERT_TRUE(list.SetColumnPosition(3, 1));
    EXPECT_EQ(list.ColumnPosition(3), 1);
    EXPECT_EQ(list.ColumnPosition(1), 2) << "the others move aside";
    EXPECT_EQ(list.ColumnKey(3), u"C") << "the index stays the creation order";
    // From Icon, C, A, B this gives Icon, C, B, A, so A ends at 3. A position too large is
    // accepted, but the unknown column index 7 below is refused.
    EXPECT_TRUE(list.SetColumnPosition(1, 99)) << "a position past the end is the last";
    EXPECT_EQ(list.ColumnPosition(1), 3);
    EXPECT_FALSE(list.SetColumnPosition(7, 0));

    // New headers start again in creation order.
    list.SetColumns({ { u"Icon"_qs, {}, 0 }, { u"A"_qs, u"Alpha"_qs, -1 } });
    EXPECT_EQ(list.ColumnPosition(1), 1);
}

// A window with a report list (check boxes, bold rows), a keyed tree, a list box of several
// selected items, a toolbar and a status panel; a node click writes the node into the panel.
class frmKeyed final : public platform::forms::Form {
public:
    frmKeyed()
        : Form(u"frmKeyed"_qs)
    {
    }

protected:
    void Build(QWidget* window) override
    {
        window->setWindowTitle(u"Keyed"_qs);
        auto* layout = new QVBoxLayout(window);
        auto* toolbar = new QToolBar(window);
        toolbar->setObjectName(u"ctlToolbar"_qs);
        layout->addWidget(toolbar);
        platform::forms::AddToolButton(toolbar, u"Delete"_qs, {});
        auto* tree = new KeyedTreeView(window);
        tree->setObjectName(u"treFolders"_qs);
        tree->AddNode({}, u"INBOX"_qs, u"Inbox"_qs);
        tree->AddNode({}, u"OUTBOX"_qs, u"Outbox"_qs);
        // Selected before NodeClicked is connected at the end of Build, so this cannot write INBOX
        // into the panel.
        tree->SelectNode(u"INBOX"_qs);
        layout->addWidget(tree);
        auto* list = new ReportListView(window);
        list->setObjectName(u"lvItems"_qs);
        list->SetCheckBoxes(true);
        list->SetColumns({ { u"Icon"_qs, {}, 0 }, { u"Name"_qs, u"Name"_qs, 1500 },
            { u"Size"_qs, u"Size"_qs, 900 } });
        for (int i = 1; i <= 3; ++i) {
            const int row = list->AddRow(QStringLiteral("K%1").arg(i));
            // The line break is deliberate: it must survive the way to another process, and the
            // driver program must still print one line per row.
            list->SetCell(row, 1, QStringLiteral("Name\r\n%1").arg(i));
            list->SetCell(row, 2, QStringLiteral("%1 KB").arg(i));
            // Stored as a number but read as text from outside: the tag 2000 of K2 arrives as
            // "2000".
            list->SetCellTag(row, 2, i * 1000);
            list->SetRowTag(row, QStringLiteral("Id=%1\r\n").arg(i));
        }
        // Row 1 is the second row, K2.
        list->SetRowBold(1, true);
        // Puts Size ahead of Name on the screen, so the test can tell a column's position from its
        // index.
        list->SetColumnPosition(2, 1);
        layout->addWidget(list);
        auto* box = new QListWidget(window);
        box->setObjectName(u"lstColumns"_qs);
        box->setSelectionMode(QAbstractItemView::MultiSelection);
        box->addItems({ u"Alpha"_qs, u"Beta"_qs, u"Gamma"_qs });
        layout->addWidget(box);
        auto* status = new QStatusBar(window);
        status->setObjectName(u"ctlStatus"_qs);
        layout->addWidget(status);
        // The status bar's name and this key together make ctlStatus_NODE, the name by which the
        // test reads the panel.
        QLabel* panel = platform::forms::AddStatusPanel(status, u"NODE"_qs);
        // The signal carries the node's key, not its caption: the panel shows OUTBOX, not Outbox.
        connect(tree, &KeyedTreeView::NodeClicked, panel, &QLabel::setText);
    }
};

QVIL_TEST_CHILD(KeyedForm)
{
    frmKeyed form;
    QTimer::singleShot(0, [] { std::cout << "ready" << std::endl; });
    // Returns when the test closes the window from outside; the child then ends with 0.
    form.Show(platform::forms::Form::Modality::Modal);
    return 0;
}

TEST_F(KeyedViewsTest, AnotherProcessReadsAndSelectsRowsColumnsNodesAndItemsByKey)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    // Started after the driver is declared, because the child's form is modal and would not be
    // shown with neither a display nor a driver.
    QProcess child;
    QStringList command = qvil::test::ChildCommand(u"KeyedForm"_qs);
    // The list is passed by reference, so start() sees it with the program's name already taken
    // off the front.
    child.start(command.takeFirst(), command);
    const platform::Hwnd form
        = win::WaitForWindow(QString::fromLatin1(platform::forms::kFormWindowClass), u"Keyed"_qs,
            kKeyedViewsTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(form, 0u);

    auto rows = win::GetListRows(form, u"lvItems"_qs);
    ASSERT_TRUE(rows.has_value()) << rows.error();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(rows->at(1).key, u"K2");
    EXPECT_EQ(rows->at(1).cells, QStringList({ QString(), u"Name\r\n2"_qs, u"2 KB"_qs }))
        << "cells by creation order, line breaks kept";
    EXPECT_EQ(rows->at(1).cellTags.value(2), u"2000");
    EXPECT_EQ(rows->at(1).tag, u"Id=2\r\n");
    EXPECT_TRUE(rows->at(1).bold);
    EXPECT_FALSE(rows->at(0).bold);
    EXPECT_EQ(rows->at(0).check, win::kBstUnchecked);

    const auto columns = win::GetListColumns(form, u"lvItems"_qs);
    ASSERT_TRUE(columns.has_value());
    ASSERT_EQ(columns->size(), 3u);
    EXPECT_EQ(columns->at(2).key, u"Size");
    EXPECT_EQ(columns->at(2).position, 1);
    EXPECT_EQ(columns->at(1).position, 2);
    EXPECT_EQ(columns->at(1).caption, u"Name");
    // Compared with 1400, not the 1500 it was given, to leave room for rounding to pixels.
    EXPECT_GT(columns->at(1).widthTwips, 1400);

    // These three calls add up: K1 and K3 are selected, K1 is dropped, then K2 is added although
    // K9 fails. K2 and K3 remain, as the rows read below confirm.
    ASSERT_TRUE(
        win::SelectListRows(form, u"lvItems"_qs, { u"K1"_qs, u"K3"_qs }, win::RowSelect::Select));
    ASSERT_TRUE(win::SelectListRows(form, u"lvItems"_qs, { u"K1"_qs }, win::RowSelect::Deselect));
    EXPECT_EQ(ViewErrorOf(win::SelectListRows(
                  form, u"lvItems"_qs, { u"K2"_qs, u"K9"_qs }, win::RowSelect::Select)),
        platform::kErrorInvalidParameter)
        << "a missing key is an error; the others are done";
    ASSERT_TRUE(win::SetListRowCheck(form, u"lvItems"_qs, u"K3"_qs, win::kBstChecked));
    rows = win::GetListRows(form, u"lvItems"_qs);
    ASSERT_TRUE(rows.has_value());
    EXPECT_FALSE(rows->at(0).selected);
    EXPECT_TRUE(rows->at(1).selected);
    EXPECT_TRUE(rows->at(2).selected);
    EXPECT_EQ(rows->at(2).check, win::kBstChecked);
    // Replaces the selection instead of adding to it, so K2 and K3 are dropped.
    ASSERT_TRUE(win::SelectListRows(form, u"lvItems"_qs, { u"K1"_qs }, win::RowSelect::Only));
    rows = win::GetListRows(form, u"lvItems"_qs);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(int(rows->at(0).selected) + int(rows->at(1).selected) + int(rows->at(2).selected), 1);
    EXPECT_TRUE(rows->at(0).selected);

    EXPECT_EQ(win::GetSelectedTreeNode(form, u"treFolders"_qs), u"INBOX");
    ASSERT_TRUE(win::SelectTreeNode(form, u"treFolders"_qs, u"OUTBOX"_qs));
    EXPECT_EQ(win::GetSelectedTreeNode(form, u"treFolders"_qs), u"OUTBOX");
    EXPECT_EQ(win::GetControlText(form, u"ctlStatus_NODE"_qs), u"OUTBOX") << "as a click";
    EXPECT_EQ(ViewErrorOf(win::SelectTreeNode(form, u"treFolders"_qs, u"TRASH"_qs)),
        platform::kErrorInvalidParameter);

    ASSERT_TRUE(win::SetItemSelected(form, u"lstColumns"_qs, 0, true));
    ASSERT_TRUE(win::SetItemSelected(form, u"lstColumns"_qs, 2, true));
    EXPECT_EQ(win::GetSelectedItems(form, u"lstColumns"_qs), (std::vector<std::int64_t> { 0, 2 }));
    // Index -1 stands for all items, so this clears both selections.
    ASSERT_TRUE(win::SetItemSelected(form, u"lstColumns"_qs, -1, false));
    EXPECT_EQ(win::GetSelectedItems(form, u"lstColumns"_qs), std::vector<std::int64_t> {});
    // The box has three items, so 3 is the first index past the end.
    EXPECT_EQ(ViewErrorOf(win::SetItemSelected(form, u"lstColumns"_qs, 3, true)),
        platform::kErrorInvalidParameter);

    struct Refusal {
        const char* what;
        std::int32_t error;
    };
    // The calls are made while this table is filled; the loop only compares. A control of the
    // wrong kind gives a different error from a missing key or index.
    const Refusal refusals[] = {
        { "a tree has no rows", ViewErrorOf(win::GetListRows(form, u"treFolders"_qs)) },
        { "a list has no node", ViewErrorOf(win::GetSelectedTreeNode(form, u"lvItems"_qs)) },
        { "a label has no items", ViewErrorOf(win::GetSelectedItems(form, u"ctlStatus_NODE"_qs)) },
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        EXPECT_EQ(refusal.error, win::kErrorNotSupported);
    }

    // The window driver program speaks the same messages.
    const QStringList window = { u"--window"_qs, QString::number(form) };
    struct Step {
        QStringList args;
        int exitCode;
        QString out;
    };
    // Builds on the calls above: K3 still has its check mark and the list box starts with nothing
    // selected. In the rows output, the two tabs after the tag enclose the empty icon cell. A word
    // the command does not know exits with 2, a key that is not in the list with 1.
    const Step steps[] = {
        { { u"selectrows"_qs, u"lvItems"_qs, u"only"_qs, u"K2"_qs, u"K3"_qs }, 0, {} },
        { { u"rows"_qs, u"lvItems"_qs }, 0,
            u"K1\t-\t0\t-\tId=1\\r\\n\t\tName\\r\\n1\t1 KB\n"
            u"K2\tselected\t0\tbold\tId=2\\r\\n\t\tName\\r\\n2\t2 KB\n"
            u"K3\tselected\t1\t-\tId=3\\r\\n\t\tName\\r\\n3\t3 KB\n"_qs },
        { { u"node"_qs, u"treFolders"_qs, u"INBOX"_qs }, 0, {} },
        { { u"node"_qs, u"treFolders"_qs }, 0, u"INBOX\n"_qs },
        { { u"setsel"_qs, u"lstColumns"_qs, u"1"_qs, u"1"_qs }, 0, {} },
        { { u"selitems"_qs, u"lstColumns"_qs }, 0, u"1\n"_qs },
        { { u"selectrows"_qs, u"lvItems"_qs, u"some"_qs, u"K1"_qs }, 2, {} },
        { { u"checkrow"_qs, u"lvItems"_qs, u"K7"_qs, u"1"_qs }, 1, {} },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args.join(u' ').toStdString());
        const qvil::test::WinCtlRun run
            = qvil::test::RunWinCtl(window + step.args, kKeyedViewsTimeoutMs);
        EXPECT_EQ(run.exitCode, step.exitCode) << run.err.toStdString();
        // Output is compared just for steps that succeed; for the others the exit code is the
        // whole check.
        if (step.exitCode == 0) {
            EXPECT_EQ(run.out, step.out);
        }
    }
    const auto columnsRun
        = qvil::test::RunWinCtl(window + QStringList { u"columns"_qs, u"lvItems"_qs });
    EXPECT_TRUE(columnsRun.out.startsWith(u"Icon\t0\t0\t\nName\t2\t"_qs))
        << columnsRun.out.toStdString();

    // Ends the child's modal show; without it the child would keep running and the wait below
    // would time out.
    ASSERT_TRUE(win::CloseWindow(form));
    ASSERT_TRUE(child.waitForFinished(kKeyedViewsTimeoutMs));
}

} // namespace
