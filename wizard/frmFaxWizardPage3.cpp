#include "wizard/frmFaxWizardPage3.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "transports/mEFax.h"
#include "wizard/PageControls.h"
#include "wizard/RecipientList.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <exception>

using platform::forms::TwipsRect;

namespace {

} // namespace

frmFaxWizardPage3::frmFaxWizardPage3(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage3"), WizardPage::Page3, parent)
{
}

QTreeWidget* frmFaxWizardPage3::List()
{
    return Control<QTreeWidget>(QStringLiteral("lvRecipients"));
}

void frmFaxWizardPage3::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("New Fax Wizard - Enter Recipients"));
    AddHeaderTitle(QStringLiteral("Label1"), QStringLiteral("Recipient's information."));
    AddHeaderText(QStringLiteral("Label4"),
        QStringLiteral("Enter the name and number of the person you want to send a fax to, or "
                       "click Address Book to select a fax recipient. You may select multiple "
                       "recipients."));

    const auto label = [window](const char* name, const QString& text, const QRect& where) {
        auto* l = new QLabel(text, window);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(where);
        return l;
    };
    label("lblName", QStringLiteral("Name:"), TwipsRect(240, 1080, 2940, 255));
    auto* name = new QLineEdit(window);
    name->setObjectName(QStringLiteral("txtName"));
    name->setGeometry(TwipsRect(240, 1350, 2940, 330));
    label("lblFax", QStringLiteral("Fax number:"), TwipsRect(3300, 1080, 2640, 255));
    auto* fax = new QLineEdit(window);
    fax->setObjectName(QStringLiteral("txtFax"));
    fax->setGeometry(TwipsRect(3300, 1350, 2640, 330));
    auto* add = PageButton(QStringLiteral("btnAdd"), QStringLiteral("Add"),
        QStringLiteral("Add a recipient"), window, TwipsRect(6060, 1328, 975, 375));
    auto* book = new QPushButton(window);
    book->setObjectName(QStringLiteral("btnAB"));
    book->setIcon(window->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    book->setToolTip(QStringLiteral("Add recipient from Address book"));
    book->setGeometry(TwipsRect(7125, 1298, 480, 435));

    label("lblRecipients", QStringLiteral("Recipients:"), TwipsRect(240, 1860, 2940, 255));
    auto* list = RecipientList::Make(window, QStringLiteral("lvRecipients"));
    list->setGeometry(TwipsRect(240, 2130, 6000, 2820));
    auto* edit = PageButton(QStringLiteral("btnEdit"), QStringLiteral("Edit..."),
        QStringLiteral("Edit recipients information"), window, TwipsRect(6390, 2130, 1215, 375));
    auto* remove = PageButton(QStringLiteral("btnRemove"), QStringLiteral("Remove"),
        QStringLiteral("Remove selected recipient from list"), window,
        TwipsRect(6390, 2610, 1215, 375));
    // The column texts, localised with the window.
    for (int i = 1; i <= 2; ++i) {
        auto* column = new QLabel(
            i == 1 ? QStringLiteral("Recipient name") : QStringLiteral("Fax number"), window);
        column->setObjectName(QStringLiteral("lblRecipientsCols_(%1)").arg(i));
        column->setGeometry(TwipsRect(240, 5000, 1500, 255));
        column->hide();
    }

    QObject::connect(add, &QPushButton::clicked, this, [this] { (void)Add(false, false); });
    QObject::connect(edit, &QPushButton::clicked, this, [this] { btnEdit_Click(); });
    QObject::connect(remove, &QPushButton::clicked, this, [this] { btnRemove_Click(); });
    QObject::connect(book, &QPushButton::clicked, this, [this] { btnAB_Click(); });
    QObject::connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    QObject::connect(name, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    QObject::connect(fax, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
}

void frmFaxWizardPage3::OnLoad()
{
    try {
        Lang().LocalizeForm(Window());
        QTreeWidget* list = List();
        RecipientList::SetColumnTexts(list, Window());
        RecipientList::FitColumns(list);
        const FaxWizardState& state = mFaxWizard::State();
        RecipientList::Fill(list, state.RecipientNames, state.RecipientNumbers);
        UpdateButtons();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Form_Load"));
    }
}

void frmFaxWizardPage3::UpdateButtons()
{
    const bool typed = !Control<QLineEdit>(QStringLiteral("txtName"))->text().trimmed().isEmpty()
        || !Control<QLineEdit>(QStringLiteral("txtFax"))->text().trimmed().isEmpty();
    Control<QWidget>(QStringLiteral("btnAdd"))->setEnabled(typed);
    const bool selected = !List()->selectedItems().isEmpty();
    Control<QWidget>(QStringLiteral("btnEdit"))->setEnabled(selected);
    Control<QWidget>(QStringLiteral("btnRemove"))->setEnabled(selected);
}

bool frmFaxWizardPage3::Add(bool silent, bool dontStop)
{
    try {
        auto* nameBox = Control<QLineEdit>(QStringLiteral("txtName"));
        auto* faxBox = Control<QLineEdit>(QStringLiteral("txtFax"));
        const QString name = nameBox->text().trimmed();
        const QString fax = faxBox->text().trimmed();
        if (name.isEmpty() && fax.isEmpty())
            return true;
        if (name.isEmpty()) {
            if (!silent) {
                nameBox->setFocus();
                PageMessage("LID_WZRD_RCPNT_NAME_EMPTY");
            }
            if (!dontStop)
                return false;
        }
        if (const QString refusal = RecipientList::NumberRefusal(name, fax, 0);
            !refusal.isEmpty()) {
            if (!silent) {
                faxBox->setFocus();
                RecipientList::ShowRefusal(refusal, 0);
            }
            return false;
        }
        nameBox->clear();
        faxBox->clear();
        QTreeWidget* list = List();
        if (!RecipientList::Contains(list, name, fax)) {
            const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
            QTreeWidgetItem* item = RecipientList::Append(list, name, fax);
            mSetWindowStyle::UpdateListViewColumns(style, list);
            list->scrollToItem(item);
        }
        UpdateButtons();
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Add"));
        return false;
    }
}

bool frmFaxWizardPage3::Apply(bool silent, bool dontStop)
{
    try {
        if (!Add(silent, dontStop) && !dontStop)
            return false;
        QTreeWidget* list = List();
        FaxWizardState& state = mFaxWizard::State();
        if (list->topLevelItemCount() == 0) {
            if (!silent) {
                PageMessage("LID_WZRD_NO_RCPNTS");
                Control<QWidget>(QStringLiteral("txtName"))->setFocus();
            }
            if (!dontStop)
                return false;
        }
        // A recipient given by another program is checked as a typed one is.
        if (!RecipientList::NumbersAccepted(list, silent, 0) && !dontStop)
            return false;
        const auto international = [](const QString& number) {
            bool converted = false;
            return mFaxCommon::Convert2InternationalNotation(number, converted);
        };
        if (state.SendBy == mFaxCommon::kSendByEFax
            || state.SendBy == mFaxCommon::kSendByInterfax) {
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                if (mFaxCommon::IsInternationalNumber(
                        international(list->topLevelItem(i)->text(1))))
                    continue;
                if (state.SendBy == mFaxCommon::kSendByEFax) {
                    if (!silent)
                        PageMessage("LID_INTERNATIONAL_NUMBER_REQUIRED");
                } else if (!silent
                    && PageMessage("LID_INTERNATIONAL_NUMBER_RECOMENDED", platform::forms::kMbYesNo)
                        == platform::forms::kIdYes) {
                    // Yes takes the whole list as it is.
                    break;
                }
                if (!dontStop)
                    return false;
            }
        }
        if (state.SendBy == mFaxCommon::kSendByEFax) {
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                if (!mEFax::IsTPCCoveraged(international(list->topLevelItem(i)->text(1)), !silent)
                    && !dontStop)
                    return false;
            }
        }
        // The numbers as the user typed them; the international form served the checks only.
        RecipientList::Read(list, state.RecipientNames, state.RecipientNumbers);
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Apply"));
        return false;
    }
}

void frmFaxWizardPage3::btnEdit_Click()
{
    QTreeWidget* list = List();
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.first();
    QString name = item->text(0);
    QString fax = item->text(1);
    if (mFaxWizard::EditRecipient(HWnd(), name, fax)) {
        item->setText(0, name);
        item->setText(1, fax);
    }
}

void frmFaxWizardPage3::btnRemove_Click()
{
    QTreeWidget* list = List();
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
    delete selected.first();
    mSetWindowStyle::UpdateListViewColumns(style, list);
    UpdateButtons();
}

void frmFaxWizardPage3::btnAB_Click()
{
    if (RecipientList::AddFromAddressBook(HWnd(), List(), Source("btnAB_Click")) > 0)
        UpdateButtons();
}
