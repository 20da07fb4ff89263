// The console's Re-Send and Restart: a new fax from a sent one through its own transport, and a
// failed fax of the outbox sent again.
#include "console/ConsoleResend.h"
#include "console/frmConsole.h"
#include "console/frmConsoleParts.h"
#include "foundation/CLang.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxSession.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ReportListView.h"
#include "transports/mTelvox.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <QFile>

using platform::com::DispatchPtr;
using platform::com::Variant;
using platform::forms::ReportListView;

namespace {

using Outcome = std::expected<Variant, platform::com::ComError>;

// A member of the object an earlier call gave, by name; the earlier failure passes on.
Outcome Call(const Outcome& owner, const char* name, std::vector<Variant> args = {},
    platform::com::InvokeKind kind = platform::com::InvokeKind::PropertyGet)
{
    // A chain of nested calls needs one check at its end: when "Folders" fails in
    // RestartFax_MsfaxXP, "OutgoingQueue" and "GetJob" are not invoked and the first error comes
    // out unchanged.
    if (!owner)
        return std::unexpected(owner.error());
    // A call can succeed and still give no object to go on with. That becomes error 91 here, so
    // the next step of a chain does not invoke a member on a null pointer.
    const DispatchPtr object = owner->ToObject();
    if (!object)
        return std::unexpected(platform::com::ComError {
            91, QStringLiteral("Object variable or With block variable not set") });
    return object->InvokeByName(QLatin1StringView(name), kind, args);
}

} // namespace

// The folder and then the key's prefix choose the path. Sent items go to ResendFax whatever their
// transport; in the outbox an "IF" row also goes there, because it is sent again through the
// InterFax session, while other rows go to RestartFax.
void frmConsole::mnuResendRestartFax_Click()
{
    if (m_sFolder == u"SENTITEMS") {
        ResendFax();
    } else if (m_sFolder == u"OUTBOX") {
        // With several rows selected the last key decides, the same one that ResendFax acts on. A
        // missing list or an empty selection falls through to RestartFax, which logs it.
        ReportListView* list = GetListView(m_sFolder);
        const QStringList keys = list ? list->SelectedKeys() : QStringList();
        if (!keys.isEmpty() && keys.last().startsWith(u"IF"))
            ResendFax();
        else
            RestartFax();
    }
}

