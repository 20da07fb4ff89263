#pragma once

#include <QDateTime>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

/// The print jobs another program printed to the fax printer. Each job has one home of its own
/// from the spool copier's write until a transport accepted its fax or the user cancels it: a
/// folder "<spool>/Jobs/<id>" that holds its page files ("00000001.emf" ...), its title and where
/// it came from. A home appears whole (it is written in a work folder of the copier's and made a
/// home by one rename) and never moves; only the process that claimed it removes it.
///
/// The wizard that shows a job claims its home: a lock on the home's "Claim" file that lives
/// as long as the process that took it, crash included, and that others can see without
/// taking it. The wizard's pages are copies; the home stays until the claimant says the job is
/// done. A home nobody claims is the print watcher's to offer.
///
/// A job is done the moment a transport accepted its fax for every recipient. The claimant
/// writes down in the home, durably, each send (its recipients) and each hand-over to a
/// transport before it happens and its outcome after it, so a claimant that dies on the way
/// leaves a job that knows who has its fax: what a transport accepted is never offered again.
///
/// The spool folder itself holds only the pages of the run that has its turn at it (a run's
/// own printing): a run's take-over and clean-up empty it and never reach into "Jobs".
namespace SpoolJobs {

/// "<spool>/Jobs"; "" for an empty spool folder.
QString JobsFolderIn(const QString& spool);

/// A work folder of this process in "Jobs" for a new job's pages; "" when it cannot be made,
/// and *why (when given) says why in the system's words.
QString BeginHome(const QString& spool, QString* why = nullptr);
/// Makes the work folder the home of the fax printer's job printerJob (submitted at the time
/// given): its title and origin are kept beside the pages, then one rename makes it a home.
/// Returns the home; "" when it cannot be made (the work folder is removed, nothing is left),
/// and *why (when given) says why.
QString CommitHome(const QString& spool, const QString& work, qint64 printerJob,
    const QDateTime& submitted, const QString& title, QString* why = nullptr);
/// The home made from the fax printer's job printerJob submitted at that time; "" for none.
QString HomeOfPrinterJob(const QString& spool, qint64 printerJob, const QDateTime& submitted);
/// The fax printer's job a home was made from; 0 when it does not say (a home of an older
/// version).
qint64 PrinterJobOf(const QString& home);

/// The homes of the spool folder, the one printed first first.
QStringList Homes(const QString& spool);
/// A home's page file names, in page order.
QStringList PagesOf(const QString& home);
/// The page file names a home's job was printed with, in page order, some of which may have
/// gone since: as recorded when the home was made, else (a home of an older version) every
/// number from its first page file to its last. Empty for a home without pages.
QStringList PrintedPagesOf(const QString& home);
/// The title of the document a home holds; "" when none is known.
QString TitleOf(const QString& home);
/// Whether a live process (this one included) claimed the home.
bool IsClaimed(const QString& home);

/// One recipient of a fax made of a job.
struct Recipient {
    QString name;
    QString number;
    bool operator==(const Recipient&) const = default;
};

/// Whether a transport accepted a hand-over whose outcome its sender did not live to write
/// down, asked of the transport by the hand-over's transport name and what it keeps of it
/// (see HandOverStarts): nothing when the transport cannot tell.
using HandOverCheck
    = std::function<std::optional<bool>(const QString& transport, const QString& keep)>;

struct ClaimedJob {
    QString home;
    QString title;
    QStringList pagePaths; ///< the home's page files, in page order
    int printedPages = 0; ///< how many pages the job was printed with
    QList<int> missingPages; ///< the places (from 1) in the printed job of pages that are gone
    /// Filled when an earlier claimant ended after handing the job's fax over for some of its
    /// recipients: who has it, who may have it (the outcome is not known), and the recipients
    /// of that send who have not, with those of an earlier send its transport said it never
    /// took only once that send was on its way (the wizard offers the job to them).
    QList<Recipient> haveIt;
    QList<Recipient> mayHaveIt;
    QList<Recipient> rest;
};
/// Claims, for this process's lifetime, the home printed first that nobody claimed and that
/// holds pages, with the pages it was printed with that are gone from it and what an earlier
/// claimant handed over (hand-overs of unknown outcome are asked of their transport through
/// check); nothing when none waits. With named (a home's folder name, as the print watcher hands
/// it to the wizard it starts for that job), only that home is claimed. A home without pages
/// that nobody claimed goes, with one log line, and so does a job whose fax a transport
/// accepted for every recipient.
std::optional<ClaimedJob> ClaimWaitingJob(
    const QString& spool, const HandOverCheck& check = {}, const QString& named = {});
/// Lets go of this process's claims: the jobs stay in their homes for the watcher.
void ReleaseClaims();
/// The jobs this process claimed are done (faxed, or cancelled by the user): their homes go,
/// each as one rename out of "Jobs" and then a delete, so a kill half-way leaves no half job.
void FinishClaimedJobs();

/// A fax of this process starts on its way to these recipients (1-based lists, element 0 unused,
/// as the wizard keeps them): kept in this process's own record of its sends, and written down in
/// each home it claimed. A record that cannot be written is logged and the send goes on (a kill
/// then leaves the job to be offered whole, as if nothing was sent).
void SendStarts(const QStringList& names, const QStringList& numbers);
/// A transport is about to be given that fax for the recipients at these places (from 1) of the
/// send (none: all of them): kept in this process's own record, and written down durably in each
/// claimed home before it happens. transport names the road ("engine", "fax service", "e-mail",
/// "internet fax"); keep is what the transport keeps that tells this hand-over from others (the
/// document the engine is given), or "" when it can not be asked. The token it returns ends the
/// hand-over.
QString HandOverStarts(const QString& transport, const QString& keep, const QList<int>& places);
/// The transports' names in the record, and the places that stand for every recipient.
inline constexpr QLatin1StringView kEngine("engine");
inline constexpr QLatin1StringView kFaxService("fax service");
inline constexpr QLatin1StringView kEMail("e-mail");
inline constexpr QLatin1StringView kInternetFax("internet fax");
inline const QList<int> kEveryRecipient {};
enum class HandOver { Accepted, Refused };
/// The transport accepted or refused the hand-over the token names (nothing for ""): written
/// down. A job whose fax every recipient of its send has now is done: its home goes at once. A
/// hand-over whose answer was lost (the transport may have the fax) is not ended: it stays open
/// until its transport is asked.
void HandOverEnds(const QString& token, HandOver outcome);
/// What this process's sends came to, from its own record of them.
struct SendsSoFar {
    /// a transport took the fax for them, in any send of this process or of the jobs it claimed
    QList<Recipient> haveIt;
    QList<Recipient> mayHaveIt; ///< handed over, and the transport did not say whether it took it
    /// of the last send, those who have not had it, in its order; then those of an earlier send
    /// whose transport said it never took the fax only once the last send was on its way
    QList<Recipient> rest;
    QList<Recipient> lastSend; ///< the last send's recipients
    /// those whose hand-over's answer was lost and whose transport, asked by this call, said it
    /// never took the fax (and who have not had it otherwise): until now they may have had it
    QList<Recipient> neverTook;
};
/// This process's sends: hand-overs whose answer was lost are asked of their transport through
/// check first, and what it says is written down (in the claimed homes too). Who has the fax
/// counts the recipients a claimed job's record names too, those an earlier claimant handed it
/// over to included. Empty lists when this process sent nothing and claimed no job that was
/// handed over.
SendsSoFar SettleOwnSends(const HandOverCheck& check);
/// Starts this process's own record of its sends afresh: the fax it was about is done, or a new
/// one starts.
void ForgetOwnSends();
/// Recipients as the wizard lists them, for the user and the log: "Bee (555-0102), 555-0103".
QString RecipientsShown(const QList<Recipient>& recipients);
/// The homes nobody claims whose fax a transport accepted for every recipient although their
/// claimant ended before it could say so go, one log line each (hand-overs of unknown outcome
/// are asked of their transport through check, once for each change of the home's record).
/// The homes that went.
QStringList FinishHandedOverJobs(const QString& spool, const HandOverCheck& check);
/// Who a home's fax was handed over to, for a log line ("faxed to 1 of the 3 recipients");
/// "" when it was handed over to none.
QString HandOverSummary(const QString& home);

/// Removes what processes that have ended left in "Jobs": work folders of homes not made and
/// of homes being removed. Safe at any moment.
void Tidy(const QString& spool);

/// A job a run of the main program printed is that run's pages in the spool folder (the run
/// holds the folder), written whole or not at all, as a home is: the spool copier writes them
/// into a work folder of its own (BeginHome) under the names they will have in the spool
/// folder (from NextPrintedPageNumber on), commits them with one record that names them, the
/// fax printer's job and the work folder (CommitPrinted), and only then puts them into the
/// spool folder (PlacePrinted). A copier killed before the commit leaves nothing in the spool
/// folder (its work folder goes at the next look); one killed after it leaves the record, and
/// the next copier of the same job places what is left and writes nothing again.
///
/// The number the first page of a run's job gets: one above every page file of the spool
/// folder and every page a record of a run's job names.
int NextPrintedPageNumber(const QString& spool);
/// Commits the page files written in work as the pages of the fax printer's job printerJob
/// (submitted at that time), printed by the run with the document's title. False when the
/// record cannot be written: nothing is committed, and work is the caller's to remove.
[[nodiscard]] bool CommitPrinted(const QString& spool, const QString& work, qint64 printerJob,
    const QDateTime& submitted, const QString& title, const QString& run);
struct PlacedPages {
    bool committed = false; ///< pages of the job were committed (else nothing was done)
    QStringList pages; ///< their names in the spool folder
    QString failure; ///< why not all of them are there; "" when they are
};
/// Puts the committed pages of the fax printer's job printerJob (submitted at that time) into
/// the spool folder, those a copier that ended left in its work folder included, and removes
/// the work folder. A page is never put over another file of its name (that is a failure);
/// one that is there already, from an earlier place, is left as it is.
PlacedPages PlacePrinted(const QString& spool, qint64 printerJob, const QDateTime& submitted);
/// The title of the document a page file of the spool folder belongs to, from the record
/// that names it; "" when none does or it gives no title.
QString TitleOfPage(const QString& spool, const QString& pageName);

/// What a run's take-over and clean-up do first, where no other process holds the spool
/// folder: jobs an older version left waiting in the spool folder get homes of their own; the
/// records of the pages runs printed go (with one log line for the pages of a run that has
/// ended); and Tidy. Returns the page files of the spool folder that must stay: those of an
/// older version's job that could not be given a home (one error line of the log names the
/// reason, and *why, when given, gets it in the system's words); a take-over or clean-up deletes
/// the folder's other files only.
[[nodiscard]] QStringList Settle(const QString& spool, QString* why = nullptr);

} // namespace SpoolJobs
