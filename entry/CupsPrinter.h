#pragma once

#include <QString>
#include <expected>

/// The fax printer as a CUPS queue: programs of the machine print to the queue "QvilOutlook",
/// whose backend hands each job, as PDF, to the printing user's own fax printer, as if the
/// document had been printed to it from the suite.
namespace cupsprinter {

/// The queue, and the scheme of its device address, which names the backend.
inline constexpr char16_t kQueue[] = u"QvilOutlook";
inline constexpr char16_t kScheme[] = u"qvilfax";
/// The queue's printer description, in the install folder.
inline constexpr char16_t kPpdFile[] = u"QvilOutlook.ppd";
/// The backend program of the install folder.
inline constexpr char16_t kBackendProgram[] = u"QvilCupsBackend";

/// The CUPS policy of the queue: its job operations need a user CUPS has verified (a local
/// program's peer credentials on CUPS's socket, else a password), so the user name a job
/// reaches the backend with is the printing user's own.
inline constexpr char16_t kPolicy[] = u"qviloffice";

/// CUPS's backend folder ($CUPS_SERVERBIN/backend, by default "/usr/lib/cups/backend").
QString BackendFolder();

/// Whether the CUPS scheduler answers. False also when CUPS is not installed.
bool CupsRunning();

/// Installs the backend into CUPS's backend folder (a launcher of the install folder's backend
/// that runs as the administrator, so it can hand the job to the printing user) and adds or
/// replaces the queue under the policy kPolicy, which it adds to CUPS's settings (making the
/// scheduler reload them) when they lack it. Jobs of the user named get this world root when it is
/// not the user's default one. Returns what was done, or an error text: CUPS not running, the
/// backend folder not writable (the set-up must run as an administrator), or lpadmin refused the
/// queue.
std::expected<QString, QString> RegisterQueue(
    const QString& installDir, const QString& user, const QString& worldRoot);

/// Removes the queue (with its waiting jobs) and the backend. Returns what was done, or an
/// error text; a queue that is not there is no error.
std::expected<QString, QString> UnregisterQueue();

/// The backend's whole run, as CUPS starts it: without arguments it lists its device; with
/// "job user title copies options [file]" it takes the job (the file, or the standard input)
/// as PDF and prints it onto the fax printer of the user's world root, as that user. A job of
/// a queue ($PRINTER) whose policy is not kPolicy is refused: its user name is unverified. Returns
/// CUPS's backend exit codes: 0 when the job is whole in the user's spooler (its pages synced
/// to disk), 1 with an "ERROR:" line on the standard error (CUPS's log) otherwise.
int RunBackend(int argc, char** argv);

} // namespace cupsprinter
