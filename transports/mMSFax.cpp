/*
 * Sends faxes through the Windows fax service, turns documents into TIFFs by way of its queue, and
 * lists, imports and prints its archived faxes. The work runs over one shared late-bound server
 * object, which SetMsfaxServer makes on first use and keeps until the world root changes or
 * ReleaseMsfaxServer drops it. Invoke and the small wrappers on it turn a failed call or a null
 * object into a thrown CallFailure. The functions that use them catch it and log it, hand it back
 * as an error text or answer with null, so callers outside do not see the exception.
 */
#include "transports/mMSFax.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "main_services/mMisc.h"
#include "outside/msfax/FaxComEx.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "rendering/FaxService.h"
#include "sending_profiles/mCoverCommon.h"
#include "transports/mFaxWizard.h"
#include "transports/mMSFaxCommon.h"
#include "transports/mTelvox.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <errno.h>

namespace mMSFax {

namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

const QString kServerClass = QStringLiteral("FAXCOMEX.faxServer");
const QString kDocumentClass = QStringLiteral("FAXCOMEX.faxDocument");
const QString kSource = QStringLiteral("mMSFax::SetMsfaxServer");

// Per world root, so a test that switches roots starts afresh.
struct Server {
    // The world root the object was made under. SetMsfaxServer compares it with the current one
    // and replaces the object when they differ.
    QString root;
    DispatchPtr object;
};

Server& Shared()
{
    // Never destroyed: the receive side may be released from a host's exit handlers.
    static auto* server = new Server;
    return *server;
}

// A failed late-bound call, carried to the procedure's one error line.
struct CallFailure {
    std::int32_t number;
    QString description;
};

// Runs one late-bound call and gives its value, or throws CallFailure. A null object throws 91
// here, which lets callers chain Get(...).ToObject() without testing each link: a missing folder
// shows up at the next call, with that call's name in the text.
Variant Invoke(
    const DispatchPtr& object, const QString& name, InvokeKind kind, std::vector<Variant> args = {})
{
    if (!object)
        throw CallFailure { 91, QStringLiteral("Object variable not set (") + name + u')' };
    auto result = object->InvokeByName(name, kind, args);
    if (!result)
        throw CallFailure { result.error().code, result.error().description };
    return *result;
}

Variant Call(const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    return Invoke(o, QString::fromLatin1(name), InvokeKind::Method, std::move(args));
}

Variant Get(const DispatchPtr& o, const char* name)
{
    return Invoke(o, QString::fromLatin1(name), InvokeKind::PropertyGet);
}

void Put(const DispatchPtr& o, const char* name, Variant value)
{
    Invoke(o, QString::fromLatin1(name), InvokeKind::PropertyPut, { std::move(value) });
}

// A call that succeeds but returns no object counts as a failure too, so the result is never null
// and callers need no check.
DispatchPtr Object(const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    const DispatchPtr object = Call(o, name, std::move(args)).ToObject();
    if (!object)
        throw CallFailure { 91, QString::fromLatin1(name) + QStringLiteral(" gave no object") };
    return object;
}

// A value without a text form gives empty text; only a failed call throws.
QString Text(const DispatchPtr& o, const char* name)
{
    return Get(o, name).ToText().value_or(QString());
}

DispatchPtr NewDocument()
{
    auto document = platform::com::CreateObject(kDocumentClass);
    if (!document)
        throw CallFailure { document.error().code, document.error().description };
    return *document;
}

// The number as the service dials it: "+" as the international call prefix, "p" as a pause.
QString DialNumber(const QString& number)
{
    // The prefix goes in first and the commas after it, so a "p" that came with the prefix is
    // turned into a comma as well. The part "0p1" of a number ends up as "0,1".
    QString dial = mFaxCommon::PlusToCallPrefix(number);
    dial.replace(u'p', u',');
    dial.replace(u'P', u',');
    return dial;
}

QDateTime Date(const DispatchPtr& o, const char* name)
{
    const auto* at = std::get_if<QDateTime>(&Get(o, name).Raw());
    return at ? *at : QDateTime();
}

// Gives null, without logging, for an unknown id and equally when there is no server object or no
// such archive, because the helpers throw CallFailure in each case and the catch takes them all.
// Callers must test the result before using it.
DispatchPtr ArchiveMessage(const char* archive, const QString& id)
{
    // A message the archive does not know is no failure: the caller tries again later.
    try {
        return Object(
            Object(Get(SetMsfaxServer(), "Folders").ToObject(), archive), "GetMessage", { id });
    } catch (const CallFailure&) {
        return nullptr;
    }
}

// archive is the name of a property of the server's Folders object. An unknown message or an unset
// user folder gives false without an error line from here; a failed call on the message is logged
// under source.
bool ImportToDisk(const char* archive, const QString& id, const QString& userFolder,
    const QString& serviceFolder, const QString& source)
{
    try {
        const DispatchPtr message = ArchiveMessage(archive, id);
        if (!message || userFolder.isEmpty())
            return false;
        const QString folder = QDir::cleanPath(userFolder);
        // When the user's folder is the service's own archive folder, the fax counts as imported
        // and nothing is copied. Cleaning both paths and ignoring case makes "C:/Fax/Inbox/" and
        // "c:/fax/Inbox" equal. An empty serviceFolder means it is not known, and the copy goes
        // ahead.
        if (!serviceFolder.isEmpty()
            && folder.compare(QDir::cleanPath(serviceFolder), Qt::CaseInsensitive) == 0)
            return true;
        const QString target = folder + u'/' + Text(message, "Id") + QStringLiteral(".tiff");
        // A file already there is left untouched, so importing the same id again does not copy it
        // a second time.
        if (!QFile::exists(target))
            Call(message, "CopyTiff", { target });
        // Success is read from the disk rather than from the call, so a CopyTiff that returned
        // normally but left no file still gives false.
        return QFile::exists(target);
    } catch (const CallFailure& e) {
        mLogger::LogError(e.number, e.description, source);
        return false;
    }
}

// Why the last send failed, for the run's message.
QString& LastFailure()
{
    static auto* text = new QString;
    return *text;
}

} // namespace

