#pragma once

#include "platform/core/Types.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <utility>

/// One picked recipient.
struct AddressBookEntry {
    QString Name;
    QString Email; ///< empty for fax-type entries and Windows address book picks
    QString Fax;
    std::int32_t RecipientType = 0; ///< the dialog's recipient type; 0 for the Windows book
};

/// Every address-book button's pick: the mail program's address book when it is installed,
/// else the Windows address book through the library "Abookbridge" of the install folder.
namespace mAddressBook {

/// Picks recipients (one when singlePick). True when a pick was delivered; list then holds the
/// entries in the order picked. Failures are logged and give false.
bool ShowAddressBook(platform::Hwnd owner, QList<AddressBookEntry>& list, bool singlePick);

/// The Windows address book's pick as (name, fax number) pairs. True when the library's call
/// succeeded and delivered a buffer (possibly without pairs). Failures are logged under
/// "mWAB.WABGetFaxRecipients" with the texts "LoadLibrary", "GetProcAddress" or "fnGet".
bool WABGetFaxRecipients(
    platform::Hwnd owner, QList<std::pair<QString, QString>>& pairs, bool singlePick);

} // namespace mAddressBook
