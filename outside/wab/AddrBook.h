#pragma once

#include "platform/core/Types.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

/// The Windows address book's stand-in: the user's contacts as a folder of vCard files (any
/// contacts program exports them), opened with WABOpen, picked from with Address and read
/// with OpenEntry, as the address-book bridge calls them.
namespace wab {

/// Object types of the entries.
constexpr std::int32_t kMapiMailUser = 6;
constexpr std::int32_t kMapiDistList = 8;
/// The address dialog's answer when the user cancels.
constexpr std::int32_t kMapiEUserCancel = static_cast<std::int32_t>(0x80040113);

/// One entry as OpenEntry gives it; a missing property is empty.
struct Entry {
    QString entryId;
    std::int32_t objectType = kMapiMailUser;
    QString displayName;
    QString givenName;
    QString surname;
    QString businessFax;
    QString homeFax;
    QStringList members; ///< entry ids of a list's members, in card order
};

/// The user's address book folder below the world root.
QString AddressBookFolder();

/// The address book as the bridge reaches it through the module's WABOpen: every call goes
/// into the module that made the book, which also frees it (Release).
class AddrBook {
public:
    /// Shows the address dialog modal to its owner: one entry or several. The entry ids
    /// picked, in order; kMapiEUserCancel when cancelled.
    virtual std::int32_t Address(
        platform::Hwnd owner, bool singlePick, std::vector<QString>* picked) const = 0;
    /// The entry of an id; nothing for an unknown one.
    virtual std::optional<Entry> OpenEntry(const QString& entryId) const = 0;
    /// Frees the book in the module that made it.
    virtual void Release() = 0;

protected:
    virtual ~AddrBook() = default;
};

/// Opens the user's address book; nullptr when its folder cannot be made or read.
AddrBook* OpenVCardAddrBook();

/// The module's entry, as the bridge finds it by name: 0 and the book (free it with Release),
/// or -1 with none.
using WABOpenFn = std::int32_t (*)(AddrBook** book);
inline constexpr char kWABOpenName[] = "WABOpen";

} // namespace wab
