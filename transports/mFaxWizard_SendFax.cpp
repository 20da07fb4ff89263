#include "foundation/CLang.h"
#include "foundation/FaxNumber.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mCreateProcess.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/PrintedPages.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "outside/telvox/EngineClient.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/process/Process.h"
#include "rendering/mPrintDocuments.h"
#include "transports/mEFax.h"
#include "transports/mFaxWizard.h"
#include "transports/mForms.h"

#include <QFileInfo>
#include <QHash>
#include <QWidget>
#include <exception>
#include <stdexcept>
#include <utility>

namespace mFaxWizard {

namespace {

const QString kFaxWizardSendFaxSource = QStringLiteral("mFaxWizard::FaxWizard_SendFax_");

// Disables the calling page for the length of a send and enables it again on every way out.
class PageDisabled {
public:
    explicit PageDisabled(platform::forms::Form* page)
        : m_page(page)
    {
        if (m_page && m_page->IsLoaded())
            m_page->Window()->setEnabled(false);
    }
    ~PageDisabled()
    {
        if (m_page && m_page->IsLoaded())
            m_page->Window()->setEnabled(true);
    }
    PageDisabled(const PageDisabled&) = delete;
    PageDisabled& operator=(const PageDisabled&) = delete;

private:
    platform::forms::Form* m_page;
};

// A 1-based copy of the first n entries (element 0 empty); a missing entry is "": another
// program may give numbers without names, and a recipient without a name is still faxed.
QStringList FirstNPadded(const QStringList& list, qsizetype n)
{
    QStringList copy { QString() };
    for (qsizetype i = 1; i <= n; ++i)
        copy << list.value(i);
    return copy;
}

} // namespace

SendServices& Services()
{
    static SendServices services { mPrintDocuments::PrintDocuments, mTelvox::SendTelvox,
        mFaxCommon::NotifyFaxConsole, mForms::ChooseInterfaxAccount, mInterFax::SendInterFax,
        mMSFax::SendMsfax };
    return services;
}

QString DocumentNames(const QStringList& files)
{
    QStringList names;
    QStringList printedFolders;
    for (qsizetype i = 1; i < files.size(); ++i) {
        // The pages of one printed document are that document, as the wizard lists them.
        if (const std::optional<QString> title = PrintedPages::TitleOf(files.at(i))) {
            const QString folder = QFileInfo(files.at(i)).absolutePath();
            if (printedFolders.contains(folder))
                continue;
            printedFolders << folder;
            names << (title->isEmpty() ? Lang().Item(QStringLiteral("LID_PRINTED_DOCUMENT"))
                                       : *title);
            continue;
        }
        names << mFileUtils::GetFileName(files.at(i));
    }
    return names.join(QStringLiteral(", "));
}

QString SubjectWithDefault(const CoverChoice& cover)
{
    return cover.Subject.isEmpty() ? Lang().Item(QStringLiteral("LID_DEFAULT_FAX_SUBJECT"))
                                   : cover.Subject;
}

void PrintOutcomeSettings(const SendingProfile& profile, QString& printer, std::int32_t& maxPages)
{
    if (profile.PrintOutcomes) {
        printer = profile.PrinterName;
        maxPages = profile.UlimitedPages ? -1 : profile.MaxPages;
    } else {
        printer.clear();
        maxPages = 0;
    }
}

TelvoxSendJob MakeTelvoxSendJob(const FaxJob& job, const SendingProfile& profile,
    const CoverChoice& cover, const QStringList& names, const QStringList& numbers,
    const QStringList& files, std::int32_t scheduleType, const QDateTime& scheduleTime)
{
    const qsizetype count = numbers.size() - 1;

    TelvoxSendJob t;
    const bool coverFile = cover.CoverpageType == 1;
    t.Document = coverFile ? job.BodyTiff : job.PreviewTiff;
    t.CoverFile = coverFile ? cover.CoverpageFile : QString();
    t.Numbers = FirstNPadded(numbers, count);
    t.Names = FirstNPadded(names, count);
    t.Prop12Text.clear();
    t.Note = cover.Note;
    t.Priority = profile.Priority;
    t.ScheduleTime = scheduleTime;
    t.ScheduleType = scheduleType;
    t.Subject = SubjectWithDefault(cover);
    t.DocumentName = DocumentNames(files);
    t.Fine = profile.Quality == 0;
    t.Retries = mTelvox::GetRetry() ? mTelvox::GetRetries() : 0;
    t.RetryInterval = mTelvox::GetRetryInterval();
    t.Prop20Text.clear();
    t.SenderName = profile.SenderInformation.FullName;
    t.SenderCompany = profile.SenderInformation.Company;
    t.SenderVoice = profile.SenderInformation.OfficePhone;
    t.SenderFax = profile.SenderInformation.FaxNumber;
    t.TSID = mTelvox::GetTSID();
    t.Prop18Number = -1;
    t.Prop19Number = -1;
    t.CopyToOutbox = true;
    PrintOutcomeSettings(profile, t.Printer, t.MaxPages);
    t.PrintTiff = job.PreviewTiff;
    return t;
}

MsfaxSendJob MakeMsfaxSendJob(const FaxJob& job, const SendingProfile& profile,
    const CoverChoice& cover, const QStringList& names, const QStringList& numbers,
    const QStringList& files, std::int32_t scheduleType, const QDateTime& scheduleTime)
{
    const qsizetype count = numbers.size() - 1;

    MsfaxSendJob m;
    m.BodyTiff = job.SendDocument;
    m.CoverFile = job.CoverpageType == 1 && !job.CoverInBody ? job.CoverpageFile : QString();
    m.Numbers = FirstNPadded(numbers, count);
    m.Names = FirstNPadded(names, count);
    m.Note = cover.Note;
    m.Priority = profile.Priority;
    m.ScheduleTime = scheduleTime;
    m.ScheduleType = scheduleType;
    m.Subject = SubjectWithDefault(cover);
    const QString documents = DocumentNames(files);
    m.DocumentName = documents.isEmpty() ? m.Subject : documents;
    m.Sender = profile.SenderInformation;
    m.AutoPrint_sTiff = job.PreviewTiff;
    PrintOutcomeSettings(profile, m.AutoPrint_sPrinter, m.AutoPrint_nMaxPages);
    return m;
}

bool SendEFaxJob(const FaxJob& job, const SendingProfile& profile, const CoverChoice& cover,
    const QStringList& names, const QStringList& numbers)
{
    QString printer;
    std::int32_t maxPages = 0;
    PrintOutcomeSettings(profile, printer, maxPages);
    return mEFax::SendEFax(profile.EFaxProvider, numbers, names, SubjectWithDefault(cover),
        { QString(), job.PreviewTiff }, job.PreviewTiff, printer, maxPages);
}

namespace {

std::optional<RecipientLists>& RecipientsLeft()
{
    static auto* left = new std::optional<RecipientLists>;
    return *left;
}

QList<SpoolJobs::Recipient> Of(
    const QList<SpoolJobs::Recipient>& recipients, const QList<SpoolJobs::Recipient>& among)
{
    QList<SpoolJobs::Recipient> found;
    for (const SpoolJobs::Recipient& recipient : recipients)
        if (among.contains(recipient) && !found.contains(recipient))
            found << recipient;
    return found;
}

// The recipients of 1-based lists; a missing name is "".
QList<SpoolJobs::Recipient> RecipientsIn(const QStringList& names, const QStringList& numbers)
{
    QList<SpoolJobs::Recipient> recipients;
    for (qsizetype i = 1; i < numbers.size(); ++i)
        recipients << SpoolJobs::Recipient { names.value(i), numbers.at(i) };
    return recipients;
}

// 1-based lists of the recipients.
void ListRecipients(
    const QList<SpoolJobs::Recipient>& recipients, QStringList& names, QStringList& numbers)
{
    names = { QString() };
    numbers = { QString() };
    for (const SpoolJobs::Recipient& recipient : recipients) {
        names << recipient.name;
        numbers << recipient.number;
    }
}

// A recipient the user listed for a send, and the one it is the same as: listed before it, or
// one a transport took the fax for already.
struct LeftOut {
    SpoolJobs::Recipient listed;
    SpoolJobs::Recipient same;
};

// The recipients left out, for the user and the log: "Bob (555-0102)", or where they were listed
// otherwise than the one they are the same as "Bob (5550102), listed before as Bob (555-0102)".
QString LeftOutShown(const QList<LeftOut>& leftOut)
{
    QStringList shown;
    bool respelled = false;
    for (const LeftOut& one : leftOut) {
        const QString listed = SpoolJobs::RecipientsShown({ one.listed });
        if (one.listed == one.same) {
            shown << listed;
            continue;
        }
        respelled = true;
        shown << Lang().Item(QStringLiteral("LID_RECIPIENT_LISTED_BEFORE_AS"), listed,
            SpoolJobs::RecipientsShown({ one.same }));
    }
    return shown.join(respelled ? QStringLiteral("; ") : QStringLiteral(", "));
}

// The first of the recipients that is the same as this one.
std::optional<SpoolJobs::Recipient> SameAmong(
    const SpoolJobs::Recipient& recipient, const QList<SpoolJobs::Recipient>& among)
{
    for (const SpoolJobs::Recipient& one : among)
        if (IsSameRecipient(recipient, one))
            return one;
    return std::nullopt;
}

} // namespace

QString WithoutRepeats(QStringList& names, QStringList& numbers)
{
    QList<SpoolJobs::Recipient> kept;
    QList<LeftOut> repeated;
    for (const SpoolJobs::Recipient& recipient : RecipientsIn(names, numbers)) {
        if (const auto before = SameAmong(recipient, kept))
            repeated << LeftOut { recipient, *before };
        else
            kept << recipient;
    }
    if (repeated.isEmpty())
        return {};
    ListRecipients(kept, names, numbers);
    const QString shown = LeftOutShown(repeated);
    mLogger::LogWarning(kFaxWizardSendFaxSource,
        QStringLiteral("the same recipient is listed more than once: %1; the fax is sent to them "
                       "once")
            .arg(shown));
    return Lang().Item(QStringLiteral("LID_RECIPIENT_LISTED_TWICE"), shown);
}

namespace {

// Settles whom a send goes to, and tells the user and the standard error in one box what it
// changed in the list: a recipient listed twice is sent the fax once; one a transport took this
// fax for in an earlier send (of this process, or of the print job's earlier wizard) is left out,
// so a Send again goes only to those without it; and one whose hand-over's answer was lost and
// whose transport now says it never took the fax is sent it, although the wizard no longer
// listed them. False when nobody is left.
bool WhomToSend(QStringList& names, QStringList& numbers, platform::Hwnd owner)
{
    QStringList told;
    if (const QString repeats = WithoutRepeats(names, numbers); !repeats.isEmpty())
        told << repeats;
    const SpoolJobs::SendsSoFar sends = SpoolJobs::SettleOwnSends(WasHandedOver);
    QList<SpoolJobs::Recipient> kept;
    QList<LeftOut> leftOut;
    for (const SpoolJobs::Recipient& recipient : RecipientsIn(names, numbers)) {
        if (const auto had = SameAmong(recipient, sends.haveIt)) {
            leftOut << LeftOut { recipient, *had };
            continue;
        }
        kept << recipient;
    }
    QList<SpoolJobs::Recipient> added;
    for (const SpoolJobs::Recipient& recipient : sends.neverTook) {
        if (SameAmong(recipient, kept) || SameAmong(recipient, sends.haveIt))
            continue;
        kept << recipient;
        added << recipient;
    }
    const bool nobodyLeft = kept.isEmpty();
    if (!leftOut.isEmpty()) {
        const QString shown = LeftOutShown(leftOut);
        told << Lang().Item(nobodyLeft ? QStringLiteral("LID_FAX_SENT_ALREADY")
                                       : QStringLiteral("LID_FAX_SENT_ALREADY_TO_OTHERS"),
            shown);
        mLogger::LogWarning(kFaxWizardSendFaxSource,
            QStringLiteral("the fax was handed over for sending already to %1: it is not sent to "
                           "them again%2")
                .arg(shown,
                    nobodyLeft ? QStringLiteral("; nobody is left to send it to")
                               : u"; it goes to " + SpoolJobs::RecipientsShown(kept)));
    }
    if (!added.isEmpty()) {
        const QString shown = SpoolJobs::RecipientsShown(added);
        told << Lang().Item(QStringLiteral("LID_FAX_NOT_HANDED_OVER_AFTER_ALL"), shown);
        mLogger::LogWarning(kFaxWizardSendFaxSource,
            QStringLiteral("the fax was not handed over for sending to %1 after all: it is sent "
                           "to them now")
                .arg(shown));
    }
    if (told.isEmpty())
        return true;
    for (const QString& text : std::as_const(told))
        mMisc::TellCaller(text);
    mSetWindowStyle::MsgBoxEx(told.join(QStringLiteral("\r\n\r\n")),
        platform::forms::kMbOk
            | (nobodyLeft ? platform::forms::kMbIconExclamation
                          : platform::forms::kMbIconInformation),
        QString(), owner);
    if (nobodyLeft)
        return false;
    ListRecipients(kept, names, numbers);
    return true;
}

} // namespace

bool IsSameRecipient(const SpoolJobs::Recipient& one, const SpoolJobs::Recipient& other)
{
    return one.name.trimmed().compare(other.name.trimmed(), Qt::CaseInsensitive) == 0
        && mFaxCommon::DialledNumber(one.number) == mFaxCommon::DialledNumber(other.number);
}

QString SendFailureReason(std::int32_t sendBy)
{
    switch (sendBy) {
    case mFaxCommon::kSendByTelvox:
        return mTelvox::SendTelvoxFailure();
    case mFaxCommon::kSendByMsfax:
        return mMSFax::SendMsfaxFailure();
    case mFaxCommon::kSendByEFax:
        return mEFax::SendEFaxFailure();
    default:
        return {};
    }
}

QString TellSendFailure(std::int32_t sendBy, SendRoad road, platform::Hwnd owner, bool toldAlready)
{
    RecipientsLeft().reset();
    // A hand-over whose answer was lost is settled first: the user is told what the transport
    // has, not what it might have.
    QSet<QString> unanswered;
    const SpoolJobs::SendsSoFar sends = SpoolJobs::SettleOwnSends(NotingUnanswered(unanswered));
    const QList<SpoolJobs::Recipient> have = Of(sends.lastSend, sends.haveIt);
    const QList<SpoolJobs::Recipient> mayHave = Of(sends.lastSend, sends.mayHaveIt);
    const QString reason = SendFailureReason(sendBy);
    QString text;
    // The run's line, should it end with this failure: the reason, or where some may have the
    // fax, or have it, what the box says, so that a script does not send it to them again.
    QString line = reason;
    if (have.isEmpty() && mayHave.isEmpty()) {
        if (toldAlready)
            return {};
        text = reason.isEmpty()
            ? Lang().Item(QStringLiteral("LID_FAX_SEND_FAILED"))
            : Lang().Item(QStringLiteral("LID_FAX_SEND_FAILED_BECAUSE"), reason);
        if (line.isEmpty())
            line = text;
    } else {
        text = reason.isEmpty()
            ? Lang().Item(QStringLiteral("LID_FAX_SENT_IN_PART"))
            : Lang().Item(QStringLiteral("LID_FAX_SENT_IN_PART_BECAUSE"), reason);
        // A sendnow ends here: only the wizard's Send again could send them the fax again.
        if (!have.isEmpty())
            text += QStringLiteral("\r\n\r\n")
                + Lang().Item(road == SendRoad::Wizard
                        ? QStringLiteral("LID_FAX_HANDED_OVER_TO_WIZARD")
                        : QStringLiteral("LID_FAX_HANDED_OVER_TO"),
                    SpoolJobs::RecipientsShown(have));
        if (!mayHave.isEmpty())
            text += QStringLiteral("\r\n\r\n")
                + Lang().Item(QStringLiteral("LID_FAX_MAY_HAVE_GONE_TO"),
                    SpoolJobs::RecipientsShown(mayHave), WhereToLook(unanswered));
        const QString rest = SpoolJobs::RecipientsShown(sends.rest);
        // The line outlives the wizard: it does not say what the wizard lists.
        line = text + QStringLiteral(" ")
            + (sends.rest.isEmpty() ? Lang().Item(QStringLiteral("LID_FAX_NOBODY_LEFT"))
                                    : Lang().Item(QStringLiteral("LID_FAX_NOT_SENT_TO"), rest));
        text += QStringLiteral("\r\n\r\n")
            + (sends.rest.isEmpty() ? Lang().Item(QStringLiteral("LID_FAX_NOBODY_LEFT"))
                    : road == SendRoad::Wizard
                    ? Lang().Item(QStringLiteral("LID_FAX_NOT_SENT_TO_WIZARD"), rest)
                    : Lang().Item(QStringLiteral("LID_FAX_NOT_SENT_TO"), rest));
        // Only what is so: a group that is empty is left out, never said to be "nobody".
        QStringList fates;
        if (!have.isEmpty())
            fates << u"was handed over for sending to "_qs + SpoolJobs::RecipientsShown(have);
        if (!mayHave.isEmpty())
            fates << u"may have been handed over for sending to "_qs
                    + SpoolJobs::RecipientsShown(mayHave)
                    + u" (the transport did not say whether it took it)"_qs;
        if (!rest.isEmpty())
            fates << u"was not handed over to "_qs + rest;
        const QString last = fates.takeLast();
        mLogger::LogWarning(kFaxWizardSendFaxSource,
            QStringLiteral("the send failed (%1); the fax %2")
                .arg(reason.isEmpty() ? QStringLiteral("see the transport's line") : reason,
                    fates.isEmpty() ? last : fates.join(u", "_qs) + u" and "_qs + last));
        RecipientLists left;
        ListRecipients(sends.rest, left.names, left.numbers);
        RecipientsLeft() = left;
    }
    // The run ends with this failure unless a later send goes, whether the user then sends
    // again or cancels.
    mMisc::RunFailed(line);
    mSetWindowStyle::MsgBoxEx(
        text, platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), owner);
    return text;
}