// Sends the last selected row again by the transport its key names: the first two letters are the
// transport and the rest is that transport's own id, so "TV57" is Telvox fax 57. A prefix that
// does not fit the folder does nothing.
void frmConsole::ResendFax()
{
    const QString source = QStringLiteral("frmConsole.ResendFax");
    ReportListView* list = GetListView(m_sFolder);
    const QStringList keys = list ? list->SelectedKeys() : QStringList();
    if (keys.isEmpty()) {
        mLogger::LogError(91, QStringLiteral("no row is selected"), source);
        return;
    }
    const QString key = keys.last();
    if (key.startsWith(u"IF") && (m_sFolder == u"SENTITEMS" || m_sFolder == u"OUTBOX")) {
        // The id must be a whole number that fits 32 bits: "IF123" gives 123, while "IF" alone or
        // "IF12x" stops here before the user is asked for a number.
        bool ok = false;
        const std::int32_t id = key.mid(2).toInt(&ok);
        if (!ok) {
            mLogger::LogError(13, QStringLiteral("Invalid key"), source, key);
            return;
        }
        platform::forms::InputBoxRequest ask;
        ask.prompt = Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_PROMPT"));
        ask.title = Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_TITLE"));
        ask.owner = HWnd();
        const auto number = platform::forms::Dialogs().InputBox(ask);
        // A blank number is no number: nothing is sent.
        if (!number || number->trimmed().isEmpty())
            return;
        // This text is the default for failures without words of their own. ResendFax_Interfax
        // leaves it alone when there is no session or the call itself fails, and replaces it only
        // when the service answers with an error code.
        QString error = Lang().Item(QStringLiteral("LID_OPERATION_NOT_AVAILABLE"));
        if (ResendFax_Interfax(id, number->trimmed(), error))
            ShowMessage(Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_OK")));
        else
            ShowMessage(error, Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_ERR_TITLE")));
    } else if (key.startsWith(u"TV") && m_sFolder == u"SENTITEMS") {
        // No message is shown from here on failure, since ResendFax_Telvox shows its own. On
        // success the new fax's row is selected in the outbox, its key built as the prefix and the
        // new id.
        bool ok = false;
        const std::int32_t id = key.mid(2).toInt(&ok);
        std::int32_t newId = 0;
        if (ok && ResendFax_Telvox(id, newId))
            SelectItem(QStringLiteral("OUTBOX"), u"TV"_qs + QString::number(newId));
    } else if (key.startsWith(u"MS") && m_sFolder == u"SENTITEMS") {
        // The fax service takes a copy of the sent fax as the new fax's document.
        const QString copy = ItemSaveInTemp(key, QStringLiteral("SENTITEMS"));
        QString newJobId;
        // An empty path means that no copy was made, and then neither service is called. The two
        // variants share one contract: true together with newJobId in the form the outbox keys
        // use.
        const bool sent = !copy.isEmpty()
            && (mMain::IsWinXPOrLater() ? ResendFax_MsfaxXP(key.mid(2), copy, newJobId)
                                        : ResendFax_Msfax2K(key.mid(2), copy, newJobId));
        if (sent)
            SelectItem(QStringLiteral("OUTBOX"), u"MS"_qs + newJobId);
    }
}

// Asks the InterFax service to send an earlier transaction to the given number. True means that
// the service accepted it; error is written only when the service answered with a refusal, so the
// caller sets a default first.
bool frmConsole::ResendFax_Interfax(
    std::int32_t transactionId, const QString& number, QString& error)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_Interfax");
    const auto session = InterfaxSessionWithPassword();
    if (!session)
        return false;
    // Two kinds of failure are kept apart: a result without a value is a call that did not
    // complete and is logged, while a value below 1 is the service's own answer and is turned into
    // text for the user.
    const auto result = session->Outbound_ReSendFax(transactionId, number);
    if (!result) {
        mLogger::LogError(result.error().code, result.error().description, source);
        return false;
    }
    if (*result >= 1)
        return true;
    error = session->Outbound_GetErrDesc(*result);
    // On this one code the session's password is emptied as well; after other refusals it is kept.
    // The error text has already been fetched by then.
    if (*result == -1003)
        session->SetPassword(QString());
    return false;
}

// Queues a new Telvox fax made from a sent one, with copies of its files. The checks on state,
// cover and files come before the copying, so a refusal leaves nothing on disk; newId is set only
// by a submission that went through.
bool frmConsole::ResendFax_Telvox(std::int32_t id, std::int32_t& newId)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_Telvox");
    const DispatchPtr ctl = EngineControl();
    // Starts as a failure, so a missing control and a failed read take the same path below: with
    // no control the description is empty and the user gets the general message.
    platform::com::InvokeResult value = std::unexpected(platform::com::ComError {});
    if (ctl)
        value = ctl->Get(48, { Variant(id) });
    const DispatchPtr fax = value ? value->ToObject() : nullptr;
    if (!fax) {
        mLogger::LogError(0, QStringLiteral("fax %1 is not in the engine").arg(id), source);
        if (!value)
            ShowResendFailure(value.error().description);
        return false;
    }
    // Property 27 must read 2 here, where RestartFax_Telvox demands 3. A value that cannot be read
    // becomes 0 and is refused too, without a message.
    if (consoleparts::ReadNumber(fax, 27).value_or(0) != 2)
        return false;
    const QString cover = consoleparts::ReadText(fax, 4).value_or(QString());
    if (!cover.isEmpty() && !mFileUtils::FileExists(cover)) {
        ShowMessage(Lang().Item(QStringLiteral("LID_TELVOX_COVER_NOT_EXISTS")));
        return false;
    }
    std::int32_t missing = 0;
    const QStringList files = mTelvoxUtils::GetFaxFiles(
        consoleparts::ReadText(fax, 7).value_or(QString()), true, &missing);
    // A fax may consist of a cover alone, so an empty list is refused only if files were missing
    // or there is no cover either. With two listed files both gone, the fax is refused here even
    // when its cover exists.
    if ((missing > 0 && files.isEmpty()) || (files.isEmpty() && cover.isEmpty())) {
        ShowMessage(Lang().Item(QStringLiteral("LID_TELVOX_NO_FILES_EXISTS")));
        return false;
    }
    // Some files are left but not the whole set. Sending the rest would give a fax with fewer
    // pages than the one that was sent, so it is refused as a whole.
    if (missing > 0) {
        ShowMessage(Lang().Item(QStringLiteral("LID_TELVOX_SOME_FILES_NOT_EXISTS")));
        return false;
    }
    // Each copy is checked: a fax must never be queued without its pages.
    QString error;
    // The sent fax keeps its entry, so the new one gets files of its own and deleting one entry's
    // files does not take the other's pages. An empty list, for a fax with only a cover, goes the
    // same way.
    const auto copies = ConsoleResend::CopyBeside(files, &error);
    if (!copies) {
        mLogger::LogError(0, error, source);
        ShowMessage(Lang().Item(QStringLiteral("LID_OPERATION_FAILED")));
        return false;
    }
    QString why;
    // The control takes the files as one text with "+" between the paths, as in "a.tif+b.tif".
    if (!SubmitTelvoxCopy(fax, copies->join(u'+'), SubmissionTime::Now, source, newId, &why)) {
        // No fax was queued that could own the copies, so they are removed here; otherwise they
        // would stay on disk with no entry pointing to them.
        for (const QString& copy : *copies)
            QFile::remove(copy);
        ShowResendFailure(why);
        return false;
    }
    return true;
}

