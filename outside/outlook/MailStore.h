#pragma once

#include "platform/com/Com.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class ChangeWatch;
}

/// The mail store: Maildir folders of MIME messages that any mail client can read, and an
/// SQLite index beside them that holds what the messages cannot carry (properties, named
/// properties, folder kinds, entry ids) and the change log that tells other sessions what
/// moved. Several processes open one store at once; every save is one index transaction.
namespace outlook {

using platform::com::Variant;

/// The default folders by their kind numbers.
enum DefaultFolderKind : int {
    kFolderDeletedItems = 3,
    kFolderOutbox = 4,
    kFolderSentItems = 5,
    kFolderInbox = 6,
    kFolderContacts = 10,
    kFolderDrafts = 16,
};

/// True for the folders of what the user sends (Outbox, Sent Items, Drafts), whose mails are
/// listed and headed by when they were sent, not received.
constexpr bool HoldsOutgoing(int kind)
{
    return kind == kFolderOutbox || kind == kFolderSentItems || kind == kFolderDrafts;
}

/// Property types as the tags carry them in their low 16 bits.
enum PropType : int {
    kPtInt16 = 0x0002,
    kPtInt32 = 0x0003,
    kPtDouble = 0x0005,
    kPtBoolean = 0x000B,
    kPtString8 = 0x001E,
    kPtUnicode = 0x001F,
    kPtSysTime = 0x0040,
    kPtBinary = 0x0102,
};

/// The tags the object model's own fields are stored under.
namespace tags {
inline constexpr std::uint32_t kMessageClass = 0x001A001E;
inline constexpr std::uint32_t kSubject = 0x0037001E;
inline constexpr std::uint32_t kImportance = 0x00170003;
inline constexpr std::uint32_t kClientSubmitTime = 0x00390040;
inline constexpr std::uint32_t kDisplayTo = 0x0E04001E;
inline constexpr std::uint32_t kMessageDeliveryTime = 0x0E060040;
inline constexpr std::uint32_t kBody = 0x1000001E;
inline constexpr std::uint32_t kHtml = 0x1013001E;
inline constexpr std::uint32_t kAttachMimeTag = 0x370E001E;
inline constexpr std::uint32_t kAttachContentId = 0x3712001E;
inline constexpr std::uint32_t kDisplayName = 0x3001001E;
inline constexpr std::uint32_t kAttachLongFilename = 0x3707001E;
inline constexpr std::uint32_t kSentRepresentingName = 0x0042001E;
inline constexpr std::uint32_t kSenderName = 0x0C1A001E;
inline constexpr std::uint32_t kSenderAddrType = 0x0C1E001E;
} // namespace tags

/// Keys of values the store keeps beside the properties.
inline const QString kUnreadKey = QStringLiteral("unread");
inline const QString kSubmittedKey = QStringLiteral("submitted");
/// Why the server did not take a message that waits in the Outbox; gone once it is sent.
inline const QString kSendErrorKey = QStringLiteral("senderror");
/// How often a waiting message was tried and did not go (an integer). A message is tried only
/// when it is due (its first try, then at its retry time), so a program's start or a
/// send-and-receive before that time changes neither; the user's asking for the message starts
/// the count again.
inline const QString kSendAttemptsKey = QStringLiteral("sendattempts");
/// When a waiting message is to be tried again (a time, UTC). A message never tried goes at the
/// next send whatever this says: there it is the time its own send should have run by.
inline const QString kSendRetryKey = QStringLiteral("sendretry");
/// The server refused a waiting message for good (a 5xx reply): no send-and-receive tries it
/// again, only a send the user asks for that message (SendAndReceive's askedFor).
inline const QString kSendRefusedKey = QStringLiteral("sendrefused");

/// The server refused a waiting message for good and the user has not been told yet (the tray
/// tells, TakeRefusalsToTell); gone once told.
inline const QString kRefusalToTellKey = QStringLiteral("sendrefusaltotell");

/// How long a message that did not go after its attempts-th try waits before it is tried again
/// by itself: minutes at first, then hours (2, 5, 15 and 30 minutes, 1 and 2 hours, then 4).
int SendRetryDelaySecs(int attempts);

struct StoreError {
    QString text;
};

/// One attachment, its content held in memory.
struct AttachmentData {
    QString fileName; ///< the file's own name, as a mail client offers to save it
    QString displayName;
    QString mimeTag; ///< the stored MIME tag; empty: guessed from the file name
    QString contentId;
    QByteArray data;
};

/// A message as the store keeps it. Properties are keyed by PropertyKey().
struct MessageData {
    QString entryId; ///< empty until the first save
    std::int64_t folderId = 0;
    std::map<QString, Variant> props;
    std::vector<AttachmentData> attachments;

