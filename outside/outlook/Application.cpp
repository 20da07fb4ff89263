/*
 * Provides the mail program's object model: an application with its namespace, folders, views,
 * explorers and inspectors, laid over the mail store. The objects meet in one AppState, which
 * opens the store and its session at first use and lists the open windows. Folder and view objects
 * are made anew for each request, while the application keeps its namespace and its two window
 * collections. Messages come from the store's session, contacts from the cards of the contacts
 * folder. The free functions at the end open windows from outside, draft a mail with a file, or
 * hand a file to the desktop's mail program.
 */
#include "outside/outlook/Application.h"

#include "outside/office/CommandBars.h"
#include "outside/outlook/AddressBook.h"
#include "outside/outlook/FolderViews.h"
#include "outside/outlook/HostBars.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/MailStoreProgram.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/outlook/VCard.h"
#include "platform/com/NamedObject.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler.h"
#include "platform/windows/WindowTable.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

namespace outlook {

using platform::com::ComError;
using platform::com::DispatchPtr;
using platform::com::InvokeResult;
using platform::com::Variant;

namespace {

// Failures made here share one error code, so only the text tells a caller what went wrong.
InvokeResult AppFail(const QString& text)
{
    return std::unexpected(ComError { platform::com::kDispEException, text });
}

// An argument left out reads as an empty Variant, so the conversion that follows is the one place
// where a caller checks for missing and unusable values alike.
Variant AppArg(const std::vector<Variant>& args, std::size_t i)
{
    return i < args.size() ? args[i] : Variant();
}

// What every object of one application shares; the store opens on first need.
class ExplorerObj;
class InspectorObj;

// The state holds the windows and the windows hold the state, a cycle that the application's
// destructor breaks by clearing both lists. The application and the namespace are held weakly,
// because they own the state themselves and would otherwise never go.
struct AppState {
    std::weak_ptr<platform::com::Dispatch> application;
    std::weak_ptr<platform::com::Dispatch> space;
    std::shared_ptr<MailStore> store;
    // The store's session, whose items and their events the folders hand out.
    DispatchPtr session;
    QString version = QStringLiteral("12.0.0.0");
    // Read when an explorer or inspector builds its bars, so a version set later reaches only the
    // windows opened after it.
    int major = 12;
    // Open windows in the order they were made; the active one is moved to the back.
    std::vector<std::shared_ptr<ExplorerObj>> explorers;
    std::vector<std::shared_ptr<InspectorObj>> inspectors;
    std::weak_ptr<ExplorerObj> activeExplorer;
    std::weak_ptr<InspectorObj> activeInspector;
    std::weak_ptr<platform::com::Dispatch> explorersObj;
    std::weak_ptr<platform::com::Dispatch> inspectorsObj;
    // May be unset: an inspector's Display then makes no window but still activates the inspector.
    InspectorWindowMaker inspectorWindows;
    // The default printer is one more thing the bars' OnUpdate follows: the spooler's changes
    // wake the watch, a new choice of default schedules OnUpdate in every explorer.
    std::unique_ptr<platform::ChangeWatch> printerWatch;
    std::unique_ptr<QSocketNotifier> printerNotifier;
    QString defaultPrinter;

    // Logs on once and keeps the session. It is stored only after Logon succeeded, so a failed
    // logon is tried again at the next call instead of leaving a session that is not logged on.
    std::expected<DispatchPtr, QString> Session()
    {
        if (!session) {
            DispatchPtr made = NewSession();
            std::vector<Variant> none;
            if (auto r = made->InvokeByName(
                    QStringLiteral("Logon"), platform::com::InvokeKind::Method, none);
                !r)
                return std::unexpected(r.error().description);
            session = made;
        }
        return session;
    }

    // The state keeps ownership; the plain pointer is good for as long as the state lives. After a
    // failed opening store stays null, so the next call tries again.
    std::expected<MailStore*, QString> Store()
    {
        if (!store) {
            auto opened = MailStore::OpenShared();
            if (!opened)
                return std::unexpected(u"the mail store cannot be opened: " + opened.error().text);
            store = *opened;
        }
        return store.get();
    }
};
using AppStatePtr = std::shared_ptr<AppState>;

// A closing window leaves its list; when it was the active one, the last of the others (the
// most recently active) becomes active.
template <class T>
void LeaveWindowList(std::vector<std::shared_ptr<T>>& windows, std::weak_ptr<T>& active,
    const std::shared_ptr<T>& self)
{
    // Erased before the check below, so that back() cannot name the closing window itself. With no
    // window left, the active one is reset to nothing.
    std::erase(windows, self);
    if (active.lock() == self)
        active = windows.empty() ? std::weak_ptr<T>() : std::weak_ptr<T>(windows.back());
}

DispatchPtr MakeAppFolder(const AppStatePtr& state, const FolderInfo& folder);

// The folder path as the mail program shows it: the top folder's name first.
QString PathBelowStore(MailStore& store, const FolderInfo& folder)
{
    // Climbs by parent id until 0 and puts each name in front, so Inbox below the top folder
    // Mailbox becomes Mailbox\Inbox. A parent that cannot be read ends the climb and leaves a
    // shorter path, not an error. The two leading backslashes of a full folder path are added by
    // the callers that need them.
    QString path = folder.name;
    FolderInfo at = folder;
    while (at.parent != 0) {
        auto parent = store.Folder(at.parent);
        if (!parent)
            break;
        at = *parent;
        path = at.name + u'\\' + path;
    }
    return path;
}

// How often the contacts folder is looked at where it cannot be watched.
constexpr int kUnwatchedContactsLookMs = 1000;

// A contact: a card of the contacts folder, read afresh each time the folder's items are asked
// for; the address book keeps its own reading of the same cards. Its name, first e-mail address
// and fax numbers take new values, which Save writes into the card's file.
class ContactItemObj : public platform::com::NamedObject,
                       public std::enable_shared_from_this<ContactItemObj> {
public:
    // Both edits start out equal, so nothing counts as changed until a property is put. The
    // members are initialised in the order they are declared, and that order matters: m_shown is
    // made from m_card, and m_values from m_shown.
    ContactItemObj(std::weak_ptr<AppState> state, VCardEntry card)
        : m_s(std::move(state))
        , m_card(std::move(card))
        , m_shown(EditOf(m_card))
        , m_values(m_shown)
    {
        // Each row pairs a property name with a field of VCardEdit, and the loop turns it into one
        // readable and writable property. The handlers copy the member pointer, since the table is
        // gone once the constructor returns.
        const std::pair<const char*, QString VCardEdit::*> editable[] = {
            { "FullName", &VCardEdit::fullName },
            { "Email1Address", &VCardEdit::email },
            { "BusinessFaxNumber", &VCardEdit::businessFax },
            { "HomeFaxNumber", &VCardEdit::homeFax },
            { "OtherFaxNumber", &VCardEdit::otherFax },
        };
        for (const auto& [name, field] : editable) {
            AddProperty(
                QString::fromLatin1(name),
                [this, field](
                    std::vector<Variant>&) -> InvokeResult { return Variant(m_values.*field); },
                [this, field](const Variant& value, std::vector<Variant>&) -> InvokeResult {
                    // A value that has no text form clears the field; the put does not fail.
                    m_values.*field = value.ToText().value_or(QString());
                    return Variant();
                });
        }
        AddProperty(QStringLiteral("EntryID"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_card.uid); });
        AddProperty(QStringLiteral("MessageClass"), [](std::vector<Variant>&) -> InvokeResult {
            return Variant(QStringLiteral("IPM.Contact"));
        });
        // The names a contact goes by follow its full name once that was changed.
        for (const char* name : { "FileAs", "ConversationTopic", "Subject" }) {
            // ConversationTopic gives the current full name in any case. FileAs and Subject give
            // the card's own name until the full name differs from the saved one: after FullName
            // is put to "Ann Lee" they say "Ann Lee" too, even before Save.
            const bool full = qstrcmp(name, "ConversationTopic") == 0;
            AddProperty(
                QString::fromLatin1(name), [this, full](std::vector<Variant>&) -> InvokeResult {
                    if (m_values.fullName != m_shown.fullName || full)
                        return Variant(m_values.fullName);
                    return Variant(m_card.name);
                });
        }
        AddProperty(QStringLiteral("Class"),
            [](std::vector<Variant>&) -> InvokeResult { return Variant(kClassContact); });
        AddMethod(QStringLiteral("Save"), [this](std::vector<Variant>&) -> InvokeResult {
            // A failed save returns before m_shown moves on, so the new values still count as
            // unsaved and another Save tries them again.
            if (auto saved = SaveVCardEdit(m_card, m_shown, m_values); !saved)
                return AppFail(saved.error());
            // A blank full name leaves the former name in place, so FileAs and Subject still have
            // something to show once m_shown has caught up with m_values.
            if (!m_values.fullName.trimmed().isEmpty())
                m_card.name = m_values.fullName;
            m_shown = m_values;
            return Variant();
        });
        AddMethod(QStringLiteral("Display"), [this](std::vector<Variant>&) -> InvokeResult {
            // A caller may hold the contact longer than the application lives, so the state and
            // the application are each checked before the window is opened.
            const auto state = m_s.lock();
            const DispatchPtr app = state ? state->application.lock() : nullptr;
            if (!app)
                return AppFail(QStringLiteral("the mail program has ended"));
            DisplayItem(app, shared_from_this());
            return Variant();
        });
    }

private:
    // Weak: an open inspector holds its item, and the state holds the inspectors.
    std::weak_ptr<AppState> m_s;
    VCardEntry m_card;
    VCardEdit m_shown; // as the card holds them
    VCardEdit m_values; // as the item holds them now
};

// Whether two readings of a card differ in what a contact shows.
bool SameCard(const VCardEntry& a, const VCardEntry& b)
{
    // Where a card sits in its file is not compared, so a card that only moved raises no
    // ItemChange. A new field that contacts show must be added here, or sinks will not hear when
    // it changes.
    return a.uid == b.uid && a.name == b.name && a.fullName == b.fullName
        && a.givenName == b.givenName && a.surname == b.surname && a.emails == b.emails
        && a.businessFax == b.businessFax && a.homeFax == b.homeFax && a.primaryFax == b.primaryFax;
}

// A snapshot of the contact cards, taken when the collection is made. It stays as it is until a
// sink advises; from then on the folder is followed and LookAgain replaces the snapshot. Contact
// lists are left out, so Count covers single contacts only.
class ContactItemsObj : public platform::com::NamedObject {
public:
    explicit ContactItemsObj(std::weak_ptr<AppState> state)
        : m_s(std::move(state))
        , m_cards(ReadCards())
    {
        AddEvent(QStringLiteral("ItemAdd"), kEventItemAdd);
        AddEvent(QStringLiteral("ItemChange"), kEventItemChange);
        AddEvent(QStringLiteral("ItemRemove"), kEventItemRemove);
        // The cards change in their folder, whoever writes them: a contact's window of this
        // program, the address book, another program. A sink hears of it from the folder.
        Events()->SetOnAdvise([this] { WatchFolder(); });
        AddProperty(QStringLiteral("Count"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(std::int32_t(m_cards.size()));
        });
        AddMethod(QStringLiteral("Item"), [this](std::vector<Variant>& args) -> InvokeResult {
            const auto i = AppArg(args, 0).ToInt32();
            if (!i || *i < 1 || std::size_t(*i) > m_cards.size())
                return AppFail(QStringLiteral("no such contact"));
            return Variant(
                DispatchPtr(std::make_shared<ContactItemObj>(m_s, m_cards[std::size_t(*i) - 1])));
        });
    }

