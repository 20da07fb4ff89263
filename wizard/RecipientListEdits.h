#pragma once

#include "platform/core/Types.h"

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

/// The add, edit and remove steps that the wizard's last pages make on their recipient list
/// (see RecipientList.h): the columns keep filling the list when its scroll bar comes or goes.
namespace RecipientListEdits {

/// Appends the recipient unless the same is listed, selects it and shows it; the new item, or
/// nullptr when it was listed already.
QTreeWidgetItem* AddUnlessListed(QTreeWidget* list, const QString& name, const QString& number);
/// The selected recipient through the recipient dialog; true when it was changed.
bool EditSelected(QTreeWidget* list, platform::Hwnd owner);
/// Removes the selected recipient; true when there was one.
bool RemoveSelected(QTreeWidget* list);

} // namespace RecipientListEdits