    Variant Prop(std::uint32_t tag) const;
    void SetProp(std::uint32_t tag, const Variant& value);
};

struct FolderInfo {
    std::int64_t id = 0;
    std::int64_t parent = 0; ///< 0 for the store's top folder
    QString name;
    int kind = 0; ///< a DefaultFolderKind for the default folders, else 0
};

struct Change {
    enum Kind : int { Added = 1, Changed = 2, Removed = 3 };
    std::int64_t seq = 0;
    std::int64_t folderId = 0;
    QString entryId;
    Kind kind = Added;
};

/// Where send-and-receive delivers: the account's own address and its SMTP server.
struct Account {
    QString address; ///< the sender address of outgoing mail
    QString displayName;
    QString smtpHost; ///< empty: no outgoing server, mail waits in the Outbox
    int smtpPort = 25;
    enum class Tls { None, StartTls, Implicit } tls = Tls::None;
    QString user; ///< empty: no log-in
    QString password;
    int sendReceiveMinutes = 5; ///< the store program's interval; 0 only on request
};

/// What one send-and-receive did.
struct SendReport {
    int sent = 0;
    int failed = 0;
    bool busy = false; ///< another process was on its turn: what it did not look at still waits
};

/// A message the server refused for good, for the user.
struct RefusalNotice {
    QString entryId;
    QString subject;
    QString to; ///< the recipients it was refused for, as the message names them
    QString reason; ///< the server's words
};

/// The canonical key of a tagged property: its 16-bit id in hex ("0x0037"); the type travels
/// with the value.
QString PropertyKey(std::uint32_t tag);

/// One open store. Functions return a StoreError (and log nothing) on failure unless said.
class MailStore {
public:
    /// The world root's store folder.
    static QString DefaultDir();
    /// Opens (creating when missing) the store in dir: the index is set up under a file lock,
    /// the default folders are made, and files a killed writer left behind are cleared.
    static std::expected<std::shared_ptr<MailStore>, StoreError> Open(
        const QString& dir = DefaultDir());
    /// The process's one open store of dir while anything still holds it; else Open's. For
    /// the holders of one program (sessions, the application, explorers), which share its
    /// connection on the user-interface thread; an error is Open's and is not kept.
    static std::expected<std::shared_ptr<MailStore>, StoreError> OpenShared(
        const QString& dir = DefaultDir());
    ~MailStore();
    MailStore(const MailStore&) = delete;
    MailStore& operator=(const MailStore&) = delete;

    QString Dir() const;
    /// The name of the store's top folder, which folder paths begin with.
    static QString StoreName();

    FolderInfo TopFolder() const;
    std::expected<FolderInfo, StoreError> DefaultFolder(int kind) const;
    std::expected<FolderInfo, StoreError> Folder(std::int64_t id) const;
    /// Subfolders in name order (case ignored).
    std::vector<FolderInfo> SubFolders(std::int64_t parent) const;
    /// The subfolder whose name equals name without regard to case.
    std::optional<FolderInfo> SubFolder(std::int64_t parent, const QString& name) const;
    /// Creates a subfolder; an error when the name is empty, holds a "\" or a "/", or exists.
    std::expected<FolderInfo, StoreError> AddFolder(std::int64_t parent, const QString& name);
    /// The folder's path below the store folder ("Mail/Inbox/Faxes").
    QString FolderPath(std::int64_t id) const;

    /// Writes the message file (temporary file, then rename) and its index rows in one
    /// transaction, assigning the entry id on the first save. On failure nothing stored
    /// changes. The message is saved in the folder it lies in now, also when another session
    /// moved it meanwhile.
    std::expected<void, StoreError> Save(MessageData& message);
    /// A message with its attachments; an error (and a log line) when its row or its file is
    /// missing or damaged.
    std::expected<MessageData, StoreError> Load(const QString& entryId) const;
    /// The entry ids of a folder in the order they were first saved.
    std::vector<QString> ItemIds(std::int64_t folderId) const;
    /// The first item of the folder whose property (a PropertyKey or a named key) holds text
    /// equal to value.
    std::optional<QString> FindText(
        std::int64_t folderId, const QString& key, const QString& value) const;
    /// The first item of the folder, in store order, whose message class is messageClass or
    /// one of its subclasses ("IPM.Note" finds "IPM.Note.Fax"), case ignored, loaded; an item
    /// that does not load is passed over (with Load's log line). Nothing when none loads.
    std::optional<MessageData> FindOfClass(
        std::int64_t folderId, const QString& messageClass) const;
    /// The folder's items as the index alone holds them, in store order: each with its entry
    /// id, its folder and only the properties of keys (PropertyKeys or named keys), no
    /// attachments, no message file read. An item whose file is missing is left out and a
    /// property that cannot be read is skipped, each with a log line, as Load does.
    std::vector<MessageData> IndexedItems(std::int64_t folderId, const QStringList& keys) const;
    /// Moves a message to another folder; its entry id stays.
    std::expected<void, StoreError> Move(const QString& entryId, std::int64_t folderId);
    std::expected<void, StoreError> Remove(const QString& entryId);
    /// The path of a message's file (for mail clients and tests); empty when it has none.
    QString MessageFile(const QString& entryId) const;

