#pragma once

#include <QString>
#include <QStringList>
#include <functional>

/// Set at start-up from the main command line: the run was started by the desktop program.
extern bool FromZedOvizeza;
/// The documents of this run are page files of the spool folder (print capture).
extern bool IsEmfInput;

/// General services of the main program: the end of a run, the unique record key, trimming,
/// and the lists of the main command line (the run's start is the shell's, mMisc_Main.h). Lists
/// handed between modules are 1-based: element 0 exists and is empty.
namespace mMisc {

/// Ends the run: runs the run-end steps of the layers above (SetRunEndStep), optionally
/// empties the spool folder (unless another live run holds it), unloads every window, logs
/// what refused to close, drops the mail connection and, for a run from the desktop program,
/// gives its window the foreground. Safe to call more than once.
void exitApp(bool cleanSpool);
/// Registers a step of exitApp that belongs to a layer above this one, such as closing what
/// that layer opened in this run; registering again under the same name replaces the step.
/// Steps run right after exitApp's first line, in the order of their first registration; a
/// step that throws is logged and the next one runs. Registered at run time, never by static
/// constructors.
void SetRunEndStep(const QString& name, std::function<void()> step);
/// Deletes the files (not the subfolders) of the spool folder, or only its ".emf" files; a
/// missing folder is created empty. Skipped while another live run holds the folder.
void CleanSpoolFolder(bool emfOnly);
/// Unloads the loaded windows from the last loaded to the first.
void UnloadAllForms();
/// Logs the names of the windows still loaded, joined by ";".
void DumpLoadedForms();

/// Eight digits 0 to 8, "-", and the local date and time as yyyyMMddhhmmss (23 characters).
QString NewUniqueKey();

/// The text without any of the given characters at its front and back.
QString TrimEx(const QString& text, const QString& characters);

/// Splits the files field at "#" into items (the piece after the last "#" included): blanks
/// trimmed, "@path" replaced by the lines of that list file, "@@path" likewise and the list
/// file deleted afterwards, double quotes removed. A list file that cannot be read is logged
/// and gives an empty list.
QStringList ParseFilesArg(const QString& field);

/// Drops the last piece and makes the rest a 1-based list.
QStringList NormalizeArgList(const QStringList& pieces);

/// Splits a names or numbers field into its 1-based list, decoding each item.
QStringList ParseListArg(const QString& field);

/// Undoes the escapes the suite's writers put into list items, in one left-to-right pass:
/// "&amp" is "&", "&slash" is "#" and "&semi" is ";" (neither may stand in a field as it is).
QString DecodeListItem(const QString& item);

} // namespace mMisc
