/*
 * Supplies the controls and list handling that the forwarding rule windows have in common. A pair
 * list starts empty with blank headings, takes its headings from hidden labels once their text is
 * final, and then receives rows as pairs of strings. Row keys come from one counter shared by all
 * these lists. The person dialog is laid out in one call that returns its controls, and a later
 * address book pick finds the same boxes again by object name.
 */
#include "options/frmFwdParts.h"

#include "foundation/CLang.h"
#include "foundation/mAddressBook.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowHandles.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace fwdparts {

namespace {

// Rows need keys of their own: names and numbers may repeat.
int& FwdPartsNextKey()
{
    // The counter lives as long as the program and clearing a list doesn't reset it, so a refilled
    // list gets new keys and a key remembered from before the refill matches no row.
    static int next = 0;
    return next;
}

} // namespace

void FillWidth(platform::forms::ReportListView* list, const QList<int>& percents)
{
    // From the list's own geometry: before the window shows, its viewport has no width yet.
    const int inside = list->width() - 2 * list->frameWidth();
    int left = inside;
    for (int column = 0; column < percents.size(); ++column) {
        // The last column takes whatever is left, so its own percentage is never read and rounding
        // leaves no gap. With 201 pixels inside and shares of 55 and 45, the first column gets 201
        // * 55 / 100 = 110 and the last one 91.
        const int width = column + 1 == percents.size() ? left : inside * percents[column] / 100;
        list->header()->resizeSection(column, width);
        left -= width;
    }
}

void Message(platform::forms::Form& form, const char* key)
{
    mSetWindowStyle::MsgBoxEx(
        Lang().Item(QLatin1StringView(key)), platform::forms::kMbOk, QString(), form.HWnd());
}

platform::forms::ReportListView* MakePairList(
    QWidget* parent, const QString& name, const QRect& rect)
{
    auto* list = new platform::forms::ReportListView(parent);
    list->setObjectName(name);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The geometry has to be set before FillWidth, which computes the columns from the list's
    // width.
    list->setGeometry(rect);
    list->SetColumns(
        { { QStringLiteral("name"), QString() }, { QStringLiteral("value"), QString() } });
    // With stretching on, the header would size the last column itself and override the width
    // FillWidth gives it.
    list->header()->setStretchLastSection(false);
    FillWidth(list, { 55, 45 });
    return list;
}

void AddColumnLabels(
    QWidget* parent, const QString& labels, const QString& first, const QString& second)
{
    int index = 1;
    for (const QString& caption : { first, second }) {
        auto* label = new QLabel(caption, parent);
        // The names count from 1, as in "x(1)" and "x(2)" for labels "x". TitlePairList puts the
        // same names together to find the labels, so the two formats must stay alike.
        label->setObjectName(labels + u'(' + QString::number(index++) + u')');
        label->hide();
    }
}

// Copies the label texts as they are at the time of the call, so it has to run after the labels
// are localised. A missing list or label is skipped and leaves that heading as it was.
void TitlePairList(platform::forms::Form& form, const QString& list, const QString& labels)
{
    auto* view = form.Control<platform::forms::ReportListView>(list);
    for (int index = 1; index <= 2; ++index) {
        auto* label = form.Control<QLabel>(labels + u'(' + QString::number(index) + u')');
        if (view && label)
            view->Model()->setHeaderData(index - 1, Qt::Horizontal, label->text());
    }
}

void FillPairs(platform::forms::ReportListView* list, const QList<Pair>& pairs)
{
    // The style is read while the old rows are still there and is handed back after the new ones
    // are in. Each AddPair gets refit false, so the columns are fitted once and not once per row.
    const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
    list->Clear();
    for (const Pair& pair : pairs)
        AddPair(list, pair, false);
    mSetWindowStyle::UpdateListViewColumns(style, list);
}

void AddPair(platform::forms::ReportListView* list, const Pair& pair, bool refit)
{
    const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
    // Increments before use, so the first row of the program gets "r1". Two rows with the same
    // name and value still differ by key.
    const int row = list->AddRow(QStringLiteral("r%1").arg(++FwdPartsNextKey()));
    list->SetCell(row, 0, pair.first);
    list->SetCell(row, 1, pair.second);
    if (refit)
        mSetWindowStyle::UpdateListViewColumns(style, list);
}

