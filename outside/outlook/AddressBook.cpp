/*
 * Serves the address-book calls of the mail library: it shows a picker over the contacts folder
 * and reads or writes single properties of an item. AddressBook reads the cards into one Book,
 * lets the user pick by name and wraps each pick as a Recipient over an AddressEntry inside a
 * Collection. The entries share that Book, so the members of a list are resolved against the same
 * reading the dialog showed, even when cards change later. The property calls keep no state and
 * forward to the object passed as their first argument.
 */
#include "outside/outlook/AddressBook.h"

#include "outside/outlook/MailStore.h"
#include "outside/outlook/PickerDialog.h"
#include "outside/outlook/VCard.h"
#include "platform/com/NamedObject.h"

#include <functional>
#include <map>

namespace outlook {

using platform::com::ComError;
using platform::com::DispatchPtr;
using platform::com::DispId;
using platform::com::InvokeKind;
using platform::com::InvokeResult;

namespace {

InvokeResult Fail(platform::com::HResult code, const QString& text)
{
    return std::unexpected(ComError { code, text });
}

// The address book as read for one dialog: entries by UID.
struct Book {
    std::vector<VCardEntry> entries;
    // Both maps hold positions in entries, so entries must not be reordered or shortened once they
    // are filled.
    std::map<QString, std::size_t> byUid;
    std::map<QString, std::size_t> byEmail; // lower case