    // Makes a new contact object from a copy of the card, so the result may outlive this
    // collection. Null means that the snapshot has no card with this UID.
    DispatchPtr ById(const QString& uid) const
    {
        for (const VCardEntry& card : m_cards) {
            if (card.uid == uid)
                return std::make_shared<ContactItemObj>(m_s, card);
        }
        return nullptr;
    }

private:
    static std::vector<VCardEntry> ReadCards()
    {
        std::vector<VCardEntry> cards;
        // The list that was read is a temporary kept alive by the loop and used by nobody else, so
        // its cards can be moved out instead of copied.
        for (VCardEntry& card : ReadVCardFolder(ContactsFolder())) {
            if (!card.isList)
                cards.push_back(std::move(card));
        }
        return cards;
    }

    void WatchFolder()
    {
        // Called for each advise but sets up only once. m_watch is filled even where watching
        // turns out to be impossible, so this check also keeps a second timer from being started.
        if (m_watch)
            return;
        m_watch = std::make_unique<platform::ChangeWatch>();
        if (m_watch->AddFolder(ContactsFolder()) && m_watch->Descriptor() >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(
                qintptr(m_watch->Descriptor()), QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
                // Drained before the cards are read: a change that comes during the reading then
                // wakes the notifier again. The other way round it would be drained away unseen.
                m_watch->Drain();
                LookAgain();
            });
            return;
        }
        // Where the folder cannot be watched it is looked at now and then.
        m_look = std::make_unique<QTimer>();
        // The handler can capture this because the timer belongs to the collection and goes with
        // it, which ends the connection. The same holds for the notifier above.
        QObject::connect(m_look.get(), &QTimer::timeout, [this] { LookAgain(); });
        m_look->start(kUnwatchedContactsLookMs);
    }

    // Raises an event for each card that came, changed or went since the last look.
    void LookAgain()
    {
        std::vector<VCardEntry> now = ReadCards();
        // Cards are matched by UID, so one whose UID was rewritten counts as one card gone and
        // another one come.
        const auto find = [](const std::vector<VCardEntry>& cards, const QString& uid) {
            return std::find_if(cards.begin(), cards.end(),
                [&uid](const VCardEntry& card) { return card.uid == uid; });
        };
        // Events are gathered while both readings are at hand and fired only later. Removals come
        // first, then additions and changes in the order of the new reading: from A, B to a
        // changed B and a new C, the sinks get ItemRemove, ItemChange for B, ItemAdd for C.
        std::vector<std::pair<QString, std::optional<VCardEntry>>> events;
        for (const VCardEntry& card : m_cards) {
            if (find(now, card.uid) == now.end())
                events.emplace_back(QStringLiteral("ItemRemove"), std::nullopt);
        }
        for (const VCardEntry& card : now) {
            const auto before = find(m_cards, card.uid);
            if (before == m_cards.end())
                events.emplace_back(QStringLiteral("ItemAdd"), card);
            else if (!SameCard(*before, card))
                events.emplace_back(QStringLiteral("ItemChange"), card);
        }
        // The new reading first: a sink that reads the items meanwhile sees the cards as they
        // are, their places in their files too.
        m_cards = std::move(now);
        for (const auto& [name, card] : events) {
            std::vector<Variant> args;
            // ItemRemove goes out without an argument. The other two carry a contact made from the
            // new reading.
            if (card)
                args.emplace_back(DispatchPtr(std::make_shared<ContactItemObj>(m_s, *card)));
            FireEvent(name, args);
        }
    }

    std::weak_ptr<AppState> m_s;
    std::vector<VCardEntry> m_cards;
    // Declared before the notifier, and so destroyed after it: the notifier must not be left
    // listening on the descriptor of a watch that is gone.
    std::unique_ptr<platform::ChangeWatch> m_watch;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_look;
};

class AppFoldersObj : public platform::com::NamedObject {
public:
    AppFoldersObj(AppStatePtr state, std::int64_t parent)
        : m_s(std::move(state))
        , m_parent(parent)
    {
        AddProperty(QStringLiteral("Count"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(std::int32_t(Children().size()));
        });
        AddMethod(QStringLiteral("Item"), [this](std::vector<Variant>& args) -> InvokeResult {
            const auto all = Children();
            const Variant which = AppArg(args, 0);
            // A text argument is taken as a name even if it looks like a number, so "2" seeks a
            // folder called 2. Anything else is converted to a position counted from 1. The
            // folders are listed afresh for each call, so a position holds only as long as the
            // store's folders stay the same.
            if (const auto* name = std::get_if<QString>(&which.Raw())) {
                for (const FolderInfo& f : all) {
                    if (f.name.compare(*name, Qt::CaseInsensitive) == 0)
                        return Variant(MakeAppFolder(m_s, f));
                }
                return AppFail(u"no folder \"" + *name + u"\"");
            }
            const auto i = which.ToInt32();
            if (!i || *i < 1 || std::size_t(*i) > all.size())
                return AppFail(QStringLiteral("no such folder"));
            return Variant(MakeAppFolder(m_s, all[std::size_t(*i) - 1]));
        });
    }

private:
    // Parent 0 stands for the namespace, whose one folder is the store's top folder.
    std::vector<FolderInfo> Children()
    {
        auto store = m_s->Store();
        // A store that cannot be opened looks like an empty collection here: Count gives 0 and
        // Item reports that there is no such folder.
        if (!store)
            return {};
        if (m_parent == 0)
            return { (*store)->TopFolder() };
        return (*store)->SubFolders(m_parent);
    }

