/*
 * Exposes a mail store as late-bound COM objects: a session leads to stores, folders, item lists,
 * messages, attachments and user properties, and each object registers its members by name in its
 * constructor. Logon opens the shared store into a SessionState that the objects made from it
 * hold, so they keep the store alive after the session object itself is gone. A message object
 * works on its own copy of the data, and edits reach the store when Save or Send runs. Item lists
 * that are asked for events register with the session, which reads the store's change log and
 * passes each change to the lists of that folder. The functions at the end create sessions,
 * register the class factories and write the registry entries.
 */
#include "outside/outlook/ObjectModel.h"

#include "outside/outlook/AddressBook.h"
#include "outside/outlook/FolderViews.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/MailStoreProgram.h"
#include "platform/com/NamedObject.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"
#include "platform/registry/Registry.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>

namespace outlook {

using platform::com::ComError;
using platform::com::DispatchPtr;
using platform::com::DispId;
using platform::com::InvokeKind;
using platform::com::InvokeResult;

namespace {

// How often a session looks at the change log of a store that cannot be watched.
constexpr int kUnwatchedLookMs = 200;

// Gives the text the one error code used throughout this file, in the form that a handler can
// return in place of a Variant.
InvokeResult Fail(const QString& text)
{
    return std::unexpected(ComError { platform::com::kDispEException, text });
}

// The object model's members: handlers that see the kind of call, and read-only properties.
class Object : public platform::com::NamedObject {
protected:
    // Handlers capture this, so an object must stay at the address where it was built; the code
    // below creates them with make_shared and passes them on as pointers.
    void Member(const QString& name, Handler handler) { AddMember(name, std::move(handler)); }
    // A read-only property or a method without arguments.
    void Getter(const QString& name, std::function<InvokeResult()> get)
    {
        // The arguments are ignored, so a method registered this way accepts surplus ones. Only a
        // property put is turned away, which is why Save, Send and Delete can be registered here
        // as well.
        Member(name, [get = std::move(get)](InvokeKind kind, std::vector<Variant>&) {
            if (kind == InvokeKind::PropertyPut)
                return Fail(QStringLiteral("read-only property"));
            return get();
        });
    }
};

// A missing trailing argument reads as an empty Variant, so a caller's value_or default covers an
// argument left out as well as one that does not convert.
Variant Arg(const std::vector<Variant>& args, std::size_t i)
{
    return i < args.size() ? args[i] : Variant();
}

class SessionObj;

// What every object of one logged-on session shares.
struct SessionState {
    // Shared ownership: a folder or message object that a client still holds keeps the store open
    // after the session object is destroyed.
    std::shared_ptr<MailStore> store;
    // Not owning. SessionObj clears it in its destructor, so whoever uses it has to test it for
    // null first.
    SessionObj* session = nullptr;
};
using StatePtr = std::shared_ptr<SessionState>;

// Declared ahead because messages hand out their folder while folders, through their item lists,
// hand out messages.
DispatchPtr MakeFolder(const StatePtr& state, const FolderInfo& folder);
DispatchPtr MakeMessage(const StatePtr& state, MessageData data);

// ---- property names -------------------------------------------------------------------

const QString kDaslTag = QStringLiteral("http://schemas.microsoft.com/mapi/proptag/");
const QString kDaslString = QStringLiteral("http://schemas.microsoft.com/mapi/string/");
const QString kDaslId = QStringLiteral("http://schemas.microsoft.com/mapi/id/");

// Brings the spellings of a set's GUID to one form, trimmed, upper case and in braces, because
// store keys are compared as text: "ab-1" and "{AB-1}" both become "{AB-1}".
QString NormalGuid(const QString& guid)
{
    QString g = guid.trimmed().toUpper();
    if (!g.startsWith(u'{'))
        g = u'{' + g + u'}';
    return g;
}

// Where a property name leads: the store key and the type the tag demands (0: the value's).
struct PropRef {
    // The form depends on the kind of name: "{SET}/name" for a text name, "{SET}#8503" for a
    // numeric one, and whatever PropertyKey builds for an ordinary tag.
    QString key;
    int type = 0;
};

// Accepts a numeric tag, the same tag as "0x..." text, or one of the three schema prefixes
// followed by a tag, a set and name, or a set and id. Other names end in the error at the bottom,
// and so does a known prefix with an unreadable rest.
std::expected<PropRef, QString> ResolveProp(const MailStore& store, const Variant& name)
{
    auto fromTag = [&](std::uint32_t tag) -> std::expected<PropRef, QString> {
        // The upper half of a tag is the property's id and the lower half its type: 0x0037001F
        // splits into id 0x0037 and type 0x001F.
        const std::uint32_t id = tag >> 16;
        // Ids from 0x8000 up belong to named properties. They mean something only within the store
        // that assigned them, so the store has to translate them back to the key.
        if (id >= 0x8000) {
            const QString key = store.NamedKeyOfId(std::int32_t(id));
            if (key.isEmpty())
                return std::unexpected(QStringLiteral("unknown named property %1").arg(id, 0, 16));
            return PropRef { key, int(tag & 0xFFFF) };
        }
        return PropRef { PropertyKey(tag), int(tag & 0xFFFF) };
    };
    // A tag whose id is 0x8000 or more arrives as a negative 32-bit integer; the cast to unsigned
    // restores its bits before fromTag shifts them.
    if (std::holds_alternative<std::int32_t>(name.Raw()))
        return fromTag(std::uint32_t(std::get<std::int32_t>(name.Raw())));
    const QString text = name.ToText().value_or(QString()).trimmed();
    auto hexTag = [](const QString& hex) -> std::optional<std::uint32_t> {
        bool ok = false;
        // Without the "0x" prefix toUInt does not run and ok stays false, so a bare number in text
        // form is not taken for a tag.
        const std::uint32_t v = hex.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
            ? hex.mid(2).toUInt(&ok, 16)
            : 0;
        if (!ok)
            return std::nullopt;
        return v;
    };
    if (text.startsWith(kDaslTag, Qt::CaseInsensitive)) {
        if (auto tag = hexTag(text.mid(kDaslTag.size())))
            return fromTag(*tag);
    } else if (text.startsWith(kDaslString, Qt::CaseInsensitive)) {
        const QString rest = text.mid(kDaslString.size());
        const qsizetype slash = rest.indexOf(u'/');
        // Both the set and the name must be non-empty. The name is everything after the first
        // slash, so it may contain slashes itself, and type 0 lets a value of any type through
        // Coerce.
        if (slash > 0 && slash + 1 < rest.size())
            return PropRef { NormalGuid(rest.left(slash)) + u'/' + rest.mid(slash + 1), 0 };
    } else if (text.startsWith(kDaslId, Qt::CaseInsensitive)) {
        const QString rest = text.mid(kDaslId.size());
        const qsizetype slash = rest.indexOf(u'/');
        bool ok = false;
        // Without a slash indexOf gives -1 and mid(0) parses the whole rest, so ok alone proves
        // nothing; the slash test in the next condition has to stand beside it.
        const std::uint32_t idType = rest.mid(slash + 1).toUInt(&ok, 16);
        // The number holds id and type together: "{SET}/8503000B" gives the key "{SET}#8503" and
        // the type 0x000B. The four upper-case digits must match what GetIDsFromNames builds, or
        // the two would address different properties.
        if (slash > 0 && ok)
            return PropRef { NormalGuid(rest.left(slash)) + u'#'
                    + QStringLiteral("%1").arg(idType >> 16, 4, 16, QLatin1Char('0')).toUpper(),
                int(idType & 0xFFFF) };
    } else if (auto tag = hexTag(text)) {
        return fromTag(*tag);
    }
    return std::unexpected(u"unknown property name \"" + text + u"\"");
}

// A value in the type the tag demands.
std::expected<Variant, QString> Coerce(const Variant& value, int type)
{
    auto bad
        = [] { return std::unexpected(QStringLiteral("the value does not fit the property")); };
    switch (type) {
    // Type 0 comes from a name that carries no type; the value is kept in the type the caller gave
    // it.
    case 0:
        return value;
    case kPtBoolean:
        if (auto b = value.ToBool())
            return Variant(*b);
        return bad();
    case kPtInt16:
        if (auto v = value.ToInt16())
            return Variant(*v);
        return bad();
    case kPtInt32:
        if (auto v = value.ToInt32())
            return Variant(*v);
        return bad();
    // Both string types store the same Unicode text, so a value written through one tag reads the
    // same through the other.
    case kPtString8:
    case kPtUnicode:
        if (auto t = value.ToText())
            return Variant(*t);
        return bad();
    case kPtSysTime:
        // Text is not parsed as a date; only a real date value passes, and it is turned to UTC
        // because the store keeps UTC.
        if (const auto* t = std::get_if<QDateTime>(&value.Raw()))
            return Variant(t->toUTC());
        return bad();
    case kPtDouble:
        // A double is taken as it is, before the integer conversion gets a chance to drop its
        // fraction; an integer 4 becomes 4.0.
        if (const auto* d = std::get_if<double>(&value.Raw()))
            return Variant(*d);
        if (auto v = value.ToInt32())
            return Variant(double(*v));
        return bad();
    }
    // A type without a case above is refused rather than stored unconverted, so a typed tag does
    // not lead to a value of some other type.
    return std::unexpected(QStringLiteral("unsupported property type %1").arg(type, 4, 16));
}

// ---- messages -------------------------------------------------------------------------

struct MessageState {
    // The message object and its attachment and user property objects share one MessageState, so a
    // change through any of them shows in the others before anything is saved.
    StatePtr session;
    MessageData data;
};
using MessagePtr = std::shared_ptr<MessageState>;

// Refers to its attachment by position, because a pointer into the vector would dangle once a
// further Add makes it grow. This file only appends to a message's list, so a position keeps its
// meaning; code that removes or reorders attachments would have to deal with the objects already
// handed out.
class AttachmentObj : public Object {
public:
    AttachmentObj(MessagePtr message, std::size_t index)
        : m_message(std::move(message))
        , m_index(index)
    {
        Member(QStringLiteral("DisplayName"), [this](InvokeKind kind, std::vector<Variant>& args) {
            return Text(kind, args, &AttachmentData::displayName);
        });
        Member(QStringLiteral("FileName"), [this](InvokeKind kind, std::vector<Variant>& args) {
            return Text(kind, args, &AttachmentData::fileName);
        });
        Member(QStringLiteral("Fields"),
            [this](InvokeKind kind, std::vector<Variant>& args) { return Fields(kind, args); });
        // Nothing is left to do here: edits already sit in the shared message data, and the
        // message's own Save writes them to the store.
        Getter(QStringLiteral("Save"), [] { return InvokeResult(Variant()); });
        Member(QStringLiteral("SaveAsFile"), [this](InvokeKind, std::vector<Variant>& args) {
            const QString path = Arg(args, 0).ToText().value_or(QString());
            if (auto written = platform::WriteWholeFile(path, Data().data); !written)
                return Fail(u"cannot write " + path + u": " + written.error());
            return InvokeResult(Variant());
        });
    }

private:
    // Looked up anew on each use, and at() throws if the position is ever outside the list,
    // instead of reading past its end.
    AttachmentData& Data() { return m_message->data.attachments.at(m_index); }