// Stays empty when SendMsfax stopped at its own checks (no body and no cover page, or a missing
// body file), since the service was not asked to take anything then.
QString SendMsfaxFailure()
{
    return LastFailure();
}

DispatchPtr SetMsfaxServer()
{
    Server& server = Shared();
    const QString root = platform::WorldRoot();
    // The object is reused without testing its connection. A caller that needs a new connection
    // has to call ReleaseMsfaxServer first.
    if (server.object && server.root == root)
        return server.object;
    // The old object is dropped and the new root noted before anything can fail. If creation fails
    // below, the object stays null, so the next call tries again instead of returning one from
    // another root.
    server = Server { root, nullptr };
    auto object = platform::com::GetObject(kServerClass);
    if (!object)
        object = platform::com::CreateObject(kServerClass);
    if (!object) {
        mLogger::LogError(object.error().code, object.error().description, kSource + u"(Create)");
        return nullptr;
    }
    // Stored before Connect is tried, so an object whose connect failed is kept and returned by
    // later calls too.
    server.object = *object;
    std::vector<Variant> args { QString() };
    if (auto connected
        = server.object->InvokeByName(QStringLiteral("Connect"), InvokeKind::Method, args);
        !connected)
        mLogger::LogError(
            connected.error().code, connected.error().description, kSource + u"(Connect)");
    return server.object;
}

void ReleaseMsfaxServer()
{
    Shared() = Server {};
}