// Shows why a fax was not sent again. The text is taken by value because it is trimmed here: "No
// line..." becomes "No line", to fit inside the translated sentence, and a text of nothing but
// full stops counts as empty.
void frmConsole::ShowResendFailure(QString why)
{
    // The engine's own words, as the status bar gives them; a failure without any stays general.
    while (why.endsWith(u'.'))
        why.chop(1);
    ShowMessage(why.isEmpty() ? Lang().Item(QStringLiteral("LID_OPERATION_FAILED"))
                              : Lang().Item(QStringLiteral("LID_RESEND_FAILED_BECAUSE"), why));
}

// Fills the engine's control from an existing fax and submits it as a new one, for both re-send
// and restart. The fax and the control number their properties differently: the cover is 4 on the
// fax but 21 on the control, and the files are 7 there and 3 here. Mixing the two numberings up
// sends the wrong field.
bool frmConsole::SubmitTelvoxCopy(const DispatchPtr& fax, const QString& files,
    SubmissionTime submission, const QString& source, std::int32_t& newId, QString* why)
{
    // Here why stays untouched, so the callers' empty text leads ShowResendFailure to its general
    // message.
    const DispatchPtr ctl = EngineControl();
    if (!ctl)
        return false;
    // Property 24 is a text of named entries ended by line breaks. The sender's voice and fax
    // numbers are taken out of it, and the whole text goes on to the new fax as property 13.
    const QString userData = consoleparts::ReadText(fax, 24).value_or(QString());
    QString voice;
    QString faxNumber;
    mTelvox::ExtactPropFromStr(userData, u".UserVoiceNumber"_qs, u"\r\n"_qs, voice);
    mTelvox::ExtactPropFromStr(userData, u".UserFaxNumber"_qs, u"\r\n"_qs, faxNumber);
    // The clock is read once, so the date, the time and the new submission time agree even when
    // the minute or the day changes during the call.
    const QDateTime now = QDateTime::currentDateTime();
    const auto text = [&](int id) { return consoleparts::ReadText(fax, id).value_or(QString()); };
    // The values are gathered first and put in this order below. Text that cannot be read from the
    // old fax goes over as empty and a number as 0, so an unreadable field does not stop the
    // submission.
    std::vector<std::pair<int, Variant>> puts = { { 3, Variant(files) }, { 21, Variant(text(4)) },
        { 7, Variant(std::int16_t(consoleparts::ReadNumber(fax, 30).value_or(0))) } };
    // Retries come from the current settings and not from the old fax. When they are off, 8 is set
    // to 0 explicitly and the interval in 9 is not put at all.
    if (mTelvox::GetRetry()) {
        puts.emplace_back(8, Variant(mTelvox::GetRetries()));
        puts.emplace_back(9, Variant(mTelvox::GetRetryInterval()));
    } else {
        puts.emplace_back(8, Variant(std::int16_t { 0 }));
    }
    // The new fax is scheduled for the present moment, also on a restart: SubmissionTime::Kept
    // preserves only the entry inside the user data, not these two properties.
    puts.emplace_back(2, Variant(now.toString(u"MM-dd-yyyy"_qs)));
    puts.emplace_back(11, Variant(now.toString(u"HH:mm"_qs)));
    puts.emplace_back(17, Variant(std::int16_t(consoleparts::ReadNumber(fax, 28).value_or(0))));
    puts.emplace_back(20, Variant(QString()));
    puts.emplace_back(10, Variant(text(20)));
    puts.emplace_back(1, Variant(text(2)));
    puts.emplace_back(25, Variant(text(8)));
    puts.emplace_back(23, Variant(text(3)));
    puts.emplace_back(26, Variant(voice));
    puts.emplace_back(24, Variant(faxNumber));
    puts.emplace_back(6, Variant(text(23)));
    puts.emplace_back(5, Variant(text(11)));
    puts.emplace_back(12, Variant(text(22)));
    puts.emplace_back(22, Variant(mTelvox::GetTSID()));
    // A restart is the same submission sent again: the console shows when it was first made.
    puts.emplace_back(13,
        Variant(submission == SubmissionTime::Kept
                ? userData
                : mMain::SetDatePropToStr(userData, u".SubmissionTime"_qs, u"\r\n"_qs, now)));
    // The first property the control refuses ends the attempt. Nothing has been submitted at that
    // point, because the submitting call comes after the loop; the log names the property by its
    // number, as "property 21".
    for (const auto& [id, value] : puts) {
        if (auto put = ctl->Put(id, value); !put) {
            mLogger::LogError(put.error().code, put.error().description, source,
                QStringLiteral("property %1").arg(id));
            if (why)
                *why = put.error().description;
            return false;
        }
    }
    // Member 42 submits what was put above, so it must come after the last put.
    const auto submitted = ctl->Call(42);
    if (!submitted) {
        mLogger::LogError(submitted.error().code, submitted.error().description, source);
        if (why)
            *why = submitted.error().description;
        return false;
    }
    // The new fax's id can be read only after the submission. If that read fails the id is 0 and
    // the result is still true: the fax is already queued, and a false would make ResendFax_Telvox
    // remove the copies it needs.
    const auto id = ctl->Get(4);
    newId = id ? id->ToInt32().value_or(0) : 0;
    return true;
}

