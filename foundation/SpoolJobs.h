#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

/// The print jobs of the spool folder. The spool copier records in the folder's "Jobs" which
/// page files each job it wrote into the folder has (a record "job-<id>", one page file name a
/// line), and holds a job whole in "Jobs/<id>/" while the folder is another's. The print watcher
/// offers each job alone. A main program's run that opens the wizard on a job's pages takes the
/// job: its record stays taken while that run lives, and waits again if it dies. A run that takes
/// over the spool folder takes only what is its own: a job no live run took is held for the
/// watcher, never deleted.
///
/// Every function that looks at or changes the folder runs where no other process holds it
/// (inside SpoolFolderLock::WhenUnused), so taking, recording and setting aside never cross.
/// A job always changes place as one rename of a folder: its pages are linked into a folder of
/// their own first, and its record names that folder ("Held=") before the rename, so a process
/// killed half-way leaves the job whole in one place or the other, and the next look (Settle)
/// finishes or forgets what it began.
namespace SpoolJobs {

/// "<spool>/Jobs"; "" for an empty spool folder.
QString JobsFolderIn(const QString& spool);
/// The folder a held job's page files wait in, numbered from 1: "<spool>/Jobs/<id>".
QString HeldJobFolderIn(const QString& spool, qint64 jobId);
/// A folder for a job to be held in that no other held job has: HeldJobFolderIn, with the
/// moment added when that is taken.
QString NewHeldJobFolder(const QString& spool, qint64 jobId);

/// Records that the page files (names in the spool folder) are the job's, and the document's
/// title. held names a folder of "Jobs" that holds the whole job while it exists: the pages in
/// the spool folder are then only its copies. The record is whole on the disk or not there;
/// false (nothing recorded) when it cannot be written.
[[nodiscard]] bool RecordJob(const QString& spool, const QString& job, const QStringList& pages,
    const QString& title = {}, const QString& held = {});
/// Records the page files a job printed by a run of the main program wrote (that run holds the
/// folder, the pages are that run's), with the document's title and the run: such a record is
/// no job for the watcher; it names the document the pages are. False when it cannot be
/// written.
[[nodiscard]] bool RecordPrinted(const QString& spool, const QString& job, const QStringList& pages,
    const QString& title, const QString& run);
/// The title of the document a page file of the spool folder belongs to, from the record
/// that names it; "" when none does or it gives no title.
QString TitleOfPage(const QString& spool, const QString& pageName);

/// The paths of the spool folder's job records.
QStringList JobRecords(const QString& spool);
/// The page file names a record names, whether the files are there or not; none for a record
/// that cannot be read.
QStringList RecordedPages(const QString& record);
/// The document title a record gives; "" when it gives none.
QString RecordedTitle(const QString& record);
/// The folder a record names as holding its whole job (whether it exists or not); "" when it
/// names none.
QString RecordedHeldFolder(const QString& record);
/// The title of the job held in a folder (kept beside its page files); "" when none is known.
QString HeldJobTitle(const QString& heldFolder);
/// Keeps a held job's title beside its page files; false when it cannot be written.
bool WriteHeldJobTitle(const QString& heldFolder, const QString& title);
/// Drops every record (of a spool folder without page files: the names may come again).
void DropJobRecords(const QString& spool);

/// The held jobs (folders of "Jobs" named by a job id and not named by a record), the one
/// held longest first.
QStringList HeldJobFolders(const QString& spool);
/// Links (or, where links cannot be made, copies) each named file of one folder into another
/// that holds none of them yet; false, with what it made removed again, when one fails.
bool LinkFiles(const QString& from, const QString& to, const QStringList& names);
/// Takes a folder of "Jobs" out of the held jobs at once (one rename) and deletes it.
void DropHeldFolder(const QString& folder);

/// What a look at the spool folder does first: a job whose record names a held folder that
/// exists was being set aside or taken up when its process ended, and is held (its copies in
/// the spool folder and its record go); a record no live process took whose page files are all
/// gone goes, with one log line; the pages another run printed and left behind go with one log
/// line each; the work folders of processes that ended go.
void Settle(const QString& spool);

/// Takes the recorded jobs of the spool folder for this process, for as long as it runs.
void TakeRecordedJobs(const QString& spool);
/// Whether a live process (this one included) took the job of a record.
bool IsTaken(const QString& record);

/// The part of a take-over that concerns jobs, for the run that takes over the spool folder:
/// Settle first; the page files of jobs a live run took (copies that run made already) go with
/// their records; every other recorded job is held whole, by one rename of a folder of its own
/// (one log line each), where the print watcher offers it. Returns the names of page files
/// that had to stay (a job that cannot be held keeps its pages in the spool folder with its
/// record, and the log says why): the caller deletes none of them. What else is left in the
/// folder is no job's, and the records of pages the main program printed go.
QStringList SetAsideWaitingJobs(const QString& spool);

} // namespace SpoolJobs