    // Serves several members through a pointer to the field they stand for. In a property put the
    // new value is the last argument, behind any index arguments, hence args.back().
    InvokeResult Text(InvokeKind kind, std::vector<Variant>& args, QString AttachmentData::*field)
    {
        if (kind == InvokeKind::PropertyPut) {
            // A value without a text form clears the field instead of failing, unlike the text
            // properties of a message.
            Data().*field = args.back().ToText().value_or(QString());
            return Variant();
        }
        return Variant(Data().*field);
    }

    InvokeResult Fields(InvokeKind kind, std::vector<Variant>& args)
    {
        if (args.empty())
            return Fail(QStringLiteral("Fields needs a property tag"));
        auto tag = args.front().ToInt32();
        if (!tag)
            return Fail(QStringLiteral("Fields needs a property tag"));
        QString AttachmentData::*field = nullptr;
        // Only the id half of the tag is compared, so the 8-bit and the Unicode form of a string
        // property reach the same field.
        switch (std::uint32_t(*tag) >> 16) {
        case tags::kAttachMimeTag >> 16:
            field = &AttachmentData::mimeTag;
            break;
        case tags::kAttachContentId >> 16:
            field = &AttachmentData::contentId;
            break;
        case tags::kDisplayName >> 16:
            field = &AttachmentData::displayName;
            break;
        case tags::kAttachLongFilename >> 16:
            field = &AttachmentData::fileName;
            break;
        default:
            // Reading an unknown property gives an empty text, but writing one fails, since the
            // value would be lost without a word.
            if (kind == InvokeKind::PropertyPut)
                return Fail(QStringLiteral("the attachment does not keep this property"));
            return Variant(QString());
        }
        return Text(kind, args, field);
    }