    AppStatePtr m_s;
    std::int64_t m_parent;
};

// A folder's view; its XML changes stay with this object until Save.
void RaiseViewSwitch(const AppStatePtr& state, std::int64_t folderId);

// Works on copies of the folder record and the view. Two objects for the same view therefore do
// not see each other's XML: one has to be saved and the other fetched again.
class ViewObj : public platform::com::NamedObject {
public:
    ViewObj(AppStatePtr state, FolderInfo folder, ViewDef view)
        : m_s(std::move(state))
        , m_f(std::move(folder))
        , m_v(std::move(view))
    {
        AddProperty(QStringLiteral("Name"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_v.name); });
        AddProperty(QStringLiteral("ViewType"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_v.type); });
        AddProperty(QStringLiteral("SaveOption"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_v.saveOption); });
        AddProperty(QStringLiteral("Standard"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_v.standard); });
        AddProperty(
            QStringLiteral("XML"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_v.xml); },
            [this](const Variant& value, std::vector<Variant>&) -> InvokeResult {
                const auto text = value.ToText();
                if (!text)
                    return AppFail(QStringLiteral("a view's XML is text"));
                m_v.xml = *text;
                return Variant();
            });
        AddMethod(QStringLiteral("Save"), [this](std::vector<Variant>&) -> InvokeResult {
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            if (auto saved = SaveFolderView(**store, m_f, m_v); !saved)
                return AppFail(saved.error().text);
            return Variant();
        });
        AddMethod(QStringLiteral("Apply"), [this](std::vector<Variant>&) -> InvokeResult {
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            // The view may have been deleted through another object since this copy was made.
            // Apply passes on only the name, so XML that was put but not saved is not part of what
            // becomes current.
            if (!FindFolderView(**store, m_f, m_v.name))
                return AppFail(u"the view " + m_v.name + u" no longer exists");
            if (auto set = SetCurrentView(**store, m_f, m_v.name); !set)
                return AppFail(set.error().text);
            RaiseViewSwitch(m_s, m_f.id);
            return Variant();
        });
        AddMethod(QStringLiteral("Delete"), [this](std::vector<Variant>&) -> InvokeResult {
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            // Asked before the deletion, because afterwards the folder's current view can no
            // longer be compared with the one that went. Deleting a view that was not current
            // raises no ViewSwitch.
            const bool wasCurrent
                = CurrentViewName(**store, m_f).compare(m_v.name, Qt::CaseInsensitive) == 0;
            if (auto gone = DeleteFolderView(**store, m_f, m_v.name); !gone)
                return AppFail(gone.error().text);
            if (wasCurrent)
                RaiseViewSwitch(m_s, m_f.id);
            return Variant();
        });
    }

private:
    AppStatePtr m_s;
    FolderInfo m_f;
    ViewDef m_v;
};

// Count, Item(i from 1, or a name without regard to case: nothing when missing), Add(name,
// type, saveOption).
class ViewsObj : public platform::com::NamedObject {
public:
    ViewsObj(AppStatePtr state, FolderInfo folder)
        : m_s(std::move(state))
        , m_f(std::move(folder))
    {
        AddProperty(QStringLiteral("Count"), [this](std::vector<Variant>&) -> InvokeResult {
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            return Variant(std::int32_t(FolderViews(**store, m_f).size()));
        });
        AddMethod(QStringLiteral("Item"), [this](std::vector<Variant>& args) -> InvokeResult {
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            const Variant key = AppArg(args, 0);
            if (const auto* name = std::get_if<QString>(&key.Raw())) {
                auto view = FindFolderView(**store, m_f, *name);
                // A script can test for a view by name this way, since the empty answer is no
                // error. A number out of range does fail, further below.
                if (!view)
                    return Variant();
                return Variant(DispatchPtr(std::make_shared<ViewObj>(m_s, m_f, *view)));
            }
            const auto views = FolderViews(**store, m_f);
            const auto i = key.ToInt32();
            if (!i || *i < 1 || std::size_t(*i) > views.size())
                return AppFail(QStringLiteral("no such view"));
            return Variant(DispatchPtr(std::make_shared<ViewObj>(m_s, m_f, views[*i - 1])));
        });
        AddMethod(QStringLiteral("Add"), [this](std::vector<Variant>& args) -> InvokeResult {
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            // Trimmed before the checks, so a name made of spaces counts as none, and a name with
            // spaces around it is compared with the existing views without them.
            const QString name = AppArg(args, 0).ToText().value_or(QString()).trimmed();
            if (name.isEmpty())
                return AppFail(QStringLiteral("a view needs a name"));
            if (FindFolderView(**store, m_f, name))
                return AppFail(u"the folder already has a view " + name);
            // Type and save option may be left out or unreadable; the view is then a table view
            // with save option 0. It is saved before the object is returned, so the caller need
            // not call Save for the view to exist.
            ViewDef view { name, AppArg(args, 1).ToInt32().value_or(kViewTable),
                AppArg(args, 2).ToInt32().value_or(0), NewViewXml(name) };
            if (auto saved = SaveFolderView(**store, m_f, view); !saved)
                return AppFail(saved.error().text);
            return Variant(DispatchPtr(std::make_shared<ViewObj>(m_s, m_f, view)));
        });
    }

private:
    AppStatePtr m_s;
    FolderInfo m_f;
};

// Holds the folder's record as it was when the object was made. A later rename shows on folders
// fetched after it, not in the Name of this one.
class AppFolderObj : public platform::com::NamedObject {
public:
    AppFolderObj(AppStatePtr state, FolderInfo folder)
        : m_s(std::move(state))
        , m_f(std::move(folder))
    {
        AddProperty(QStringLiteral("Class"),
            [](std::vector<Variant>&) -> InvokeResult { return Variant(kClassFolder); });
        AddProperty(QStringLiteral("Name"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_f.name); });
        // The store's number as decimal text, the form that GetFolderFromID turns back into a
        // number.
        AddProperty(QStringLiteral("EntryID"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(QString::number(m_f.id));
        });
        AddProperty(QStringLiteral("FolderPath"), [this](std::vector<Variant>&) -> InvokeResult {
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            return Variant(u"\\\\" + PathBelowStore(**store, m_f));
        });
        AddProperty(QStringLiteral("Folders"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(std::make_shared<AppFoldersObj>(m_s, m_f.id)));
        });
        AddProperty(QStringLiteral("Parent"), [this](std::vector<Variant>&) -> InvokeResult {
            // Parent id 0 marks the top folder. Its parent is the application's one namespace
            // object and not a new one, because callers compare the two.
            if (m_f.parent == 0)
                return Variant(DispatchPtr(m_s->space.lock()));
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            auto parent = (*store)->Folder(m_f.parent);
            if (!parent)
                return AppFail(parent.error().text);
            return Variant(MakeAppFolder(m_s, *parent));
        });
        AddProperty(QStringLiteral("Application"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(m_s->application.lock()));
        });
        AddProperty(
            QStringLiteral("DefaultItemType"), [this](std::vector<Variant>&) -> InvokeResult {
                // In Outlook's numbering of item types 2 is a contact and 0 a mail message.
                return Variant(std::int32_t(m_f.kind == kFolderContacts ? 2 : 0));
            });
        AddProperty(QStringLiteral("Views"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(std::make_shared<ViewsObj>(m_s, m_f)));
        });
        AddProperty(QStringLiteral("CurrentView"), [this](std::vector<Variant>&) -> InvokeResult {
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            // The current view is kept by name and looked up again for each call, so every read
            // returns a separate object. XML put on one of them is lost unless Save is called on
            // that same object.
            auto view = FindFolderView(**store, m_f, CurrentViewName(**store, m_f));
            if (!view)
                return AppFail(QStringLiteral("the folder has no view"));
            return Variant(DispatchPtr(std::make_shared<ViewObj>(m_s, m_f, *view)));
        });
        // The session's own items of the folder: their events come from the store's change
        // log, whichever process changed it.
        AddProperty(QStringLiteral("Items"), [this](std::vector<Variant>&) -> InvokeResult {
            // The contacts are the cards of the address book, not messages of the store.
            if (m_f.kind == kFolderContacts)
                return Variant(DispatchPtr(std::make_shared<ContactItemsObj>(m_s)));
            auto session = m_s->Session();
            auto store = m_s->Store();
            if (!session || !store)
                return AppFail(session ? store.error() : session.error());
            // This object has no item events of its own, so the folder is found again in the
            // session by its path. The path must match what FolderPath shows: two backslashes,
            // then the top folder's name and the names below it.
            std::vector<Variant> path { Variant(u"\\\\" + PathBelowStore(**store, m_f)) };
            auto folder = (*session)->InvokeByName(
                QStringLiteral("GetFolderFromPath"), platform::com::InvokeKind::Method, path);
            if (!folder)
                return std::unexpected(folder.error());
            std::vector<Variant> none;
            return folder->ToObject()->InvokeByName(
                QStringLiteral("Items"), platform::com::InvokeKind::PropertyGet, none);
        });
    }

    std::int64_t Id() const { return m_f.id; }
    int Kind() const { return m_f.kind; }

