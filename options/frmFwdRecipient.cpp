/*
 * Edits one recipient held in static members of mFwdRule, which carry the data in and the result
 * out. Loading copies the name and address into the boxes, and the address book can overwrite
 * both. OK writes them back only after the checks pass, while Cancel leaves the stored recipient
 * alone and clears the flag.
 */
#include "options/frmFwdRecipient.h"

#include "foundation/CLang.h"
#include "foundation/mAddressBook.h"
#include "options/frmFwdParts.h"
#include "options/mFwdRule.h"
#include "platform/forms/Ui.h"

#include <QLineEdit>
#include <QPushButton>

using platform::forms::TwipsRect;

frmFwdRecipient::frmFwdRecipient(QObject* parent)
    : Form(QStringLiteral("frmFwdRecipient"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmFwdRecipient::Build(QWidget* window)
{
    const fwdparts::PersonFields fields = fwdparts::BuildPersonDialog(window,
        QStringLiteral("Recipient"), 2040, QStringLiteral("E-mail:"), QStringLiteral("txtEmail"));
    auto* ok = fwdparts::Button(QStringLiteral("btnOK"), QStringLiteral("OK"), QString(), window,
        TwipsRect(4680, 1185, 1440, 375));
    auto* cancel = fwdparts::Button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"),
        QString(), window, TwipsRect(4680, 1605, 1440, 375));
    // Esc triggers the button itself, so the key also goes through btnCancel_Click and clears the
    // flag.
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));

    QObject::connect(fields.book, &QPushButton::clicked, this, [this] { btnAddressBook_Click(); });
    QObject::connect(ok, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
}

void frmFwdRecipient::OnLoad()
{
    // The caller must have set m_EditRecipient before the form loads, because its values become
    // the starting text.
    Lang().LocalizeForm(Window());
    Control<QLineEdit>(QStringLiteral("txtName"))->setText(mFwdRule::m_EditRecipient.Name);
    Control<QLineEdit>(QStringLiteral("txtEmail"))->setText(mFwdRule::m_EditRecipient.Email);
}

bool frmFwdRecipient::IsOneAddress(const QString& trimmedAddress)
{
    // "a@b" splits into two parts and passes, "a@b@c" gives three and fails, and "@b" fails on its
    // empty first part.
    const QStringList parts = trimmedAddress.split(u'@');
    if (parts.size() != 2 || parts[0].trimmed().isEmpty() || parts[1].trimmed().isEmpty())
        return false;
    // The mail store splits a recipient line at both separators: one entry would become
    // several recipients.
    for (const QChar c : trimmedAddress) {
        // "a@b,c" has a single "@" and gets past the split, so the separators need this check of
        // their own. Tabs and line breaks count as control characters.
        if (c == u',' || c == u';' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

void frmFwdRecipient::btnOK_Click()
{
    auto* name = Control<QLineEdit>(QStringLiteral("txtName"));
    auto* email = Control<QLineEdit>(QStringLiteral("txtEmail"));
    // The checks stop at the first failure, so one click gives at most one message, and the dialog
    // stays open with the input intact.
    if (name->text().trimmed().isEmpty()) {
        name->setFocus();
        fwdparts::Message(*this, "LID_ENTER_FWD_RECIPIENT_NAME");
        return;
    }
    const QString address = email->text().trimmed();
    if (address.isEmpty()) {
        email->setFocus();
        fwdparts::Message(*this, "LID_ENTER_FWD_RECIPIENT_EMAIL");
        return;
    }
    if (!IsOneAddress(address)) {
        email->setFocus();
        fwdparts::Message(*this, "LID_ENTER_FWD_RECIPIENT_VALID_EMAIL");
        return;
    }
    // Trimming serves the checks only; the stored texts keep any spaces around them.
    mFwdRule::m_EditRecipient.Name = name->text();
    mFwdRule::m_EditRecipient.Email = email->text();
    // The flag is set after both fields and before Unload, so the result is complete by the time
    // the form closes.
    mFwdRule::m_bEditRecipientOK = true;
    Unload();
}

void frmFwdRecipient::btnAddressBook_Click()
{
    fwdparts::FillFromAddressBook(*this, QStringLiteral("txtEmail"), &AddressBookEntry::Email);
}

void frmFwdRecipient::btnCancel_Click()
{
    mFwdRule::m_bEditRecipientOK = false;
    Unload();
}
