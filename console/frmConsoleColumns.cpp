/*
 * Lets the user choose which columns a list displays and in what order, through a dialog of two
 * lists with buttons between them. Init must run after the form is loaded: it spreads the set's
 * columns over the two lists, and from then on the buttons rearrange list entries only, each entry
 * carrying its column's place in the set. The set is written in one pass when OK is accepted, so
 * Cancel or closing the window leaves it as it was. Button states are recomputed from the lists,
 * and the moves rely on them as their precondition.
 */
#include "console/frmConsoleColumns.h"

#include "foundation/CLang.h"
#include "platform/forms/Ui.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using platform::forms::TwipsRect;

namespace {

// The entry's column: its 1-based place in the set.
constexpr int kSetIndexRole = Qt::UserRole + 1;

} // namespace

frmConsoleColumns::frmConsoleColumns()
    : Form(QStringLiteral("frmConsoleColumns"))
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmConsoleColumns::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Add/Remove Columns"));
    window->setFixedSize(TwipsRect(0, 0, 6735, 3780).size());
    auto label = [window](const char* name, const char* text, QRect place) {
        auto* l = new QLabel(QLatin1StringView(text), window);
        l->setObjectName(QLatin1StringView(name));
        l->setGeometry(place);
    };
    auto list = [this, window](const char* name, QRect place) {
        auto* l = new QListWidget(window);
        l->setObjectName(QLatin1StringView(name));
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->setGeometry(place);
        // Both lists report here, so the buttons follow a selection whether the user or the code
        // changed it.
        connect(l, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
        return l;
    };
    auto button = [window](const char* name, const char* text, QRect place) {
        auto* b = new QPushButton(QLatin1StringView(text), window);
        b->setObjectName(QLatin1StringView(name));
        b->setGeometry(place);
        return b;
    };
    label("Label1", "Available columns:", TwipsRect(120, 120, 2295, 255));
    QListWidget* hidden = list("lstHidden", TwipsRect(120, 390, 2295, 2655));
    label("Label2", "Displayed columns:", TwipsRect(3960, 120, 2295, 255));
    QListWidget* visible = list("lstVisible", TwipsRect(3960, 390, 2295, 2655));
    QPushButton* show = button("btnShow", "Add ->", TwipsRect(2580, 600, 1215, 375));
    QPushButton* hide = button("btnHide", "<- Remove", TwipsRect(2580, 1080, 1215, 375));
    QPushButton* up = button("btnMoveUp", "Move Up", TwipsRect(2580, 1800, 1215, 375));
    QPushButton* down = button("btnMoveDown", "Move Down", TwipsRect(2580, 2280, 1215, 375));
    QPushButton* ok = button("btnOK", "OK", TwipsRect(3960, 3240, 1095, 375));
    QPushButton* cancel = button("btnCancel", "Cancel", TwipsRect(5160, 3240, 1095, 375));
    ok->setDefault(true);
    // Escape clicks the button itself, so the keyboard takes the same path as the mouse.
    cancel->setShortcut(Qt::Key_Escape);
    // Each button looks at the lists again first and acts only when that leaves it enabled.
    auto guarded = [this](QPushButton* b, auto action) {
        connect(b, &QPushButton::clicked, this, [this, b, action] {
            UpdateButtons();
            if (b->isEnabled())
                action();
        });
    };
    guarded(show, [this, hidden, visible] { MoveItems(hidden, visible); });
    guarded(hide, [this, hidden, visible] { MoveItems(visible, hidden); });
    guarded(up, [this] { MoveItem(-1); });
    guarded(down, [this] { MoveItem(1); });
    connect(ok, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_bOK = false;
        Hide();
    });
}

void frmConsoleColumns::OnLoad()
{
    Lang().LocalizeForm(Window());
}

// Sorts by insertion while filling. Visible columns with positions 3, 1, 2 give first 3, then 1,
// 3, then 1, 2, 3. The entries refer to columns by index, so the set must outlive the dialog and
// must not be resized or reordered while it is open.
void frmConsoleColumns::Init(ConsoleColumnSet& columns)
{
    // Cleared before the dialog is shown: closing it by its title bar clicks neither button, so
    // the result must already say "not accepted".
    m_bOK = false;
    m_columns = &columns;
    auto* hidden = Control<QListWidget>(QStringLiteral("lstHidden"));
    auto* visible = Control<QListWidget>(QStringLiteral("lstVisible"));
    hidden->clear();
    visible->clear();
    for (int i = 0; i < columns.size(); ++i) {
        QListWidget* target = columns[i].bVisible ? visible : hidden;
        // Ascending positions; equal positions keep the set's order.
        int at = target->count();
        for (int n = 0; n < target->count(); ++n) {
            const int other = target->item(n)->data(kSetIndexRole).toInt() - 1;
            if (columns[other].nPosition > columns[i].nPosition) {
                at = n;
                break;
            }
        }
        // Created without a parent list, which would append it at once; insertItem places it and
        // gives the list ownership.
        auto* item = new QListWidgetItem(columns[i].sCaption);
        item->setData(kSetIndexRole, i + 1);
        target->insertItem(at, item);
    }
    // Filling the lists changes no selection and so brings no signal, yet OK depends on the number
    // of visible entries.
    UpdateButtons();
}