private:
    AppStatePtr m_s;
    FolderInfo m_f;
};

DispatchPtr MakeAppFolder(const AppStatePtr& state, const FolderInfo& folder)
{
    return std::make_shared<AppFolderObj>(state, folder);
}

// Every folder of the store, depth first, each before its subfolders.
void CollectFolders(MailStore& store, const FolderInfo& folder, std::vector<FolderInfo>& out)
{
    out.push_back(folder);
    for (const FolderInfo& sub : store.SubFolders(folder.id))
        CollectFolders(store, sub, out);
}

// One send-and-receive of the store. When another process was sending, the mail that came
// after its claim would wait for that sender's next run: the store program is asked for one
// more run now, or a one-shot send waits for its turn.
class SyncObjectObj : public platform::com::NamedObject {
public:
    explicit SyncObjectObj(AppStatePtr state)
        : m_s(std::move(state))
    {
        AddProperty(QStringLiteral("Name"), [](std::vector<Variant>&) -> InvokeResult {
            return Variant(QStringLiteral("All Accounts"));
        });
        AddMethod(QStringLiteral("Start"), [this](std::vector<Variant>&) -> InvokeResult {
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            // Whoever starts it (the user's button or keys, an add-in for the fax it queued, as
            // the same button or this object): what is new and what is due goes; a mail refused
            // for good waits for the user to send that mail again.
            const SendReport report = (*store)->SendAndReceive();
            if (report.busy)
                AskStoreProgram(**store);
            // Start succeeds whatever became of the individual mails. Only a store that cannot be
            // opened is reported to the caller.
            return Variant();
        });
    }

private:
    // The store program is recognised by its window. Without that window no such program is there
    // to ask, and the queued mail is sent by SendQueuedMail instead.
    static void AskStoreProgram(const MailStore& store)
    {
        const platform::Hwnd window
            = platform::windows::FindWindow(kMailStoreWindowClass, kMailStoreCaption);
        if (window == 0) {
            (void)SendQueuedMail(store);
            return;
        }
        std::intptr_t answer = 0;
        // The command travels as UTF-8 text closed by a zero byte. A delivery error is logged and
        // goes no further, and the window's answer is received but not used.
        if (const std::int32_t error = platform::windows::SendCopyData(
                window, 0, 0, kSendReceiveCommand.toUtf8() + '\0', &answer);
            error != 0)
            LogLine(QStringLiteral("SyncObject.Start"),
                QStringLiteral("cannot ask the store program to send (error %1)").arg(error));
    }

    AppStatePtr m_s;
};

class SyncObjectsObj : public platform::com::NamedObject {
public:
    explicit SyncObjectsObj(AppStatePtr state)
        : m_s(std::move(state))
    {
        AddProperty(QStringLiteral("Count"),
            [](std::vector<Variant>&) -> InvokeResult { return Variant(std::int32_t(1)); });
        AddMethod(QStringLiteral("Item"), [this](std::vector<Variant>& args) -> InvokeResult {
            const Variant which = AppArg(args, 0);
            // The single group answers to two keys, its name in any case and the number 1. An
            // argument that is missing or cannot be read becomes 0 and fails, as 2 does.
            const bool byName = std::holds_alternative<QString>(which.Raw())
                && std::get<QString>(which.Raw())
                        .compare(QStringLiteral("All Accounts"), Qt::CaseInsensitive)
                    == 0;
            if (!byName && which.ToInt32().value_or(0) != 1)
                return AppFail(QStringLiteral("no such send/receive group"));
            return Variant(DispatchPtr(std::make_shared<SyncObjectObj>(m_s)));
        });
    }

private:
    AppStatePtr m_s;
};

class NamespaceObj : public platform::com::NamedObject {
public:
    explicit NamespaceObj(AppStatePtr state)
        : m_s(std::move(state))
    {
        AddProperty(QStringLiteral("Class"),
            [](std::vector<Variant>&) -> InvokeResult { return Variant(kClassNamespace); });
        AddMethod(
            QStringLiteral("GetDefaultFolder"), [this](std::vector<Variant>& args) -> InvokeResult {
                auto store = m_s->Store();
                if (!store)
                    return AppFail(store.error());
                const auto kind = AppArg(args, 0).ToInt32();
                if (!kind)
                    return AppFail(QStringLiteral("GetDefaultFolder needs a folder number"));
                auto folder = (*store)->DefaultFolder(*kind);
                if (!folder)
                    return AppFail(folder.error().text);
                return Variant(MakeAppFolder(m_s, *folder));
            });
        AddMethod(
            QStringLiteral("GetFolderFromID"), [this](std::vector<Variant>& args) -> InvokeResult {
                auto store = m_s->Store();
                if (!store)
                    return AppFail(store.error());
                bool ok = false;
                // toLongLong clears ok for text that is not a whole number, so such an id, or one
                // left out, is refused here without asking the store.
                const QString id = AppArg(args, 0).ToText().value_or(QString());
                const std::int64_t number = id.toLongLong(&ok);
                auto folder = ok ? (*store)->Folder(number)
                                 : std::expected<FolderInfo, StoreError>(std::unexpected(
                                     StoreError { u"no folder with the entry id " + id }));
                if (!folder)
                    return AppFail(folder.error().text);
                return Variant(MakeAppFolder(m_s, *folder));
            });
        // The store session's message, so it is the same kind of item as the folders give.
        AddMethod(
            QStringLiteral("GetItemFromID"), [this](std::vector<Variant>& args) -> InvokeResult {
                auto session = m_s->Session();
                if (!session)
                    return AppFail(session.error());
                std::vector<Variant> id { AppArg(args, 0) };
                return (*session)->InvokeByName(
                    QStringLiteral("GetMessageFromID"), platform::com::InvokeKind::Method, id);
            });
        // The namespace answers with itself. It takes the pointer from the state instead of making
        // a second namespace, so the result compares equal to what the caller already holds.
        AddProperty(QStringLiteral("Session"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(m_s->space.lock()));
        });
        AddProperty(QStringLiteral("SyncObjects"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(std::make_shared<SyncObjectsObj>(m_s)));
        });
        AddMethod(QStringLiteral("PickFolder"),
            [this](std::vector<Variant>&) -> InvokeResult { return PickFolder(); });
        AddProperty(QStringLiteral("Folders"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(std::make_shared<AppFoldersObj>(m_s, 0)));
        });
        for (const char* name : { "Application", "Parent" }) {
            AddProperty(QString::fromLatin1(name), [this](std::vector<Variant>&) -> InvokeResult {
                return Variant(DispatchPtr(m_s->application.lock()));
            });
        }
    }

private:
    InvokeResult PickFolder()
    {
        auto store = m_s->Store();
        if (!store)
            return AppFail(store.error());
        // The picker is a window: a process without a display has nobody to ask.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return AppFail(QStringLiteral("the folder picker needs a display"));
        std::vector<FolderInfo> folders;
        // folders and paths are filled in the same order, so the position the picker returns is
        // valid in both. Leaving a folder out of one list only would return the wrong folder.
        CollectFolders(**store, (*store)->TopFolder(), folders);
        QStringList paths;
        for (const FolderInfo& f : folders)
            paths << PathBelowStore(**store, f);
        const auto picked = PickFolderPath(paths, QStringLiteral("Select Folder"));
        // Closing the picker without a choice gives an empty Variant and no error, unlike the
        // address book, where cancelling fails with kMapiEUserCancel.
        if (!picked)
            return Variant();
        return Variant(MakeAppFolder(m_s, folders[*picked]));
    }

    AppStatePtr m_s;
};

