#include "platform/forms/KeyedTreeView.h"

#include "platform/forms/ReportListView.h"

#include <QHeaderView>
#include <QTreeWidgetItemIterator>

namespace platform::forms {

KeyedTreeView::KeyedTreeView(QWidget* parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        Q_EMIT NodeClicked(item->data(0, kRowKeyRole).toString());
    });
}

bool KeyedTreeView::AddNode(
    const QString& parentKey, const QString& key, const QString& text, const QIcon& icon)
{
    if (Node(key))
        return false;
    QTreeWidgetItem* parent = nullptr;
    if (!parentKey.isEmpty()) {
        parent = Node(parentKey);
        if (!parent)
            return false;
    }
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    node->setText(0, text);
    node->setIcon(0, icon);
    node->setData(0, kRowKeyRole, key);
    return true;
}

QString KeyedTreeView::NodeText(const QString& key) const
{
    const QTreeWidgetItem* node = Node(key);
    return node ? node->text(0) : QString();
}

QStringList KeyedTreeView::Keys() const
{
    QStringList keys;
    for (QTreeWidgetItemIterator it(const_cast<KeyedTreeView*>(this)); *it; ++it)
        keys << (*it)->data(0, kRowKeyRole).toString();
    return keys;
}

QString KeyedTreeView::SelectedKey() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(0, kRowKeyRole).toString();
}

bool KeyedTreeView::SelectNode(const QString& key)
{
    QTreeWidgetItem* node = Node(key);
    if (!node)
        return false;
    setCurrentItem(node);
    node->setSelected(true);
    return true;
}

bool KeyedTreeView::ClickNode(const QString& key)
{
    if (!SelectNode(key))
        return false;
    Q_EMIT NodeClicked(key);
    return true;
}

QTreeWidgetItem* KeyedTreeView::Node(const QString& key) const
{
    for (QTreeWidgetItemIterator it(const_cast<KeyedTreeView*>(this)); *it; ++it) {
        if ((*it)->data(0, kRowKeyRole).toString() == key)
            return *it;
    }
    return nullptr;
}

} // namespace platform::forms