    MessagePtr m_message;
    std::size_t m_index;
};

class AttachmentsObj : public Object {
public:
    explicit AttachmentsObj(MessagePtr message)
        : m_message(std::move(message))
    {
        Getter(QStringLiteral("Count"), [this] {
            return InvokeResult(Variant(std::int32_t(m_message->data.attachments.size())));
        });
        Member(QStringLiteral("Item"), [this](InvokeKind, std::vector<Variant>& args) {
            const auto i = Arg(args, 0).ToInt32();
            // Positions count from 1. The test for values below 1 comes before the cast to size_t,
            // where a negative number would turn into a huge one.
            if (!i || *i < 1 || std::size_t(*i) > m_message->data.attachments.size())
                return Fail(QStringLiteral("no such attachment"));
            return InvokeResult(Variant(
                DispatchPtr(std::make_shared<AttachmentObj>(m_message, std::size_t(*i) - 1))));
        });
        Member(QStringLiteral("Add"),
            [this](InvokeKind, std::vector<Variant>& args) { return Add(args); });
    }

private:
    // Add(source, type, position, displayName): the file's content is copied now, by value.
    InvokeResult Add(std::vector<Variant>& args)
    {
        const QString path = Arg(args, 0).ToText().value_or(QString());
        QFile f(path);
        if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
            return Fail(u"cannot read the file " + path);
        AttachmentData a;
        a.fileName = QFileInfo(path).fileName();
        // The arguments at positions 1 and 2 are not read. A display name that is missing or empty
        // falls back to the file's name without its directory.
        a.displayName = Arg(args, 3).ToText().value_or(QString());
        if (a.displayName.isEmpty())
            a.displayName = a.fileName;
        a.data = f.readAll();
        // readAll cannot tell a failed read from the end of the file, so the error state is
        // checked before the attachment joins the message; a partly read file is not attached.
        if (f.error() != QFile::NoError)
            return Fail(u"cannot read the file " + path);
        // The position is where the attachment shows in a rich-text body; the list keeps the
        // order in which they were added.
        m_message->data.attachments.push_back(std::move(a));
        // The new attachment was appended last, so its position is the list's size less one.
        return Variant(DispatchPtr(
            std::make_shared<AttachmentObj>(m_message, m_message->data.attachments.size() - 1)));
    }

    MessagePtr m_message;
};

// A user property is a named property of the public string set, kept with the message.
QString UserPropertyKey(const QString& name)
{
    return QStringLiteral("{00020329-0000-0000-C000-000000000046}/") + name;
}

// The name a user property is stored under, found without regard to case; empty when none.
QString StoredUserPropertyName(const MessageData& data, const QString& name)
{
    const QString wanted = UserPropertyKey(name);
    for (const auto& [key, value] : data.props) {
        // The difference of the two lengths is the length of the prefix, here 39 characters.
        // Cutting it from the stored key, not from the wanted one, returns the spelling in use:
        // asking for "status" can give "Status".
        if (key.compare(wanted, Qt::CaseInsensitive) == 0)
            return key.mid(wanted.size() - name.size());
    }
    return QString();
}

// Holds the name and not the value, so each access looks the property up again. After Delete the
// object can still be used: reading gives an empty value and writing creates the property once
// more.
class UserPropertyObj : public Object {
public:
    UserPropertyObj(MessagePtr message, QString name)
        : m_message(std::move(message))
        , m_name(std::move(name))
    {
        Getter(QStringLiteral("Name"), [this] { return InvokeResult(Variant(m_name)); });
        Member(QStringLiteral("Value"), [this](InvokeKind kind, std::vector<Variant>& args) {
            const QString key = UserPropertyKey(m_name);
            if (kind == InvokeKind::PropertyPut) {
                m_message->data.props[key] = args.back();
                return InvokeResult(Variant());
            }
            const auto it = m_message->data.props.find(key);
            return InvokeResult(it == m_message->data.props.end() ? Variant() : it->second);
        });
        Getter(QStringLiteral("Delete"), [this] {
            m_message->data.props.erase(UserPropertyKey(m_name));
            return InvokeResult(Variant());
        });
    }

private:
    MessagePtr m_message;
    QString m_name;
};

// Find(name) gives nothing for a property the message lacks; Add(name, type,
// addToFolderFields) makes it empty and, when asked, adds the field to the message's folder
// at once (the message itself is not saved).
class UserPropertiesObj : public Object {
public:
    explicit UserPropertiesObj(MessagePtr message)
        : m_message(std::move(message))
    {
        Member(QStringLiteral("Find"), [this](InvokeKind, std::vector<Variant>& args) {
            const QString name = StoredUserPropertyName(
                m_message->data, Arg(args, 0).ToText().value_or(QString()));
            // An empty Variant tells the caller that there is no such property; it is not an
            // error.
            if (name.isEmpty())
                return InvokeResult(Variant());
            return InvokeResult(
                Variant(DispatchPtr(std::make_shared<UserPropertyObj>(m_message, name))));
        });
        Member(QStringLiteral("Add"), [this](InvokeKind, std::vector<Variant>& args) {
            QString name = Arg(args, 0).ToText().value_or(QString());
            if (name.trimmed().isEmpty())
                return Fail(QStringLiteral("a user property needs a name"));
            // A property that exists under another spelling is reused with its value kept. Adding
            // "status" beside "Status" would otherwise leave two keys that the search without
            // regard to case cannot tell apart.
            const QString stored = StoredUserPropertyName(m_message->data, name);
            if (stored.isEmpty())
                m_message->data.props[UserPropertyKey(name)] = Variant(QString());
            else
                name = stored;
            // The property is already on the message at this point, so an error from the folder
            // does not take it away again.
            if (Arg(args, 2).ToBool().value_or(false)) {
                // The conditional yields a temporary shared_ptr whose life the reference extends,
                // so the store is held until the end of this block. A message without a session
                // gives null, which the next statement turns into an error.
                const auto& store = m_message->session ? m_message->session->store : nullptr;
                auto folder = store ? store->Folder(m_message->data.folderId)
                                    : std::unexpected(StoreError { QStringLiteral("no store") });
                if (!folder)
                    return Fail(u"the field cannot be added to the folder: " + folder.error().text);
                if (auto added
                    = AddFolderField(*store, *folder, name, Arg(args, 1).ToInt32().value_or(1));
                    !added)
                    return Fail(u"the field cannot be added to the folder: " + added.error().text);
            }
            return InvokeResult(
                Variant(DispatchPtr(std::make_shared<UserPropertyObj>(m_message, name))));
        });
        Getter(QStringLiteral("Count"), [this] {
            // An empty name leaves just the prefix of the set, by which user properties are told
            // from the message's other properties.
            const QString prefix = UserPropertyKey(QString());
            std::int32_t count = 0;
            for (const auto& [key, value] : m_message->data.props)
                count += key.startsWith(prefix, Qt::CaseInsensitive) ? 1 : 0;
            return InvokeResult(Variant(count));
        });
    }

private:
    MessagePtr m_message;
};

// Must be created through make_shared, as MakeMessage does: Self() hands out further shared
// pointers to this object, and shared_from_this throws when no shared pointer owns it.
class MessageObj : public Object, public std::enable_shared_from_this<MessageObj> {
public:
    explicit MessageObj(MessagePtr message)
        : m_m(std::move(message))
    {
        AddEvent(QStringLiteral("Open"), kEventItemOpen);
        AddEvent(QStringLiteral("Close"), kEventItemClose);
        TextField(QStringLiteral("MessageClass"), tags::kMessageClass);
        TextField(QStringLiteral("Subject"), tags::kSubject);
        TextField(QStringLiteral("To"), tags::kDisplayTo);
        TextField(QStringLiteral("HTMLBody"), tags::kHtml);
        TextField(QStringLiteral("Body"), tags::kBody);
        TimeField(QStringLiteral("ReceivedTime"), tags::kMessageDeliveryTime);
        TimeField(QStringLiteral("SentOn"), tags::kClientSubmitTime);
        Member(QStringLiteral("UnRead"), [this](InvokeKind kind, std::vector<Variant>& args) {
            if (kind == InvokeKind::PropertyPut) {
                // The flag lives under a key of its own and not under a tag. A value that is no
                // truth value is stored as false, and a message without the key counts as read.
                m_m->data.props[kUnreadKey] = Variant(args.back().ToBool().value_or(false));
                return InvokeResult(Variant());
            }
            const auto it = m_m->data.props.find(kUnreadKey);
            return InvokeResult(
                Variant(it != m_m->data.props.end() && it->second.ToBool().value_or(false)));
        });
        Member(QStringLiteral("Importance"), [this](InvokeKind kind, std::vector<Variant>& args) {
            if (kind == InvokeKind::PropertyPut) {
                const auto v = args.back().ToInt32();
                // The range is checked before anything is stored, so a refused value leaves the
                // old one in place.
                if (!v || *v < 0 || *v > 2)
                    return Fail(QStringLiteral("importance is 0, 1 or 2"));
                m_m->data.SetProp(tags::kImportance, Variant(*v));
                return InvokeResult(Variant());
            }
            const Variant v = m_m->data.Prop(tags::kImportance);
            // A message that carries no importance reports 1, the middle of the range 0 to 2 that
            // a put accepts.
            return InvokeResult(v.IsEmpty() ? Variant(std::int32_t(1)) : v);
        });
        Getter(
            QStringLiteral("EntryID"), [this] { return InvokeResult(Variant(m_m->data.entryId)); });
        Getter(QStringLiteral("Parent"), [this]() -> InvokeResult {
            // The folder is fetched from the store on each call, so a message that Move or Send
            // has put elsewhere gives its new parent.
            auto folder = Store().Folder(m_m->data.folderId);
            if (!folder)
                return Fail(folder.error().text);
            return Variant(MakeFolder(m_m->session, *folder));
        });
        Member(QStringLiteral("Fields"),
            [this](InvokeKind kind, std::vector<Variant>& args) { return Fields(kind, args); });
        Member(QStringLiteral("GetIDsFromNames"),
            [this](InvokeKind, std::vector<Variant>& args) { return GetIDsFromNames(args); });
        Getter(QStringLiteral("Attachments"), [this] {
            return InvokeResult(Variant(DispatchPtr(std::make_shared<AttachmentsObj>(m_m))));
        });
        Getter(QStringLiteral("Save"), [this] { return Save(); });
        Getter(QStringLiteral("Forward"), [this] { return Forward(); });
        Member(QStringLiteral("Move"), [this](InvokeKind, std::vector<Variant>& args) {
            return Move(Arg(args, 0).ToObject());
        });
        Getter(QStringLiteral("Send"), [this] { return Send(); });
        // Shown by the running mail program, which raises Open and may be told to show nothing.
        Getter(QStringLiteral("Display"), [this]() -> InvokeResult {
            const auto app = platform::com::GetObject(QString::fromLatin1(kApplicationClsid));
            // Two separate tests: the lookup itself can fail, or it can succeed with a null
            // pointer.
            if (!app || !*app)
                return Fail(QStringLiteral("the mail program does not run"));
            DisplayItem(*app, Self());
            return Variant();
        });
        Getter(QStringLiteral("Class"), [this] {
            // The prefix test takes in subclasses such as "IPM.Contact.Team"; every class that
            // does not start this way, a missing one included, counts as mail.
            const QString cls = m_m->data.Prop(tags::kMessageClass).ToText().value_or(QString());
            return InvokeResult(Variant(
                cls.startsWith(QStringLiteral("IPM.Contact"), Qt::CaseInsensitive) ? kClassContact
                                                                                   : kClassMail));
        });
        // The mail program hands the message itself to the utilities as its MAPI object.
        Getter(QStringLiteral("MAPIOBJECT"),
            [this] { return InvokeResult(Variant(DispatchPtr(Self()))); });
        Getter(QStringLiteral("UserProperties"), [this] {
            return InvokeResult(Variant(DispatchPtr(std::make_shared<UserPropertiesObj>(m_m))));
        });
        Getter(QStringLiteral("Delete"), [this]() -> InvokeResult {
            // A message that was never saved has no entry in the store, so deleting it succeeds
            // with nothing to do.
            if (m_m->data.entryId.isEmpty())
                return Variant();
            if (auto r = Store().Remove(m_m->data.entryId); !r)
                return Fail(r.error().text);
            return Variant();
        });
    }

