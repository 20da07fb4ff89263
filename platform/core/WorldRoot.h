#pragma once

#include <QString>
#include <expected>

namespace platform {

/// The folders of the world root. Everything the suite stores lives below the root.
enum class RootFolder {
    Registry, ///< the two registry hives
    AppData, ///< the per-user application data folder
    CommonAppData, ///< the all-users application data folder
    Documents, ///< "My Documents": the desktop's documents folder with the default root
    Temp, ///< the temporary folder
    Run, ///< named kernel objects, window sockets, the window table
    Spool, ///< the print spooler's printers and jobs
    Outside, ///< state of the outside stand-ins
    System, ///< what the suite's Windows calls the system folder
    SendTo, ///< the user's Send To entries
};

/// The world root: $QVIL_ROOT when set, else ${XDG_DATA_HOME:-~/.local/share}/qviloffice.
/// Read afresh on every call, so a test may switch roots; never ends in "/".
QString WorldRoot();

/// Makes the world root private to the user: sets this process's file creation mask to 077, so
/// every folder it creates is 0700 and every file 0600 (its children inherit the mask), creates
/// the root when missing and takes group and other access off an existing root folder. Every
/// program calls it before it writes anything. The mask it replaces is the user's own: the
/// first program of a session keeps it in $QVIL_USER_UMASK for every program it starts. An
/// error text when the root cannot be created or made private, or when its path is longer than
/// kMaxWorldRootBytes (nothing is created then); the mask is set in any case.
std::expected<void, QString> InitWorldRoot();

/// The user's own file creation mask, as the first program of the session found it
/// ($QVIL_USER_UMASK, octal); 022 when it is not known.
unsigned UserFileMask();

/// Gives a file that a user's save has just created outside the world root the mode the user's
/// own mask gives (0666 less UserFileMask()), as any other program of the user would have made
/// it; a file below the root stays private. Callers leave a file that existed before the save
/// as it was. False, nothing changed, when the mode cannot be set; true when there was nothing
/// to change.
bool FollowUserFileMask(const QString& path);

/// The longest world root path, in bytes, that the suite's stores can live under: their
/// database library takes file paths of fewer than 512 bytes, and the deepest store with its
/// journal adds about 40 to the root.
constexpr int kMaxWorldRootBytes = 400;

/// InitWorldRoot() as a program's first step: on failure one line "<program>: <cause>" on
/// standard error and false, and the program ends with an error instead of writing anything.
[[nodiscard]] bool InitWorldRootForProgram();

/// The longest socket file name that SocketFolder() leaves room for.
constexpr int kMaxSocketNameLength = 32;

/// The folder for the Unix sockets of the current world root, whose path stays short whatever
/// the root's length, and one for the root whatever the session's environment: the first
/// program that needs it chooses "qvil-<hash of the root>" under $XDG_RUNTIME_DIR when that is
/// a private folder of this user and short enough, else under "/tmp/qvil-<uid>" (or, when
/// another user made that first, a new private "/tmp/qvil-<uid>-XXXXXX"), and records it in the
/// root ("run/SocketFolder.txt"); every later program of the root, started from another
/// session, ssh or cron, with another XDG_RUNTIME_DIR or none, uses the recorded one while it
/// exists. Each caller holds the folder it got for as long as it runs ("run/SocketFolders"), so
/// a record that was removed, or that names another folder while programs of the root run in
/// this one, is written again to name where they meet, never chosen away from them. A record
/// naming a folder that cannot be trusted (a link, another user's, open to others), or none this
/// root could have chosen, an empty one and one too long are replaced, with a log line that says
/// why; a record that cannot be written is said with the system's reason.
/// Missing folders are created 0700. An error text only when no folder can be made anywhere.
std::expected<QString, QString> SocketFolder();

/// One folder of the root, created with its parents when missing. Returns the path even when
/// the folder cannot be created; callers that write there see the failure at that point.
QString RootFolderPath(RootFolder folder);

/// The root's own documents folder, "<root>/documents": "My Documents" while QVIL_ROOT names
/// the root. With the default root "My Documents" is the desktop's documents folder, and this
/// one is only where earlier releases kept the user's documents. Never created here.
QString RootDocumentsFolder();

/// The install folder: the folder of the running program, or $QVIL_INSTALL_DIR when set
/// (test binaries live outside the install folder and point at the staged one).
QString InstallDir();

/// The running program's file name without folder and extension ("QvilWzrd").
QString ProgramName();

} // namespace platform
