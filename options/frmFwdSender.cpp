/*
 * Edits one sender through the shared buffer mFwdRule::m_EditSender. EditFwdSender fills the
 * buffer and clears m_bEditSenderOK before it shows the window; loading copies the buffer into the
 * text boxes, and OK copies them back and sets the flag once its checks have passed. The launcher
 * looks at the flag after the window has gone, so the flag must agree with the way the window was
 * closed.
 */
#include "options/frmFwdSender.h"

#include "foundation/CLang.h"
#include "foundation/FaxNumber.h"
#include "foundation/mAddressBook.h"
#include "options/frmFwdParts.h"
#include "options/mFwdRule.h"
#include "platform/forms/Ui.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using platform::forms::TwipsRect;

frmFwdSender::frmFwdSender(QObject* parent)
    : Form(QStringLiteral("frmFwdSender"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmFwdSender::Build(QWidget* window)
{
    const fwdparts::PersonFields fields
        = fwdparts::BuildPersonDialog(window, QStringLiteral("Sender"), 2520,
            QStringLiteral("Fax Number:"), QStringLiteral("txtFaxNumber"));
    // The TSID label and box stay hidden; the box merely carries the TSID of the edited sender
    // from OnLoad to btnAdd_Click, so that OK hands it back unchanged.
    fwdparts::Label(
        QStringLiteral("Label3"), QStringLiteral("TSID:"), window, TwipsRect(240, 1755, 1215, 255))
        ->hide();
    auto* tsid = new QLineEdit(window);
    tsid->setObjectName(QStringLiteral("txtTSID"));
    tsid->setGeometry(TwipsRect(1500, 1710, 3060, 330));
    tsid->hide();

    auto* ok = fwdparts::Button(QStringLiteral("btnAdd"), QStringLiteral("OK"), QString(), window,
        TwipsRect(3540, 1980, 1215, 375));
    auto* cancel = fwdparts::Button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"),
        QString(), window, TwipsRect(4905, 1980, 1215, 375));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));

    QObject::connect(fields.book, &QPushButton::clicked, this, [this] { btnAddressBook_Click(); });
    QObject::connect(ok, &QPushButton::clicked, this, [this] { btnAdd_Click(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
}

void frmFwdSender::OnLoad()
{
    Lang().LocalizeForm(Window());
    Control<QLineEdit>(QStringLiteral("txtFaxNumber"))->setText(mFwdRule::m_EditSender.FaxNumber);
    Control<QLineEdit>(QStringLiteral("txtName"))->setText(mFwdRule::m_EditSender.Name);
    Control<QLineEdit>(QStringLiteral("txtTSID"))->setText(mFwdRule::m_EditSender.TSID);
}

void frmFwdSender::btnAdd_Click()
{
    auto* name = Control<QLineEdit>(QStringLiteral("txtName"));
    auto* number = Control<QLineEdit>(QStringLiteral("txtFaxNumber"));
    // Trimming serves the check alone: a name of blanks counts as empty, while " Ann " passes and
    // is stored with its blanks.
    if (name->text().trimmed().isEmpty()) {
        name->setFocus();
        fwdparts::Message(*this, "LID_ENTER_FWD_SENDER_NAME");
        return;
    }
    if (number->text().trimmed().isEmpty()) {
        number->setFocus();
        fwdparts::Message(*this, "LID_ENTER_FWD_SENDER_FAX");
        return;
    }
    // The check every road makes of a fax number: a rule's sender is one too.
    if (!faxnumber::IsFaxNumber(number->text())) {
        number->setFocus();
        fwdparts::Message(*this, "LID_WZRD_RCPNT_FAX_INVALID");
        return;
    }
    // As typed: the blanks are the user's.
    mFwdRule::m_EditSender.FaxNumber = number->text();
    mFwdRule::m_EditSender.Name = name->text();
    mFwdRule::m_EditSender.TSID = Control<QLineEdit>(QStringLiteral("txtTSID"))->text();
    // Reached only when name and number have passed; a failed check returns earlier and leaves the
    // window open with the flag still false.
    mFwdRule::m_bEditSenderOK = true;
    Unload();
}

void frmFwdSender::btnAddressBook_Click()
{
    fwdparts::FillFromAddressBook(*this, QStringLiteral("txtFaxNumber"), &AddressBookEntry::Fax);
}

void frmFwdSender::btnCancel_Click()
{
    // EditFwdSender has cleared the flag already, so closing the window without this handler gives
    // the same result.
    mFwdRule::m_bEditSenderOK = false;
    Unload();
}