    std::int64_t FolderId() const { return m_m->data.folderId; }

    // Open(cancel): false when a handler cancelled it.
    bool RaiseOpen()
    {
        // The argument starts as false and is read back after the event, so without a handler, or
        // with one that leaves it alone, the message opens.
        std::vector<Variant> args { Variant(false) };
        FireEvent(QStringLiteral("Open"), args);
        return !(args.size() == 1 && args[0].ToBool().value_or(false));
    }

private:
    std::shared_ptr<MessageObj> Self() { return shared_from_this(); }

    MailStore& Store() { return *m_m->session->store; }

    // Registers a text property over a tag. A value without a text form is refused, and a property
    // that the message lacks reads as an empty text, so callers always get a string.
    void TextField(const QString& name, std::uint32_t tag)
    {
        Member(name, [this, tag](InvokeKind kind, std::vector<Variant>& args) {
            if (kind == InvokeKind::PropertyPut) {
                const auto text = args.back().ToText();
                if (!text)
                    return Fail(QStringLiteral("a text is expected"));
                m_m->data.SetProp(tag, Variant(*text));
                return InvokeResult(Variant());
            }
            return InvokeResult(Variant(m_m->data.Prop(tag).ToText().value_or(QString())));
        });
    }

    // The object model speaks local time; the store keeps UTC.
    void TimeField(const QString& name, std::uint32_t tag)
    {
        // In a zone two hours ahead of UTC, a time put as 12:00 is stored as 10:00 UTC and read
        // back as 12:00. A missing property, or one that holds no date, reads as an empty value.
        Member(name, [this, tag](InvokeKind kind, std::vector<Variant>& args) {
            if (kind == InvokeKind::PropertyPut) {
                const auto* t = std::get_if<QDateTime>(&args.back().Raw());
                if (!t || !t->isValid())
                    return Fail(QStringLiteral("a date is expected"));
                m_m->data.SetProp(tag, Variant(t->toUTC()));
                return InvokeResult(Variant());
            }
            const Variant value = m_m->data.Prop(tag);
            const auto* t = std::get_if<QDateTime>(&value.Raw());
            return InvokeResult(t ? Variant(t->toLocalTime()) : Variant());
        });
    }