// Moving up or down needs exactly one selected visible row with a neighbour on that side: of three
// rows, the first can only go down, the last only up. OK needs at least one visible column.
void frmConsoleColumns::UpdateButtons()
{
    auto* hidden = Control<QListWidget>(QStringLiteral("lstHidden"));
    auto* visible = Control<QListWidget>(QStringLiteral("lstVisible"));
    const QList<QListWidgetItem*> shownSelected = visible->selectedItems();
    Control<QPushButton>(QStringLiteral("btnHide"))->setEnabled(!shownSelected.isEmpty());
    Control<QPushButton>(QStringLiteral("btnShow"))->setEnabled(!hidden->selectedItems().isEmpty());
    // No selection and a multiple selection both become -1, which fails the tests of both move
    // buttons.
    const int row = shownSelected.size() == 1 ? visible->row(shownSelected.first()) : -1;
    Control<QPushButton>(QStringLiteral("btnMoveUp"))->setEnabled(row > 0);
    Control<QPushButton>(QStringLiteral("btnMoveDown"))
        ->setEnabled(row >= 0 && row < visible->count() - 1);
    Control<QPushButton>(QStringLiteral("btnOK"))->setEnabled(visible->count() > 0);
}

void frmConsoleColumns::MoveItems(QListWidget* from, QListWidget* to)
{
    // The moved entries arrive at the target's former end, in their former order.
    const int end = to->count();
    // Runs from the bottom so that taking a row out does not shift the rows still to be looked at.
    // Inserting each at the same index keeps their order: with rows 1 and 3 selected and four
    // entries in the target, row 3 lands at 4, then row 1 lands at 4 and pushes it to 5.
    for (int row = from->count() - 1; row >= 0; --row) {
        if (!from->item(row)->isSelected())
            continue;
        QListWidgetItem* item = from->takeItem(row);
        item->setSelected(false);
        to->insertItem(end, item);
    }
    to->clearSelection();
    UpdateButtons();
}

// The step is -1 or 1 and is not checked against the ends here; the guarded click has made sure
// that there is a neighbour on that side.
void frmConsoleColumns::MoveItem(int step)
{
    auto* visible = Control<QListWidget>(QStringLiteral("lstVisible"));
    const QList<QListWidgetItem*> selected = visible->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = visible->row(selected.first());
    QListWidgetItem* item = visible->takeItem(row);
    // The index counts without the entry just taken: moving row 2 of four down leaves three, and
    // inserting at 3 makes it the last.
    visible->insertItem(row + step, item);
    // Taking the row out may leave a neighbour selected. Selecting just the moved entry lets
    // repeated clicks carry the same column further.
    visible->clearSelection();
    item->setSelected(true);
    UpdateButtons();
}

// Numbers the whole set anew without gaps, visible columns first: with three visible and two
// hidden, the hidden ones get 4 and 5. With no visible column it returns early and the dialog
// stays open.
void frmConsoleColumns::btnOK_Click()
{
    UpdateButtons();
    if (!Control<QPushButton>(QStringLiteral("btnOK"))->isEnabled() || !m_columns)
        return;
    auto* hidden = Control<QListWidget>(QStringLiteral("lstHidden"));
    auto* visible = Control<QListWidget>(QStringLiteral("lstVisible"));
    for (int i = 0; i < visible->count(); ++i) {
        CConsoleColumn& column = (*m_columns)[visible->item(i)->data(kSetIndexRole).toInt() - 1];
        column.nPosition = i + 1;
        column.bVisible = true;
    }
    for (int j = 0; j < hidden->count(); ++j) {
        CConsoleColumn& column = (*m_columns)[hidden->item(j)->data(kSetIndexRole).toInt() - 1];
        column.nPosition = visible->count() + j + 1;
        column.bVisible = false;
    }
    // Set once every column is written, before hiding, as the caller reads it when the dialog has
    // ended.
    m_bOK = true;
    Hide();
}