// Restarts the selected outbox row. Telvox has no restart in place, so a new fax is submitted and
// the old entry deleted; the fax service restarts its own job. Keys with other prefixes are
// ignored.
void frmConsole::RestartFax()
{
    const QString source = QStringLiteral("frmConsole.RestartFax");
    ReportListView* list = GetListView(m_sFolder);
    const QString key = list ? SelectedItemKey(*list) : QString();
    if (m_sFolder != u"OUTBOX")
        return;
    if (key.isEmpty()) {
        mLogger::LogError(91, QStringLiteral("no row is selected"), source);
        return;
    }
    if (key.startsWith(u"TV")) {
        bool ok = false;
        const std::int32_t id = key.mid(2).toInt(&ok);
        if (!ok) {
            mLogger::LogError(13, QStringLiteral("Type mismatch"), source, key);
            return;
        }
        // The order matters: the old entry is deleted only once the new fax is queued, so a failed
        // restart leaves the failed fax in the outbox to be tried again.
        if (!RestartFax_Telvox(id))
            return;
        // The copy sends the same files: the old entry goes without them.
        DeleteFax_Telvox(m_sFolder, key, false);
        FillFolder(m_sFolder, false);
    } else if (key.startsWith(u"MS")) {
        // The service's job keeps its row; the service's events refresh it.
        if (mMain::IsWinXPOrLater())
            RestartFax_MsfaxXP(key.mid(2));
        else
            RestartFax_Msfax2K(key.mid(2));
    }
}

