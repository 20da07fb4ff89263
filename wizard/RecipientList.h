#pragma once

#include "platform/core/Types.h"

#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

/// The two-column recipient list of the wizard's pages (`lvRecipients`): an item's text is the
/// name, its first sub-item the fax number, in the order added. Two recipients are the same
/// when name and number are equal, letter case included.
namespace RecipientList {

/// A report-style list with the two columns, named name.
QTreeWidget* Make(QWidget* parent, const QString& name);
/// Spreads the two columns over the list's inner width (also before the list was shown).
void FitColumns(QTreeWidget* list);
/// The column headers take the captions of the hidden labels lblRecipientsCols_(1) and (2) of
/// the window, as localised.
void SetColumnTexts(QTreeWidget* list, QWidget* window);
bool Contains(const QTreeWidget* list, const QString& name, const QString& number);
/// Appends an item at the end (the caller fits the columns and scrolls).
QTreeWidgetItem* Append(QTreeWidget* list, const QString& name, const QString& number);
/// Fills the list from two parallel 1-based lists, keeping the columns fitted.
void Fill(QTreeWidget* list, const QStringList& names, const QStringList& numbers);
/// The items as two parallel 1-based lists, exactly as shown.
void Read(const QTreeWidget* list, QStringList& names, QStringList& numbers);
/// Why a fax cannot go to a recipient's number, as the message that tells it, naming the
/// recipient and the number; "" when the number may be sent to. The numbers refused are those
/// faxnumber::IsFaxNumber refuses, so every road ("sendnow", each wizard page) refuses the
/// same. position is the recipient's place in its list, from 1; 0 for a recipient typed into
/// the boxes, whose blank number gets "LID_WZRD_RCPNT_FAX_EMPTY" beside the box.
QString NumberRefusal(const QString& name, const QString& number, qsizetype position);
/// Checks the items' numbers (NumberRefusal): false when one is refused; then, unless silent,
/// the first refused item is selected and its refusal shown (ShowRefusal).
bool NumbersAccepted(QTreeWidget* list, bool silent, platform::Hwnd owner);
/// Shows a refusal of NumberRefusal as a message box with the warning icon that refusals of
/// documents have; the button chosen.
int ShowRefusal(const QString& text, platform::Hwnd owner);
/// Adds the picks of the address book (several allowed), trimmed, skipping entries without a
/// fax number and recipients already listed; the last one added is scrolled into view.
/// Returns how many were added; failures are logged under source.
int AddFromAddressBook(platform::Hwnd owner, QTreeWidget* list, const QString& source);

} // namespace RecipientList
