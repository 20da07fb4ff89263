#pragma once

#include "platform/core/Types.h"

#include <QString>

class QWidget;
#include <QStringList>
#include <cstdint>

/// The caller's window of a run of the main program (its windows' owner), taken from the main
/// command line at start-up; 0 means none.
extern platform::Hwnd CallerWindow;

/// Small questions to the machine: the program's folders, the Windows version, the time zone,
/// the computer name, the scanner, the scan folder and its files, opening a fax image, window
/// owners and 1-based lists. No function throws; each answers its neutral value ("", false, 0)
/// on failure and logs where noted.
namespace mCommon {

/// The folder of the running program, without trailing separator (except "/" itself).
QString GetInstallDir();
/// The machine value "Version"; "" when missing.
QString GetProductVersion();
/// The machine value "QvilSpool" (doubled separators made single) when that folder exists,
/// else the default spool folder under the common application data folder, with an error
/// line; always ends in a separator. The folder is not created.
QString GetSpoolFolder();
/// The spool folder followed by "Temp/".
QString GetSpoolTempFolder();
/// The lock file of the spool temp folder's turn (a platform::FileLock, which ends with its
/// holder, crash included): the save of the last desktop fax's page copies and the removal of
/// copies it does not name take turns under it, so a copy being saved is never taken for a
/// leftover.
QString SpoolTempTurnLock();
/// Deletes the page copies (".emf" files) of the spool temp folder that the last desktop fax
/// does not name: those of earlier faxes, and those a run left that ended before its fax was
/// saved. The last fax's copies stay (the desktop sends them again), and so do other files.
/// The caller holds the turn (SpoolTempTurnLock).
void RemoveUnlistedSpoolTempPages();
/// The same, when the turn is free (a fax being saved holds it, and its own save removes
/// them): what a later run does with what a killed one left.
void CleanupSpoolTempFolder();
/// The scan folder, without trailing separator; created with its parents when create is true.
QString GetScanFolder(bool create);
/// The first "FaxScan<n>.bmp" of the scan folder that does not exist; "" with an error line
/// when the folder cannot be made.
QString GetNewScanFilename();
/// Deletes the scan files (also read-only ones) that the last desktop fax does not name; other
/// files stay. A failure ends the clean-up with an error line.
void CleanupScanFolder();
/// Opens a fax image with its associated program, else with the install folder's imaging
/// program; a shell result of 32 or less (an empty path counts as 0) is logged.
void TiffShellOpen(const QString& path);
/// Opens the suite's help at the topic's page (its start page for an empty topic or one that
/// is no page of it) through the main program's "help" verb; false, with a log line, when the
/// program cannot be started.
bool ShowHelpTopic(const QString& topic);
/// Minutes to add to local time to get UTC, daylight saving time included.
std::int32_t GetTimeZoneBias();
bool IsWinXPOrLater();
bool IsVistaOrLater();
/// "Windows NT Win version: 6.0 Build:  6002" and the like.
QString GetOSVersionText();
/// The host name, trimmed; "" when it cannot be read.
QString GetLocalComputerName();
/// True when SANE's scanimage can be run (the scanning component of this system).
bool IsScannerInstalled();
/// Makes CallerWindow the owner of a window (stays above it, centred on it) when it is not 0.
void SetFormOwner(QWidget* window);
/// Sets a window's owner and returns the previous one. Only windows of this process can be
/// changed; for others nothing changes and 0 is returned.
platform::Hwnd SetFormOwnerWindow(platform::Hwnd window, platform::Hwnd owner);
/// The window's owner; 0 when it has none or does not exist.
platform::Hwnd GetOwnerWindow(platform::Hwnd window);
/// Copies a 1-based list (index i holds element i; element 0 unused): the destination holds
/// elements firstDestination - 1 up to the end, element firstDestination - 1 empty, and
/// source element i at firstDestination + i - firstSource. A source without elements from
/// firstSource on gives just the empty element firstDestination - 1.
void CopyStringArray(
    QStringList& destination, const QStringList& source, int firstDestination, int firstSource);
/// The user's documents folder; "c:" with an error line when it cannot be had.
QString GetMyDocumentsPath();
/// The user's application data folder without trailing separator; "" when it cannot be had.
QString GetAppDataPath();
/// Eight digits 0 to 8, "-", and the local date and time as yyyyMMddhhmmss (23 characters):
/// the keys of sending profiles and accounts. Never fails.
QString NewUniqueKey();

} // namespace mCommon

using mCommon::GetMyDocumentsPath;
using mCommon::TiffShellOpen;