    InvokeResult Fields(InvokeKind kind, std::vector<Variant>& args)
    {
        // A put carries the name first and the value last. With fewer than two arguments front()
        // and back() would be the same element, and the name would be stored as its own value.
        if (args.empty() || (kind == InvokeKind::PropertyPut && args.size() < 2))
            return Fail(QStringLiteral("Fields needs a property name"));
        auto ref = ResolveProp(Store(), args.front());
        if (!ref)
            return Fail(ref.error());
        if (kind == InvokeKind::PropertyPut) {
            auto value = Coerce(args.back(), ref->type);
            if (!value)
                return Fail(value.error());
            m_m->data.props[ref->key] = *value;
            return Variant();
        }
        // A read uses only the key: the value comes back in the type in which it was stored,
        // whatever type the tag names. A missing property gives an empty value, not an error.
        const auto it = m_m->data.props.find(ref->key);
        return it == m_m->data.props.end() ? Variant() : it->second;
    }

    // GetIDsFromNames(set, name or numeric id): the property's tag without type bits.
    InvokeResult GetIDsFromNames(std::vector<Variant>& args)
    {
        const QString set = Arg(args, 0).ToText().value_or(QString());
        const Variant which = Arg(args, 1);
        if (set.isEmpty() || which.IsEmpty())
            return Fail(QStringLiteral("GetIDsFromNames needs a set and a name"));
        QString key;
        // An integer names the property by number and anything else by text. Number 34051 is
        // 0x8503 and gives "{SET}#8503", the form that ResolveProp builds for the id schema.
        if (std::holds_alternative<std::int32_t>(which.Raw())
            || std::holds_alternative<std::int16_t>(which.Raw()))
            key = NormalGuid(set) + u'#'
                + QStringLiteral("%1")
                      .arg(which.ToInt32().value(), 4, 16, QLatin1Char('0'))
                      .toUpper();
        else
            key = NormalGuid(set) + u'/' + which.ToText().value_or(QString());
        // The store answers 0 when it cannot provide an id, so 0 is not passed on as a tag.
        const std::int32_t id = Store().NamedPropertyId(key);
        if (id == 0)
            return Fail(QStringLiteral("cannot name the property"));
        // An id of 0x8001 becomes 0x80010000. The caller adds a type in the lower half and passes
        // the result to Fields, where ResolveProp shifts the id back down and asks the store for
        // the key. The shift is done unsigned because it reaches the sign bit.
        return Variant(std::int32_t(std::uint32_t(id) << 16));
    }

    InvokeResult Save()
    {
        if (auto r = Store().Save(m_m->data); !r)
            return Fail(r.error().text);
        return Variant();
    }

