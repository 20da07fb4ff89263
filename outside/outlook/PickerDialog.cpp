#include "outside/outlook/PickerDialog.h"

#include "outside/outlook/Application.h"
#include "platform/forms/WindowHandles.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace outlook {

// The dialog: every entry on the left, the chosen ones on the right.
std::optional<std::vector<std::size_t>> PickEntries(
    const QStringList& names, const QString& title, bool oneAddress, const QString& toLabel)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("frmAddressBook"));
    dialog.setWindowTitle(title.isEmpty() ? QStringLiteral("Address Book") : title);
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* entries = new QListWidget;
    entries->setObjectName(QStringLiteral("lvEntries"));
    entries->setSelectionMode(
        oneAddress ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    std::vector<std::size_t> order(std::size_t(names.size()));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return names[qsizetype(a)].compare(names[qsizetype(b)], Qt::CaseInsensitive) < 0;
    });
    for (const std::size_t i : order) {
        auto* item = new QListWidgetItem(names[qsizetype(i)], entries);
        item->setData(Qt::UserRole, qulonglong(i));
    }
    auto* chosen = new QListWidget;
    chosen->setObjectName(QStringLiteral("lvTo"));
    auto* to = new QPushButton(toLabel.isEmpty() ? QStringLiteral("To ->") : toLabel);
    to->setObjectName(QStringLiteral("btnTo"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(to, &QPushButton::clicked, &dialog, [&] {
        if (oneAddress)
            chosen->clear();
        for (QListWidgetItem* item : entries->selectedItems()) {
            auto* copy = new QListWidgetItem(item->text(), chosen);
            copy->setData(Qt::UserRole, item->data(Qt::UserRole));
            if (oneAddress)
                break;
        }
    });
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Each list under its label, the button between them at the lists' height.
    const auto labelled = [](const char* name, const QString& text, QListWidget* list) {
        auto* label = new QLabel(text);
        label->setObjectName(QLatin1StringView(name));
        label->setBuddy(list);
        auto* column = new QVBoxLayout;
        column->addWidget(label);
        column->addWidget(list);
        return column;
    };
    auto* columns = new QHBoxLayout;
    columns->addLayout(
        labelled("lblEntries", QStringLiteral("&Name (select from the list):"), entries));
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(to);
    middle->addStretch();
    columns->addLayout(middle);
    columns->addLayout(labelled("lblTo",
        oneAddress ? QStringLiteral("&Recipient:") : QStringLiteral("&Recipients:"), chosen));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(columns);
    layout->addLayout(buttons);
    // In the window table, so another program (the desktop's driver) can pick as a person.
    (void)platform::forms::HandleOf(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    std::vector<std::size_t> picked;
    for (int i = 0; i < chosen->count(); ++i)
        picked.push_back(std::size_t(chosen->item(i)->data(Qt::UserRole).toULongLong()));
    return picked;
}

// The folder picker: one list of paths, OK and Cancel.
std::optional<std::size_t> PickFolderPath(const QStringList& paths, const QString& title)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("frmPickFolder"));
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* folders = new QListWidget;
    folders->setObjectName(QStringLiteral("lstFolders"));
    folders->setSelectionMode(QAbstractItemView::SingleSelection);
    folders->addItems(paths);
    if (!paths.isEmpty())
        folders->setCurrentRow(0);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(folders, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(folders);
    layout->addLayout(buttons);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(360, 300)));
    // In the window table, so a script or a test can choose from another process.
    platform::forms::HandleOf(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const int row = folders->currentRow();
    if (row < 0 || row >= paths.size() || folders->selectedItems().isEmpty())
        return std::nullopt;
    return std::size_t(row);
}

} // namespace outlook
