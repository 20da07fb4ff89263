#pragma once

#include <QString>

namespace platform {

/// The folders of the world root. Everything the suite stores lives below the root.
enum class RootFolder {
    Registry, ///< the two registry hives
    AppData, ///< the per-user application data folder
    CommonAppData, ///< the all-users application data folder
    Documents, ///< "My Documents"
    Temp, ///< the temporary folder
    Run, ///< named kernel objects, window sockets, the window table
    Spool, ///< the print spooler's printers and jobs
    Outside, ///< state of the outside stand-ins
    System, ///< what the suite's Windows calls the system folder
};

/// The world root: $QVIL_ROOT when set, else ${XDG_DATA_HOME:-~/.local/share}/qviloffice.
/// Read afresh on every call, so a test may switch roots; never ends in "/".
QString WorldRoot();

/// One folder of the root, created with its parents when missing. Returns the path even when
/// the folder cannot be created; callers that write there see the failure at that point.
QString RootFolderPath(RootFolder folder);

/// The install folder: the folder of the running program, or $QVIL_INSTALL_DIR when set
/// (test binaries live outside the install folder and point at the staged one).
QString InstallDir();

/// The running program's file name without folder and extension ("QvilWzrd").
QString ProgramName();

} // namespace platform