    // Builds a separate, unsaved message meant for Drafts, without an entry id, so saving it does
    // not touch the original. Subject, both bodies and attachments are copied; recipients and the
    // remaining properties are not. "Report" becomes "FW: Report", and a subject that already has
    // the prefix gets another.
    InvokeResult Forward()
    {
        auto drafts = Store().DefaultFolder(kFolderDrafts);
        if (!drafts)
            return Fail(drafts.error().text);
        MessageData fwd;
        fwd.folderId = drafts->id;
        fwd.SetProp(tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
        fwd.SetProp(tags::kSubject,
            Variant(u"FW: " + m_m->data.Prop(tags::kSubject).ToText().value_or(QString())));
        fwd.SetProp(tags::kHtml, m_m->data.Prop(tags::kHtml));
        fwd.SetProp(tags::kBody, m_m->data.Prop(tags::kBody));
        fwd.attachments = m_m->data.attachments;
        return Variant(MakeMessage(m_m->session, std::move(fwd)));
    }

    InvokeResult Move(const DispatchPtr& target)
    {
        std::vector<Variant> none;
        // The target is asked for its EntryID by name, so it need not be a folder object of this
        // file. A folder gives its id as decimal text, for example "42", which is parsed back to a
        // number below.
        auto id = target
            ? target->InvokeByName(QStringLiteral("EntryID"), InvokeKind::PropertyGet, none)
            : InvokeResult(Variant());
        bool ok = false;
        // ok turns true only for a complete number, so a null target, a failed call and an id that
        // is no number all end in the same error.
        const std::int64_t folder = id ? id->ToText().value_or(QString()).toLongLong(&ok) : 0;
        if (!ok)
            return Fail(QStringLiteral("Move needs a folder"));
        if (m_m->data.entryId.isEmpty())
            return Fail(QStringLiteral("the message is not saved"));
        if (auto r = Store().Move(m_m->data.entryId, folder); !r)
            return Fail(r.error().text);
        // This object follows the move as well, so its Parent is right afterwards. The returned
        // message has its own copy of the data, unsaved edits included, and later edits to one do
        // not show in the other.
        m_m->data.folderId = folder;
        return Variant(MakeMessage(m_m->session, m_m->data));
    }

    // Sending leaves the message in the Outbox, marked, and starts its delivery at once, as a
    // running mail program does; a message the server refuses waits there with its reason.
    InvokeResult Send()
    {
        // Checked before any property is changed, so a refused message is not left marked as
        // submitted.
        if (m_m->data.Prop(tags::kDisplayTo).ToText().value_or(QString()).trimmed().isEmpty())
            return Fail(QStringLiteral("the message has no recipient"));
        auto outbox = Store().DefaultFolder(kFolderOutbox);
        if (!outbox)
            return Fail(outbox.error().text);
        // The mark is set before Save so that it is written to the store together with the cleared
        // error state and the time of the next try.
        m_m->data.props[kSubmittedKey] = Variant(true);
        // A new request: what an earlier one met is gone. Its own send starts now; should that
        // never run, it is due for a later try after the first wait.
        m_m->data.props.erase(kSendErrorKey);
        m_m->data.props.erase(kSendAttemptsKey);
        m_m->data.props.erase(kSendRefusedKey);
        m_m->data.props.erase(kRefusalToTellKey);
        m_m->data.props[kSendRetryKey]
            = Variant(QDateTime::currentDateTimeUtc().addSecs(SendRetryDelaySecs(1)));
        // Saving comes before moving because Move addresses the message by its entry id, which a
        // new message does not have until it is saved.
        if (auto r = Store().Save(m_m->data); !r)
            return Fail(r.error().text);
        // A message that is sent again from the Outbox is already in place and skips the move.
        if (m_m->data.folderId != outbox->id) {
            if (auto r = Store().Move(m_m->data.entryId, outbox->id); !r)
                return Fail(r.error().text);
            m_m->data.folderId = outbox->id;
        }
        (void)SendQueuedMail(Store());
        // Success means that the message is queued in the Outbox; the outcome of the delivery
        // attempt is deliberately not part of the result.
        return Variant();
    }

    MessagePtr m_m;
};

// Each call wraps the data in a new MessageState, so two objects for the same stored message do
// not see each other's unsaved edits.
DispatchPtr MakeMessage(const StatePtr& state, MessageData data)
{
    return std::make_shared<MessageObj>(
        std::make_shared<MessageState>(MessageState { state, std::move(data) }));
}

// ---- folders --------------------------------------------------------------------------

// "<DASL name>" = '<text>', an apostrophe in the text doubled.
std::optional<std::pair<QString, QString>> ParseRestriction(const QString& filter)
{
    // Inside the quotes the pattern allows other characters or a doubled apostrophe, so a single
    // one in the middle makes the whole filter unreadable instead of cutting the text short:
    // 'it''s' is accepted and 'it's' is not.
    static const QRegularExpression form(
        QStringLiteral(R"re(^\s*"([^"]+)"\s*=\s*'((?:[^']|'')*)'\s*$)re"));
    const auto m = form.match(filter);
    if (!m.hasMatch())
        return std::nullopt;
    QString value = m.captured(2);
    // Done after matching, since the doubled form is what lets the pattern tell an apostrophe in
    // the text from the closing one. The captured it''s becomes it's.
    value.replace(QStringLiteral("''"), QStringLiteral("'"));
    return std::make_pair(m.captured(1), value);
}

class SessionObj;

// Its member functions are defined after SessionObj, because they call Watch and Unwatch and need
// that class complete.
class ItemsObj : public Object {
public:
    ItemsObj(StatePtr state, std::int64_t folder);
    ~ItemsObj() override;
    platform::com::ConnectionPoint* Events() override;
    std::int64_t Folder() const { return m_folder; }
    void Raise(const Change& change);

private:
    StatePtr m_s;
    std::int64_t m_folder;
    // True once this list is in the session's watcher list, so repeated requests for events enter
    // it a single time and the destructor knows whether to take it out.
    bool m_watching = false;
};

class FoldersObj : public Object {
public:
    FoldersObj(StatePtr state, std::int64_t parent)
        : m_s(std::move(state))
        , m_parent(parent)
    {
        Getter(QStringLiteral("Count"), [this] {
            return InvokeResult(Variant(std::int32_t(m_s->store->SubFolders(m_parent).size())));
        });
        Member(QStringLiteral("Item"), [this](InvokeKind, std::vector<Variant>& args) {
            const Variant which = Arg(args, 0);
            // A folder asked for by name may be missing and then gives an empty value, so callers
            // can probe for it; a position out of range is an error.
            if (std::holds_alternative<QString>(which.Raw())) {
                const auto f = m_s->store->SubFolder(m_parent, std::get<QString>(which.Raw()));
                return InvokeResult(f ? Variant(MakeFolder(m_s, *f)) : Variant());
            }
            // One list serves both the range check and the choice, so a folder added or removed
            // meanwhile cannot come between them.
            const auto all = m_s->store->SubFolders(m_parent);
            const auto i = which.ToInt32();
            if (!i || *i < 1 || std::size_t(*i) > all.size())
                return Fail(QStringLiteral("no such folder"));
            return InvokeResult(Variant(MakeFolder(m_s, all[std::size_t(*i) - 1])));
        });
        Member(QStringLiteral("Add"), [this](InvokeKind, std::vector<Variant>& args) {
            auto made = m_s->store->AddFolder(m_parent, Arg(args, 0).ToText().value_or(QString()));
            if (!made)
                return Fail(made.error().text);
            return InvokeResult(Variant(MakeFolder(m_s, *made)));
        });
    }

private:
    StatePtr m_s;
    std::int64_t m_parent;
};

// Keeps the folder's record as it was when the object was made, so Name does not follow a later
// renaming. Items, Folders and Parent go to the store with the ids from that record.
class FolderObj : public Object {
public:
    FolderObj(StatePtr state, FolderInfo folder)
        : m_s(std::move(state))
        , m_f(std::move(folder))
    {
        Getter(QStringLiteral("Name"), [this] { return InvokeResult(Variant(m_f.name)); });
        // The id as decimal text is the form that a message's Move parses back, so the two have to
        // change together.
        Getter(QStringLiteral("EntryID"),
            [this] { return InvokeResult(Variant(QString::number(m_f.id))); });
        Getter(QStringLiteral("Folders"), [this] {
            return InvokeResult(Variant(DispatchPtr(std::make_shared<FoldersObj>(m_s, m_f.id))));
        });
        Getter(QStringLiteral("Items"), [this] {
            return InvokeResult(Variant(DispatchPtr(std::make_shared<ItemsObj>(m_s, m_f.id))));
        });
        Getter(QStringLiteral("Parent"), [this]() -> InvokeResult {
            auto parent = m_s->store->Folder(m_f.parent);
            // A folder whose parent the store cannot give, as at the top of the tree, answers with
            // an empty value and not with an error.
            return parent ? Variant(MakeFolder(m_s, *parent)) : Variant();
        });
    }

private:
    StatePtr m_s;
    FolderInfo m_f;
};

DispatchPtr MakeFolder(const StatePtr& state, const FolderInfo& folder)
{
    return std::make_shared<FolderObj>(state, folder);
}

// ---- session --------------------------------------------------------------------------

class SessionObj : public Object {
public:
    SessionObj()
    {
        // The arguments of Logon are accepted and ignored; which store opens does not depend on
        // them.
        Member(
            QStringLiteral("Logon"), [this](InvokeKind, std::vector<Variant>&) { return Logon(); });
        Getter(QStringLiteral("LoggedOn"), [this] { return InvokeResult(Variant(bool(m_s))); });
        Member(QStringLiteral("GetDefaultFolder"), [this](InvokeKind, std::vector<Variant>& args) {
            // The lambda captures by reference, which is sound because LoggedOn runs it before
            // returning. Its body may use m_s freely, since LoggedOn has checked it.
            return LoggedOn([&]() -> InvokeResult {
                auto f = m_s->store->DefaultFolder(Arg(args, 0).ToInt32().value_or(0));
                if (!f)
                    return Fail(f.error().text);
                return Variant(MakeFolder(m_s, *f));
            });
        });
        Member(QStringLiteral("GetFolderFromPath"), [this](InvokeKind, std::vector<Variant>& args) {
            return LoggedOn(
                [&] { return FolderFromPath(Arg(args, 0).ToText().value_or(QString())); });
        });
        Member(QStringLiteral("GetMessageFromID"), [this](InvokeKind, std::vector<Variant>& args) {
            return LoggedOn([&]() -> InvokeResult {
                auto m = m_s->store->Load(Arg(args, 0).ToText().value_or(QString()));
                if (!m)
                    return Fail(m.error().text);
                return Variant(MakeMessage(m_s, std::move(*m)));
            });
        });
        Getter(QStringLiteral("Stores"),
            [this] { return LoggedOn([&] { return InvokeResult(Variant(MakeStores())); }); });
    }

    // Item lists can outlive the session. Clearing the shared pointer keeps their destructors and
    // Events() from calling into an object that no longer exists.
    ~SessionObj() override
    {
        if (m_s)
            m_s->session = nullptr;
    }

    // The first list to register starts the watching and later ones share it. It goes on after the
    // last list has left, so a later registration needs no new start.
    void Watch(ItemsObj* items)
    {
        m_watchers.push_back(items);
        if (m_notifier || m_timer)
            return;
        // Watching begins at the present end of the log, so older changes raise no events. The
        // position is taken before the watch is set up: a change that falls between the two has a
        // higher number and is found by the next look.
        m_lastSeen = m_s->store->LastChange();
        // The store tells of its changes; only where it cannot be watched is it looked at.
        m_watch = std::make_unique<platform::ChangeWatch>();
        if (m_s->store->WatchChanges(*m_watch)) {
            m_notifier
                = std::make_unique<QSocketNotifier>(m_watch->Descriptor(), QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
                // Emptied before the look, not after: a change that arrives while Poll runs then
                // signals again, whereas draining afterwards could swallow its signal and leave it
                // unseen until the next one.
                m_watch->Drain();
                Poll();
            });
            return;
        }
        // The watch could not be set up, so it is dropped and a timer calls Poll at a fixed
        // interval instead.
        m_watch.reset();
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(kUnwatchedLookMs);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Poll(); });
        m_timer->start();
    }