// Submits a failed Telvox fax again with its original files and submission time. It returns true
// only when the new fax is queued, which RestartFax takes as leave to delete the old entry.
bool frmConsole::RestartFax_Telvox(std::int32_t id)
{
    const QString source = QStringLiteral("frmConsole.RestartFax_Telvox");
    const DispatchPtr ctl = EngineControl();
    if (!ctl) {
        mLogger::LogError(0, QStringLiteral("the engine's control could not be created"), source);
        return false;
    }
    // The control answers a fax from the list it read last; reading the list again gives the
    // fax as it is now, which may have been restarted or deleted since the folder was filled.
    if (auto count = ctl->Get(32); !count) {
        mLogger::LogError(count.error().code, count.error().description, source);
        ShowResendFailure(count.error().description);
        return false;
    }
    const auto value = ctl->Get(48, { Variant(id) });
    if (!value) {
        mLogger::LogError(value.error().code, value.error().description, source);
        ShowResendFailure(value.error().description);
        return false;
    }
    const DispatchPtr fax = value->ToObject();
    if (!fax) {
        mLogger::LogError(0, QStringLiteral("fax %1 is not in the engine").arg(id), source);
        return false;
    }
    // ReadNumber gives an optional, and an empty one is unequal to 3, so a state that cannot be
    // read is refused like a wrong one.
    if (consoleparts::ReadNumber(fax, 27) != 3)
        return false;
    const QString cover = consoleparts::ReadText(fax, 4).value_or(QString());
    if (!cover.isEmpty() && !mFileUtils::FileExists(cover)) {
        ShowMessage(Lang().Item(QStringLiteral("LID_TELVOX_COVER_NOT_EXISTS")));
        return false;
    }
    const QString files = consoleparts::ReadText(fax, 7).value_or(QString());
    std::int32_t missing = 0;
    const QStringList existing = mTelvoxUtils::GetFaxFiles(files, true, &missing);
    // One missing file is enough to refuse; what is left only chooses the message. Of three files
    // with one gone the user reads that some are missing, with three gone that none exist.
    if (missing > 0) {
        ShowMessage(
            Lang().Item(existing.isEmpty() ? QStringLiteral("LID_TELVOX_NO_FILES_EXISTS")
                                           : QStringLiteral("LID_TELVOX_SOME_FILES_NOT_EXISTS")));
        return false;
    }
    if (cover.isEmpty() && existing.isEmpty()) {
        ShowMessage(Lang().Item(QStringLiteral("LID_TELVOX_NO_FILES_EXISTS")));
        return false;
    }
    // The fax's own file text is passed on as it was read, not copies, since the old entry is
    // about to go. The new id is not used: RestartFax fills the folder again instead of selecting
    // a row.
    std::int32_t newId = 0;
    QString why;
    if (!SubmitTelvoxCopy(fax, files, SubmissionTime::Kept, source, newId, &why)) {
        ShowResendFailure(why);
        return false;
    }
    return true;
}

// Restarts a job through the later fax service's object model. The job is looked up in the
// outgoing queue by its id, and a failure anywhere on that path shows up in the one check of
// operations.
bool frmConsole::RestartFax_MsfaxXP(const QString& id)
{
    const QString source = QStringLiteral("frmConsole.RestartFax_MsfaxXP");
    const Outcome job = Call(Call(Call(Outcome(Variant(m_oFaxServer)), "Folders"), "OutgoingQueue"),
        "GetJob", { Variant(id) }, platform::com::InvokeKind::Method);
    const Outcome operations = Call(job, "AvailableOperations");
    if (!operations) {
        mLogger::LogError(operations.error().code, operations.error().description, source, id);
        return false;
    }
    // What the job allows now, not when its row was filled.
    if ((operations->ToInt32().value_or(0) & 8) == 0)
        return false;
    if (const Outcome restarted = Call(job, "Restart", {}, platform::com::InvokeKind::Method);
        !restarted) {
        mLogger::LogError(restarted.error().code, restarted.error().description, source, id);
        return false;
    }
    return true;
}