// Fills a fax document property by property, submits it, then starts the optional print. The order
// matters for failures: the hand-over is opened only just before the submit, so whatever goes
// wrong earlier is known not to have reached the service.
bool SendMsfax(const MsfaxSendJob& job)
{
    const QString source = QStringLiteral("mMSFax::SendMsfax");
    // Cleared before the first check, so that an early return does not leave the reason of an
    // earlier send behind.
    LastFailure().clear();
    if (job.BodyTiff.isEmpty() && job.CoverFile.isEmpty()) {
        mLogger::LogError(0, QStringLiteral("No document and no coverpage"), source);
        return false;
    }
    QString handOver;
    try {
        DispatchPtr server = SetMsfaxServer();
        const DispatchPtr document = NewDocument();
        Put(document, "Note", job.Note);
        Put(document, "Priority", job.Priority);
        const DispatchPtr recipients = Get(document, "Recipients").ToObject();
        // Element 0 is the unused placeholder of these lists: Numbers of { "", "123" } gives one
        // recipient, at i = 1.
        for (qsizetype i = 1; i < job.Numbers.size(); ++i) {
            // value() gives an empty text when Names is shorter than Numbers. The recipient is
            // then named by the number as the user wrote it, not by the form that is dialled.
            const QString name = job.Names.value(i);
            Call(recipients, "Add",
                { DialNumber(job.Numbers[i]), name.trimmed().isEmpty() ? job.Numbers[i] : name });
        }
        Put(document, "ScheduleTime", job.ScheduleTime);
        Put(document, "ScheduleType", job.ScheduleType);
        if (!job.CoverFile.isEmpty()) {
            // In the service's numbering 2 is a cover page kept on the server, 1 a local one and 0
            // none. Whichever of the first two applies, CoverPage gets the bare file name without
            // its folder.
            Put(document, "CoverPageType",
                std::int32_t { mCoverCommon::IsCommonCoverPage(job.CoverFile) ? 2 : 1 });
            Put(document, "CoverPage", QFileInfo(job.CoverFile).fileName());
        } else {
            Put(document, "CoverPageType", std::int32_t { 0 });
        }
        if (!job.BodyTiff.isEmpty()) {
            // Checked before the hand-over is opened, so a missing body ends the send with nothing
            // submitted and no hand-over to close.
            if (!QFile::exists(job.BodyTiff)) {
                mLogger::LogError(0, u"File not exits, path - " + job.BodyTiff, source);
                return false;
            }
            Put(document, "Body", job.BodyTiff);
            Put(document, "AttachFaxToReceipt", true);
        }
        Put(document, "Subject", job.Subject);
        Put(document, "DocumentName", job.DocumentName);
        const DispatchPtr sender = Get(document, "Sender").ToObject();
        Put(sender, "BillingCode", job.Sender.BillingCode);
        Put(sender, "Company", job.Sender.Company);
        Put(sender, "Department", job.Sender.Department);
        Put(sender, "Email", job.Sender.MailBox);
        Put(sender, "FaxNumber", job.Sender.FaxNumber);
        Put(sender, "HomePhone", job.Sender.HomePhone);
        Put(sender, "Name", job.Sender.FullName);
        Put(sender, "OfficeLocation", job.Sender.Office);
        Put(sender, "OfficePhone", job.Sender.OfficePhone);
        Put(sender, "StreetAddress", job.Sender.Address);
        Put(sender, "Title", job.Sender.Title);
        // A failed creation is not remembered by SetMsfaxServer, so this is a real second attempt
        // when the one at the top gave nothing.
        if (!server)
            server = SetMsfaxServer();
        // Must come directly before the submit: a filled handOver tells the catch below that the
        // service may have been asked, an empty one that a preparing call failed.
        handOver = SpoolJobs::HandOverStarts(
            SpoolJobs::kFaxService, QString(), SpoolJobs::kEveryRecipient);
        Call(document, "ConnectedSubmit", { Variant(server) });
        mMisc::SendStepReached("Submitted");
        SpoolJobs::HandOverEnds(handOver, SpoolJobs::HandOver::Accepted);
    } catch (const CallFailure& e) {
        // The user is told that the send failed; a job it was made of is offered to them again.
        // A submit whose answer never came may have reached the service: its hand-over stays
        // open, and its recipients may have the fax.
        const bool unanswered = !handOver.isEmpty() && e.number == msfax::kErrorNoAnswer;
        if (!unanswered)
            SpoolJobs::HandOverEnds(handOver, SpoolJobs::HandOver::Refused);
        LastFailure() = unanswered
            ? e.description + QStringLiteral("; it may have taken the fax")
            : QStringLiteral("the fax service did not take the fax: ") + e.description;
        mLogger::LogError(e.number,
            e.description + QStringLiteral(", LastDllError =") + QString::number(errno), source);
        return false;
    }
    // The fax has been submitted by now, so trouble with the print is only logged and the result
    // stays true. A limit of 0 prints nothing, while the default of -1 is passed on as "no limit".
    if (!job.AutoPrint_sPrinter.isEmpty()) {
        if (job.AutoPrint_sTiff.isEmpty())
            mLogger::LogError(0, QStringLiteral("AutoPrint_sTiff is empty"), source);
        else if (job.AutoPrint_nMaxPages == 0)
            mLogger::LogWarning(source, QStringLiteral("AutoPrint_nMaxPages is zero"));
        else
            mFaxWizard::PrintAfterSending(
                job.AutoPrint_sTiff, job.AutoPrint_sPrinter, job.AutoPrint_nMaxPages);
    }
    return true;
}