    void Unwatch(ItemsObj* items) { std::erase(m_watchers, items); }

    // The change log is shared by every process of the store, so a look sees other
    // sessions' adds, changes and removals as well as this one's.
    void Poll()
    {
        const auto changes = m_s->store->ChangesSince(m_lastSeen);
        for (const Change& c : changes) {
            // Moves forward with each change, also when no list is interested in its folder, so
            // the next look starts behind what was handled.
            m_lastSeen = c.seq;
            // A handler may create or release item lists, which alters m_watchers and would
            // invalidate a loop over it; the loop therefore runs over a copy. A list added by a
            // handler hears of the next change, not of this one.
            const auto watchers = m_watchers;
            for (ItemsObj* w : watchers) {
                // The copy can still hold a list that an earlier handler has released. Membership
                // in the live list is tested first, so the pointer is not followed to ask for its
                // folder once the list is gone.
                if (std::find(m_watchers.begin(), m_watchers.end(), w) != m_watchers.end()
                    && w->Folder() == c.folderId)
                    w->Raise(c);
            }
        }
    }

private:
    // Stands in front of the members that need a store, because m_s is null until Logon has
    // succeeded.
    InvokeResult LoggedOn(const std::function<InvokeResult()>& call)
    {
        if (!m_s)
            return Fail(QStringLiteral("the session is not logged on"));
        return call();
    }

    InvokeResult Logon()
    {
        // A second logon succeeds and keeps the existing state, so objects already handed out go
        // on sharing it with new ones.
        if (m_s)
            return Variant();
        auto store = MailStore::OpenShared();
        if (!store)
            return Fail(u"logon failed: " + store.error().text);
        m_s = std::make_shared<SessionState>(SessionState { *store, this });
        return Variant();
    }

    // "\\Store\Folder\Sub", "/" for "\" anywhere; the store name is matched exactly, folder
    // names without regard to case.
    InvokeResult FolderFromPath(QString path)
    {
        // For a store named "Mail", "//Mail/Inbox/Sub/" turns into the parts "Mail", "Inbox",
        // "Sub" and an empty one, once the empty parts in front are dropped. The loop then goes
        // down from the top folder through "Inbox" to "Sub".
        path.replace(u'/', u'\\');
        QStringList parts = path.split(u'\\');
        while (!parts.isEmpty() && parts.front().isEmpty())
            parts.pop_front();
        if (parts.isEmpty() || parts.front() != m_s->store->TopFolder().name)
            return Fail(u"no folder \"" + path + u"\"");
        FolderInfo folder = m_s->store->TopFolder();
        for (qsizetype i = 1; i < parts.size(); ++i) {
            // Doubled or trailing separators leave empty parts, which are skipped, so a path
            // ending in a separator names the same folder as one without.
            if (parts[i].isEmpty())
                continue;
            const auto sub = m_s->store->SubFolder(folder.id, parts[i]);
            if (!sub)
                return Fail(u"no folder \"" + path + u"\"");
            folder = *sub;
        }
        return Variant(MakeFolder(m_s, folder));
    }

    // Defined further down, because StoresObj has to be complete before one can be made.
    DispatchPtr MakeStores();

