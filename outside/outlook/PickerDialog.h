#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace outlook {

/// The address book dialog frmAddressBook, modal to the active window and a window of the
/// window table, titled title ("Address Book" when empty): every entry (by name, sorted) in
/// lvEntries under its label lblEntries, btnTo adds the selected ones to lvTo under lblTo
/// (replacing the one chosen before when oneAddress), btnOK and btnCancel. The indexes into
/// names of the chosen entries, in the order added; nothing when cancelled.
std::optional<std::vector<std::size_t>> PickEntries(
    const QStringList& names, const QString& title, bool oneAddress, const QString& toLabel);

} // namespace outlook
