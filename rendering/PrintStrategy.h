#pragma once

#include "rendering/FaxJob.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace platform::process {
class ProcessWatch;
}

/// How the spool folder's pages become what is sent.
enum PrintStrategy : std::int32_t {
    TIF_VIA_CONSOLE = 0, ///< TIFF images made by the imaging program
    TIF_VIA_FAXCOMLIBEX = 1, ///< one TIFF made by the fax service from "spool.zqo"
    ZQO_VIA_PAGEPLAY = 2, ///< "spool.zqo" is sent; TIFF images only for a preview
};

/// The print strategies of the rendering pipeline, the page list "spool.zqo" and the imaging
/// program's spool run.
namespace mPrintDocuments {

/// The strategy for a transport (SendBy code) by the phone transport, the fax service, the
/// Windows version and "SafeCoverPage".
PrintStrategy GetPrintStrategy(std::int32_t sendBy, bool coverIsFile);
/// "SafeCoverPage" (default 1) is not 0; false when the product key cannot be read.
bool IsSafeCoverPage();

/// The imaging program's spool command line: the install folder, "/console.exe spool;" and
/// the options in their fixed order (the program in quotes when the folder holds blanks).
QString ConsoleSpoolCommandLine(bool silent, bool keep, bool preview, bool fast, bool draft);
/// Starts the install folder's imaging program with a one-string command line, hidden, in the
/// install folder, without waiting; false when it cannot be started (logged by
/// mCreateProcess::SuperShell with the command line).
bool StartImagingProgram(const QString& commandLine, std::uint32_t& pid);
/// Runs the imaging program's spool command and waits for its end, then for the event
/// "QvilOutlookSpool". fast omitted: true on Windows XP and Server 2003 only. False when the
/// program could not be started or did not finish within the imaging time-out (logged); a
/// program that cannot be started leaves its path and the system's reason as the spool folder's
/// print failure (imaging::TakePrintFailure).
bool RunConsoleSpool(bool silent, bool keep, bool preview, std::optional<bool> fast, bool draft);
/// Starts the imaging program for the spool run that TIF_VIA_CONSOLE asks for before the
/// pages are printed, so its start and the loading of its renderer overlap with the printing;
/// it reads the spool folder only when RunConsoleSpool with the same command line tells it to.
/// Nothing when one waits already or on Windows XP and Server 2003 ("fast;").
void PrestartConsoleSpool(bool silent, bool draft);
/// Tells a started imaging program that was not used to end without rendering.
void DropPrestartedConsole();
/// Waits at most timeoutMs for the watched process's end, woken by it, running the program's
/// events as they come; true when it ended.
bool WaitForProcessEnd(platform::process::ProcessWatch& process, int timeoutMs);
/// Waits for a named event (created signalled and auto-reset when nobody holds it) at most
/// timeoutMs; true when it was signalled. False at once when the event cannot be made, with
/// the reason's code in *error (112 on a full disk); *error is left alone after a wait.
bool WaitForNamedEvent(const QString& name, int timeoutMs, std::int32_t* error = nullptr);
/// Bounds each of the two waits of RunConsoleSpool (default ten minutes).
void SetImagingTimeoutMs(int timeoutMs);

/// The paths of the spool folder's page files from number 1 up to the last consecutive one,
/// each under its real name (the folder is read without regard to case).
QStringList CollectPageFiles(const QString& spoolFolder);
/// The path of the spool folder's cover page file "00000000.emf" under its real name; "" when
/// there is none.
QString CoverPageFile(const QString& spoolFolder);
/// The bytes of "spool.zqo": the paths joined by CR LF and one CR LF (nothing for no paths),
/// then the quality block for quality 0 (normal) or anything else (draft).
QByteArray SpoolPageList(const QStringList& paths, std::int32_t quality);
/// Writes "spool.zqo" anew; false (logged) when it cannot be written.
bool WriteSpoolPageList(const QString& spoolFolder, const QStringList& paths, std::int32_t quality);

/// What a strategy needs to know of the run that calls it.
struct StrategyRun {
    bool preview = false; ///< the pipeline makes a preview (or the sent fax is printed)
    bool progressShown = false; ///< a progress window was shown
    bool debug = false; ///< checkpoint message boxes
};

/// Runs a strategy and those it falls back to; fills the job's outputs. False when the fax
/// service's strategy ends without a preview image, and when the imaging program's made no
/// image of documents the fax has (the user was told why): nothing is left to send.
bool RunPrintStrategy(PrintStrategy strategy, FaxJob& job, const StrategyRun& run);

} // namespace mPrintDocuments