    const VCardEntry* Find(const QString& reference) const
    {
        QString key = reference;
        if (key.startsWith(u"urn:uuid:", Qt::CaseInsensitive))
            key = key.mid(9);
        if (key.startsWith(u"mailto:", Qt::CaseInsensitive)) {
            const auto it = byEmail.find(key.mid(7).toLower());
            return it == byEmail.end() ? nullptr : &entries[it->second];
        }
        const auto it = byUid.find(key);
        return it == byUid.end() ? nullptr : &entries[it->second];
    }
};
using BookPtr = std::shared_ptr<const Book>;

BookPtr ReadBook()
{
    auto book = std::make_shared<Book>();
    book->entries = ReadVCardFolder(ContactsFolder());
    for (std::size_t i = 0; i < book->entries.size(); ++i) {
        // emplace leaves an existing key alone, so of two cards with the same UID or address the
        // first one read wins.
        book->byUid.emplace(book->entries[i].uid, i);
        for (const QString& e : book->entries[i].emails)
            book->byEmail.emplace(e.toLower(), i);
    }
    return book;
}

// The address book's members take their arguments whatever the kind of call.
class BookObject : public platform::com::NamedObject {
public:
    using Handler = std::function<InvokeResult(std::vector<platform::com::Variant>&)>;

protected:
    void Member(const QString& name, Handler handler)
    {
        AddMember(name,
            [handler = std::move(handler)](
                InvokeKind, std::vector<platform::com::Variant>& args) { return handler(args); });
    }
};

class Collection : public BookObject {
public:
    explicit Collection(std::vector<DispatchPtr> items)
        : m_items(std::move(items))
    {
        Member(QStringLiteral("Count"), [this](auto&) {
            return InvokeResult(platform::com::Variant(std::int32_t(m_items.size())));
        });
        Member(QStringLiteral("Item"),
            [this](std::vector<platform::com::Variant>& args) -> InvokeResult {
                // A missing argument becomes 0, which the range check refuses just as it does a
                // failed conversion. With two items, 1 and 2 give m_items[0] and m_items[1], and 3
                // fails.
                const auto i
                    = args.empty() ? std::expected<std::int32_t, ComError>(0) : args[0].ToInt32();
                if (!i || *i < 1 || std::size_t(*i) > m_items.size())
                    return Fail(platform::com::kDispEException, QStringLiteral("no such item"));
                return platform::com::Variant(m_items[std::size_t(*i) - 1]);
            });
    }

private:
    std::vector<DispatchPtr> m_items;
};

// A contact that no card holds: a list member given only by its address.
VCardEntry AddressOnly(const QString& reference)
{
    VCardEntry e;
    // The uid keeps the reference as it was given, prefix included, while the name loses mailto:.
    // A reference without an @, such as the UID of a deleted card, still gets a name but no e-mail
    // address.
    e.uid = reference;
    QString address = reference;
    if (address.startsWith(u"mailto:", Qt::CaseInsensitive))
        address = address.mid(7);
    e.name = address;
    if (address.contains(u'@'))
        e.emails << address;
    return e;
}

// One contact or list, with its own copy of the card. The shared Book is needed only to resolve
// Members.
class AddressEntry : public BookObject {
public:
    AddressEntry(BookPtr book, VCardEntry entry)
        : m_book(std::move(book))
        , m_e(std::move(entry))
    {
        using platform::com::Variant;
        Member(QStringLiteral("Name"), [this](auto&) { return InvokeResult(Variant(m_e.name)); });
        Member(
            QStringLiteral("Address"), [this](auto&) { return InvokeResult(Variant(Address())); });
        Member(QStringLiteral("Type"), [this](auto&) { return InvokeResult(Variant(AddrType())); });
        Member(QStringLiteral("EntryID"), [this](auto&) { return InvokeResult(Variant(m_e.uid)); });
        // Members are looked up when asked, so a list that names itself is no endless object.
        Member(QStringLiteral("Members"), [this](auto&) -> InvokeResult {
            // A single contact answers with an empty Variant, not with a collection of no items.
            if (!m_e.isList)
                return Variant();
            std::vector<DispatchPtr> members;
            for (const QString& ref : m_e.members) {
                // A reference that no card matches still yields an entry, so the collection has as
                // many items as the list has references, in the same order.
                const VCardEntry* found = m_book->Find(ref);
                members.push_back(
                    std::make_shared<AddressEntry>(m_book, found ? *found : AddressOnly(ref)));
            }
            return Variant(DispatchPtr(std::make_shared<Collection>(std::move(members))));
        });
        Member(QStringLiteral("Fields"), [this](std::vector<Variant>& args) -> InvokeResult {
            const auto tag
                = args.empty() ? std::expected<std::int32_t, ComError>(0) : args[0].ToInt32();
            if (!tag)
                return Fail(
                    platform::com::kDispEException, QStringLiteral("Fields needs a property tag"));
            // The upper 16 bits of a tag name the property and the lower 16 its value type, so
            // 0x39FE001E and 0x39FE001F both reach case 0x39FE. The cast to unsigned keeps a tag
            // with the top bit set from being shifted as a negative number.
            switch (std::uint32_t(*tag) >> 16) {
            case 0x3002:
                return Variant(AddrType());
            case 0x3A24:
                return Variant(m_e.businessFax);
            case 0x3A25:
                return Variant(m_e.homeFax);
            case 0x3A23:
                return Variant(m_e.primaryFax);
            case 0x39FE:
                return Variant(m_e.emails.value(0));
            case 0x3001:
                return Variant(m_e.name);
            case 0x3003:
                return Variant(Address());
            }
            // A tag outside the list is answered with blank text and no error, the same answer as
            // for a property the card lacks.
            return Variant(QString());
        });
    }

private:
    // Being a list outweighs having an address. A contact without e-mail counts as FAX even when
    // it has no fax number either.
    QString AddrType() const
    {
        if (m_e.isList)
            return QStringLiteral("MAPIPDL");
        return m_e.emails.isEmpty() ? QStringLiteral("FAX") : QStringLiteral("SMTP");
    }
    // The first e-mail address wins, then the first number that is not blank in the order
    // business, home, primary. A card with only a home fax of 123 gives 123.
    QString Address() const
    {
        if (!m_e.emails.isEmpty())
            return m_e.emails.first();
        for (const QString* fax : { &m_e.businessFax, &m_e.homeFax, &m_e.primaryFax }) {
            if (!fax->isEmpty())
                return *fax;
        }
        return {};
    }