bool Doc2Tiff_viaFaxComLibEx(const QString& documentPath, const QString& tiffPath)
{
    const QString source = QStringLiteral("Doc2Tiff_viaFaxComLibEx");
    // Declared outside the try block so that a job already fetched can still be cancelled below
    // when CopyTiff fails.
    DispatchPtr job;
    bool written = false;
    try {
        const DispatchPtr server = SetMsfaxServer();
        const DispatchPtr document = NewDocument();
        Put(document, "Body", documentPath);
        Put(document, "Subject", QStringLiteral("{DBE2725F-4CD3-4CB1-BAFE-BB6FDE503431}"));
        // With ScheduleType 1 the service holds the job until this time. The day's delay keeps it
        // waiting in the outgoing queue, where its image can be fetched, instead of being dialled
        // at once.
        Put(document, "ScheduleTime", QDateTime::currentDateTime().addDays(1));
        Put(document, "ScheduleType", std::int32_t { 1 });
        Call(Get(document, "Recipients").ToObject(), "Add",
            { QStringLiteral("1"), QStringLiteral("QvilOffice") });
        // The submit answers with an array of job ids. One recipient was added, so the first entry
        // is the job wanted.
        const Variant ids = Call(document, "ConnectedSubmit", { Variant(server) });
        const auto* list = ids.Array();
        if (!list || list->empty())
            throw CallFailure { 13, QStringLiteral("ConnectedSubmit gave no job id") };
        // The submit gives the id as decimal text, while GetJob looks jobs up by the hexadecimal
        // form.
        const QString hex = JobIdToHex(list->front().ToText().value_or(QString()));
        job = Object(
            Get(Get(server, "Folders").ToObject(), "OutgoingQueue").ToObject(), "GetJob", { hex });
        Call(job, "CopyTiff", { tiffPath });
        // Set only once CopyTiff has returned, so a failure at an earlier step leaves the result
        // false.
        written = true;
    } catch (const CallFailure& e) {
        mLogger::LogError(e.number, e.description + u' ' + QString::number(errno), source);
    }
    // The job would go to the number "1" a day later: it never stays in the queue, whatever
    // failed after it was submitted.
    if (job) {
        // A failed cancel gets its own handler: it is logged but does not change the result, since
        // the TIFF may already have been written.
        try {
            Call(job, "Cancel");
        } catch (const CallFailure& e) {
            mLogger::LogError(
                e.number, u"the conversion job cannot be cancelled: " + e.description, source);
        }
    }
    return written;
}

// Each pass divides the decimal text by 16: the quotient becomes the next number and the remainder
// the next hex digit, from the right. For "255" the first pass takes 25 (quotient digit 1,
// remainder 9), then 95 (digit 5, remainder 15), giving "15" and "f". The second pass takes 15,
// which leaves no quotient and another "f", so the result is "ff".
QString JobIdToHex(const QString& decimalId)
{
    static const char kDigits[] = "0123456789abcdef";
    QString n = decimalId.trimmed();
    if (n.isEmpty())
        return {};
    // Compares against the ASCII digits, so signs, inner spaces and other scripts' digits give an
    // empty result; spaces around the number were trimmed above.
    for (const QChar c : n)
        if (c < u'0' || c > u'9')
            return {};
    QString result;
    while (true) {
        QString quotient;
        // The first digit is below 16 and can only be a remainder, so the division starts with the
        // second one.
        int remainder = n[0].digitValue();
        for (qsizetype i = 1; i < n.size(); ++i) {
            const int value = remainder * 10 + n[i].digitValue();
            // Leading zeros of the quotient are left out, since an empty quotient is what ends the
            // outer loop. The remainder is at most 15, so value is at most 159 and value / 16 at
            // most 9, which always fits one decimal digit.
            if (!quotient.isEmpty() || value / 16 != 0)
                quotient += QChar(u'0' + value / 16);
            remainder = value % 16;
        }
        result.prepend(QLatin1Char(kDigits[remainder]));
        // A single digit, or a number below 16, leaves no quotient: it was the last digit.
        if (n.size() == 1 || quotient.isEmpty())
            break;
        n = quotient;
    }
    return result;
}

