#pragma once

#include "platform/com/Com.h"

#include <QDateTime>
#include <QString>

class frmInvisible;

/// The tray program's start and end.
namespace mMain {

/// How a start went.
enum class Started {
    Runs,
    Second, ///< another instance runs, and was told to show its icon: nothing to run for
    Failed, ///< it cannot run; the reason is in the log and on the standard error
};
/// The start: single instance, language, the receive side, the hidden window, the command
/// line's switches and the first-run flags.
Started Main(const QString& commandLine);
/// The ordered end; run once when the program's loop has ended.
void End();
/// The hidden window while the program runs; nullptr before Main and after End.
frmInvisible* InvisibleForm();

/// The tray program's folder.
QString GetInstallDir();
/// The product version of the machine settings, "1.00.0000" when missing or empty.
QString GetProductVersion();
/// True for Windows 5.1 and later; asked once per process.
bool IsWinXPOrLater();
/// The system's short name ("95", "98", "ME", "3.51", "4.0", "2000", "WinXP/.NET Server"), ""
/// for a version without one, "Failed" for an unknown family.
QString GetOSName();
/// The mail program's server command of its class registration; "OUTLOOK.EXE" when it is not
/// registered.
QString GetOutlookPath();
/// True when the installed mail program's major version is above 8; read anew at each call.
bool IsOutlookAbove8();

/// Writes "name=value" into a text of entries: replaces the value of the entry that starts
/// the text or follows the separator (names without regard to case), else appends the entry.
QString SetPropToStr(const QString& sPropStr, const QString& sName, const QString& sSeparator,
    const QString& sValue);
/// Reads a dated entry ("yyyymmdd", "yyyymmddhhmm" or "yyyymmddhhmmss"); false, dValue
/// unchanged, when there is none, it is empty or it is not such a date (logged).
bool ExtactDatePropFromStr(
    const QString& sPropStr, const QString& sName, const QString& sSeparator, QDateTime& dValue);
/// Writes a dated entry as "yyyymmddhhmmss".
QString SetDatePropToStr(const QString& sPropStr, const QString& sName, const QString& sSeparator,
    const QDateTime& dValue);

/// Puts the service library's Init object into the tray's hold: the running one of this
/// process, else a new one by its ProgID (from the library's module); true when there is one.
bool CreateInitObject();
/// The tray's Init object; nullptr before CreateInitObject and after RemoveReceiveSide.
const platform::com::DispatchPtr& InitObject();
/// Calls a member of the tray's Init object by name; a missing object or a failing call is
/// logged under source, and false (with its reason in *failure, when given).
bool CallInit(const QString& member, std::vector<platform::com::Variant> args,
    const QString& source, QString* failure = nullptr);

/// Installs the receive side (print watcher, receive handlers, forwarding, periodic import,
/// the internet fax account list) through the Init object, inside this process.
void InstallReceiveSide();
/// Releases the Init object, whose end unloads the receive side's windows and handlers.
void RemoveReceiveSide();

} // namespace mMain