    BookPtr m_book;
    VCardEntry m_e;
};

// Wraps a picked entry in the To role. The name is asked of the entry at each call and not stored
// a second time.
class Recipient : public BookObject {
public:
    explicit Recipient(DispatchPtr entry)
        : m_entry(std::move(entry))
    {
        Member(QStringLiteral("AddressEntry"),
            [this](auto&) { return InvokeResult(platform::com::Variant(m_entry)); });
        Member(QStringLiteral("Type"),
            [](auto&) { return InvokeResult(platform::com::Variant(std::int32_t(1))); });
        Member(QStringLiteral("Name"), [this](auto&) {
            std::vector<platform::com::Variant> none;
            return m_entry->InvokeByName(QStringLiteral("Name"), InvokeKind::PropertyGet, none);
        });
    }

private:
    DispatchPtr m_entry;
};

class MapiUtils : public BookObject {
public:
    MapiUtils()
    {
        Member(QStringLiteral("AddressBook"),
            [](std::vector<platform::com::Variant>& args) -> InvokeResult {
                // Arguments left out at the end read as empty Variants, so the fallbacks below
                // cover short calls too. Counted from 0, the ones used are 1 (title), 2 (one
                // address) and 5 (To label).
                auto arg = [&](std::size_t i) {
                    return i < args.size() ? args[i] : platform::com::Variant();
                };
                const BookPtr book = ReadBook();
                QStringList names;
                // names runs parallel to the entries, so the positions PickEntries returns are
                // used as entry positions below. Sorting or filtering the names here would pick
                // the wrong cards.
                for (const VCardEntry& e : book->entries)
                    names << e.name;
                const auto picked = PickEntries(names, arg(1).ToText().value_or(QString()),
                    arg(2).ToBool().value_or(false), arg(5).ToText().value_or(QString()));
                if (!picked)
                    return Fail(
                        kMapiEUserCancel, QStringLiteral("The user cancelled the address book"));
                std::vector<DispatchPtr> recipients;
                for (const std::size_t i : *picked)
                    recipients.push_back(std::make_shared<Recipient>(
                        std::make_shared<AddressEntry>(book, book->entries[i])));
                return platform::com::Variant(
                    DispatchPtr(std::make_shared<Collection>(std::move(recipients))));
            });
        // The property calls act on the message object the mail program hands over as its
        // MAPIOBJECT (or the item itself): they are that message's own members.
        Member(QStringLiteral("GetIDsFromNames"), [](std::vector<platform::com::Variant>& args) {
            if (args.size() < 3 || !args[0].ToObject())
                return Fail(platform::com::kEInvalidArg,
                    QStringLiteral("GetIDsFromNames needs an item, a set and a name"));
            // The item becomes the target of the call, so only the set and the name travel on as
            // arguments.
            std::vector<platform::com::Variant> rest { args[1], args[2] };
            return args[0].ToObject()->InvokeByName(
                QStringLiteral("GetIDsFromNames"), InvokeKind::Method, rest);
        });
        Member(QStringLiteral("HrGetOneProp"), [](std::vector<platform::com::Variant>& args) {
            if (args.size() < 2 || !args[0].ToObject())
                return Fail(platform::com::kEInvalidArg,
                    QStringLiteral("HrGetOneProp needs an item and a tag"));
            std::vector<platform::com::Variant> tag { args[1] };
            return args[0].ToObject()->InvokeByName(
                QStringLiteral("Fields"), InvokeKind::PropertyGet, tag);
        });
        Member(QStringLiteral("HrSetOneProp"), [](std::vector<platform::com::Variant>& args) {
            if (args.size() < 3 || !args[0].ToObject())
                return Fail(platform::com::kEInvalidArg,
                    QStringLiteral("HrSetOneProp needs an item, a tag and a value"));
            const DispatchPtr item = args[0].ToObject();
            std::vector<platform::com::Variant> put { args[1], args[2] };
            // The put carries the tag as index and the new value last. A refused write returns
            // here, before any Save.
            if (auto r = item->InvokeByName(QStringLiteral("Fields"), InvokeKind::PropertyPut, put);
                !r)
                return r;
            // The fourth argument is optional: when it is left out or cannot be read as a boolean,
            // the item is changed but not saved here.
            if (args.size() > 3 && args[3].ToBool().value_or(false)) {
                std::vector<platform::com::Variant> none;
                return item->InvokeByName(QStringLiteral("Save"), InvokeKind::Method, none);
            }
            return InvokeResult(platform::com::Variant());
        });
    }
};

} // namespace

DispatchPtr NewMapiUtils()
{
    return std::make_shared<MapiUtils>();
}

QString ContactsFolder()
{
    // The contact items of the application read the same folder, so a change of this path moves
    // both.
    return MailStore::DefaultDir() + QStringLiteral("/Mail/Contacts");
}

} // namespace outlook
