#pragma once

#include <QString>
#include <cstdint>

class CAppLog;

/// The spool copier: takes one completed job of the fax printer, writes each of its pages as
/// a page file of the suite's spool folder, deletes that job, and wakes the print watcher.
namespace Jobmirror {

/// The fax printer whose jobs are copied.
inline constexpr char16_t kFaxPrinter[] = u"QvilOutlook";
/// The print watcher's window, signalled before Windows Vista.
inline constexpr char16_t kWatcherClass[] = u"JOBCATCH";
inline constexpr char16_t kWatcherTitle[] = u"Jobcatch";
/// The marker toggled in the detecting folder from Windows Vista on.
inline constexpr char16_t kMarkerFile[] = u"SpoolCopied.tmp";
/// The message that carries the signal to the watcher's window (it has no text).
constexpr std::uint32_t kWmSetText = 0x000C;
/// What a job whose spool file cannot be read is marked with, so later runs pass it by.
inline constexpr char16_t kBadSpoolFileStatus[] = u"The spool file cannot be read";

/// The machine value "QvilSpool" without its trailing separator, created when missing; "" with
/// an error entry when it is not set.
QString GetQvilSpoolDir(CAppLog& log);
/// The spool folder's "DetectingDirectory", created when create is true; "" without a spool
/// folder.
QString GetDetectingDirectory(CAppLog& log, bool create);

/// Whether a spool copier runs (holds the copiers' turn) in this root.
bool CopierRuns();

/// The whole run: takes the oldest job the fax printer holds that is complete, after dropping
/// the jobs before it that runs which have ended printed. Returns the number of page files
/// written (0 also when nothing was to be done or the job's spool file was damaged; the log
/// says which).
int CopySpoolJob(CAppLog& log);

} // namespace Jobmirror
