#pragma once

#include "foundation/SpoolJobs.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "platform/core/Types.h"
#include "rendering/FaxJob.h"
#include "sending_profiles/mSendingProfile.h"
#include "transports/mInterFax.h"
#include "transports/mMSFax.h"
#include "transports/mTelvox.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform::forms {
class Form;
}

/// The send dispatcher: hands a prepared fax to the transport its sending profile names.
namespace mFaxWizard {

/// The calls the send paths make to the rendering pipeline, the transports and the tray. The
/// program's own are installed by default; tests put theirs in place and restore them.
struct SendServices {
    std::function<bool(FaxJob& job, bool fullImage, platform::Hwnd owner)> PrintDocuments;
    std::function<bool(const TelvoxSendJob& job)> SendTelvox;
    std::function<bool(const QString& command)> NotifyFaxConsole;
    std::function<bool(QString& key, platform::Hwnd owner)> ChooseInterfaxAccount;
    std::function<bool(mInterFax::InterfaxSendArgs& args)> SendInterFax;
    std::function<bool(const MsfaxSendJob& job)> SendMsfax;
};
SendServices& Services();

/// What the user knows a fax by: the names of its documents (files 1-based), a printed
/// document's pages by the document's title, joined by ", "; "" without documents.
QString DocumentNames(const QStringList& files);

/// The cover choice's subject, or the language's default subject when it is empty.
QString SubjectWithDefault(const CoverChoice& cover);

/// The printing of a copy after sending: the profile's printer and page limit (-1 no limit)
/// when it prints outcomes, else "" and 0.
void PrintOutcomeSettings(const SendingProfile& profile, QString& printer, std::int32_t& maxPages);

/// The fax-modem engine's record of a rendered fax, with its documents' names (DocumentNames).
/// Lists are 1-based; a recipient without a name (the names list is shorter) gets "".
TelvoxSendJob MakeTelvoxSendJob(const FaxJob& job, const SendingProfile& profile,
    const CoverChoice& cover, const QStringList& names, const QStringList& numbers,
    const QStringList& files, std::int32_t scheduleType, const QDateTime& scheduleTime);

/// The fax service's record of a rendered fax: the cover page file only when the cover is a
/// file the rendering did not put into the body; the document name is DocumentNames of the
/// files (the subject when there is none). Lists are 1-based; a recipient without a name (the
/// names list is shorter) gets "".
MsfaxSendJob MakeMsfaxSendJob(const FaxJob& job, const SendingProfile& profile,
    const CoverChoice& cover, const QStringList& names, const QStringList& numbers,
    const QStringList& files, std::int32_t scheduleType, const QDateTime& scheduleTime);

/// Sends the rendered fax image as an e-mail to the profile's service (lists 1-based), with the
/// cover choice's subject (or the default) as the mail's and the profile's printing after
/// sending; true once the mail waits in the Outbox.
bool SendEFaxJob(const FaxJob& job, const SendingProfile& profile, const CoverChoice& cover,
    const QStringList& names, const QStringList& numbers);

/// Sends one prepared fax with the profile's transport: stores the cover choice as the last
/// one, renders the job unless it holds a preview already, calls the transport and, once the
/// transport has taken the fax, tells the tray, records the last fax and cleans up. True
/// exactly when the transport took the fax: a failure after that is logged and never turns
/// the result into False, which would invite sending the fax twice. The page (may be null) is
/// disabled meanwhile. Lists are 1-based.
/// A recipient listed twice (IsSameRecipient) is sent the fax once. A recipient a transport
/// took this fax for in an earlier send of this process (a Send again after a send that reached
/// some recipients) is never sent it again; a hand-over whose answer was lost is asked of its
/// transport first, and a recipient it says it never took the fax for is sent it, listed or not.
/// The user is told in one box what that changed. A failed send is told (TellSendFailure), and
/// the recipients it left without the fax are kept for the wizard (TakeRecipientsLeft).
bool FaxWizard_SendFax_(platform::forms::Form* page, FaxJob& job, SendingProfile& profile,
    const CoverChoice& cover, const QStringList& names, const QStringList& numbers,
    const QStringList& files, const QDateTime& scheduleTime, bool saveAccountKey);

/// Whether two entries are one recipient: one name (letter case and the blanks around it
/// aside) at one fax machine (numbers that dial the same, mFaxCommon::DialledNumber). Another
/// name at the same number is another recipient, who gets a fax and cover page of their own.
bool IsSameRecipient(const SpoolJobs::Recipient& one, const SpoolJobs::Recipient& other);

/// Drops from 1-based lists each entry that is the same recipient (IsSameRecipient) as one
/// listed before it, so that nobody is sent a fax twice; the entry listed first stays, and the
/// lists are left alone when nobody is listed twice. The text that tells the user who was ("" when
/// nobody was), also in a warning line of the log.
QString WithoutRepeats(QStringList& names, QStringList& numbers);

/// Recipient lists as the wizard keeps them: 1-based, element 0 empty.
struct RecipientLists {
    QStringList names { QString() };
    QStringList numbers { QString() };
};

/// Where a send was made: the wizard stays open after a failure, sendnow ends.
enum class SendRoad { Wizard, SendNow };

/// Why the last send of this process through the transport sendBy failed, as the transport
/// said it (the recipient whose fax a transport refused, and its words); "" when it gave none.
QString SendFailureReason(std::int32_t sendBy);

/// Tells the user, in a box owned by owner, that the last send of this process failed and why
/// (SendFailureReason), and when a transport took the fax for some of its recipients (or may
/// have: a hand-over whose answer was lost is asked of its transport first), who has it, who may
/// have it and who has not; a warning line of the log says the same. The run fails with the
/// reason, or, where some have the fax or may have it, with what the box says of them
/// (mMisc::RunFailed): unless a later send goes, the run ends with that line, cancelled or not.
/// With toldAlready (the transport showed its own box) a send that reached nobody is not told
/// again. The text shown; "" when none was.
QString TellSendFailure(std::int32_t sendBy, SendRoad road, platform::Hwnd owner, bool toldAlready);

/// The recipients the last failed send left without the fax when a transport took it for some of
/// the others (the wizard then lists only them, so that the next Finish goes only to them);
/// nothing when that send reached nobody. Taking them clears them.
std::optional<RecipientLists> TakeRecipientsLeft();

/// The internet fax account of a profile, when it has a user name and a password; else the
/// chooser is shown (owned by owner) and the chosen key becomes the profile's, and the stored
/// profile's too when saveAccountKey. nullptr when the user cancelled.
CInterfaxAccounts::AccountPtr SettleInterfaxAccount(
    SendingProfile& profile, bool saveAccountKey, platform::Hwnd owner);

/// The internet fax transport's record of a rendered fax: the whole fax image as the one file
/// (also printed after sending), the cover's subject without default, high resolution for
/// normal quality, the postpone time given. Lists are 1-based.
mInterFax::InterfaxSendArgs MakeInterfaxSendArgs(const FaxJob& job, const SendingProfile& profile,
    const CoverChoice& cover, const QStringList& names, const QStringList& numbers,
    const QDateTime& postpone);

/// Sends through the internet fax service with the account: a fresh session per attempt, the
/// password proven first, and the chooser again while the service rejects it. The send
/// arguments but the session and the outputs are the caller's. A failure is shown (titled
/// "LID_INTERFAX_SEND_FAILED_TITLE"; with the general failure text when the transport gave
/// none, so the user always learns the fax was not sent) and logged under source
/// ".SendInterfax"; a cancelled chooser ends silently. True when the service took the fax;
/// the tray is then told.
bool SendByInterfax(const QString& source, SendingProfile& profile, bool saveAccountKey,
    platform::Hwnd owner, CInterfaxAccounts::AccountPtr account, mInterFax::InterfaxSendArgs& args);

/// Sends a command to the tray after a successful send; a failure is logged under source.
void NotifyTray(const QString& source, const QString& command);

/// The steps after a transport took a fax (last fax, cover reset, desktop reset, scan
/// folder). Each failure is logged under source; nothing is reported back.
void AfterSuccessfulSend(const QString& source, const CoverChoice& cover, const QStringList& names,
    const QStringList& numbers, const QStringList& files);

/// Asks the transport named in a print job's record of sends whether it accepted a hand-over
/// whose outcome its sender did not write down (SpoolJobs::HandOverCheck): the engine, by the
/// document it was given; nothing for a transport that cannot be asked, or does not answer.
std::optional<bool> WasHandedOver(const QString& transport, const QString& keep);
/// WasHandedOver, noting in unanswered (which must outlive the check) the roads whose
/// transport could not say: where the user can look for a fax that may have gone depends on
/// them.
SpoolJobs::HandOverCheck NotingUnanswered(QSet<QString>& unanswered);
/// The advice for a fax that may have been handed over on these roads: where the user sees
/// whether it went, the fax console's outbox or, for the e-mail road, the mail program's Outbox
/// and Sent Items.
QString WhereToLook(const QSet<QString>& roads);

/// The syntax test of a fax number: faxnumber::IsFaxNumber, the one check every road that
/// takes a number makes (digits after an optional "+", separators and dial characters, no
/// control character, at most what a phone network carries).
bool IsValidFaxNumber(const QString& number);

/// Prints a sent fax's image on a printer with the imaging program, waiting for it while
/// window messages are pumped; maxPages above 0 limits the pages. The outcome is not reported:
/// the fax is sent whatever the print does.
void PrintAfterSending(const QString& tiff, const QString& printer, std::int32_t maxPages);

} // namespace mFaxWizard
