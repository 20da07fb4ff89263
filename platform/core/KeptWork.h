#pragma once

#include <QString>
#include <expected>
#include <vector>

/// Work a program keeps for its own next start: what the end of a session found unsaved, each
/// piece in a folder of its own below a folder the program names ("Kept Cover Pages"). A kept
/// folder's name starts with the id of the process that holds it ("<pid>-<random>"); a program
/// holds "<pid>.lock" in that folder from its first kept piece to its end, so the pieces of a
/// program that has ended, crash or kill included, are those whose lock is free.
namespace platform::keptwork {

/// A new folder below root for a piece of this process's work, with this process's lock in root
/// held from now to its end. The reason when the folder cannot be made.
[[nodiscard]] std::expected<QString, QString> NewFolder(const QString& root);

/// The folders below root of programs that have ended, each renamed into this process's name
/// first, so that no other program starting now takes it as well; oldest first. A folder
/// without the file named content (one its program was still writing) is not given.
std::vector<QString> TakeFolders(const QString& root, const QString& content);

} // namespace platform::keptwork
