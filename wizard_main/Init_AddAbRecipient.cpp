#include "foundation/mAddressBook.h"
#include "foundation/mCommon.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "wizard_main/Init.h"

void Init::AddAbRecipient()
{
    if (OtherCopyRunning()) {
        mPrevInstance::ActivatePrevInstaceWindow();
        return;
    }
    if (FromZedOvizeza)
        mFaxCommon::NotifyZedOvizeza(QStringLiteral("ClosePleaseWait"));
    QList<AddressBookEntry> entries;
    if (!mAddressBook::ShowAddressBook(CallerWindow, entries, true))
        return;
    // The desktop dials one number: the first picked entry that has one.
    for (const AddressBookEntry& entry : entries) {
        if (entry.Fax.isEmpty())
            continue;
        mFaxCommon::NotifyZedOvizeza(u"SetRecipientNumber,"_qs + entry.Fax);
        mFaxCommon::NotifyZedOvizeza(u"SetRecipientName,"_qs + entry.Name);
        return;
    }
}