// An explorer's events, in their interface's order.
enum ExplorerEvent : platform::com::DispId {
    kExplorerActivate = 0xF001,
    kExplorerFolderSwitch = 0xF002,
    kExplorerBeforeFolderSwitch = 0xF003,
    kExplorerViewSwitch = 0xF004,
    // Each value is written out because the ids are not consecutive: 0xF004 is followed by 0xF007.
    // Letting the enum count on would give this event and the next the wrong ids.
    kExplorerSelectionChange = 0xF007,
    kExplorerClose = 0xF008,
};

// Keeps the ids and the kind of folder as they stood when Selection was asked for. After the user
// selects something else, this object still describes the old selection.
class SelectionObj : public platform::com::NamedObject {
public:
    SelectionObj(AppStatePtr state, QStringList ids, bool contacts)
        : m_s(std::move(state))
        , m_ids(std::move(ids))
        , m_contacts(contacts)
    {
        AddProperty(QStringLiteral("Count"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(std::int32_t(m_ids.size()));
        });
        AddMethod(QStringLiteral("Item"), [this](std::vector<Variant>& args) -> InvokeResult {
            const auto i = AppArg(args, 0).ToInt32();
            if (!i || *i < 1 || *i > m_ids.size())
                return AppFail(QStringLiteral("no such item in the selection"));
            if (m_contacts) {
                // A temporary collection reads the cards afresh for this lookup, so a contact
                // deleted since it was selected fails here instead of returning old data.
                if (DispatchPtr contact = ContactItemsObj(m_s).ById(m_ids[*i - 1]))
                    return Variant(contact);
                return AppFail(u"no contact " + m_ids[*i - 1]);
            }
            auto session = m_s->Session();
            if (!session)
                return AppFail(session.error());
            std::vector<Variant> id { Variant(m_ids[*i - 1]) };
            return (*session)->InvokeByName(
                QStringLiteral("GetMessageFromID"), platform::com::InvokeKind::Method, id);
        });
    }

private:
    AppStatePtr m_s;
    QStringList m_ids;
    bool m_contacts;
};

class ExplorerObj : public platform::com::NamedObject,
                    public std::enable_shared_from_this<ExplorerObj> {
public:
    // The bars are built from m_s and not from the parameter, which has been moved from by then;
    // m_s must stay declared before m_bars. Following the bars needs shared_from_this, which does
    // not work inside a constructor, so ExplorersObj::Add calls FollowBars afterwards.
    ExplorerObj(AppStatePtr state, DispatchPtr folder)
        : m_s(std::move(state))
        , m_folder(std::move(folder))
        , m_bars(NewExplorerBars(m_s->major))
    {
        AddProperty(QStringLiteral("CommandBars"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(DispatchPtr(m_bars)); });
        // The host's own Send/Receive buttons run the store's send and receive.
        for (const office::CommandBarPtr& bar : m_bars->Bars()) {
            // Each bar is searched for the button by its id. Bars without it, and buttons without
            // an event source, are passed over.
            auto button
                = bar->Find(office::kMsoControlButton, kIdSendReceive, QString(), false, true);
            if (!button || !button->Events())
                continue;
            // The handler holds the shared state and not the explorer. As the state lists the
            // explorer that owns these bars, this is one more link of the cycle that ends when the
            // application clears its lists.
            AppStatePtr state = m_s;
            button->Events()->Advise(
                [state](const platform::com::EventInfo&, std::vector<Variant>&) {
                    // An object on the stack is enough, because Start is finished when the call
                    // returns. A button click has no caller waiting for an error, so a failure is
                    // only logged.
                    SyncObjectObj sync(state);
                    std::vector<Variant> none;
                    if (auto r = sync.InvokeByName(
                            QStringLiteral("Start"), platform::com::InvokeKind::Method, none);
                        !r)
                        LogLine(QStringLiteral("OutlookHost"), r.error().description);
                });
        }
        AddEvent(QStringLiteral("Activate"), kExplorerActivate);
        AddEvent(QStringLiteral("FolderSwitch"), kExplorerFolderSwitch);
        AddEvent(QStringLiteral("BeforeFolderSwitch"), kExplorerBeforeFolderSwitch);
        AddEvent(QStringLiteral("ViewSwitch"), kExplorerViewSwitch);
        AddEvent(QStringLiteral("SelectionChange"), kExplorerSelectionChange);
        AddEvent(QStringLiteral("Close"), kExplorerClose);
        AddProperty(QStringLiteral("Class"),
            [](std::vector<Variant>&) -> InvokeResult { return Variant(kClassExplorer); });
        AddProperty(
            QStringLiteral("CurrentFolder"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_folder); },
            [this](const Variant& value, std::vector<Variant>&) -> InvokeResult {
                return SwitchFolder(value.ToObject());
            });
        AddProperty(QStringLiteral("Selection"), [this](std::vector<Variant>&) -> InvokeResult {
            // The folder open now decides how the ids are read: in the contacts folder they are
            // UIDs of cards, elsewhere ids that the store session knows.
            const auto folder = std::dynamic_pointer_cast<AppFolderObj>(m_folder);
            return Variant(DispatchPtr(std::make_shared<SelectionObj>(
                m_s, m_selection, folder && folder->Kind() == kFolderContacts)));
        });
        AddMethod(QStringLiteral("Activate"), [this](std::vector<Variant>&) -> InvokeResult {
            Activate();
            return Variant();
        });
        AddMethod(QStringLiteral("Display"), [this](std::vector<Variant>&) -> InvokeResult {
            Activate();
            return Variant();
        });
        AddMethod(QStringLiteral("Close"), [this](std::vector<Variant>&) -> InvokeResult {
            Close();
            return Variant();
        });
        AddProperty(QStringLiteral("Application"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(m_s->application.lock()));
        });
    }

    // The bars are shared and a caller may keep them longer than the explorer, so the explorer
    // takes its callback off them here.
    ~ExplorerObj() override { m_bars->StopFollowing(m_following); }
    // A copy would carry the same m_following and stop that following a second time.
    ExplorerObj(const ExplorerObj&) = delete;
    ExplorerObj& operator=(const ExplorerObj&) = delete;

    // A change of the bars, an add-in's too, is one more reason for OnUpdate.
    void FollowBars()
    {
        // The explorer owns the bars, and the bars keep this callback. A strong pointer in it
        // would keep the explorer alive for good.
        std::weak_ptr<ExplorerObj> weak = shared_from_this();
        m_following = m_bars->FollowChanges([weak] {
            if (auto self = weak.lock())
                self->ScheduleUpdate();
        });
    }

    bool IsOpen() const { return m_open; }
    std::int64_t FolderId() const
    {
        const auto folder = std::dynamic_pointer_cast<AppFolderObj>(m_folder);
        return folder ? folder->Id() : 0;
    }
    void RaiseViewSwitch()
    {
        std::vector<Variant> none;
        FireEvent(QStringLiteral("ViewSwitch"), none);
        ScheduleUpdate();
    }

    // Nothing sets m_open back to true, so a closed explorer stays closed: Activate, Close and
    // Select then do nothing, and SwitchFolder fails.
    void Activate()
    {
        if (!m_open)
            return;
        // Set before the event, so a handler that asks for ActiveExplorer already gets this one.
        m_s->activeExplorer = shared_from_this();
        std::vector<Variant> none;
        FireEvent(QStringLiteral("Activate"), none);
    }

    // Closing removes the explorer from the application first, so a handler of Close sees
    // the explorers that remain.
    void Close()
    {
        if (!m_open)
            return;
        // Cleared before the event, so a Close handler that calls Close again returns at once and
        // the event is raised a single time.
        m_open = false;
        LeaveWindowList(m_s->explorers, m_s->activeExplorer, shared_from_this());
        std::vector<Variant> none;
        FireEvent(QStringLiteral("Close"), none);
    }

    void Select(const QStringList& ids)
    {
        // The same ids in another order count as a new selection, since the lists are compared
        // item by item.
        if (!m_open || ids == m_selection)
            return;
        m_selection = ids;
        std::vector<Variant> none;
        FireEvent(QStringLiteral("SelectionChange"), none);
        ScheduleUpdate();
    }

    // The bars' OnUpdate follows changes of what they act on, one for a burst of changes.
    void ScheduleUpdate()
    {
        // While a run is queued, further requests are dropped: three changes in a row lead to one
        // OnUpdate, raised once control is back in the event loop. Since the timer holds the
        // explorer weakly, a pending run does not keep it alive.
        if (m_updateDue)
            return;
        m_updateDue = true;
        std::weak_ptr<ExplorerObj> weak = shared_from_this();
        QTimer::singleShot(0, [weak] {
            if (auto self = weak.lock()) {
                // Cleared before OnUpdate is raised, so that a change made by one of its handlers
                // can queue the next run. An explorer closed in the meantime is left out.
                self->m_updateDue = false;
                if (self->m_open)
                    self->m_bars->FireOnUpdate();
            }
        });
    }

    // BeforeFolderSwitch(newFolder, cancel) may cancel; the selection of the old folder goes.
    InvokeResult SwitchFolder(const DispatchPtr& folder)
    {
        // Refused before any event goes out. FolderId and Selection cast m_folder back to
        // AppFolderObj, so no other kind of object may be stored there.
        if (!std::dynamic_pointer_cast<AppFolderObj>(folder))
            return AppFail(QStringLiteral("CurrentFolder takes a folder"));
        if (!m_open)
            return AppFail(QStringLiteral("the explorer is closed"));
        // The handlers get this vector itself and cancel by setting the second value to true. The
        // old folder then stays, no further event follows, and the put still reports success.
        std::vector<Variant> before { Variant(folder), Variant(false) };
        FireEvent(QStringLiteral("BeforeFolderSwitch"), before);
        if (before.size() > 1 && before[1].ToBool().value_or(false))
            return Variant();
        m_folder = folder;
        std::vector<Variant> none;
        FireEvent(QStringLiteral("FolderSwitch"), none);
        // The selected ids belong to the old folder. SelectionChange follows FolderSwitch, and
        // only where something was selected before.
        if (!m_selection.isEmpty()) {
            m_selection.clear();
            FireEvent(QStringLiteral("SelectionChange"), none);
        }
        ScheduleUpdate();
        return Variant();
    }

