#pragma once

#include "foundation/mAddressBook.h"
#include "platform/com/Com.h"

#include <QList>
#include <QString>
#include <cstdint>

/// The mail program's address book, through its address-book utilities by ProgID.
namespace mAddressBookOutlook {

/// Shows the address book dialog and fills list (emptied first) with the chosen entries,
/// contact lists opened up into their members. True when the dialog returned a recipients
/// collection, also an empty one (then the user is asked to choose a contact). A cancel or
/// any other failure is logged under "mAddressBook.OutlookAddressBook..." and gives false.
bool OutlookAddressBook(QList<AddressBookEntry>& list, const platform::com::Variant& initial,
    const QString& title, bool oneAddress, std::int32_t recipientLists, const QString& toLabel,
    const QString& ccLabel, const QString& bccLabel);

/// Appends the records of one address entry: its members for a contact list (a list reached
/// again through itself or another list is opened up once), else one record. A failure while
/// reading is logged under "mAddressBook.ExtractMails"; the record keeps what was read.
void ExtractMails(const platform::com::DispatchPtr& entry, QList<AddressBookEntry>& list,
    std::int32_t recipientType);

} // namespace mAddressBookOutlook