QList<Pair> Pairs(const platform::forms::ReportListView* list)
{
    QList<Pair> pairs;
    // Only the texts are returned. Passing the result back to FillPairs restores the same rows
    // under new keys.
    for (int row = 0; row < list->RowCount(); ++row)
        pairs << Pair { list->Cell(row, 0), list->Cell(row, 1) };
    return pairs;
}

QString SelectedKey(const platform::forms::ReportListView* list)
{
    // value(0) gives an empty string when nothing is selected, where indexing an empty list would
    // be out of range.
    return list->SelectedKeys().value(0);
}

QPushButton* Button(const QString& name, const QString& text, const QString& toolTip,
    QWidget* parent, const QRect& rect)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    button->setGeometry(rect);
    return button;
}

QLabel* Label(const QString& name, const QString& text, QWidget* parent, const QRect& rect)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(rect);
    return label;
}

QLabel* NotFiledNote(QWidget* parent, const QRect& rect)
{
    QLabel* note = Label(QStringLiteral("lblFwdNotFiled"),
        QStringLiteral("Received faxes are not filed in the mail program, so no rule forwards "
                       "them. To forward faxes, tick \"Import sent and received Fax messages to "
                       "Outlook Fax folders\" on the \"Send/Receive options\" page of the "
                       "options."),
        parent, rect);
    note->setWordWrap(true);
    // An explicitly hidden child stays hidden when its parent is shown, so the note appears only
    // once a window shows it.
    note->hide();
    return note;
}

PersonFields BuildPersonDialog(QWidget* window, const QString& title, int heightTwips,
    const QString& secondCaption, const QString& secondBox)
{
    using platform::forms::TwipsRect;
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(title);
    // Only the size of the rectangle is used. The button column ends at 4680 + 1440 = 6120, which
    // leaves 240 twips to the right edge, the same as the left margin.
    window->setFixedSize(TwipsRect(0, 0, 6360, heightTwips).size());

    QLabel* intro = Label(QStringLiteral("Label4"),
        QStringLiteral("Enter information about person or select his/her contact from Address "
                       "Book"),
        window, TwipsRect(240, 120, 5880, 480));
    intro->setWordWrap(true);
    Label(
        QStringLiteral("Label1"), QStringLiteral("Name:"), window, TwipsRect(240, 795, 1215, 255));
    auto* name = new QLineEdit(window);
    name->setObjectName(QStringLiteral("txtName"));
    name->setGeometry(TwipsRect(1500, 750, 3060, 330));
    Label(QStringLiteral("Label2"), secondCaption, window, TwipsRect(240, 1275, 1215, 255));
    auto* second = new QLineEdit(window);
    // FillFromAddressBook looks the box up by this name, so the caller must pass the same one to
    // both functions.
    second->setObjectName(secondBox);
    second->setGeometry(TwipsRect(1500, 1230, 3060, 330));
    auto* book = Button(QStringLiteral("btnAddressBook"), QStringLiteral("Address book..."),
        QString(), window, TwipsRect(4680, 750, 1440, 375));
    // The order follows the members of PersonFields. The window owns the controls as their parent,
    // so the pointers must not outlive it.
    return { name, second, book };
}

void FillFromAddressBook(
    platform::forms::Form& form, const QString& secondBox, QString AddressBookEntry::*field)
{
    QList<AddressBookEntry> picked;
    // Returning here keeps what was typed when the address book reports failure or hands back no
    // contact.
    if (!mAddressBook::ShowAddressBook(form.HWnd(), picked, true) || picked.isEmpty())
        return;
    form.Control<QLineEdit>(QStringLiteral("txtName"))->setText(picked.first().Name);
    form.Control<QLineEdit>(secondBox)->setText(picked.first().*field);
}

platform::Hwnd Owner()
{
    // A window on its way out (hidden, deleted later) would take an owned window with it.
    QWidget* active = QApplication::activeWindow();
    // Zero stands for no owner, both when no window of the program is active and when the active
    // one is already hidden.
    return active && active->isVisible() ? platform::forms::HandleOf(active) : 0;
}

} // namespace fwdparts