private:
    AppStatePtr m_s;
    DispatchPtr m_folder;
    std::shared_ptr<office::CommandBars> m_bars;
    QStringList m_selection;
    bool m_open = true;
    bool m_updateDue = false;
    int m_following = 0;
};

// Every open explorer on the folder hears of its new view.
void RaiseViewSwitch(const AppStatePtr& state, std::int64_t folderId)
{
    // A copy of the list, because a ViewSwitch handler may open or close explorers while the loop
    // runs. IsOpen then passes over those closed on the way.
    const auto explorers = state->explorers;
    for (const auto& explorer : explorers) {
        if (explorer->IsOpen() && explorer->FolderId() == folderId)
            explorer->RaiseViewSwitch();
    }
}

// Started with the first explorer; a spooler that cannot be watched leaves OnUpdate to the
// other changes.
void WatchDefaultPrinter(const AppStatePtr& s)
{
    // Called for each new explorer, but the first call settles it. A watch that could not be set
    // up also counts as done and is not tried again.
    if (s->printerWatch)
        return;
    s->printerWatch = std::make_unique<platform::ChangeWatch>();
    // The choice at this moment is what later wake-ups are compared with. If it cannot be read it
    // counts as blank, here and in the handler below, so a printer chosen afterwards is seen as a
    // change.
    if (platform::print::GetChosenDefaultPrinter(&s->defaultPrinter) != 0)
        s->defaultPrinter.clear();
    if (!platform::print::WatchJobs(*s->printerWatch) || s->printerWatch->Descriptor() < 0)
        return;
    s->printerNotifier
        = std::make_unique<QSocketNotifier>(s->printerWatch->Descriptor(), QSocketNotifier::Read);
    // The state owns the notifier that keeps this handler, so a strong pointer would never let the
    // state go.
    std::weak_ptr<AppState> weak = s;
    QObject::connect(s->printerNotifier.get(), &QSocketNotifier::activated, [weak] {
        const AppStatePtr state = weak.lock();
        if (!state)
            return;
        state->printerWatch->Drain();
        QString chosen;
        if (platform::print::GetChosenDefaultPrinter(&chosen) != 0)
            chosen.clear();
        // The watch wakes for other changes of the spooler too. Only a different default printer
        // goes on to the explorers.
        if (chosen == state->defaultPrinter)
            return;
        state->defaultPrinter = chosen;
        // The list itself can be walked here, as ScheduleUpdate only queues work and no add-in
        // code runs inside the loop.
        for (const auto& explorer : state->explorers)
            explorer->ScheduleUpdate();
    });
}

class ExplorersObj : public platform::com::NamedObject {
public:
    explicit ExplorersObj(AppStatePtr state)
        : m_s(std::move(state))
    {
        AddEvent(QStringLiteral("NewExplorer"), 0xF001);
        AddProperty(QStringLiteral("Count"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(std::int32_t(m_s->explorers.size()));
        });
        AddMethod(QStringLiteral("Item"), [this](std::vector<Variant>& args) -> InvokeResult {
            const auto i = AppArg(args, 0).ToInt32();
            if (!i || *i < 1 || std::size_t(*i) > m_s->explorers.size())
                return AppFail(QStringLiteral("no such explorer"));
            return Variant(DispatchPtr(m_s->explorers[std::size_t(*i) - 1]));
        });
        AddMethod(QStringLiteral("Add"), [this](std::vector<Variant>& args) -> InvokeResult {
            const DispatchPtr folder = AppArg(args, 0).ToObject();
            if (!std::dynamic_pointer_cast<AppFolderObj>(folder))
                return AppFail(QStringLiteral("Add takes a folder"));
            return Variant(DispatchPtr(Add(folder)));
        });
    }

    // The explorer is listed before NewExplorer is raised, so a handler already finds it through
    // Count and Item. Opening does not make it the active one; that takes a call of Activate or
    // Display. The folder must have been checked by the caller.
    std::shared_ptr<ExplorerObj> Add(const DispatchPtr& folder)
    {
        auto explorer = std::make_shared<ExplorerObj>(m_s, folder);
        explorer->FollowBars();
        WatchDefaultPrinter(m_s);
        m_s->explorers.push_back(explorer);
        std::vector<Variant> args { Variant(DispatchPtr(explorer)) };
        FireEvent(QStringLiteral("NewExplorer"), args);
        return explorer;
    }

private:
    AppStatePtr m_s;
};

class InspectorObj : public platform::com::NamedObject,
                     public std::enable_shared_from_this<InspectorObj> {
public:
    InspectorObj(AppStatePtr state, DispatchPtr item)
        : m_s(std::move(state))
        , m_item(std::move(item))
    {
        // The class is asked for by name, because an item may be a contact made here or a message
        // of the store session. A failure at any step of the chain becomes 0 instead of an error,
        // so an item that cannot tell its class still gets an inspector. The answer is needed
        // first, as it chooses the bars.
        std::vector<Variant> none;
        const bool contact = m_item
                                 ->InvokeByName(QStringLiteral("Class"),
                                     platform::com::InvokeKind::PropertyGet, none)
                                 .value_or(Variant())
                                 .ToInt32()
                                 .value_or(0)
            == kClassContact;
        m_bars = NewInspectorBars(m_s->major, contact);
        AddProperty(QStringLiteral("CommandBars"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(DispatchPtr(m_bars)); });
        AddEvent(QStringLiteral("Activate"), 0xF001);
        AddEvent(QStringLiteral("Close"), 0xF008);
        AddProperty(QStringLiteral("Class"),
            [](std::vector<Variant>&) -> InvokeResult { return Variant(kClassInspector); });
        AddProperty(QStringLiteral("CurrentItem"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_item); });
        AddMethod(QStringLiteral("Activate"), [this](std::vector<Variant>&) -> InvokeResult {
            Activate();
            return Variant();
        });
        AddMethod(QStringLiteral("Display"), [this](std::vector<Variant>&) -> InvokeResult {
            Display();
            return Variant();
        });
        AddMethod(QStringLiteral("Close"), [this](std::vector<Variant>&) -> InvokeResult {
            Close();
            return Variant();
        });
    }

    bool IsOpen() const { return m_open; }

    // The window is made once; a later Display only brings the inspector to the front.
    void Display()
    {
        if (!m_open)
            return;
        if (!m_shown) {
            // Set before the maker is called, so a Display that comes back out of it does not make
            // a second window.
            m_shown = true;
            if (m_s->inspectorWindows)
                m_s->inspectorWindows(shared_from_this());
        }
        Activate();
    }

    void Activate()
    {
        if (!m_open)
            return;
        m_s->activeInspector = shared_from_this();
        std::vector<Variant> none;
        FireEvent(QStringLiteral("Activate"), none);
    }

    // Keeps the order of an explorer's Close: marked closed, taken off the list, then announced,
    // so handlers see only the inspectors that remain.
    void Close()
    {
        if (!m_open)
            return;
        m_open = false;
        LeaveWindowList(m_s->inspectors, m_s->activeInspector, shared_from_this());
        std::vector<Variant> none;
        FireEvent(QStringLiteral("Close"), none);
    }

