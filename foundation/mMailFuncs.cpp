#include "foundation/mMailFuncs.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/ComCall.h"
#include "foundation/mCommon.h"
#include "foundation/mCreateProcess.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "outside/imaging/FaxImage.h"
#include "platform/core/ThreadState.h"
#include "platform/core/WorkFolder.h"
#include "platform/core/WorldRoot.h"

#include <QDir>
#include <QFile>
#include <mutex>

namespace mMailFuncs {

using platform::com::ComError;
using platform::com::Variant;

namespace {

using comcall::Call;
using comcall::Get;
using comcall::GetObj;
using comcall::Put;
using CallFailed = comcall::ComCallFailed;

// The call's result, or nullptr when it failed: for the steps that go on after a failure.
DispatchPtr TryObj(const std::function<DispatchPtr()>& call)
{
    try {
        return call();
    } catch (const CallFailed&) {
        return nullptr;
    }
}

Variant TryValue(const std::function<Variant()>& call)
{
    try {
        return call();
    } catch (const CallFailed&) {
        return Variant();
    }
}

void LogCallFailed(const CallFailed& failed, const QString& source)
{
    mLogger::LogError(failed.code, failed.description, source);
}

const QString kSessionProgId = QStringLiteral("Redemption.RDOSession");
const QString kFaxIdDasl = QStringLiteral(
    "http://schemas.microsoft.com/mapi/string/{00020329-0000-0000-C000-000000000046}/FaxID");
const QString kPsetidCommon = QStringLiteral("{00062008-0000-0000-C000-000000000046}");
const QString kPreviewContentId = QStringLiteral("QvilOfficeFaxPreview");
// The preview's work folder and the names it writes there.
const QString kPreviewFolderPrefix = QStringLiteral("Qviltmp-");
const QString kPreviewImage = QStringLiteral("Fax.tiff");
const QString kPreviewPicture = QStringLiteral("Fax.jpg");

// The property tags of the fax items.
enum : std::uint32_t {
    kPrClientSubmitTime = 0x00390040,
    kPrMessageDeliveryTime = 0x0E060040,
    kPrReceivedByName = 0x0040001E,
    kPrReceivedByEmailAddress = 0x0076001E,
    kPrReceivedByAddrtype = 0x0075001E,
    kPrRcvdRepresentingName = 0x0044001E,
    kPrRcvdRepresentingEmailAddress = 0x0078001E,
    kPrRcvdRepresentingAddrtype = 0x0077001E,
    kPrSentRepresentingName = 0x0042001E,
    kPrSentRepresentingEmailAddress = 0x0065001E,
    kPrSentRepresentingAddrtype = 0x0064001E,
    kPrSenderName = 0x0C1A001E,
    kPrSenderEmailAddress = 0x0C1F001E,
    kPrSenderAddrtype = 0x0C1E001E,
    kPrIconIndex = 0x10800003,
    kPrAttachMimeTag = 0x370E001E,
    kPrAttachContentId = 0x3712001E,
    kPrAttachLongFilename = 0x3707001E,
};
constexpr std::int32_t kFaxIconIndex = 0x609;

Variant Tag(std::uint32_t tag)
{
    return Variant(std::int32_t(tag));
}

// The thread's mail session. The main thread's outlives exit()'s thread_local objects: the
// receive side that a program's steps end at a lost display releases it then.
struct MailSession {
    DispatchPtr session;
    QString failure; // why the last session could not be made
};

DispatchPtr& Session()
{
    return platform::ThreadState<MailSession>().session;
}

QString& SessionFailure()
{
    return platform::ThreadState<MailSession>().failure;
}

std::mutex& RulesLock()
{
    static std::mutex lock;
    return lock;
}

ForwardRecipients& Rules()
{
    static ForwardRecipients rules;
    return rules;
}

} // namespace

int ReadOutlookVersion()
{
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CLASSES_ROOT, QStringLiteral("Outlook.Application\\CurVer")))
        return -1;
    const QString curVer = reg.GetString(QString(), QString());
    reg.CloseKey();
    const QString digits = curVer.mid(curVer.lastIndexOf(u'.') + 1);
    if (digits.isEmpty() || curVer.lastIndexOf(u'.') < 0)
        return -1;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
    }
    bool ok = false;
    const int version = digits.toInt(&ok);
    return ok ? version : -1;
}

