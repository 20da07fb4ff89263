#pragma once

#include "platform/core/Types.h"

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

/// The bridge's pick: the address dialog, then every picked entry read, distribution lists
/// opened up depth first into their members.
namespace CWabPicker {

using FaxRecipients = std::vector<std::pair<QString, QString>>;

/// The picked (name, fax number) pairs in visiting order; entries with neither are left out,
/// and a list met again inside itself is not opened a second time. 0, -1 when the address
/// book cannot be opened, or the dialog's failure code.
std::int32_t Pick(platform::Hwnd owner, bool singlePick, FaxRecipients* recipients);

/// The pairs as one UTF-16 block (name NUL fax NUL ... NUL NUL), allocated with new[];
/// nullptr for no pairs.
char16_t* ToBlock(const FaxRecipients& recipients);

} // namespace CWabPicker
