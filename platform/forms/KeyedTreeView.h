#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

/// A tree view whose nodes are keyed by text, as the suite's folder trees use it: code adds
/// nodes under a parent's key and selects a node by key; selecting by code raises no click
/// (NodeClicked comes only from a person's click or a control message).
namespace platform::forms {

class KeyedTreeView : public QTreeWidget {
    Q_OBJECT

public:
    explicit KeyedTreeView(QWidget* parent = nullptr);

    /// Adds a node under the parent's node ("" for a root); false when the key is taken or
    /// the parent does not exist.
    bool AddNode(
        const QString& parentKey, const QString& key, const QString& text, const QIcon& icon = {});
    bool Contains(const QString& key) const { return Node(key) != nullptr; }
    QString NodeText(const QString& key) const;
    /// Keys of every node, depth first in tree order.
    QStringList Keys() const;
    /// The selected node's key; "" when none is selected.
    QString SelectedKey() const;
    /// Selects the node (without a NodeClicked); false when no node has that key.
    bool SelectNode(const QString& key);
    /// Selects the node as a click on it does: NodeClicked follows.
    bool ClickNode(const QString& key);

Q_SIGNALS:
    void NodeClicked(const QString& key);

private:
    QTreeWidgetItem* Node(const QString& key) const;
};

} // namespace platform::forms