    StatePtr m_s;
    // Not owning: an item list enters itself through Events() and takes itself out in its
    // destructor.
    std::vector<ItemsObj*> m_watchers;
    // Declared before m_notifier, so that the notifier is destroyed first and does not outlive the
    // object whose descriptor it listens on.
    std::unique_ptr<platform::ChangeWatch> m_watch;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_timer;
    // Sequence number of the last change handled; Poll asks the store for what came after it.
    std::int64_t m_lastSeen = 0;
};

class StoreObj : public Object {
public:
    explicit StoreObj(StatePtr state)
        : m_s(std::move(state))
    {
        Getter(QStringLiteral("Name"),
            [this] { return InvokeResult(Variant(MailStore::StoreName())); });
        // Both names lead to the same top folder, since the store has no separate root above it.
        for (const char* name : { "IPMRootFolder", "RootFolder" }) {
            Getter(QString::fromLatin1(name),
                [this] { return InvokeResult(Variant(MakeFolder(m_s, m_s->store->TopFolder()))); });
        }
    }

private:
    StatePtr m_s;
};

class StoresObj : public Object {
public:
    explicit StoresObj(StatePtr state)
        : m_s(std::move(state))
    {
        Getter(QStringLiteral("Count"), [] { return InvokeResult(Variant(std::int32_t(1))); });
        Member(QStringLiteral("Item"), [this](InvokeKind, std::vector<Variant>& args) {
            // There is exactly one store, so 1 is the only valid position. A missing argument
            // becomes 0 and is refused like any other number.
            if (Arg(args, 0).ToInt32().value_or(0) != 1)
                return Fail(QStringLiteral("no such store"));
            return InvokeResult(Variant(DispatchPtr(std::make_shared<StoreObj>(m_s))));
        });
        Getter(QStringLiteral("DefaultStore"),
            [this] { return InvokeResult(Variant(DispatchPtr(std::make_shared<StoreObj>(m_s)))); });
    }

private:
    StatePtr m_s;
};

DispatchPtr SessionObj::MakeStores()
{
    return std::make_shared<StoresObj>(m_s);
}

ItemsObj::ItemsObj(StatePtr state, std::int64_t folder)
    : m_s(std::move(state))
    , m_folder(folder)
{
    AddEvent(QStringLiteral("ItemAdd"), kEventItemAdd);
    AddEvent(QStringLiteral("ItemChange"), kEventItemChange);
    AddEvent(QStringLiteral("ItemRemove"), kEventItemRemove);
    Getter(QStringLiteral("Count"), [this] {
        return InvokeResult(Variant(std::int32_t(m_s->store->ItemIds(m_folder).size())));
    });
    Member(QStringLiteral("Item"), [this](InvokeKind, std::vector<Variant>& args) {
        // The ids are read afresh on each call, so a position can mean another message once the
        // folder has changed. Code that removes items while counting upwards would skip some.
        const auto ids = m_s->store->ItemIds(m_folder);
        const auto i = Arg(args, 0).ToInt32();
        if (!i || *i < 1 || std::size_t(*i) > ids.size())
            return Fail(QStringLiteral("no such item"));
        auto m = m_s->store->Load(ids[std::size_t(*i) - 1]);
        if (!m)
            return Fail(m.error().text);
        return InvokeResult(Variant(MakeMessage(m_s, std::move(*m))));
    });
    Member(QStringLiteral("Add"), [this](InvokeKind, std::vector<Variant>& args) {
        MessageData data;
        // The message is bound to this folder but exists in memory only until it is saved; without
        // a class argument it becomes an ordinary "IPM.Note".
        data.folderId = m_folder;
        QString messageClass = Arg(args, 0).ToText().value_or(QString());
        if (messageClass.isEmpty())
            messageClass = QStringLiteral("IPM.Note");
        data.SetProp(tags::kMessageClass, Variant(messageClass));
        return InvokeResult(Variant(MakeMessage(m_s, std::move(data))));
    });
    Member(QStringLiteral("Find"), [this](InvokeKind, std::vector<Variant>& args) -> InvokeResult {
        const QString filter = Arg(args, 0).ToText().value_or(QString());
        // A message class and its subclasses: the first item of either.
        static const QRegularExpression classForm(
            QStringLiteral(
                R"re(^\s*\[MessageClass\]\s*=\s*'([^']*)'\s+Or\s+\(\s*\[MessageClass\]\s*)re"
                R"re(>=\s*'\1\.'\s+And\s+\[MessageClass\]\s*<\s*'\1/'\s*\)\s*$)re"),
            QRegularExpression::CaseInsensitiveOption);
        // Matches a filter such as [MessageClass] = 'IPM.Note' Or ([MessageClass] >= 'IPM.Note.'
        // And [MessageClass] < 'IPM.Note/'). The slash directly follows the dot in ASCII, so the
        // range covers exactly the names that begin with "IPM.Note.". The back references demand
        // the same class in all three places, so one captured name is enough for the search.
        if (const auto m = classForm.match(filter); m.hasMatch()) {
            if (auto found = m_s->store->FindOfClass(m_folder, m.captured(1)))
                return Variant(MakeMessage(m_s, std::move(*found)));
            return Variant();
        }
        const auto restriction = ParseRestriction(filter);
        // A filter in neither form is an error, while a readable one that finds nothing gives an
        // empty value; callers can tell the two apart.
        if (!restriction)
            return Fail(u"cannot read the restriction " + filter);
        auto ref = ResolveProp(*m_s->store, Variant(restriction->first));
        if (!ref)
            return Fail(ref.error());
        const auto id = m_s->store->FindText(m_folder, ref->key, restriction->second);
        if (!id)
            return Variant();
        auto m = m_s->store->Load(*id);
        // The message can disappear between the search and the load, for instance through another
        // process; that counts as not found.
        if (!m)
            return Variant();
        return Variant(MakeMessage(m_s, std::move(*m)));
    });
}

ItemsObj::~ItemsObj()
{
    // When the session is already gone its watcher list went with it, so there is nothing to
    // leave.
    if (m_watching && m_s->session)
        m_s->session->Unwatch(this);
}

platform::com::ConnectionPoint* ItemsObj::Events()
{
    // Watching starts when someone first asks for the connection point, so lists that merely count
    // or find items cost the session nothing. After the session's end the connection point is
    // still returned, but no changes reach it.
    if (!m_watching && m_s->session) {
        m_s->session->Watch(this);
        m_watching = true;
    }
    return Object::Events();
}

void ItemsObj::Raise(const Change& change)
{
    std::vector<Variant> args;
    // A removed message can no longer be loaded, so the event carries no argument and the handler
    // learns only that something left the folder.
    if (change.kind == Change::Removed) {
        FireEvent(QStringLiteral("ItemRemove"), args);
        return;
    }
    auto m = m_s->store->Load(change.entryId);
    // The log tells of the past: the message may since have been deleted or moved to another
    // folder, and then its add or change is passed over.
    if (!m || m->folderId != m_folder)
        return;
    args.push_back(Variant(MakeMessage(m_s, std::move(*m))));
    if (change.kind == Change::Added)
        FireEvent(QStringLiteral("ItemAdd"), args);
    else
        FireEvent(QStringLiteral("ItemChange"), args);
}

} // namespace

// An object that is not a message of this file has no Open event to cancel, so the answer is true
// and opening goes ahead.
bool RaiseItemOpen(const DispatchPtr& item)
{
    auto message = std::dynamic_pointer_cast<MessageObj>(item);
    return !message || message->RaiseOpen();
}

// The session starts without a store; until Logon succeeds, the members that need one answer with
// an error.
DispatchPtr NewSession()
{
    return std::make_shared<SessionObj>();
}

void RegisterOutlookClasses()
{
    platform::com::RegisterFactory(QString::fromLatin1(kSessionClsid), [] { return NewSession(); });
    platform::com::RegisterFactory(
        QString::fromLatin1(kMapiUtilsClsid), [] { return NewMapiUtils(); });
    platform::com::RegisterFactory(
        QString::fromLatin1(kApplicationClsid), [] { return NewApplication(); });
}

// Stops at the first step that fails and returns its code, with 0 for success. Entries written
// before the failure stay in place.
std::int32_t WriteOutlookRegistration()
{
    namespace reg = platform::registry;
    if (const std::int32_t rc
        = platform::com::WriteClassRegistration(QString::fromLatin1(kSessionProgId),
            QString::fromLatin1(kSessionClsid), QStringLiteral("outlook"));
        rc != 0)
        return rc;
    if (const std::int32_t rc
        = platform::com::WriteClassRegistration(QString::fromLatin1(kMapiUtilsProgId),
            QString::fromLatin1(kMapiUtilsClsid), QStringLiteral("outlook"));
        rc != 0)
        return rc;
    if (const std::int32_t rc
        = platform::com::WriteClassRegistration(QString::fromLatin1(kApplicationProgId),
            QString::fromLatin1(kApplicationClsid), QStringLiteral("outlook"));
        rc != 0)
        return rc;
    // An empty value name addresses a key's default value. The key is closed before the result is
    // returned, so a failed write does not leak the handle.
    auto setDefault = [](const QString& path, const QString& value) {
        reg::Key key = 0;
        std::int32_t rc = reg::CreateKey(reg::kClassesRoot, path, reg::kKeySetValue, &key);
        if (rc != 0)
            return rc;
        rc = reg::SetValue(key, QString(), reg::kRegSz, reg::TextData(value));
        reg::CloseKey(key);
        return rc;
    };
    // CurVer under the version-independent name points to the versioned one, which is how COM
    // clients find the current version of a class.
    if (const std::int32_t rc
        = setDefault(QString::fromLatin1(kApplicationProgId) + QStringLiteral("\\CurVer"),
            QString::fromLatin1(kApplicationCurVer));
        rc != 0)
        return rc;
    // Unquoted: whoever starts the program puts the quotes around it.
    return setDefault(QStringLiteral("CLSID\\") + QString::fromLatin1(kApplicationClsid)
            + QStringLiteral("\\LocalServer32"),
        platform::InstallDir() + u'/' + QString::fromLatin1(kOutlookHostProgram));
}

} // namespace outlook
