#pragma once

#include "platform/core/Types.h"

#include <QList>
#include <QRect>
#include <QString>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
struct AddressBookEntry;

namespace platform::forms {
class Form;
class ReportListView;
} // namespace platform::forms

// What the forwarding rule windows share: their message boxes, their two-column lists and the
// layout of the sender and recipient dialogs.
namespace fwdparts {

/// The language text of key in an OK message box owned by the form's window.
void Message(platform::forms::Form& form, const char* key);

/// A report list of two columns (name, then number or address), one row selectable.
platform::forms::ReportListView* MakePairList(
    QWidget* parent, const QString& name, const QRect& rect);
/// Makes the columns fill the list's width (before a vertical scroll bar), in these shares.
void FillWidth(platform::forms::ReportListView* list, const QList<int>& percents);
/// Gives the columns the captions of the hidden labels "<labels>(1)" and "<labels>(2)".
void TitlePairList(platform::forms::Form& form, const QString& list, const QString& labels);
/// The two hidden labels whose captions the language file localises as the column titles.
void AddColumnLabels(
    QWidget* parent, const QString& labels, const QString& first, const QString& second);

using Pair = std::pair<QString, QString>;
/// Replaces the rows by these, in order; the columns are re-fitted around it.
void FillPairs(platform::forms::ReportListView* list, const QList<Pair>& pairs);
/// Appends one row and selects nothing else; refit: re-fit the columns.
void AddPair(platform::forms::ReportListView* list, const Pair& pair, bool refit);
/// The rows in list order.
QList<Pair> Pairs(const platform::forms::ReportListView* list);
/// The key of the selected row; "" when none.
QString SelectedKey(const platform::forms::ReportListView* list);

/// A push button with its name, caption and tool tip.
QPushButton* Button(const QString& name, const QString& text, const QString& toolTip,
    QWidget* parent, const QRect& rect);
QLabel* Label(const QString& name, const QString& text, QWidget* parent, const QRect& rect);
/// The note "lblFwdNotFiled" of the rule windows, hidden: received faxes are not filed in the
/// mail program, so no rule forwards them.
QLabel* NotFiledNote(QWidget* parent, const QRect& rect);

/// The controls of the sender and recipient dialogs that both have.
struct PersonFields {
    QLineEdit* name;
    QLineEdit* second;
    QPushButton* book;
};
/// Makes the window a fixed dialog of that title and height in twips, with the intro, "Name:"
/// with txtName, the second field (its label's caption and its box's name) and the address
/// book button.
PersonFields BuildPersonDialog(QWidget* window, const QString& title, int heightTwips,
    const QString& secondCaption, const QString& secondBox);
/// Fills txtName and the second box from the first contact picked in the address book (that
/// field of it); nothing changes when none is picked.
void FillFromAddressBook(
    platform::forms::Form& form, const QString& secondBox, QString AddressBookEntry::*field);

/// The window the launchers' windows are owned by: the program's active one, if any.
platform::Hwnd Owner();

} // namespace fwdparts
