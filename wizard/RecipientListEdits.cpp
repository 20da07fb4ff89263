#include "wizard/RecipientListEdits.h"

#include "foundation/mSetWindowStyle.h"
#include "wizard/RecipientList.h"
#include "wizard/mFaxWizard.h"

#include <QTreeWidget>

namespace RecipientListEdits {

QTreeWidgetItem* AddUnlessListed(QTreeWidget* list, const QString& name, const QString& number)
{
    if (RecipientList::Contains(list, name, number))
        return nullptr;
    const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
    QTreeWidgetItem* item = RecipientList::Append(list, name, number);
    mSetWindowStyle::UpdateListViewColumns(style, list);
    list->setCurrentItem(item);
    list->scrollToItem(item);
    return item;
}

bool EditSelected(QTreeWidget* list, platform::Hwnd owner)
{
    const auto selected = list->selectedItems();
    if (selected.isEmpty())
        return false;
    QTreeWidgetItem* item = selected.first();
    QString name = item->text(0);
    QString number = item->text(1);
    if (!mFaxWizard::EditRecipient(owner, name, number))
        return false;
    item->setText(0, name);
    item->setText(1, number);
    return true;
}

bool RemoveSelected(QTreeWidget* list)
{
    const auto selected = list->selectedItems();
    if (selected.isEmpty())
        return false;
    const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
    delete selected.first();
    mSetWindowStyle::UpdateListViewColumns(style, list);
    return true;
}

} // namespace RecipientListEdits