std::optional<RecipientLists> TakeRecipientsLeft()
{
    return std::exchange(RecipientsLeft(), std::nullopt);
}

std::optional<bool> WasHandedOver(const QString& transport, const QString& keep)
{
    if (transport == SpoolJobs::kEngine && !keep.isEmpty())
        return telvox::EngineHoldsFaxOf(keep);
    return std::nullopt;
}

SpoolJobs::HandOverCheck NotingUnanswered(QSet<QString>& unanswered)
{
    return [&unanswered](const QString& transport, const QString& keep) {
        const std::optional<bool> took = WasHandedOver(transport, keep);
        if (!took)
            unanswered.insert(transport);
        return took;
    };
}

QString WhereToLook(const QSet<QString>& roads)
{
    // The console lists the faxes of the phone and internet fax roads; a fax sent by e-mail is
    // a mail of the mail program's.
    const bool mail = roads.contains(QString(SpoolJobs::kEMail));
    if (mail && roads.size() == 1)
        return Lang().Item(QStringLiteral("LID_LOOK_AT_MAIL_OUTBOX"));
    return Lang().Item(mail ? QStringLiteral("LID_LOOK_AT_BOTH_OUTBOXES")
                            : QStringLiteral("LID_LOOK_AT_CONSOLE_OUTBOX"));
}

