#include "options/frmFwdRecipient.h"

#include "foundation/CLang.h"
#include "foundation/mAddressBook.h"
#include "options/frmFwdParts.h"
#include "options/mFwdRule.h"
#include "platform/forms/Ui.h"

#include <QLabel>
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
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Recipient"));
    window->setFixedSize(TwipsRect(0, 0, 6360, 2040).size());

    QLabel* intro = fwdparts::Label(QStringLiteral("Label4"),
        QStringLiteral("Enter information about person or select his/her contact from Address "
                       "Book"),
        window, TwipsRect(240, 120, 5880, 480));
    intro->setWordWrap(true);
    fwdparts::Label(
        QStringLiteral("Label1"), QStringLiteral("Name:"), window, TwipsRect(240, 795, 1215, 255));
    auto* name = new QLineEdit(window);
    name->setObjectName(QStringLiteral("txtName"));
    name->setGeometry(TwipsRect(1500, 750, 3060, 330));
    fwdparts::Label(QStringLiteral("Label2"), QStringLiteral("E-mail:"), window,
        TwipsRect(240, 1275, 1215, 255));
    auto* email = new QLineEdit(window);
    email->setObjectName(QStringLiteral("txtEmail"));
    email->setGeometry(TwipsRect(1500, 1230, 3060, 330));

    auto* book = fwdparts::Button(QStringLiteral("btnAddressBook"),
        QStringLiteral("Address book..."), QString(), window, TwipsRect(4680, 750, 1440, 375));
    auto* ok = fwdparts::Button(QStringLiteral("btnOK"), QStringLiteral("OK"), QString(), window,
        TwipsRect(4680, 1185, 1440, 375));
    auto* cancel = fwdparts::Button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"),
        QString(), window, TwipsRect(4680, 1605, 1440, 375));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));

    QObject::connect(book, &QPushButton::clicked, this, [this] { btnAddressBook_Click(); });
    QObject::connect(ok, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
}

void frmFwdRecipient::OnLoad()
{
    Lang().LocalizeForm(Window());
    Control<QLineEdit>(QStringLiteral("txtName"))->setText(mFwdRule::m_EditRecipient.Name);
    Control<QLineEdit>(QStringLiteral("txtEmail"))->setText(mFwdRule::m_EditRecipient.Email);
}

bool frmFwdRecipient::IsOneAddress(const QString& trimmedAddress)
{
    const QStringList parts = trimmedAddress.split(u'@');
    if (parts.size() != 2 || parts[0].trimmed().isEmpty() || parts[1].trimmed().isEmpty())
        return false;
    // The mail store splits a recipient line at both separators: one entry would become
    // several recipients.
    for (const QChar c : trimmedAddress) {
        if (c == u',' || c == u';' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

void frmFwdRecipient::btnOK_Click()
{
    auto* name = Control<QLineEdit>(QStringLiteral("txtName"));
    auto* email = Control<QLineEdit>(QStringLiteral("txtEmail"));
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
    mFwdRule::m_EditRecipient.Name = name->text();
    mFwdRule::m_EditRecipient.Email = email->text();
    mFwdRule::m_bEditRecipientOK = true;
    Unload();
}

void frmFwdRecipient::btnAddressBook_Click()
{
    QList<AddressBookEntry> picked;
    if (!mAddressBook::ShowAddressBook(HWnd(), picked, true) || picked.isEmpty())
        return;
    Control<QLineEdit>(QStringLiteral("txtName"))->setText(picked.first().Name);
    Control<QLineEdit>(QStringLiteral("txtEmail"))->setText(picked.first().Email);
}

void frmFwdRecipient::btnCancel_Click()
{
    mFwdRule::m_bEditRecipientOK = false;
    Unload();
}
