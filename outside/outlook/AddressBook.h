#pragma once

#include "platform/com/Com.h"

#include <QString>

/// The mail library's address-book utilities ("Redemption.MapiUtils"): AddressBook(initial
/// recipients, title, one address, force resolution, recipient lists, To label, Cc label,
/// Bcc label, parent window) shows the address book dialog frmAddressBook, modal to the
/// active window, over the store's contacts and contact lists (the vCards of the Contacts
/// folder), and returns the chosen recipients: Count, Item(i) with AddressEntry and Type (1,
/// To). A cancelled dialog fails with kMapiEUserCancel.
///
/// An address entry: Name, Address, Type ("SMTP" or "FAX"), EntryID, Members (a collection,
/// Count and Item(i), for a contact list; empty otherwise) and Fields(tag) for the address
/// type, the three fax numbers, the SMTP address and the display name ("" when absent).
///
/// The dialog's controls, for tests: lvEntries (every contact and list, by name), btnTo (adds
/// the selected entries), lvTo (the chosen ones), btnOK, btnCancel.
namespace outlook {

inline constexpr platform::com::HResult kMapiEUserCancel
    = static_cast<platform::com::HResult>(0x80040113);

/// The utilities also read and write an item's properties: GetIDsFromNames(item, set, name),
/// HrGetOneProp(item, tag) and HrSetOneProp(item, tag, value, save), on the item or its
/// MAPIOBJECT; a missing item or argument fails with kEInvalidArg.
///
/// A new utilities object.
platform::com::DispatchPtr NewMapiUtils();

/// The folder of the store's contacts: one or more .vcf files.
QString ContactsFolder();

} // namespace outlook
