#pragma once

#include "platform/core/Types.h"

#include <QString>
#include <cstdint>
#include <functional>

/// The shell's verbs on files and folders: "open", "explore", "printto" and any verb a file
/// type registers. A verb is looked up in the file type's associations in HKEY_CLASSES_ROOT
/// (".ext" names a class whose "shell\<verb>\command" is the command); a program file ("X.exe")
/// is started itself by "open"; "open" and "explore" without an association of ours go to the
/// desktop's opener (xdg-open). An address ("http://...") is looked up by its scheme, whose
/// class key is named after it ("http\shell\<verb>\command"); "open" of an address without
/// one also goes to the desktop's opener.
namespace platform::shell {

/// ShellExecute's result for "no program is associated with this verb and file type".
constexpr std::int32_t kSeErrNoAssoc = 31;
/// The last error of the extended form for the same case.
constexpr std::int32_t kErrorNoAssociation = 1155;
/// ShellExecute's result on success (any value above 32 means success).
constexpr std::int32_t kShellSuccess = 42;

/// Carries out a verb on a file (or folder). parameters are handed to the command ("%2"...
/// and "%*", or after a program's name); directory is the working folder ("" keeps ours).
/// Returns above 32 on success; else 2 (file or program not found), 3 (folder not found),
/// 31 (no association for the verb), 0 (empty file).
std::int32_t ShellExecute(Hwnd owner, const QString& verb, const QString& file,
    const QString& parameters, const QString& directory, int showCommand);

/// The extended form: true and, when a process was started, its id in *process (0 when the
/// desktop's opener took the file). On failure false and *lastError 2, 3 or 1155.
bool ShellExecuteEx(Hwnd owner, const QString& verb, const QString& file, const QString& parameters,
    const QString& directory, int showCommand, ProcessId* process, std::int32_t* lastError);

/// A document's name as a program started in another folder must get it: a relative path made
/// whole against this process's working folder ("." and ".." taken out, links kept as named);
/// a whole path, "" and an address with a scheme ("http://...", "file:...") that names no file
/// of this folder stay as they are.
QString WholeDocumentName(const QString& name);

/// Hands a file or folder to the desktop (verb "open" or "explore"); true when it was taken.
using DesktopOpener = std::function<bool(const QString& verb, const QString& path)>;
/// Replaces the desktop's opener (tests); an empty function restores xdg-open. With the
/// environment variable QVIL_NO_DESKTOP_OPEN set, xdg-open is never run and files without an
/// association of ours have none.
void SetDesktopOpener(DesktopOpener opener);

} // namespace platform::shell
