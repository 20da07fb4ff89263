#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

/// Sending files to a Send To target, as the shell's Send To menu does: the target's file type
/// names a drop handler in HKEY_CLASSES_ROOT ("<type>" → class → "shellex\DropHandler"), which
/// is created, loaded with the target, offered the paths (DragEnter, with a data object whose
/// GetData(15) answers them) and, when it takes them, given them (Drop).
namespace platform::shell {

/// 0 when the handler took the paths; 2 for a target without a drop handler (or a broken
/// class key), 0x80040154 when the handler cannot be made, the handler's refusal otherwise.
/// Each failure is one log line under "platform::shell::SendTo" that says nothing was faxed,
/// why, and the paths (its number 0 for a COM result); the reason also goes to *failure when
/// given. A selection the handler refuses is told apart by whether its files are there ("no
/// file of the selection exists", "... is of a type that can be printed"); a drop that fails
/// gives the handler's own description of the failure.
std::int32_t SendTo(const QString& target, const QStringList& paths, QString* failure = nullptr);

/// The paths for a log line, each in double quotes, separated by ", "; past the first 20 the
/// rest are only counted.
QString PathsForLog(const QStringList& paths);

/// The paths for a message, one a line with control characters escaped (a name with a line end
/// stays one line); past the first 20 the rest are only counted.
QString PathsForMessage(const QStringList& paths);

} // namespace platform::shell