int GetOutlookVersion()
{
    // An installed mail program is remembered per world root (tests switch roots); an answer
    // of "not installed" never is: the store set up while a program runs counts at once.
    static std::mutex mutex;
    static QString root;
    static int version = -1;
    try {
        const std::lock_guard lock(mutex);
        const QString current = platform::WorldRoot();
        if (current != root || version <= 8) {
            version = ReadOutlookVersion();
            root = current;
        }
        return version;
    } catch (...) {
        return -1;
    }
}

bool IsOutlookInstalled()
{
    return GetOutlookVersion() > 8;
}

DispatchPtr GetRDOSession()
{
    if (Session())
        return Session();
    SessionFailure().clear();
    try {
        auto created = platform::com::CreateObject(kSessionProgId);
        if (!created)
            throw CallFailed { created.error().code, created.error().description };
        Session() = *created;
        // Logon(profile, password, ShowDialog, NewSession, ParentWindow, NoMailIcon).
        Call(Session(), QStringLiteral("Logon"),
            { Variant(), Variant(), Variant(false), Variant(), Variant(), Variant() });
        return Session();
    } catch (const CallFailed& failed) {
        LogCallFailed(failed, QStringLiteral("mMailFunc.GetRDOSession"));
        SessionFailure() = failed.description;
    }
    // A half-made session is never kept: the next call starts again.
    ReleaseRDOSession();
    return nullptr;
}

QString RDOSessionFailure()
{
    return SessionFailure();
}

void ReleaseRDOSession()
{
    Session().reset();
}

DispatchPtr GetImportToFolder(const QString& fullPath, std::int32_t defaultKind)
{
    const DispatchPtr session = GetRDOSession();
    if (!session)
        return nullptr;
    DispatchPtr folder;
    if (!fullPath.isEmpty()) {
        const QString path = fullPath.startsWith(QStringLiteral("\\\\"))
            ? fullPath
            : QStringLiteral("\\\\") + fullPath;
        folder = TryObj([&] {
            return Call(session, QStringLiteral("GetFolderFromPath"), { path }).ToObject();
        });
        if (!folder) {
            // Empty parts (doubled or trailing separators) would name folders without a name.
            QString normal = fullPath;
            normal.replace(u'/', u'\\');
            const QStringList parts = normal.split(u'\\', Qt::SkipEmptyParts);
            const QString storeName = parts.value(0);
            DispatchPtr current;
            const DispatchPtr stores
                = TryObj([&] { return GetObj(session, QStringLiteral("Stores")); });
            const int count = TryValue([&] { return Get(stores, QStringLiteral("Count")); })
                                  .ToInt32()
                                  .value_or(0);
            for (int i = 1; i <= count && !current; ++i) {
                const DispatchPtr top = TryObj([&] {
                    return GetObj(
                        Call(stores, QStringLiteral("Item"), { std::int32_t(i) }).ToObject(),
                        QStringLiteral("IPMRootFolder"));
                });
                const QString name = TryValue([&] { return Get(top, QStringLiteral("Name")); })
                                         .ToText()
                                         .value_or(QString());
                // The store name is compared exactly, as the store spells it.
                if (top && !storeName.isEmpty() && name == storeName)
                    current = top;
            }
            for (qsizetype i = 1; current && i < parts.size(); ++i) {
                const QString& part = parts[i];
                const DispatchPtr subfolders
                    = TryObj([&] { return GetObj(current, QStringLiteral("Folders")); });
                DispatchPtr next
                    = TryObj([&] { return GetObj(subfolders, QStringLiteral("Item"), { part }); });
                if (!next)
                    next = TryObj([&] {
                        return Call(subfolders, QStringLiteral("Add"), { part, std::int32_t(16) })
                            .ToObject();
                    });
                if (!next) {
                    mLogger::LogError(0,
                        QStringLiteral("Cant create outlook folder ='") + part
                            + QStringLiteral("', FullPath=") + fullPath
                            + QStringLiteral("\r\nusing default inbox/sentitems folder"),
                        QStringLiteral("mMailFunc::GetImportToFolder"));
                }
                current = next;
            }
            folder = current;
        }
    }
    if (!folder)
        folder = TryObj([&] {
            return Call(session, QStringLiteral("GetDefaultFolder"), { defaultKind }).ToObject();
        });
    return folder;
}