void RegisterRenderingConversion()
{
    // The installation test is registered as a function and not as its result, so it looks at the
    // current settings and printers whenever it is called.
    FaxService::Register({ [] { return mMSFaxCommon::MSFaxProperlyInstalled(); },
        [](const QString& pageList, const QString& tiff) {
            return Doc2Tiff_viaFaxComLibEx(pageList, tiff);
        } });
}

// Before Vista the inbox has its own registry key with the full folder. From Vista on there is one
// archive folder for both directions, and the inbox is its subfolder: "D:/Fax" gives
// "D:/Fax/Inbox".
QString GetMsfaxInboxPath()
{
    if (!mCommon::IsVistaOrLater()) {
        CWinReg key;
        if (!key.InitForRead(
                CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Microsoft\\Fax\\Inbox")))
            return {};
        return key.GetString(QStringLiteral("Folder"), {});
    }
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Microsoft\\Fax")))
        return {};
    const QString folder = key.GetString(QStringLiteral("ArchiveFolder"), {});
    // An unset folder stays empty instead of becoming "/Inbox", because ImportToDisk takes empty
    // as "not known".
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Inbox");
}

// Works like GetMsfaxInboxPath, with the SentItems key before Vista and the SentItems subfolder
// from Vista on. A change to one lookup usually belongs in both.
QString GetMsfaxSentPath()
{
    if (!mCommon::IsVistaOrLater()) {
        CWinReg key;
        if (!key.InitForRead(
                CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Microsoft\\Fax\\SentItems")))
            return {};
        return key.GetString(QStringLiteral("Folder"), {});
    }
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Microsoft\\Fax")))
        return {};
    const QString folder = key.GetString(QStringLiteral("ArchiveFolder"), {});
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/SentItems");
}

// The archive name, the user's folder and the service's folder must all be of the same direction,
// or the comparison of folders in ImportToDisk would miss the case where they are one.
bool ImportMsfaxInboxFax2Disk(const QString& messageId)
{
    return ImportToDisk("IncomingArchive", messageId, mConfig::GetFaxInboxPath(),
        GetMsfaxInboxPath(), QStringLiteral("mMSFaxImportMsfaxInboxFax2Disk"));
}

bool ImportMsfaxSentFax2Disk(const QString& messageId)
{
    return ImportToDisk("OutgoingArchive", messageId, mConfig::GetFaxSentPath(), GetMsfaxSentPath(),
        QStringLiteral("mMSFaxImportMsfaxSentFax2Disk"));
}

std::expected<QStringList, QString> ArchiveMessageIds(Archive archive)
{
    try {
        const DispatchPtr server = SetMsfaxServer();
        const DispatchPtr folder = Get(Get(server, "Folders").ToObject(),
            archive == Archive::Incoming ? "IncomingArchive" : "OutgoingArchive")
                                       .ToObject();
        // The 100 is the iterator's prefetch size and not a limit on the result; the loop below
        // runs to the end of the archive.
        const DispatchPtr messages = Object(folder, "GetMessages", { std::int32_t { 100 } });
        QStringList ids;
        // An answer that is not a yes or no counts as the end, so the walk cannot run on without
        // one.
        while (!Get(messages, "AtEOF").ToBool().value_or(true)) {
            // One unreadable message is skipped; the walk goes on.
            QString id;
            try {
                id = Text(Get(messages, "Message").ToObject(), "Id");
            } catch (const CallFailure&) {
            }
            // An id that could not be read goes in as empty text, so the list keeps one entry per
            // message and callers must expect empty ones.
            ids << id;
            // Stands outside the inner try: the iterator has to move past an unreadable message as
            // well, and a failed move ends the whole walk with an error instead of reading the
            // same message again.
            Call(messages, "MoveNext");
        }
        return ids;
    } catch (const CallFailure& e) {
        return std::unexpected(e.description);
    }
}

bool FailedForGood(std::int32_t status)
{
    // The service's job status bits of a job that stopped and is not tried again by itself.
    constexpr std::int32_t kFailed = 8;
    constexpr std::int32_t kRetriesExceeded = 128;
    // Either bit is enough, whatever else is set: 136 (128 + 8) and 129 give true, 64 gives false.
    return (status & (kFailed | kRetriesExceeded)) != 0;
}

std::expected<OutgoingJob, QString> FindOutgoingJob(const QString& jobId)
{
    try {
        const DispatchPtr server = SetMsfaxServer();
        const DispatchPtr queue
            = Get(Get(server, "Folders").ToObject(), "OutgoingQueue").ToObject();
        // The id is passed on as it is, so it must already be hexadecimal; a decimal id goes
        // through JobIdToHex first.
        const DispatchPtr job = Object(queue, "GetJob", { jobId });
        const DispatchPtr recipient = Get(job, "Recipient").ToObject();
        OutgoingJob found;
        // A status that is no number is read as 0, which means "not failed"; a call that fails
        // throws and gives the error text instead.
        found.failed = FailedForGood(Get(job, "Status").ToInt32().value_or(0));
        found.documentName = Text(job, "DocumentName");
        found.recipientName = Text(recipient, "Name");
        found.recipientNumber = Text(recipient, "FaxNumber");
        return found;
    } catch (const CallFailure& e) {
        return std::unexpected(e.description);
    }
}

std::expected<QStringList, QString> FailedJobIds()
{
    try {
        const DispatchPtr server = SetMsfaxServer();
        const DispatchPtr queue
            = Get(Get(server, "Folders").ToObject(), "OutgoingQueue").ToObject();
        const DispatchPtr jobs = Object(queue, "GetJobs");
        const std::int32_t count = Get(jobs, "Count").ToInt32().value_or(0);
        QStringList ids;
        // The service's collections count from 1. A job that cannot be read ends the loop with an
        // error, so the caller does not get a partial list that looks complete.
        for (std::int32_t i = 1; i <= count; ++i) {
            const DispatchPtr job = Object(jobs, "Item", { i });
            if (FailedForGood(Get(job, "Status").ToInt32().value_or(0)))
                ids << Text(job, "Id");
        }
        return ids;
    } catch (const CallFailure& e) {
        return std::unexpected(e.description);
    }
}

namespace {

// Files an archived fax once as a mail item of the folder: the steps both archives share (the
// message, the session, the folder, the check for an item of that id, the image copied out and
// removed again); file makes the item from the message and the copied image.
template <typename File>
bool ImportToOutlook(const char* archive, const QString& messageId, const QString& folderPath,
    std::int32_t defaultFolder, const QString& source, File file)
{
    // Empty until the image is about to be copied, which tells the cleanup at the end whether
    // there may be a file to remove. It lives outside the try block so that the cleanup also runs
    // after a failure.
    QString temporary;
    bool done = false;
    try {
        const DispatchPtr message = ArchiveMessage(archive, messageId);
        if (!message)
            return false;
        if (!mMailFuncs::GetRDOSession())
            return false;
        const DispatchPtr folder = mMailFuncs::GetImportToFolder(folderPath, defaultFolder);
        if (!folder)
            return false;
        const QString id = Text(message, "Id");
        // An item with this id counts as success, which makes a repeated import harmless; the
        // image is not even copied out then.
        if (mMailFuncs::OutlookFaxExists(folder, id))
            return true;
        temporary = platform::RootFolderPath(platform::RootFolder::Temp) + u'/' + id
            + QStringLiteral(".tiff");
        Call(message, "CopyTiff", { temporary });
        // file runs while the temporary image still exists and must be finished with it on return,
        // because the image is removed right after.
        done = file(message, folder, id, temporary);
    } catch (const CallFailure& e) {
        mLogger::LogError(e.number, e.description, source);
        done = false;
    }
    if (!temporary.isEmpty())
        QFile::remove(temporary);
    return done;
}

} // namespace

bool ImportMsfaxInboxFax2Outlook(
    const QString& messageId, const QString& ownName, const QString& ownNumber, bool forward)
{
    return ImportToOutlook("IncomingArchive", messageId, mConfig::GetOtlkInboxPath(),
        mMailFuncs::kInbox, QStringLiteral("mMSFaxImportMsfaxInboxFax2Outlook"),
        [&](const DispatchPtr& message, const DispatchPtr& folder, const QString& id,
            const QString& image) {
            // The archive keeps universal time; the item shows the local time of that instant.
            const QDateTime when = Date(message, "TransmissionEnd").toLocalTime();
            // The time is rebuilt from hour, minute and second, which drops the milliseconds.
            return mMailFuncs::GenerateOutlookReceivedFax(folder, id, { image },
                Lang().Item(QStringLiteral("LID_DEFAULT_FAX_SUBJECT")),
                QDateTime(when.date(),
                    QTime(when.time().hour(), when.time().minute(), when.time().second())),
                ownName, ownNumber, Text(message, "TSID"), Text(message, "CallerId"), forward);
        });
}

bool ImportMsfaxSentFax2Outlook(
    const QString& messageId, const QString& ownName, const QString& ownNumber)
{
    return ImportToOutlook("OutgoingArchive", messageId, mConfig::GetOtlkSentPath(),
        mMailFuncs::kSentItems, QStringLiteral("mMSFaxImportMsfaxSentFax2Outlook"),
        [&](const DispatchPtr& message, const DispatchPtr& folder, const QString& id,
            const QString& image) {
            // The first time that is set; the service's messages carry no separate
            // "ScheduledTime".
            QDateTime when = Date(message, "OriginalScheduledTime");
            if (!when.isValid())
                when = Date(message, "SubmissionTime");
            // Without either time from the service the item gets the present moment. That is local
            // time already, so the toLocalTime below does not shift it.
            if (!when.isValid())
                when = QDateTime::currentDateTime();
            const DispatchPtr recipient = Get(message, "Recipient").ToObject();
            return mMailFuncs::GenerateOutlookSentFax(folder, id, { image },
                Text(message, "Subject"), when.toLocalTime(), { Text(recipient, "Name") },
                { Text(recipient, "FaxNumber") }, ownName, ownNumber,
                Get(message, "Priority").ToInt32().value_or(1));
        });
}

// Copies the archived image into a folder of its own, starts the print helper on it and stays here
// until the helper has ended. True means only that the helper started; whether it printed has to
// be read from *failure.
bool PrintMsfaxInboxFax(
    const QString& messageId, const QString& printer, std::int32_t maxPages, QString* failure)
{
    const QString source = QStringLiteral("mMSFax.PrintMsfaxInboxFax");
    const DispatchPtr message = ArchiveMessage("IncomingArchive", messageId);
    if (!message)
        return false;
    if (printer.isEmpty()) {
        mLogger::LogWarning(source, QStringLiteral("Printer name is empty"));
        return false;
    }
    if (maxPages == 0) {
        mLogger::LogWarning(source, QStringLiteral("MaxPages is zero"));
        return false;
    }
    // Each call has its own folder: a print nested in another's wait cannot take its copy.
    const QString folder = mFileUtils::GetTempFile(
        platform::RootFolderPath(platform::RootFolder::Temp), QStringLiteral("tmp"));
    // Frees the name that GetTempFile gave, since a folder cannot be made where a file of that
    // name exists.
    QFile::remove(folder);
    if (folder.isEmpty() || !mFileUtils::MkDirRecursive(folder)) {
        mLogger::LogError(0, u"cannot make the folder " + folder, source);
        return false;
    }
    const QString copy = folder + u'/' + messageId + QStringLiteral(".tiff");
    try {
        Call(message, "CopyTiff", { copy });
    } catch (const CallFailure& e) {
        mLogger::LogError(e.number, e.description, source);
        return false;
    }
    const mTelvox::StartedPrint print = mTelvox::StartPrintHelper(copy, printer, maxPages, source);
    const bool started = print.pid != 0;
    if (!started) {
        if (failure)
            *failure = print.failure;
    } else {
        // Window messages go on meanwhile, so fax events and tray commands are handled.
        platform::process::ProcessWatch watch(print.pid);
        // Wait(0) only asks whether the helper has ended. Between the questions a local event loop
        // runs for 50 ms, which handles events without keeping the processor busy. Other code of
        // the program, this function included, can therefore run before the wait is over.
        while (watch.Wait(0) != platform::process::kWaitObject0) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // The copy is this call's own: the reason names the fax instead.
        QString reason = mTelvox::TakeHelperFailure(print);
        if (failure)
            *failure = reason.replace(copy, QStringLiteral("the fax"));
    }
    // Done only after the helper has ended, because it prints from this copy. The folder can be
    // removed once the copy is gone, as rmdir takes empty folders only.
    QFile::remove(copy);
    QDir().rmdir(folder);
    return started;
}

} // namespace mMSFax
