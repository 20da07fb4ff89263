#include "wizard/RecipientList.h"

#include "foundation/CLang.h"
#include "foundation/FaxNumber.h"
#include "foundation/mAddressBook.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Dialogs.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <exception>

namespace RecipientList {

QTreeWidget* Make(QWidget* parent, const QString& name)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setColumnCount(2);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHeaderLabels({ QStringLiteral("Recipient name"), QStringLiteral("Fax number") });
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
    return list;
}

void SetColumnTexts(QTreeWidget* list, QWidget* window)
{
    QTreeWidgetItem* header = list->headerItem();
    for (int i = 1; i <= list->columnCount(); ++i) {
        const QString name = QStringLiteral("lblRecipientsCols_(%1)").arg(i);
        if (auto* label = window->findChild<QLabel*>(name))
            header->setText(i - 1, label->text());
    }
}

void FitColumns(QTreeWidget* list)
{
    // The viewport is laid out only when shown: the list's own width is known at once.
    const int inner = list->width() - 2 * list->frameWidth();
    const int name = inner * 11 / 20;
    list->setColumnWidth(0, name);
    list->setColumnWidth(1, inner - name);
}

bool Contains(const QTreeWidget* list, const QString& name, const QString& number)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        if (item->text(0) == name && item->text(1) == number)
            return true;
    }
    return false;
}

QTreeWidgetItem* Append(QTreeWidget* list, const QString& name, const QString& number)
{
    auto* item = new QTreeWidgetItem({ name, number });
    list->addTopLevelItem(item);
    return item;
}

void Fill(QTreeWidget* list, const QStringList& names, const QStringList& numbers)
{
    const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
    list->clear();
    for (qsizetype i = 1; i < names.size(); ++i)
        Append(list, names.at(i), numbers.value(i));
    mSetWindowStyle::UpdateListViewColumns(style, list);
}

void Read(const QTreeWidget* list, QStringList& names, QStringList& numbers)
{
    names = QStringList { QString() };
    numbers = QStringList { QString() };
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        names << list->topLevelItem(i)->text(0);
        numbers << list->topLevelItem(i)->text(1);
    }
}

QString NumberRefusal(const QString& name, const QString& number, qsizetype position)
{
    const bool blank = number.trimmed().isEmpty();
    if (!blank && faxnumber::IsFaxNumber(number))
        return QString();
    if (blank && position == 0)
        return Lang().Item(QStringLiteral("LID_WZRD_RCPNT_FAX_EMPTY"));
    // With several recipients the user must see which one is meant: its name and place.
    QString recipient;
    if (position == 0)
        recipient = Lang().Item(QStringLiteral("LID_RCPNT_TYPED"), name);
    else if (name.trimmed().isEmpty())
        recipient = Lang().Item(QStringLiteral("LID_RCPNT_UNNAMED"), std::int64_t(position));
    else
        recipient = Lang().Item(QStringLiteral("LID_RCPNT_NAMED"), name, std::int64_t(position));
    if (blank)
        return Lang().Item(QStringLiteral("LID_RCPNT_FAX_MISSING"), recipient);
    return Lang().Item(
        QStringLiteral("LID_RCPNT_FAX_INVALID"), recipient, faxnumber::Shown(number));
}

bool NumbersAccepted(QTreeWidget* list, bool silent, platform::Hwnd owner)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        const QString refusal = NumberRefusal(item->text(0), item->text(1), i + 1);
        if (refusal.isEmpty())
            continue;
        if (!silent) {
            list->setCurrentItem(item);
            ShowRefusal(refusal, owner);
        }
        return false;
    }
    return true;
}

int ShowRefusal(const QString& text, platform::Hwnd owner)
{
    return mSetWindowStyle::MsgBoxEx(
        text, platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), owner);
}

int AddFromAddressBook(platform::Hwnd owner, QTreeWidget* list, const QString& source)
{
    try {
        QList<AddressBookEntry> entries;
        if (!mAddressBook::ShowAddressBook(owner, entries, false))
            return 0;
        const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
        QTreeWidgetItem* last = nullptr;
        int added = 0;
        for (const AddressBookEntry& entry : entries) {
            const QString name = entry.Name.trimmed();
            const QString fax = entry.Fax.trimmed();
            if (fax.isEmpty() || Contains(list, name, fax))
                continue;
            last = Append(list, name, fax);
            ++added;
        }
        if (last) {
            mSetWindowStyle::UpdateListViewColumns(style, list);
            list->scrollToItem(last);
        }
        return added;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), source);
        return 0;
    }
}

} // namespace RecipientList