bool IsValidFaxNumber(const QString& number)
{
    return faxnumber::IsFaxNumber(number);
}

void PrintAfterSending(const QString& tiff, const QString& printer, std::int32_t maxPages)
{
    // The image and the printer are quoted as arguments, so that a quote or a blank in either
    // cannot end one early or add another.
    QString cmd
        = platform::process::QuoteArgument(mCommon::GetInstallDir() + u"/console.exe") + u' ';
    if (maxPages > 0)
        cmd += QStringLiteral("/maxpages:") + QString::number(maxPages);
    cmd += QStringLiteral(" /pt ") + platform::process::QuoteArgument(tiff) + u' '
        + platform::process::QuoteArgument(printer);
    bool apply = true;
    bool pump = true;
    bool wait = true;
    std::uint32_t pid = 0;
    mCreateProcess::SuperShell(cmd, QString(), 100, 0, 0, apply, pump, wait, pid);
}

namespace {

// Runs one step after a successful send; a failure is logged and goes no further.
void Guarded(const QString& source, const char* step, const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        mLogger::LogError(13,
            QLatin1StringView(step) + QStringLiteral(": ") + QString::fromUtf8(e.what()), source);
    } catch (...) {
        mLogger::LogError(13, QLatin1StringView(step) + QStringLiteral(": failed"), source);
    }
}

} // namespace