private:
    AppStatePtr m_s;
    DispatchPtr m_item;
    std::shared_ptr<office::CommandBars> m_bars;
    bool m_open = true;
    bool m_shown = false;
};

class InspectorsObj : public platform::com::NamedObject {
public:
    explicit InspectorsObj(AppStatePtr state)
        : m_s(std::move(state))
    {
        AddEvent(QStringLiteral("NewInspector"), 0xF001);
        AddProperty(QStringLiteral("Count"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(std::int32_t(m_s->inspectors.size()));
        });
        AddMethod(QStringLiteral("Item"), [this](std::vector<Variant>& args) -> InvokeResult {
            const auto i = AppArg(args, 0).ToInt32();
            if (!i || *i < 1 || std::size_t(*i) > m_s->inspectors.size())
                return AppFail(QStringLiteral("no such inspector"));
            return Variant(DispatchPtr(m_s->inspectors[std::size_t(*i) - 1]));
        });
        AddMethod(QStringLiteral("Add"), [this](std::vector<Variant>& args) -> InvokeResult {
            const DispatchPtr item = AppArg(args, 0).ToObject();
            if (!item)
                return AppFail(QStringLiteral("Add takes an item"));
            return Variant(DispatchPtr(Add(item)));
        });
    }

    // Only lists and announces the inspector. No window is made before Display, so a NewInspector
    // handler can advise on the inspector before the user sees anything of it.
    std::shared_ptr<InspectorObj> Add(const DispatchPtr& item)
    {
        auto inspector = std::make_shared<InspectorObj>(m_s, item);
        m_s->inspectors.push_back(inspector);
        std::vector<Variant> args { Variant(DispatchPtr(inspector)) };
        FireEvent(QStringLiteral("NewInspector"), args);
        return inspector;
    }

private:
    AppStatePtr m_s;
};

// Owns the namespace and the two window collections, which in turn hold the state. Since the state
// points back only weakly, the application ends with its last outside reference, and its
// destructor can then free the windows.
class ApplicationObj : public platform::com::NamedObject {
public:
    // Explorers and inspectors hold the shared state they are listed in: the application lets
    // them go.
    ~ApplicationObj() override
    {
        m_s->inspectors.clear();
        m_s->explorers.clear();
    }

    explicit ApplicationObj(AppStatePtr state)
        : m_s(std::move(state))
    {
        AddProperty(QStringLiteral("Class"),
            [](std::vector<Variant>&) -> InvokeResult { return Variant(kClassApplication); });
        AddProperty(QStringLiteral("Session"),
            [this](std::vector<Variant>&) -> InvokeResult { return Namespace(); });
        AddMethod(
            QStringLiteral("GetNamespace"), [this](std::vector<Variant>& args) -> InvokeResult {
                // MAPI in upper or lower case is the one name accepted, so a call without an
                // argument fails too.
                const QString type = AppArg(args, 0).ToText().value_or(QString());
                if (type.compare(QStringLiteral("MAPI"), Qt::CaseInsensitive) != 0)
                    return AppFail(u"no namespace \"" + type + u"\"");
                return Namespace();
            });
        for (const char* name : { "Application", "Parent" }) {
            AddProperty(QString::fromLatin1(name), [this](std::vector<Variant>&) -> InvokeResult {
                return Variant(DispatchPtr(m_s->application.lock()));
            });
        }
        AddProperty(QStringLiteral("Version"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_s->version); });
        AddProperty(QStringLiteral("Explorers"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(Explorers()); });
        AddProperty(QStringLiteral("Inspectors"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(Inspectors()); });
        // Names the explorer last activated. One that was opened but not activated is not reported
        // here, and where there is none the answer is a null object.
        AddMethod(QStringLiteral("ActiveExplorer"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(m_s->activeExplorer.lock()));
        });
        AddMethod(QStringLiteral("ActiveInspector"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(m_s->activeInspector.lock()));
        });
    }

    void SetVersion(int major)
    {
        m_s->major = major;
        m_s->version = QString::number(major) + QStringLiteral(".0.0.0");
    }

    // The collections are kept: their events go to whoever advised on them.
    std::shared_ptr<ExplorersObj> Explorers()
    {
        if (!m_explorers)
            m_explorers = std::make_shared<ExplorersObj>(m_s);
        return m_explorers;
    }
    std::shared_ptr<InspectorsObj> Inspectors()
    {
        if (!m_inspectors)
            m_inspectors = std::make_shared<InspectorsObj>(m_s);
        return m_inspectors;
    }
    void SetInspectorWindows(InspectorWindowMaker maker)
    {
        m_s->inspectorWindows = std::move(maker);
    }

private:
    // The one namespace of the application: callers compare what Parent gives them with it.
    InvokeResult Namespace()
    {
        // Two pointers share the work: m_space keeps the namespace alive, and the weak one in the
        // state lets folders reach it. A strong one in the state would close a cycle, as the
        // namespace holds the state.
        DispatchPtr space = m_s->space.lock();
        if (!space) {
            space = std::make_shared<NamespaceObj>(m_s);
            m_space = space;
            m_s->space = space;
        }
        return Variant(space);
    }

    AppStatePtr m_s;
    DispatchPtr m_space;
    std::shared_ptr<ExplorersObj> m_explorers;
    std::shared_ptr<InspectorsObj> m_inspectors;
};

// How long a copy handed to the mail program is kept: the mail program reads it when the
// message is sent, which may be days later.
constexpr qint64 kAttachmentCopyDays = 30;
// How long xdg-email is given to say that no mail program took the message.
constexpr int kMailerAnswerMs = 15000;
const QString kNoMailProgram
    = QStringLiteral("No mail program is set up to send the file as an attachment.");

void RemoveOldCopies(const QString& dir)
{
    // With 30 days, an entry last changed 31 days ago goes and one of 29 days stays. Both times
    // are compared in UTC, so a change of the local clock does not move the limit.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addDays(-kAttachmentCopyDays);
    const QFileInfoList entries
        = QDir(dir).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.lastModified().toUTC() >= limit)
            continue;
        // isDir follows a symbolic link. A link to a folder is therefore singled out and removed
        // as a link, so that the files in its target are not deleted.
        const bool removed = entry.isDir() && !entry.isSymLink()
            ? QDir(entry.filePath()).removeRecursively()
            : QFile::remove(entry.filePath());
        // A copy that cannot be removed is logged and the loop goes on: the clean-up must not keep
        // a new mail from being sent.
        if (!removed)
            LogLine(
                QStringLiteral("OutlookHost"), u"cannot remove the old copy " + entry.filePath());
    }
}

} // namespace

DispatchPtr NewApplication()
{
    // When an application is already registered as running, the caller gets that one, with its
    // windows and version, and no second state is made.
    if (auto running = platform::com::GetObject(QString::fromLatin1(kApplicationClsid)))
        return *running;
    auto state = std::make_shared<AppState>();
    auto app = std::make_shared<ApplicationObj>(state);
    // Possible only now that the application has a shared owner. Without this link, contacts could
    // not open their windows and the Application properties would give nothing.
    state->application = app;
    return app;
}

void SetApplicationVersion(const DispatchPtr& application, int major)
{
    // An object that is not an ApplicationObj of this process fails the cast and is left as it is,
    // without any report.
    if (auto app = std::dynamic_pointer_cast<ApplicationObj>(application))
        app->SetVersion(major);
}

