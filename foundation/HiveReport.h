#pragma once

#include <QString>
#include <cstdint>

/// How the programs hear of a registry hive that cannot be used. The platform's registry only
/// answers its callers with error codes, which they turn into neutral results ("no such
/// setting"); without this the cause would reach no one. Each damaged hive is logged once to
/// "Errors.log" with its file and what is wrong, and a program with a person in front of it
/// shows it once in a message box. The hive itself is left as it is, for recovery.
namespace hivereport {

/// Reports every hive failure of this process from now on to "Errors.log". Call it at start,
/// before the registry is used; calling it again replaces the earlier choice. Both hives are
/// opened and checked at once, so a damaged one is reported here and not first met by the
/// logger, which reads its level from the registry while it holds its own lock.
void Install();

/// As Install(), and also once in a message box with the text of userSection, the program's
/// section of the language file (the install folder's English texts when no language is
/// loaded: the chosen language is itself a setting in a hive), and in one line on the standard
/// error for a script. An empty section shows no box.
/// Kept apart so that programs without windows do not link the message box.
void Install(const QString& userSection);

/// How Install(userSection) shows the message box: called once, with the failure's file, its
/// error (1009 damaged, 112 no room on its disk ...) and what is wrong with it.
using TellUser = void (*)(
    const QString& userSection, const QString& path, std::int32_t error, const QString& detail);
void InstallWith(const QString& userSection, TellUser tellUser);

/// Checks both hives of the world root now; true when both can be used. Each damaged hive is
/// reported as Install() said, unless it was reported before.
[[nodiscard]] bool HivesAreSound();

/// Whether a hive failure was reported in this process: a run that saw one ends with an error.
bool AnyReported();

/// Says once, in the log and in one line on the standard error, which settings this process
/// could not store because another program held their hive, and why
/// (platform::registry::WritesRefusedByAHold); nothing when there were none. A run says it as
/// it ends, before its last line: each of its writes was refused without a word.
void TellWritesRefusedByAHold();

} // namespace hivereport
