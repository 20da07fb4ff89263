#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

/// The system's printer-settings command ("rundll32 printui.dll,PrintUIEntry"), over the
/// spooler. Only setting printer settings is offered:
///   /Xs /n <printer> [/q] [Attributes +Flag|-Flag ...] [DataType <type>] [PrintProcessor <name>]
/// The switches are compared as written, the setting names and attribute flags ("Queued",
/// "DoCompleteFirst") without regard to case.
namespace platform::print {

/// The entry's name as the command names it after the library.
inline constexpr char kPrintUiEntry[] = "printui.dll,PrintUIEntry";

struct PrintUiResult {
    std::int32_t error = 0; ///< 0, or the Windows error code
    bool quiet = false; ///< "/q": the caller shows no message
    QString message; ///< what went wrong, for the user; "" on success
};

/// Runs the entry with the arguments that follow its name. Every setting is applied in one
/// change of the printer's record, or none is: 87 for arguments it does not understand (an
/// unknown switch or setting, a setting without value, no "/Xs" or no "/n"), 1801 for a
/// printer the spooler does not know, the spooler's code when it refuses the change.
PrintUiResult PrintUIEntry(const QStringList& arguments);

} // namespace platform::print