bool OutlookFaxExists(const DispatchPtr& folder, const QString& faxId)
{
    try {
        // The id is quoted as the restriction's text: an apostrophe in it is doubled, so an id
        // can neither break the restriction nor match another fax.
        QString quoted = faxId;
        quoted.replace(u'\'', QStringLiteral("''"));
        const QString filter
            = u'"' + kFaxIdDasl + QStringLiteral("\" = '") + quoted + QStringLiteral("' ");
        const Variant found
            = Call(GetObj(folder, QStringLiteral("Items")), QStringLiteral("Find"), { filter });
        return found.ToObject() != nullptr;
    } catch (const CallFailed& failed) {
        LogCallFailed(failed, QStringLiteral("mMailFunc.OutlookFaxExists"));
        return false;
    }
}

QString GetExtension(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? path : path.mid(dot + 1);
}

void SetForwardRecipients(ForwardRecipients rules)
{
    const std::lock_guard lock(RulesLock());
    Rules() = std::move(rules);
}

namespace {

QString HtmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The raw times are UTC: the fax's local time converted by the zone rules of its own date (not
// today's offset); a fax without a time counts as received now.
QDateTime RawTime(const QDateTime& faxTime)
{
    return (faxTime.isValid() ? faxTime : QDateTime::currentDateTime()).toUTC();
}

DispatchPtr NewFaxItem(const DispatchPtr& folder)
{
    const DispatchPtr item = Call(GetObj(folder, QStringLiteral("Items")), QStringLiteral("Add"),
        { QStringLiteral("IPM.Post") })
                                 .ToObject();
    Put(item, QStringLiteral("MessageClass"), QStringLiteral("IPM.Note"));
    return item;
}

// fileNames, when given, name the attachments as a mail client offers to save them.
void AttachFaxImages(
    const DispatchPtr& item, const QStringList& files, const QStringList& fileNames = {})
{
    if (!files.isEmpty())
        GenerateFaxHtmlBody(item, files.first());
    const DispatchPtr attachments = GetObj(item, QStringLiteral("Attachments"));
    const QString displayName = Lang().Item(QStringLiteral("LID_FAXMAIL_ATTACH_DISPLAYNAME"));
    for (qsizetype i = 0; i < files.size(); ++i) {
        const DispatchPtr attachment = Call(attachments, QStringLiteral("Add"),
            { files[i], std::int32_t(1), std::int32_t(1), displayName })
                                           .ToObject();
        if (attachment && i < fileNames.size()) {
            Put(attachment, QStringLiteral("Fields"), fileNames[i], { Tag(kPrAttachLongFilename) });
            Call(attachment, QStringLiteral("Save"));
        }
    }
}

// A name that is safe in every file system a mail client may save to: no folder separators,
// no characters some systems refuse, no control characters, bounded in length.
QString SafeFileNamePart(const QString& text)
{
    constexpr qsizetype kMaxPart = 60;
    QString out;
    for (const QChar c : text.simplified()) {
        if (c.unicode() < 0x20 || QStringView(u"\\/:*?\"<>|").contains(c))
            out += u'_';
        else
            out += c;
    }
    out = out.left(kMaxPart).trimmed();
    // A leading dot would hide the file; trailing dots and blanks are dropped by some systems.
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    while (out.endsWith(u'.') || out.endsWith(u' '))
        out.chop(1);
    return out;
}

// A station id that names its sender: not the "fax" every station sends until its owner gives
// it an id of its own.
bool NamesTheSender(const QString& id)
{
    const QString trimmed = id.trimmed();
    return !trimmed.isEmpty() && trimmed.compare(u"fax", Qt::CaseInsensitive) != 0;
}

// A sender's number as the transport gave it, when it is one: a station id without a digit
// ("fax") is no number.
QString SenderNumberText(const QString& number)
{
    const QString trimmed = number.trimmed();
    return std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isDigit(); })
        ? trimmed
        : QString();
}

