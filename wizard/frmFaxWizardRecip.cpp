#include "wizard/frmFaxWizardRecip.h"

#include "foundation/CLang.h"
#include "foundation/CLibKorvane.h"
#include "foundation/mAddressBook.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "wizard/PageControls.h"
#include "wizard/RecipientList.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

using platform::forms::TwipsRect;

namespace {

} // namespace

frmFaxWizardRecip::frmFaxWizardRecip(QObject* parent)
    : Form(QStringLiteral("frmFaxWizardRecip"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmFaxWizardRecip::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Recipient's name and Fax number"));
    window->setFixedSize(TwipsRect(0, 0, 5760, 1980).size());

    auto* nameLabel = new QLabel(QStringLiteral("Name:"), window);
    nameLabel->setObjectName(QStringLiteral("lblName"));
    nameLabel->setGeometry(TwipsRect(240, 255, 1215, 255));
    auto* name = new QLineEdit(window);
    name->setObjectName(QStringLiteral("txtName"));
    name->setGeometry(TwipsRect(1500, 210, 3420, 330));
    auto* numberLabel = new QLabel(QStringLiteral("Fax number:"), window);
    numberLabel->setObjectName(QStringLiteral("lblNumber"));
    numberLabel->setGeometry(TwipsRect(240, 735, 1215, 255));
    auto* number = new QLineEdit(window);
    number->setObjectName(QStringLiteral("txtNumber"));
    number->setGeometry(TwipsRect(1500, 690, 3420, 330));
    auto* book = new QPushButton(window);
    book->setObjectName(QStringLiteral("btnAddressBook"));
    book->setIcon(window->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    book->setToolTip(QStringLiteral("Add recipient(s) from Address book"));
    book->setGeometry(TwipsRect(5040, 210, 480, 450));

    auto* help = new QPushButton(QStringLiteral("Help"), window);
    help->setObjectName(QStringLiteral("btnHelp"));
    help->setGeometry(TwipsRect(240, 1380, 1095, 375));
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setGeometry(TwipsRect(3060, 1380, 1095, 375));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setGeometry(TwipsRect(4425, 1380, 1095, 375));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));

    QObject::connect(book, &QPushButton::clicked, this, [this] { btnAddressBook_Click(); });
    QObject::connect(help, &QPushButton::clicked, this, [] {
        (void)CLibKorvaneWrapper::Instance().ShowContextHelp(
            QStringLiteral("qviloffice_wizard.htm"));
    });
    QObject::connect(ok, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
}

void frmFaxWizardRecip::OnLoad()
{
    Lang().LocalizeForm(Window());
}

bool frmFaxWizardRecip::OnQueryUnload(UnloadMode mode)
{
    // The close box cancels; the caller unloads the dialog after reading it.
    if (mode == UnloadMode::UserClose) {
        btnCancel_Click();
        return false;
    }
    return true;
}

void frmFaxWizardRecip::btnOK_Click()
{
    auto* name = Control<QLineEdit>(QStringLiteral("txtName"));
    auto* number = Control<QLineEdit>(QStringLiteral("txtNumber"));
    // The texts as typed: a name of blanks is a name.
    if (name->text().isEmpty()) {
        PageMessage("LID_WZRD_RCPNT_NAME_EMPTY");
        name->setFocus();
        return;
    }
    if (number->text().isEmpty()) {
        PageMessage("LID_WZRD_RCPNT_FAX_EMPTY");
        number->setFocus();
        return;
    }
    if (const QString refusal = RecipientList::NumberRefusal(name->text(), number->text(), 0);
        !refusal.isEmpty()) {
        RecipientList::ShowRefusal(refusal, HWnd());
        number->setFocus();
        return;
    }
    Hide();
}

void frmFaxWizardRecip::btnCancel_Click()
{
    Control<QLineEdit>(QStringLiteral("txtName"))->clear();
    Control<QLineEdit>(QStringLiteral("txtNumber"))->clear();
    Hide();
}

void frmFaxWizardRecip::btnAddressBook_Click()
{
    const QString source = QStringLiteral("frmFaxWizardRecip.btnAddressBook_Click");
    QList<AddressBookEntry> entries;
    if (!mAddressBook::ShowAddressBook(HWnd(), entries, true))
        return;
    if (entries.isEmpty()) {
        mLogger::LogError(9, QStringLiteral("Subscript out of range"), source);
        return;
    }
    Control<QLineEdit>(QStringLiteral("txtNumber"))->setText(entries.first().Fax.trimmed());
    Control<QLineEdit>(QStringLiteral("txtName"))->setText(entries.first().Name.trimmed());
}
