#pragma once

#include "platform/com/Com.h"
#include "platform/core/Types.h"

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
/// Announces a step of a fax's way out ("Submitted": a transport answered; "AfterSend": the
/// steps after a successful send begin; "ExitApp": the run's end begins) to a hook that only a
/// test's preloaded library defines (extern "C" QvilSendStep), which may stop the program there
/// for the test to kill it. The program reads no setting for it: nothing a user sets can stop
/// a send.
void SendStepReached(const char* step);
/// Registers a step of exitApp that belongs to a layer above this one, such as closing what
/// that layer opened in this run; registering again under the same name replaces the step.
/// Steps run right after exitApp's first line, in the order of their first registration; a
/// step that throws is logged and the next one runs. Registered at run time, never by static
/// constructors.
void SetRunEndStep(const QString& name, std::function<void()> step);
/// Records that the run did not do what it was asked (the fax was not sent, the verb failed):
/// the program then ends with a non-zero code and, on a terminal, says why. The first reason
/// of a run is the one kept.
void RunFailed(const QString& reason);
/// The first reason given to RunFailed in this process since the run's last try began
/// (RunTriesAgain); empty while it has not failed.
QString RunFailureReason();
/// A new try at what the run was asked begins (the wizard's Send again after a send that
/// failed): the earlier try's failure no longer counts, so the run ends with the code and the
/// line of its last try.
void RunTriesAgain();
/// One line on standard error, as the run's failure is said, for a program that reads it: what
/// the run did besides what it was asked (recipients it left out). A failure of the run is said
/// after it.
void TellCaller(const QString& text);
/// Counts a message box that told the user about a failure, whose text is then the run's
/// failure reason (RunFailed). A caller that reports a failure of a step shows its own box only
/// when this count did not grow during the step, so one failure shows one box.
void FailureShown(const QString& text);
/// How many failure messages this process showed so far.
int FailuresShown();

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
/// file deleted afterwards, double quotes removed (those inside a path that names a file only
/// with them stay: such a file's name holds them). A list file that cannot be read is logged
/// (number 2 when it is not there, else 0) and gives an empty list, its path goes to unreadable
/// and why, as in the log, to unreadableReason: the system's words, or ours for a folder ("it is
/// a folder, not a list of documents") and for a file too large to be a list. With toDelete, the
/// "@@" list files are added to it instead of being deleted, for the caller to delete once their
/// documents are taken.
QStringList ParseFilesArg(const QString& field, QStringList* toDelete = nullptr,
    QString* unreadable = nullptr, QString* unreadableReason = nullptr);

/// Drops the last piece and makes the rest a 1-based list.
QStringList NormalizeArgList(const QStringList& pieces);

/// Splits a names or numbers field into its 1-based list, decoding each item.
QStringList ParseListArg(const QString& field);

/// Connects to the management namespace "root\\cimv2" of a server ("": this machine) as a user
/// ("": the current one), through the scripting object "WbemScripting.SWbemLocator". True and
/// the services object when connected; the connection's impersonation level and the driver
/// privilege are asked for, and their failures ignored. False and no object otherwise.
bool ConnectWMI(const QString& server, const QString& user, const QString& password,
    platform::com::DispatchPtr& services);
/// Gives the printer queued spooling, printing of spooled jobs first, the priorities 1 and 0,
/// the data type and the print processor through the management objects. True only when the
/// printer was found and every setting was written; a missing printer changes nothing. Nothing
/// is logged.
bool SetPrinterWMI(const QString& printer, const QString& dataType, const QString& printProcessor);
/// The system's printer-settings command that makes a fax printer spool whole jobs in the data
/// type "NT EMF 1.008" for the print processor "derazoz".
QString FaxPrinterSettingsCommand(const QString& printer);
/// Starts that command minimised, without waiting for it; false when it cannot be started.
/// Nothing is logged.
bool StartFaxPrinterSettingsCommand(const QString& printer, platform::ProcessId* pid = nullptr);

/// Undoes the escapes the suite's writers put into list items, in one left-to-right pass:
/// "&amp" is "&", "&slash" is "#" and "&semi" is ";" (neither may stand in a field as it is).
QString DecodeListItem(const QString& item);

} // namespace mMisc