// "Fax from <sender> <date>.tif" for each image, numbered from the second on; "Fax <date>.tif"
// when the fax names neither its sender nor a number.
QStringList ReceivedFaxFileNames(const QStringList& files, const QString& senderId,
    const QString& senderNumber, const QDateTime& received)
{
    const QString id = SafeFileNamePart(senderId);
    const QString from = NamesTheSender(id) ? id : SafeFileNamePart(SenderNumberText(senderNumber));
    const QString when = received.toString(QStringLiteral("yyyy-MM-dd HH-mm"));
    const QString base = from.isEmpty()
        ? Lang().Item(QStringLiteral("LID_FAXMAIL_FILE_NAME_NO_SENDER"), when)
        : Lang().Item(QStringLiteral("LID_FAXMAIL_FILE_NAME"), from, when);
    QStringList names;
    for (qsizetype i = 0; i < files.size(); ++i)
        names << (i == 0 ? base : QStringLiteral("%1 (%2)").arg(base).arg(i + 1))
                + QStringLiteral(".tif");
    return names;
}

// The number of pages of the fax images, as the text bodies say it.
QString PagesText(const QStringList& files)
{
    int pages = 0;
    bool counted = !files.isEmpty();
    for (const QString& file : files) {
        const auto read = imaging::ReadFaxTiff(file);
        if (read)
            pages += int(read->size());
        else
            counted = false;
    }
    return counted ? QString::number(pages) : Lang().Item(QStringLiteral("LID_FAXMAIL_NOT_GIVEN"));
}