DispatchPtr OpenExplorer(const DispatchPtr& application, const DispatchPtr& folder)
{
    // Both kinds are checked here because ExplorersObj::Add takes what it is given. A wrong object
    // gives a null result.
    auto app = std::dynamic_pointer_cast<ApplicationObj>(application);
    if (!app || !std::dynamic_pointer_cast<AppFolderObj>(folder))
        return nullptr;
    return app->Explorers()->Add(folder);
}

DispatchPtr OpenInspector(const DispatchPtr& application, const DispatchPtr& item)
{
    auto app = std::dynamic_pointer_cast<ApplicationObj>(application);
    if (!app || !item)
        return nullptr;
    return app->Inspectors()->Add(item);
}

DispatchPtr DisplayItem(const DispatchPtr& application, const DispatchPtr& item)
{
    // The inspector is made and announced first; only then is the item asked whether it may open,
    // and the window appears last. A null result means that the item refused or that no inspector
    // could be made.
    const DispatchPtr inspector = OpenInspector(application, item);
    if (!inspector)
        return nullptr;
    auto shown = std::dynamic_pointer_cast<InspectorObj>(inspector);
    if (RaiseItemOpen(item)) {
        if (shown)
            shown->Display();
        return inspector;
    }
    // Cancelled: the inspector goes before anything of it showed.
    if (shown)
        shown->Close();
    return nullptr;
}

std::expected<void, QString> ComposeWithAttachment(
    const DispatchPtr& application, const QString& file)
{
    // Reduces each failure to its text and treats a null object as a store that cannot be opened,
    // so the steps below can pass on results without checks of their own.
    const auto call
        = [](const DispatchPtr& object, const QString& member, platform::com::InvokeKind kind,
              std::vector<Variant> args = {}) -> std::expected<Variant, QString> {
        if (!object)
            return std::unexpected(QStringLiteral("the mail store cannot be opened"));
        auto r = object->InvokeByName(member, kind, args);
        if (!r)
            return std::unexpected(r.error().description);
        return *r;
    };
    // Each step runs only when the one before it succeeded and otherwise hands on its error. If
    // GetDefaultFolder fails, then items, item and done all carry that text, and it ends up in the
    // message at the end.
    const auto session
        = call(application, QStringLiteral("Session"), platform::com::InvokeKind::PropertyGet);
    const auto drafts = session
        ? call(session->ToObject(), QStringLiteral("GetDefaultFolder"),
            platform::com::InvokeKind::Method, { Variant(std::int32_t(kFolderDrafts)) })
        : session;
    const auto items = drafts
        ? call(drafts->ToObject(), QStringLiteral("Items"), platform::com::InvokeKind::PropertyGet)
        : drafts;
    const auto item = items
        ? call(items->ToObject(), QStringLiteral("Add"), platform::com::InvokeKind::Method,
            { Variant(QStringLiteral("IPM.Note")) })
        : items;
    const DispatchPtr mail = item ? item->ToObject() : nullptr;
    // The file's own name is what the recipient sees first.
    auto done = item ? call(mail, QStringLiteral("Subject"), platform::com::InvokeKind::PropertyPut,
                    { Variant(QFileInfo(file).fileName()) })
                     : item;
    if (done) {
        const auto attachments
            = call(mail, QStringLiteral("Attachments"), platform::com::InvokeKind::PropertyGet);
        done = attachments ? call(attachments->ToObject(), QStringLiteral("Add"),
                   platform::com::InvokeKind::Method, { Variant(file) })
                           : attachments;
    }
    // Saved last, so that the stored draft has both its subject and its attachment.
    if (done)
        done = call(mail, QStringLiteral("Save"), platform::com::InvokeKind::Method);
    if (!done)
        return std::unexpected(u"A new mail with the file cannot be made: " + done.error());
    // By now the draft is stored. When its window is refused, the caller gets an error, but the
    // draft is not taken away here.
    if (!DisplayItem(application, mail))
        return std::unexpected(QStringLiteral("The new mail with the file cannot be shown."));
    return {};
}

void SetInspectorWindowMaker(const DispatchPtr& application, InspectorWindowMaker maker)
{
    if (auto app = std::dynamic_pointer_cast<ApplicationObj>(application))
        app->SetInspectorWindows(std::move(maker));
}

void SelectInExplorer(const DispatchPtr& explorer, const QStringList& entryIds)
{
    // In the contacts folder the ids must be UIDs of cards, elsewhere message ids of the store
    // session, because that is how the selection resolves them later.
    if (auto e = std::dynamic_pointer_cast<ExplorerObj>(explorer))
        e->Select(entryIds);
}

QString AttachmentCopiesDir()
{
    return platform::RootFolderPath(platform::RootFolder::Outside)
        + QStringLiteral("/outlook/attachments");
}

QString DesktopMailProgram()
{
    // Asks the desktop which program handles mailto links; the answer is the name of a desktop
    // entry, such as mailer.desktop. A blank result stands for several cases alike: no xdg-mime,
    // no answer in time, or no program set.
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty())
        return {};
    QProcess run;
    run.start(query,
        { QStringLiteral("query"), QStringLiteral("default"),
            QStringLiteral("x-scheme-handler/mailto") });
    // Also false when the process could not be started. A process that hangs is killed and waited
    // for, so that it has ended before run goes out of scope.
    if (!run.waitForFinished(kMailerAnswerMs)) {
        run.kill();
        run.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(run.readAllStandardOutput()).trimmed();
}

// Mails a copy, so the caller may change or delete its file while the mail program still needs it.
// Each failure after the copy's folder was made removes that folder again. On success the folder
// stays, and a later call clears it away once it is old enough.
std::expected<void, QString> MailFileAsAttachment(
    const QString& file, const QString& attachmentsDir)
{
    if (!QDir().mkpath(attachmentsDir))
        return std::unexpected(u"The folder " + attachmentsDir + u" cannot be created.");
    RemoveOldCopies(attachmentsDir);
    const QFileInfo source(file);
    if (!source.isFile())
        return std::unexpected(u"There is no file " + file + u'.');
    // A folder per copy keeps the file's own name, which the recipient sees.
    QString folder;
    // mkdir fails for a folder that exists, so success means that this call alone made it. Two
    // calls in the same millisecond end up with names ending in -0 and -1. After 100 failed tries
    // the cause is taken to be the parent folder, and the call gives up.
    for (int i = 0; folder.isEmpty() && i < 100; ++i) {
        const QString candidate = attachmentsDir + u'/'
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")) + u'-'
            + QString::number(i);
        if (QDir().mkdir(candidate))
            folder = candidate;
    }
    if (folder.isEmpty())
        return std::unexpected(u"No folder can be created in " + attachmentsDir + u'.');
    const QString copy = folder + u'/' + source.fileName();
    if (!QFile::copy(source.filePath(), copy)) {
        QDir(folder).removeRecursively();
        return std::unexpected(u"The file " + file + u" cannot be copied.");
    }
    const QString mailer = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (mailer.isEmpty()) {
        QDir(folder).removeRecursively();
        return std::unexpected(kNoMailProgram);
    }
    // On the heap: a mail program that stays in front of its opener must outlive this call
    // and this process, which a QProcess going out of scope would kill.
    auto* run = new QProcess;
    run->setProgram(mailer);
    run->setArguments({ QStringLiteral("--attach"), copy });
    // Nobody here reads what the mail program prints. Forwarded, its output goes to this process's
    // own streams and does not pile up in run.
    run->setProcessChannelMode(QProcess::ForwardedChannels);
    run->start();
    if (!run->waitForStarted()) {
        delete run;
        QDir(folder).removeRecursively();
        return std::unexpected(kNoMailProgram);
    }
    // Only a quick failure is reported; a mail program still open is left running.
    if (!run->waitForFinished(kMailerAnswerMs))
        return {};
    // Reached only when xdg-email ended within the waiting time, for which this call blocks. The
    // exit code means something only after a normal exit, so a crash is checked for separately.
    // Both are read before run is deleted.
    const bool failed = run->exitStatus() != QProcess::NormalExit || run->exitCode() != 0;
    const int code = run->exitCode();
    delete run;
    if (failed) {
        QDir(folder).removeRecursively();
        return std::unexpected(
            kNoMailProgram + u" (xdg-email ended with " + QString::number(code) + u')');
    }
    return {};
}

} // namespace outlook