    /// The property id of a named property ("{GUID}/Name" or "{GUID}#8514"), given on first
    /// ask and the same for every session after; 0 when the index cannot be written.
    std::int32_t NamedPropertyId(const QString& namedKey);
    /// The named key of an id from NamedPropertyId; empty when unknown.
    QString NamedKeyOfId(std::int32_t id) const;

    /// A folder's own setting (its views, current view and fields), shared by every session.
    std::optional<QString> FolderProp(std::int64_t folderId, const QString& key) const;
    /// The folder's settings whose keys begin with prefix, in the order they were first set.
    std::vector<std::pair<QString, QString>> FolderProps(
        std::int64_t folderId, const QString& prefix) const;
    /// Sets a folder's setting, or removes it when value is empty; an error when the folder is
    /// gone or the index cannot be written.
    std::expected<void, StoreError> SetFolderProp(
        std::int64_t folderId, const QString& key, const std::optional<QString>& value);
    /// A stored item property (a PropertyKey or a named key) as text; nothing when missing.
    std::optional<QString> ItemText(const QString& entryId, const QString& key) const;
    /// ItemText for every item of the folder at once, by entry id; items without the property
    /// are not in it.
    QHash<QString, QString> FolderItemTexts(std::int64_t folderId, const QString& key) const;

    std::int64_t LastChange() const;
    std::vector<Change> ChangesSince(std::int64_t seq) const;
    /// Has watch wake at every change of the store by any process, so a reader of
    /// ChangesSince is told instead of looking; false when the store cannot be watched.
    bool WatchChanges(platform::ChangeWatch& watch) const;

    Account ReadAccount() const;
    std::expected<void, StoreError> WriteAccount(const Account& account);

    /// Whether a send-and-receive that finds another process sending gives way at once (that
    /// one delivers what waited when it looked) or waits for its turn and then sends itself.
    enum class SenderTurn { GiveWay, Wait };
    /// Delivers the messages sent into the Outbox that are due, each once: those never tried,
    /// and those the server turned away for now whose next try has come. Whoever runs it (the
    /// user's Send/Receive, a program for the mail it queued, a later try) sends no message
    /// before its time, and none the server refused for good: that one goes only when the user
    /// asks for it, and askedFor names those (entry ids): they go now, whatever their last try
    /// met, as if sent anew. Each is claimed under a lock, recorded as accepted the moment the
    /// server took it (before anything that may wait for the index) and moved to the Sent
    /// Items, or left in the Outbox with the server's reason (kSendErrorKey), its next try
    /// (kSendRetryKey) or its refusal for good (kSendRefusedKey) and a log line when it did not
    /// go. A message a killed sender had handed over is filed, not sent again. Any session may
    /// call it.
    SendReport SendAndReceive(
        SenderTurn turn = SenderTurn::GiveWay, const QStringList& askedFor = {});
    /// Whether a sender (SendAndReceive, in any process) is on its turn now.
    bool SenderOnTurn() const;
    /// The refusals for good that nobody was told of yet (kRefusalToTellKey), each given once:
    /// the mark goes as they are taken. Nothing while a sender is on its turn (look again after
    /// it); a message whose mark cannot be taken away is left for the next look, with a log
    /// line.
    std::optional<std::vector<RefusalNotice>> TakeRefusalsToTell();
    /// When the first message that waits in the Outbox is to be tried again by itself (a
    /// message with no time of its own, or with one further off than the longest wait, as a
    /// clock set back leaves it, is due now); nothing when none waits but those refused for
    /// good, or the Outbox cannot be read.
    std::optional<QDateTime> NextSendTry() const;

private:
    MailStore();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// Writes one line to the suite's log about the store (source and text).
void LogLine(const QString& source, const QString& text);

} // namespace outlook