// The text body of a received fax, what its preview page shows in words, for mail clients that
// show no HTML.
QString ReceivedFaxText(const QStringList& files, const QString& senderId,
    const QString& senderNumber, const QDateTime& received)
{
    const QString unknown = Lang().Item(QStringLiteral("LID_FAXMAIL_NOT_GIVEN"));
    const QString id = senderId.trimmed();
    const QString number = SenderNumberText(senderNumber);
    // The language file's line ends are CR LF; the message file keeps LF.
    return Lang()
        .Item(QStringLiteral("LID_FAXMAIL_BODY"), id.isEmpty() ? unknown : id,
            number.isEmpty() ? unknown : number, PagesText(files),
            received.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The text body of a sent fax: whom it went to, its pages and when, so that the mail and its
// forward say what the fax was, as a received fax's do.
QString SentFaxText(const QStringList& files, const QStringList& recipientNames,
    const QStringList& recipientNumbers, const QDateTime& sent)
{
    QStringList recipients;
    for (qsizetype i = 0; i < recipientNumbers.size(); ++i)
        recipients << QString(recipientNames.value(i)
            + Lang().Item(QStringLiteral("LID_FAXMAIL_TO"), recipientNumbers[i]))
                          .trimmed();
    recipients.removeAll(QString());
    return Lang()
        .Item(QStringLiteral("LID_FAXMAIL_SENT_BODY"),
            recipients.isEmpty() ? Lang().Item(QStringLiteral("LID_FAXMAIL_NOT_GIVEN"))
                                 : recipients.join(QStringLiteral("; ")),
            PagesText(files), sent.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

void WriteFaxIdAndTimes(const DispatchPtr& item, const QString& faxId, const QDateTime& faxTime)
{
    Put(item, QStringLiteral("Fields"), faxId, { kFaxIdDasl });
    const QDateTime t = RawTime(faxTime);
    Put(item, QStringLiteral("Fields"), t, { Tag(kPrClientSubmitTime) });
    Put(item, QStringLiteral("Fields"), t, { Tag(kPrMessageDeliveryTime) });
}

void WriteFields(
    const DispatchPtr& item, std::initializer_list<std::pair<std::uint32_t, QString>> fields)
{
    for (const auto& [tag, value] : fields)
        Put(item, QStringLiteral("Fields"), value, { Tag(tag) });
}

// Forwards a saved fax item into the Outbox, to the addresses the rules give. Rules that match
// but give no address forward nothing: such a copy could never leave the Outbox. A forward that
// cannot be made is one line with its reason; the fax's own item is still filed.
void ForwardFax(const DispatchPtr& item, const QString& senderNumber, const QString& senderId)
{
    const QString source = QStringLiteral("mMailFunc.ForwardFax");
    ForwardRecipients rules;
    {
        const std::lock_guard lock(RulesLock());
        rules = Rules();
    }
    if (!rules) {
        mLogger::LogWarning(source,
            QStringLiteral("this program has no forwarding rules loaded; the fax from \"%1\" is "
                           "not forwarded")
                .arg(senderNumber));
        return;
    }
    QStringList emails;
    if (!rules(senderNumber, senderId, &emails)) {
        mLogger::LogInfo(source,
            QStringLiteral("no forwarding rule matches \"%1\"; the fax is not forwarded")
                .arg(senderNumber));
        return;
    }
    emails.removeAll(QString());
    if (emails.isEmpty()) {
        mLogger::LogWarning(QStringLiteral("mMailFunc.GenerateOutlookReceivedFax"),
            QStringLiteral("the forwarding rules give no address; the fax is not forwarded"));
        return;
    }
    try {
        const DispatchPtr session = GetRDOSession();
        if (!session) {
            mLogger::LogWarning(
                source, QStringLiteral("no mail store can be opened; the fax is not forwarded"));
            return;
        }
        Call(item, QStringLiteral("Save"));
        const DispatchPtr forwarded = Call(item, QStringLiteral("Forward")).ToObject();
        Call(forwarded, QStringLiteral("Save"));
        const DispatchPtr outbox
            = Call(session, QStringLiteral("GetDefaultFolder"), { kOutbox }).ToObject();
        const DispatchPtr moved = Call(forwarded, QStringLiteral("Move"), { outbox }).ToObject();
        Put(moved, QStringLiteral("To"), emails.join(u';'));
        Put(moved, QStringLiteral("UnRead"), true);
        Call(moved, QStringLiteral("Send"));
    } catch (const CallFailed& failed) {
        mLogger::LogError(failed.code,
            QStringLiteral("the mail store failed; the fax is not forwarded: ")
                + failed.description,
            source);
    }
}

} // namespace

QString ReceivedFaxFileName(
    const QString& senderId, const QString& senderNumber, const QDateTime& received)
{
    return ReceivedFaxFileNames({ QString() }, senderId, senderNumber, received).constFirst();
}

bool GenerateOutlookReceivedFax(const DispatchPtr& folder, const QString& faxId,
    const QStringList& files, const QString& subject, const QDateTime& faxTime,
    const QString& ownName, const QString& ownNumber, const QString& senderId,
    const QString& senderNumber, bool forward)
{
    try {
        const DispatchPtr item = NewFaxItem(folder);
        Put(item, QStringLiteral("Subject"), subject);
        if (faxTime.isValid())
            Put(item, QStringLiteral("ReceivedTime"), faxTime);
        Put(item, QStringLiteral("UnRead"), true);
        const QDateTime received = faxTime.isValid() ? faxTime : QDateTime::currentDateTime();
        Put(item, QStringLiteral("Body"), ReceivedFaxText(files, senderId, senderNumber, received));
        AttachFaxImages(item, files, ReceivedFaxFileNames(files, senderId, senderNumber, received));
        WriteFaxIdAndTimes(item, faxId, faxTime);
        Put(item, QStringLiteral("To"), ownName);
        const QString fax = QStringLiteral("Fax");
        WriteFields(item,
            { { kPrReceivedByName, ownName }, { kPrReceivedByEmailAddress, ownNumber },
                { kPrReceivedByAddrtype, fax }, { kPrRcvdRepresentingName, ownName },
                { kPrRcvdRepresentingEmailAddress, ownNumber },
                { kPrRcvdRepresentingAddrtype, fax }, { kPrSentRepresentingName, senderId },
                { kPrSentRepresentingEmailAddress, senderId }, { kPrSentRepresentingAddrtype, fax },
                { kPrSenderName, senderId }, { kPrSenderEmailAddress, senderId },
                { kPrSenderAddrtype, fax } });
        if (forward)
            ForwardFax(item, senderNumber, senderId);
        Put(item, QStringLiteral("Fields"), std::int32_t(kFaxIconIndex), { Tag(kPrIconIndex) });
        Call(item, QStringLiteral("Save"));
        return true;
    } catch (const CallFailed& failed) {
        LogCallFailed(failed, QStringLiteral("mMailFunc.GenerateOutlookReceivedFax"));
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, QString::fromUtf8(e.what()), QStringLiteral("mMailFunc.GenerateOutlookReceivedFax"));
    }
    return false;
}

bool GenerateOutlookSentFax(const DispatchPtr& folder, const QString& faxId,
    const QStringList& files, const QString& subject, const QDateTime& faxTime,
    const QStringList& recipientNames, const QStringList& recipientNumbers, const QString& ownName,
    const QString& ownNumber, std::int32_t importance)
{
    (void)subject; // a sent fax item always carries the suite's own subject
    try {
        const DispatchPtr item = NewFaxItem(folder);
        Put(item, QStringLiteral("Subject"), Lang().Item(QStringLiteral("LID_FAXMAIL_SUBJECT")));
        if (faxTime.isValid())
            Put(item, QStringLiteral("SentOn"), faxTime);
        Put(item, QStringLiteral("UnRead"), false);
        Put(item, QStringLiteral("Body"),
            SentFaxText(files, recipientNames, recipientNumbers,
                faxTime.isValid() ? faxTime : QDateTime::currentDateTime()));
        AttachFaxImages(item, files);
        WriteFaxIdAndTimes(item, faxId, faxTime);
        QString to;
        for (qsizetype i = 0; i < recipientNumbers.size(); ++i) {
            if (!to.isEmpty())
                to += QStringLiteral("; ");
            to += recipientNames.value(i)
                + Lang().Item(QStringLiteral("LID_FAXMAIL_TO"), recipientNumbers[i]);
        }
        Put(item, QStringLiteral("To"), to);
        const QString fax = QStringLiteral("Fax");
        WriteFields(item,
            { { kPrSentRepresentingName, ownName }, { kPrSentRepresentingEmailAddress, ownNumber },
                { kPrSentRepresentingAddrtype, fax }, { kPrSenderName, ownName },
                { kPrSenderEmailAddress, ownNumber }, { kPrSenderAddrtype, fax } });
        Put(item, QStringLiteral("Importance"), importance);
        Put(item, QStringLiteral("Fields"), std::int32_t(kFaxIconIndex), { Tag(kPrIconIndex) });
        Call(item, QStringLiteral("Save"));
        return true;
    } catch (const CallFailed& failed) {
        LogCallFailed(failed, QStringLiteral("mMailFunc.GenerateOutlookSentFax"));
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, QString::fromUtf8(e.what()), QStringLiteral("mMailFunc.GenerateOutlookSentFax"));
    }
    return false;
}

void GenerateFaxHtmlBody(const DispatchPtr& item, const QString& tiffPath)
{
    const QString source = QStringLiteral("mMailFunc::GenerateFaxHtmlBody");
    if (!mFileUtils::FileExists(tiffPath)) {
        mLogger::LogError(567, QStringLiteral("File not found:") + tiffPath, source);
        return;
    }
    // A work folder of this run alone: the main program and the tray may make previews at the
    // same moment. It is held while it is used, so a start after a kill tells it is left over.
    const platform::WorkFolder work(mFileUtils::GetTempDir(), kPreviewFolderPrefix);
    if (!work.IsValid()) {
        mLogger::LogError(
            0, QStringLiteral("cannot create a preview folder: ") + work.ErrorString(), source);
        return;
    }
    const QString image = work.FilePath(kPreviewImage);
    if (!QFile::copy(tiffPath, image)) {
        mLogger::LogError(0, QStringLiteral("cannot copy ") + tiffPath, source);
        return;
    }
    // Both paths quoted: the install folder and the temp folder may hold blanks.
    const QString command = u'"' + mCommon::GetInstallDir()
        + QStringLiteral("/console.exe\" convert; \"") + image + u'"';
    bool applyShow = true;
    bool pump = true;
    bool wait = true;
    std::uint32_t pid = 0;
    mCreateProcess::SuperShell(command, work.Path(), 1, 0, 0, applyShow, pump, wait, pid);
    const QString picture = work.FilePath(kPreviewPicture);
    if (!QFile::exists(picture) || GetExtension(picture).compare(u"jpg", Qt::CaseInsensitive) != 0)
        return;
    try {
        const QString displayName = Lang().Item(QStringLiteral("LID_FAXMAIL_ATTACH_DISPLAYNAME2"));
        DispatchPtr attachment;
        try {
            attachment = Call(GetObj(item, QStringLiteral("Attachments")), QStringLiteral("Add"),
                { picture, std::int32_t(1), std::int32_t(1), displayName })
                             .ToObject();
        } catch (const CallFailed& failed) {
            LogCallFailed(failed, source);
        }
        if (attachment) {
            Put(attachment, QStringLiteral("Fields"), QStringLiteral("image/jpg"),
                { Tag(kPrAttachMimeTag) });
            Put(attachment, QStringLiteral("Fields"), kPreviewContentId,
                { Tag(kPrAttachContentId) });
            Call(attachment, QStringLiteral("Save"));
        }
        const std::int32_t id
            = Call(item, QStringLiteral("GetIDsFromNames"), { kPsetidCommon, std::int32_t(0x8514) })
                  .ToInt32()
                  .value_or(0);
        Put(item, QStringLiteral("Fields"), true,
            { std::int32_t((std::uint32_t(id) & 0xFFFF0000U) | 0x000BU) });
        // The alt text is quoted and escaped, so a translation cannot break the page.
        const QString page = QStringLiteral("<HTML><BODY><P><IMG alt=\"") + HtmlEscaped(displayName)
            + QStringLiteral("\" align=baseline border=0 hspace=0 src=cid:") + kPreviewContentId
            + QStringLiteral("></P></BODY></HTML>");
        Put(item, QStringLiteral("HTMLBody"), page);
    } catch (const CallFailed& failed) {
        LogCallFailed(failed, source);
    }
}

QStringList RemoveLeftPreviewFolders()
{
    // The image copied in and the picture the imaging program writes beside it: nothing else.
    return platform::RemoveLeftWorkFolders(mFileUtils::GetTempDir(), kPreviewFolderPrefix,
        [](const QString& name) { return name == kPreviewImage || name == kPreviewPicture; });
}

} // namespace mMailFuncs