// The older object model is searched for the job by walking its job list. False without a log
// entry means that no job has this id any more, for example because it has finished since the
// folder was filled.
bool frmConsole::RestartFax_Msfax2K(const QString& id)
{
    const QString source = QStringLiteral("frmConsole.RestartFax_Msfax2K");
    const Outcome jobs
        = Call(Outcome(Variant(m_oFaxServer)), "GetJobs", {}, platform::com::InvokeKind::Method);
    const Outcome count = Call(jobs, "Count");
    if (!count) {
        mLogger::LogError(count.error().code, count.error().description, source, id);
        return false;
    }
    // The collection counts from 1. A job whose id cannot be read ends the search with an error
    // instead of being skipped.
    for (std::int32_t i = 1; i <= count->ToInt32().value_or(0); ++i) {
        const Outcome job = Call(jobs, "Item", { Variant(i) });
        const Outcome jobId = Call(job, "JobID");
        if (!jobId) {
            mLogger::LogError(jobId.error().code, jobId.error().description, source, id);
            return false;
        }
        // Ids are compared as text, so the key must hold the id exactly as the service's JobID
        // converts to text.
        if (jobId->ToText().value_or(QString()) != id)
            continue;
        // 3: the service's restart command.
        if (const Outcome set = Call(job, "SetStatus", { Variant(std::int32_t { 3 }) },
                platform::com::InvokeKind::Method);
            !set) {
            mLogger::LogError(set.error().code, set.error().description, source, id);
            return false;
        }
        return true;
    }
    return false;
}

// Builds a new fax document from a sent message: the saved copy is its body, and recipient,
// subject, priority and sender come from the message. On success newJobId is the id in the
// outbox's form; on failure it is empty.
bool frmConsole::ResendFax_MsfaxXP(const QString& id, const QString& copy, QString& newJobId)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_MsfaxXP");
    newJobId.clear();
    const auto folders = consoleparts::Member(m_oFaxServer, QStringLiteral("Folders"));
    const DispatchPtr message = folders
        ? consoleparts::MsfaxXpItem(folders->ToObject(), QStringLiteral("SENTITEMS"), id)
        : nullptr;
    auto made = platform::com::CreateObject(QStringLiteral("FAXCOMEX.FaxDocument"));
    if (!message || !made) {
        mLogger::LogError(0, u"the sent fax cannot be read: "_qs + id, source);
        return false;
    }
    const DispatchPtr document = *made;
    // Tells only whether the put worked, so the puts can be joined with && and stop at the first
    // refusal.
    const auto put = [&](const DispatchPtr& object, const QString& name, const Variant& value) {
        return consoleparts::Member(object, name, { value }, platform::com::InvokeKind::PropertyPut)
            .has_value();
    };
    // A member that cannot be read gives an empty text rather than a failure; whether that is
    // acceptable is decided by the put that receives it.
    const auto get = [&](const DispatchPtr& object, const QString& name) {
        return consoleparts::Member(object, name).value_or(Variant(QString()));
    };
    const auto recipient = consoleparts::Member(message, QStringLiteral("Recipient"));
    const DispatchPtr to = recipient ? recipient->ToObject() : nullptr;
    const auto recipients = consoleparts::Member(document, QStringLiteral("Recipients"));
    // These steps must succeed, or nothing is submitted. Schedule type 0 sends at once, and cover
    // page type 0 adds no cover.
    bool ok = put(document, QStringLiteral("Note"), Variant(QString()))
        && put(document, QStringLiteral("Priority"), get(message, QStringLiteral("Priority")))
        && recipients
        && consoleparts::Member(recipients->ToObject(), QStringLiteral("Add"),
            { get(to, QStringLiteral("FaxNumber")), get(to, QStringLiteral("Name")) },
            platform::com::InvokeKind::Method)
        && put(document, QStringLiteral("ScheduleTime"), Variant(QDateTime::currentDateTime()))
        && put(document, QStringLiteral("ScheduleType"), Variant(std::int32_t { 0 }))
        && put(document, QStringLiteral("CoverPageType"), Variant(std::int32_t { 0 }))
        && put(document, QStringLiteral("Body"), Variant(copy))
        && put(document, QStringLiteral("Subject"), get(message, QStringLiteral("Subject")))
        && put(
            document, QStringLiteral("DocumentName"), get(message, QStringLiteral("DocumentName")));
    const auto fromMessage = consoleparts::Member(message, QStringLiteral("Sender"));
    const auto fromDocument = consoleparts::Member(document, QStringLiteral("Sender"));
    // The sender's details are copied as far as possible: a field that is refused is passed over,
    // because a fax without, say, a billing code can still go out.
    if (ok && fromMessage && fromDocument) {
        for (const char* field : { "BillingCode", "City", "Company", "Country", "Department",
                 "Email", "FaxNumber", "HomePhone", "Name", "OfficeLocation", "OfficePhone",
                 "State", "Title", "TSID", "ZipCode", "StreetAddress" })
            (void)put(fromDocument->ToObject(), QLatin1StringView(field),
                get(fromMessage->ToObject(), QLatin1StringView(field)));
    }
    // Submitting gives an array with one job id for each recipient. One recipient was added above,
    // so the first element is the new job; an empty array counts as a failure.
    const auto ids = ok ? consoleparts::Member(document, QStringLiteral("ConnectedSubmit"),
                         { Variant(m_oFaxServer) }, platform::com::InvokeKind::Method)
                        : std::nullopt;
    if (!ids || !ids->Array() || ids->Array()->empty()) {
        mLogger::LogError(0, u"the fax service did not take the fax again: "_qs + id, source);
        return false;
    }
    newJobId = ids->Array()->front().ToText().value_or(QString());
    // The queue lists jobs by their hexadecimal id.
    bool number = false;
    // The decimal text is converted, so "255" becomes "ff" and the key matches the row's. The cast
    // to unsigned makes a negative id print as its 64-bit pattern, and a text that is not a number
    // stays as it came.
    const qint64 wide = newJobId.toLongLong(&number);
    if (number)
        newJobId = QString::number(static_cast<quint64>(wide), 16);
    return true;
}

