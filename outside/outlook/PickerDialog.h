#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace outlook {

/// The address book dialog frmAddressBook, modal to the active window: every entry (by name,
/// sorted) in lvEntries, btnTo adds the selected ones to lvTo (replacing the one chosen before
/// when oneAddress), btnOK and btnCancel. The indexes into names of the chosen entries, in the
/// order added; nothing when cancelled.
std::optional<std::vector<std::size_t>> PickEntries(
    const QStringList& names, const QString& title, bool oneAddress, const QString& toLabel);

/// The folder picker frmPickFolder, a modal form: the folders' paths in
/// lstFolders, btnOK and btnCancel. The index of the chosen path; nothing when cancelled or
/// when OK was pressed with no folder selected.
std::optional<int> PickFolderPath(const QStringList& paths, const QString& title);

} // namespace outlook