void NotifyTray(const QString& source, const QString& command)
{
    Guarded(source, "NotifyFaxConsole", [&] { Services().NotifyFaxConsole(command); });
}

void AfterSuccessfulSend(const QString& source, const CoverChoice& cover, const QStringList& names,
    const QStringList& numbers, const QStringList& files)
{
    // The fax is on its way: whatever fails here is logged and the send stays a success, so
    // nobody is invited to send it a second time.
    mMisc::SendStepReached("AfterSend");
    // A print job the fax was made of is done (the transport's acceptance ended it already
    // where the transport tells each hand-over), and must not be offered again.
    Guarded(source, "FinishClaimedJobs", [] { SpoolJobs::FinishClaimedJobs(); });
    Guarded(source, "SaveLastFax", [&] {
        mFaxCommon::SaveLastFax(names, numbers, files, cover.CoverpageType, cover.CoverpageFile,
            cover.Subject, cover.Note);
    });
    if (cover.ResetAfterSend)
        Guarded(source, "ResetCoverpageData", [] { mSendingProfile::ResetCoverpageData(); });
    Guarded(source, "RequestDesktopReset", [] { mFaxCommon::RequestDesktopReset(); });
    Guarded(source, "CleanupScanFolder", [] { mCommon::CleanupScanFolder(); });
}