// The older object model offers no sent message to copy from, so the addressing is read out of the
// saved TIFF itself and put on a document that the server creates from the same file.
bool frmConsole::ResendFax_Msfax2K(const QString& id, const QString& copy, QString& newJobId)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_Msfax2K");
    newJobId.clear();
    auto made = platform::com::CreateObject(QStringLiteral("FaxTiff.FaxTiff"));
    const DispatchPtr reader = made ? *made : nullptr;
    const auto document = consoleparts::Member(m_oFaxServer, QStringLiteral("CreateDocument"),
        { Variant(copy) }, platform::com::InvokeKind::Method);
    // The reader must be given the file before its members are read: the texts below come from
    // that image.
    if (!reader || !document
        || !consoleparts::Member(reader, QStringLiteral("Image"), { Variant(copy) },
            platform::com::InvokeKind::PropertyPut)) {
        mLogger::LogError(0, u"the sent fax cannot be read: "_qs + id, source);
        return false;
    }
    const DispatchPtr doc = document->ToObject();
    const auto text = [&](const char* member) {
        return consoleparts::Member(reader, QLatin1StringView(member)).value_or(Variant(QString()));
    };
    const auto put = [&](const char* name, const Variant& value) {
        return consoleparts::Member(
            doc, QLatin1StringView(name), { value }, platform::com::InvokeKind::PropertyPut)
            .has_value();
    };
    // The reader's RecipientNumber becomes the document's FaxNumber. The cover page is switched
    // off and its texts emptied, so that the fax goes out as the saved pages alone.
    const bool ok = put("RecipientName", text("RecipientName"))
        && put("FaxNumber", text("RecipientNumber")) && put("SenderName", text("SenderName"))
        && put("SendCoverpage", Variant(false)) && put("CoverpageSubject", Variant(QString()))
        && put("CoverpageNote", Variant(QString()));
    const auto job = ok
        ? consoleparts::Member(doc, QStringLiteral("Send"), {}, platform::com::InvokeKind::Method)
        : std::nullopt;
    if (!job) {
        mLogger::LogError(0, u"the fax service did not take the fax again: "_qs + id, source);
        return false;
    }
    newJobId = job->ToText().value_or(QString());
    // An empty id gives false, and ResendFax then has no row to select.
    return !newJobId.isEmpty();
}
