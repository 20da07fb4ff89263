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
/// Why a fax cannot go to a number, as the language key of the message a typed number gets:
/// "LID_WZRD_RCPNT_FAX_EMPTY" for a blank one, "LID_WZRD_RCPNT_FAX_INVALID" for one that
/// faxnumber::IsFaxNumber refuses (the check "sendnow" makes, so every road refuses the same
/// numbers); nullptr when the number may be sent to.
const char* NumberRefusal(const QString& number);
/// The first item whose number is refused (NumberRefusal), with its message key in *key; -1
/// when there is none.
int FirstRefusedNumber(const QTreeWidget* list, const char** key);
/// Adds the picks of the address book (several allowed), trimmed, skipping entries without a
/// fax number and recipients already listed; the last one added is scrolled into view.
/// Returns how many were added; failures are logged under source.
int AddFromAddressBook(platform::Hwnd owner, QTreeWidget* list, const QString& source);

} // namespace RecipientList