bool FaxWizard_SendFax_(platform::forms::Form* page, FaxJob& job, SendingProfile& profile,
    const CoverChoice& cover, const QStringList& names, const QStringList& numbers,
    const QStringList& files, const QDateTime& scheduleTime, bool saveAccountKey)
{
    RecipientsLeft().reset();
    // The run ends as this send does: an earlier Send's failure is over once the user tries again.
    mMisc::RunTriesAgain();
    const platform::Hwnd owner = page ? page->HWnd() : 0;
    try {
        QStringList sendNames = names;
        QStringList sendNumbers = numbers;
        if (!WhomToSend(sendNames, sendNumbers, owner))
            return false;
        // The account is settled before anything is rendered: cancelling leaves nothing made.
        CInterfaxAccounts::AccountPtr account;
        if (profile.SendBy == mFaxCommon::kSendByInterfax) {
            account = SettleInterfaxAccount(profile, saveAccountKey, 0);
            if (!account)
                return false;
        }
        // Enabled again before a failure's box, which the page owns.
        std::optional<PageDisabled> disabled(std::in_place, page);
        mSendingProfile::SaveCoverpageData(cover);
        if (job.PreviewTiff.isEmpty()
            && !Services().PrintDocuments(job, profile.PrintOutcomes, page ? page->HWnd() : 0))
            return false;
        // A print job the fax is made of records whom it goes to, and each transport its
        // hand-overs: a run that ends on the way leaves a job that knows who has it.
        SpoolJobs::SendStarts(sendNames, sendNumbers);
        bool sent = false;
        switch (profile.SendBy) {
        case mFaxCommon::kSendByTelvox: {
            sent = Services().SendTelvox(MakeTelvoxSendJob(job, profile, cover, sendNames,
                sendNumbers, files, profile.Schedule, scheduleTime));
            break;
        }
        case mFaxCommon::kSendByInterfax: {
            QDateTime postpone;
            if (profile.Schedule == 0)
                postpone = QDateTime::currentDateTime();
            else if (profile.Schedule == 1)
                postpone = scheduleTime;
            else if (profile.Schedule == 2)
                throw std::runtime_error("DISCOUNT_PERIOD is not supported by interfax");
            else
                throw std::runtime_error("Invalid nSchedule in line 345");
            mInterFax::InterfaxSendArgs args
                = MakeInterfaxSendArgs(job, profile, cover, sendNames, sendNumbers, postpone);
            if (!SendByInterfax(
                    kFaxWizardSendFaxSource, profile, saveAccountKey, 0, account, args)) {
                // The transport showed its failure; one whose answer was lost may have reached
                // the recipients, and that is told.
                disabled.reset();
                (void)TellSendFailure(profile.SendBy, SendRoad::Wizard, owner, true);
                return false;
            }
            SpoolJobs::ForgetOwnSends();
            AfterSuccessfulSend(kFaxWizardSendFaxSource, cover, names, numbers, files);
            return true;
        }
        case mFaxCommon::kSendByEFax:
            sent = SendEFaxJob(job, profile, cover, sendNames, sendNumbers);
            break;
        case mFaxCommon::kSendByMsfax:
            sent = Services().SendMsfax(MakeMsfaxSendJob(job, profile, cover, sendNames,
                sendNumbers, files, profile.Schedule, scheduleTime));
            break;
        default:
            mLogger::LogError(0, QStringLiteral("sendby assert"), kFaxWizardSendFaxSource);
            return false;
        }
        if (!sent) {
            disabled.reset();
            (void)TellSendFailure(profile.SendBy, SendRoad::Wizard, owner, false);
            return false;
        }
        // The fax is done: a next fax of this process starts a record of its own.
        SpoolJobs::ForgetOwnSends();
        // The e-mail transport's mail leaves through the mail store; the tray has no outbox of it.
        if (profile.SendBy == mFaxCommon::kSendByTelvox
            || profile.SendBy == mFaxCommon::kSendByMsfax)
            NotifyTray(kFaxWizardSendFaxSource,
                WmCopyDataCommand::kReloadOutbox + QStringLiteral(",Phone"));
        AfterSuccessfulSend(kFaxWizardSendFaxSource, cover, names, numbers, files);
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(13, QString::fromUtf8(e.what()), kFaxWizardSendFaxSource);
    } catch (...) {
        mLogger::LogError(13, QStringLiteral("unknown failure"), kFaxWizardSendFaxSource);
    }
    return false;
}

} // namespace mFaxWizard
