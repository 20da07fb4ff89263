#include "outside/outlook/PickerDialog.h"

#include "platform/forms/Form.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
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
    dialog.setWindowTitle(title);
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
    auto* columns = new QHBoxLayout;
    columns->addWidget(entries);
    columns->addWidget(to);
    columns->addWidget(chosen);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(columns);
    layout->addLayout(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    std::vector<std::size_t> picked;
    for (int i = 0; i < chosen->count(); ++i)
        picked.push_back(std::size_t(chosen->item(i)->data(Qt::UserRole).toULongLong()));
    return picked;
}

namespace {

// A form, so that drivers reach it by its controls' names as they reach the suite's windows.
class frmPickFolder final : public platform::forms::Form {
public:
    frmPickFolder(QStringList paths, QString title)
        : Form(QStringLiteral("frmPickFolder"))
        , m_paths(std::move(paths))
        , m_title(std::move(title))
    {
    }

    std::optional<int> Picked() const { return m_picked; }

protected:
    void Build(QWidget* window) override
    {
        window->setWindowTitle(m_title);
        auto* folders = new QListWidget(window);
        folders->setObjectName(QStringLiteral("lstFolders"));
        folders->addItems(m_paths);
        auto* ok = new QPushButton(QStringLiteral("OK"), window);
        ok->setObjectName(QStringLiteral("btnOK"));
        ok->setDefault(true);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
        cancel->setObjectName(QStringLiteral("btnCancel"));
        const auto pick = [this, folders] {
            // The current row alone is no pick: focus makes the first row current.
            const QList<QListWidgetItem*> selected = folders->selectedItems();
            if (!selected.isEmpty())
                m_picked = folders->row(selected.first());
            Unload();
        };
        QObject::connect(ok, &QPushButton::clicked, this, pick);
        QObject::connect(folders, &QListWidget::itemDoubleClicked, this, pick);
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { Unload(); });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(folders);
        layout->addLayout(buttons);
    }

private:
    QStringList m_paths;
    QString m_title;
    std::optional<int> m_picked;
};

} // namespace

std::optional<int> PickFolderPath(const QStringList& paths, const QString& title)
{
    frmPickFolder form(paths, title);
    form.SetStartUpPosition(platform::forms::Form::StartUpPosition::CentreScreen);
    form.Show(platform::forms::Form::Modality::Modal);
    return form.Picked();
}

} // namespace outlook
