/*
 * Exercises the mail program in two ways. Some cases create its objects in this process, call them
 * by name through AppGet and AppCall and run the event queue by hand; others start the OutlookHost
 * executable and work its windows from outside, by window handle and control name. Both kinds open
 * the same store as the program does, so a result can be checked on disk as well as on screen. The
 * started program runs on its own time, so helpers poll until a condition holds or kDriveTimeoutMs
 * passes and hand back the last state seen; the assertion after them gives the verdict.
 * ApplicationTest and OutlookHostTest write the class registration before anything is created or
 * started.
 */
#include "outside/outlook/Application.h"

#include "outside/outlook/ExplorerWindow.h"
#include "outside/outlook/HostBars.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/outlook/VCard.h"
#include "platform/com/NamedObject.h"
#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/log/Log.h"
#include "platform/print/Spooler.h"
#include "platform/registry/Registry.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/SmtpReceiver.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QMultiMap>
#include <QProcess>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/time.h>

namespace outlook {
namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;
using namespace Qt::StringLiterals;

// The limit of a single wait in milliseconds, not of a whole test: a test with ten waits may take
// ten times as long before it fails. A wait whose condition holds returns at once, so a generous
// value costs time just in failing runs.
constexpr int kDriveTimeoutMs = 30000;

// Reads a property by name. A failed read is recorded as a non-fatal failure and yields an empty
// Variant, so the test runs on to its next check; where the result is an object that later lines
// use, the caller has to assert that it is there. The object itself must not be null. args is a
// copy of the caller's, so whatever the call writes into it ends here.
Variant AppGet(const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    auto r = o->InvokeByName(QString::fromLatin1(name), InvokeKind::PropertyGet, args);
    // The conditional matters: error() may be asked of a std::expected only while it holds no
    // value, and the message is built from it.
    EXPECT_TRUE(r) << name << ": " << (r ? "" : qPrintable(r.error().description));
    return r ? *r : Variant();
}

// Calls a method by name, with the same treatment of failures as AppGet. A test that expects a
// refusal goes to InvokeByName itself, because a refused call through this helper would mark the
// test as failed.
Variant AppCall(const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    auto r = o->InvokeByName(QString::fromLatin1(name), InvokeKind::Method, args);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : qPrintable(r.error().description));
    return r ? *r : Variant();
}

// The folder's path as the options dialog builds it: names up the Parent chain while the
// object is a folder.
QString PathUp(DispatchPtr folder)
{
    QString path;
    // The walk ends at the namespace, which is the top folder's Parent and has another Class.
    // value_or(-1) makes a class that cannot be read as a number end it too, and a null folder
    // gives "" without a call.
    while (folder && AppGet(folder, "Class").ToInt32().value_or(-1) == kClassFolder) {
        const QString name = AppGet(folder, "Name").ToText().value_or(QString());
        // Names are put in front, as the walk goes from the leaf upwards. For the Inbox the first
        // pass gives "Inbox" and the second "Personal Folders\Inbox"; the third object is the
        // namespace, and the loop is over.
        path = path.isEmpty() ? name : name + u'\\' + path;
        folder = AppGet(folder, "Parent").ToObject();
    }
    return path;
}

// The fixture of the tests that use the program's objects inside the test process. Nothing runs
// their event loop here, so a test that waits for something queued has to call processEvents
// itself.
class ApplicationTest : public qvil::test::WorldRootTest {
protected:
    // Writes the registration and registers the classes in this process; the first test reads the
    // registration back from the registry. OutlookHostTest leaves the second call out, since its
    // objects live in the program it starts. A fatal failure here keeps googletest from running
    // the test's body.
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_EQ(WriteOutlookRegistration(), 0);
        RegisterOutlookClasses();
    }

    // A shortcut for tests that need no application object of their own: it creates one and
    // returns its namespace. Null comes back after a recorded failure, so a caller asserts the
    // result before using it.
    DispatchPtr Namespace()
    {
        auto app = platform::com::CreateObject(QString::fromLatin1(kApplicationProgId));
        EXPECT_TRUE(app);
        if (!app)
            return nullptr;
        return AppCall(*app, "GetNamespace", { Variant(QStringLiteral("MAPI")) }).ToObject();
    }
};

// Follows one application object through the table of running objects: created but not found,
// registered and found by lookup and by creation alike, then revoked. After that it checks the
// namespace's identity and the registry entries under which other programs find the class.
TEST_F(ApplicationTest, OneClassIsCreatedInProcessFoundRunningAndNamesItsProgram)
{
    auto made = platform::com::CreateObject(QString::fromLatin1(kApplicationProgId));
    ASSERT_TRUE(made);
    EXPECT_EQ(AppGet(*made, "Class").ToInt32().value_or(-1), kClassApplication);
    // Creating the application does not announce it as running. Until RegisterActiveObject is
    // called, GetObject has to fail, and with this very code, which callers can tell from other
    // errors.
    EXPECT_EQ(platform::com::GetObject(QString::fromLatin1(kApplicationProgId)).error().code,
        platform::com::kMkEUnavailable);
    // A program that registers its application is the one every later caller gets.
    const auto cookie
        = platform::com::RegisterActiveObject(QString::fromLatin1(kApplicationProgId), *made);
    ASSERT_TRUE(cookie);
    auto found = platform::com::GetObject(QString::fromLatin1(kApplicationProgId));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, *made);
    // While an application is registered, creating one hands out the registered object and not a
    // second one. The comparison is by identity, which is why the test keeps the first pointer.
    auto again = platform::com::CreateObject(QString::fromLatin1(kApplicationProgId));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *made);
    // The cookie names this one registration. Revoking it at the end of this section also checks
    // that the cookie handed out was a valid one.
    EXPECT_TRUE(platform::com::RevokeActiveObject(*cookie));

    // Session and GetNamespace("MAPI") are one namespace, the folders' Parent above the store.
    const DispatchPtr space = AppGet(*made, "Session").ToObject();
    ASSERT_TRUE(space);
    // The namespace type is given in lower case here and has to lead to the same object as
    // Session, so the name is matched without regard to case and no second namespace is made.
    EXPECT_EQ(
        AppCall(*made, "GetNamespace", { Variant(QStringLiteral("mapi")) }).ToObject(), space);
    std::vector<Variant> other { Variant(QStringLiteral("POP")) };
    // A namespace type other than MAPI is refused. The call is made directly, since AppCall would
    // report the expected error as a failure.
    EXPECT_FALSE((*made)->InvokeByName(QStringLiteral("GetNamespace"), InvokeKind::Method, other));

    namespace reg = platform::registry;
    // Reads the unnamed value of a key below the classes root as text. A missing key or a failed
    // read gives "", which then shows up as a plain mismatch in the comparison that uses it.
    auto defaultOf = [](const QString& path) {
        reg::Key key = 0;
        if (reg::OpenKey(reg::kClassesRoot, path, reg::kKeyQueryValue, &key) != 0)
            return QString();
        QByteArray data(1024, '\0');
        std::uint32_t size = std::uint32_t(data.size());
        // size goes in as the room in the buffer and comes back as the bytes stored, hence the
        // left() below: without it the text would be made of the whole 1024 bytes. The result code
        // is kept in rc so that the key is closed on success and on failure alike.
        const std::int32_t rc = reg::QueryValue(key, QString(), nullptr, &data, &size);
        reg::CloseKey(key);
        return rc == 0 ? reg::TextFromData(data.left(qsizetype(size))) : QString();
    };
    const QString clsid = defaultOf(QStringLiteral("Outlook.Application\\CLSID"));
    EXPECT_EQ(clsid, QString::fromLatin1(kApplicationClsid));
    // The key is looked up under the class id read just before, not under the constant, so the two
    // entries are checked as the chain a caller follows: program id, class id, then the program to
    // start.
    EXPECT_EQ(defaultOf(u"CLSID\\" + clsid + u"\\LocalServer32"),
        platform::InstallDir() + QStringLiteral("/OutlookHost"));
    EXPECT_EQ(defaultOf(QStringLiteral("Outlook.Application\\CurVer")),
        QStringLiteral("Outlook.Application.12"));
}

// Checks the four default folders the table names, from three sides: the path built by walking up
// the parents, the FolderPath property with its two leading backslashes, and a second object
// fetched by the folder's EntryID.
TEST_F(ApplicationTest, DefaultFoldersAreFoldersUnderTheStoresTopFolder)
{
    const DispatchPtr space = Namespace();
    ASSERT_TRUE(space);
    EXPECT_EQ(AppGet(space, "Class").ToInt32().value_or(-1), kClassNamespace);
    const struct {
        std::int16_t kind;
        const char* path;
    } rows[] = {
        { 4, "Personal Folders\\Outbox" },
        { 5, "Personal Folders\\Sent Items" },
        { 6, "Personal Folders\\Inbox" },
        { 10, "Personal Folders\\Contacts" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        // The options dialog passes the folder numbers as 16-bit integers.
        const DispatchPtr folder
            = AppCall(space, "GetDefaultFolder", { Variant(row.kind) }).ToObject();
        ASSERT_TRUE(folder);
        EXPECT_EQ(PathUp(folder), QString::fromUtf8(row.path));
        EXPECT_EQ(AppGet(folder, "FolderPath").ToText().value_or(QString()),
            u"\\\\" + QString::fromUtf8(row.path));
        const DispatchPtr top = AppGet(folder, "Parent").ToObject();
        ASSERT_TRUE(top);
        EXPECT_EQ(
            AppGet(top, "Name").ToText().value_or(QString()), QStringLiteral("Personal Folders"));
        // The top folder hangs directly below the namespace. PathUp relies on this: the
        // namespace's different Class is what stops its loop.
        EXPECT_EQ(AppGet(top, "Parent").ToObject(), space);
        // The folder's EntryID must be enough to find it again. The two objects are compared by
        // path, not by identity, so the test leaves open whether the same object comes back.
        const DispatchPtr again
            = AppCall(space, "GetFolderFromID", { AppGet(folder, "EntryID") }).ToObject();
        ASSERT_TRUE(again);
        EXPECT_EQ(PathUp(again), QString::fromUtf8(row.path));
    }
    // A number that stands for no default folder has to give an error and not some other folder or
    // an empty result, so this goes past AppCall as well.
    std::vector<Variant> none { Variant(std::int32_t(77)) };
    EXPECT_FALSE(space->InvokeByName(QStringLiteral("GetDefaultFolder"), InvokeKind::Method, none));
}

// Writes down the events of the objects it listens to, as "<who> <event>".
class EventLog {
public:
    // Subscribes to an object's events under a name of the test's choosing. The handler keeps a
    // pointer to this log, so the log must be alive whenever a listened object raises an event. A
    // missing object or event source is a fatal failure, which ends just this function; callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void Listen(const DispatchPtr& object, const QString& who)
    {
        ASSERT_TRUE(object && object->Events());
        object->Events()->Advise(
            [this, who](const platform::com::EventInfo& event, std::vector<Variant>& args) {
                lines << who + u' ' + event.name;
                // The handler's second argument is where a listener says that the switch is to be
                // cancelled. The arguments come by reference, so writing true here reaches the
                // explorer that raised the event. The size check guards the index.
                if (event.name == u"BeforeFolderSwitch" && cancelSwitch && args.size() > 1)
                    args[1] = Variant(true);
                // The count is taken inside the handler, because the question is what a listener
                // sees at that moment; once the close has run through, the number would say
                // nothing about the order. Without a counter set it stays -1.
                if (event.name == u"Close")
                    explorersAtClose = countExplorers ? countExplorers() : -1;
            });
    }
    // Hands over the events since the last call and leaves the list empty, so each check compares
    // one step's events and a stray one cannot hide among those of earlier steps.
    QStringList Take() { return std::exchange(lines, {}); }

    QStringList lines;
    // While set, a BeforeFolderSwitch of whichever listened object is cancelled; a test switches
    // it on for one step and off again.
    bool cancelSwitch = false;
    std::function<int()> countExplorers;
    // The number of explorers at the latest Close; -1 until one was seen, or when there is no
    // counter.
    int explorersAtClose = -1;
};

// Runs explorers and then an inspector through opening, activating, selecting, switching and
// closing, and compares the exact list of events after each step. It also follows ActiveExplorer
// and ActiveInspector, which have to be empty before the first Activate and after the last close.
TEST_F(ApplicationTest, ExplorersRaiseTheirEventsInOrderAndCloseOutOfTheList)
{
    std::shared_ptr<MailStore> store = *MailStore::Open();
    MessageData mail;
    mail.folderId = store->DefaultFolder(kFolderInbox)->id;
    mail.SetProp(tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
    mail.SetProp(tags::kSubject, Variant(QStringLiteral("Fax from 5550101")));
    ASSERT_TRUE(store->Save(mail));

    auto app = platform::com::CreateObject(QString::fromLatin1(kApplicationProgId));
    ASSERT_TRUE(app);
    SetApplicationVersion(*app, 9);
    EXPECT_EQ(AppGet(*app, "Version").ToText().value_or(QString()), QStringLiteral("9.0.0.0"));
    const DispatchPtr space = AppGet(*app, "Session").ToObject();
    const DispatchPtr inbox = AppCall(space, "GetDefaultFolder", { Variant(6) }).ToObject();
    const DispatchPtr sent = AppCall(space, "GetDefaultFolder", { Variant(5) }).ToObject();
    const DispatchPtr explorers = AppGet(*app, "Explorers").ToObject();
    EventLog log;
    log.countExplorers = [&] { return AppGet(explorers, "Count").ToInt32().value_or(-1); };
    // The collection is listened to before the first explorer opens, or its NewExplorer would be
    // missed. The two explorers can be listened to only once they exist, so their own names first
    // appear in the steps below.
    ASSERT_NO_FATAL_FAILURE(log.Listen(explorers, QStringLiteral("explorers")));

    const DispatchPtr first = OpenExplorer(*app, inbox);
    const DispatchPtr second = AppCall(explorers, "Add", { Variant(sent) }).ToObject();
    ASSERT_TRUE(first && second);
    ASSERT_NO_FATAL_FAILURE(log.Listen(first, QStringLiteral("1")));
    ASSERT_NO_FATAL_FAILURE(log.Listen(second, QStringLiteral("2")));
    // One event comes from OpenExplorer and the other from the collection's Add: both ways of
    // opening an explorer have to announce it.
    EXPECT_EQ(
        log.Take(), QStringList({ u"explorers NewExplorer"_qs, u"explorers NewExplorer"_qs }));
    EXPECT_FALSE(AppCall(*app, "ActiveExplorer").ToObject()) << "none is active before Activate";

    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList events;
    };
    // The steps run in order and lean on each other. The second "select" finds the mail already
    // selected and expects no event; "switch" starts with that mail still selected and expects
    // SelectionChange after FolderSwitch; the last step closes the explorer that was activated
    // just before it.
    const Step steps[] = {
        { "activate", [&] { AppCall(first, "Activate"); }, { u"1 Activate"_qs } },
        { "select", [&] { SelectInExplorer(first, { mail.entryId }); },
            { u"1 SelectionChange"_qs } },
        { "select the same", [&] { SelectInExplorer(first, { mail.entryId }); }, {} },
        { "cancelled switch",
            [&] {
                // The listener cancels the switch, yet setting the property must still succeed: a
                // cancelled switch is no error to the caller. Just the Before event is expected,
                // and the flag goes back so that the next step can really switch.
                log.cancelSwitch = true;
                std::vector<Variant> to { Variant(sent) };
                ASSERT_TRUE(first->InvokeByName(
                    QStringLiteral("CurrentFolder"), InvokeKind::PropertyPut, to));
                log.cancelSwitch = false;
            },
            { u"1 BeforeFolderSwitch"_qs } },
        { "switch",
            [&] {
                std::vector<Variant> to { Variant(sent) };
                ASSERT_TRUE(first->InvokeByName(
                    QStringLiteral("CurrentFolder"), InvokeKind::PropertyPut, to));
            },
            { u"1 BeforeFolderSwitch"_qs, u"1 FolderSwitch"_qs, u"1 SelectionChange"_qs } },
        { "activate the second", [&] { AppCall(second, "Activate"); }, { u"2 Activate"_qs } },
        { "close the second", [&] { AppCall(second, "Close"); }, { u"2 Close"_qs } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(log.Take(), step.events);
        // The string_view makes this a comparison of the text; == between two const char pointers
        // would compare addresses. The selection is looked at here because a later step moves the
        // explorer to another folder.
        if (std::string_view(step.what) == "select") {
            const DispatchPtr selection = AppGet(first, "Selection").ToObject();
            EXPECT_EQ(AppGet(selection, "Count").ToInt32().value_or(0), 1);
            const DispatchPtr item = AppCall(selection, "Item", { Variant(1) }).ToObject();
            ASSERT_TRUE(item);
            EXPECT_EQ(AppGet(item, "Subject").ToText().value_or(QString()),
                QStringLiteral("Fax from 5550101"));
            EXPECT_EQ(AppGet(item, "Class").ToInt32().value_or(0), kClassMail);
        }
    }
    // Two explorers were open when the second one closed, so a count of 1 shows that it had left
    // the collection before its Close event was raised.
    EXPECT_EQ(log.explorersAtClose, 1) << "a Close handler sees the explorers that remain";
    EXPECT_EQ(PathUp(AppGet(first, "CurrentFolder").ToObject()),
        QStringLiteral("Personal Folders\\Sent Items"));
    // The second explorer was the active one when it closed. The first takes its place without
    // another Activate.
    EXPECT_EQ(AppCall(*app, "ActiveExplorer").ToObject(), first);
    AppCall(first, "Close");
    EXPECT_EQ(log.Take(), QStringList { u"1 Close"_qs });
    EXPECT_EQ(log.explorersAtClose, 0);
    EXPECT_FALSE(AppCall(*app, "ActiveExplorer").ToObject());

    // Inspectors: NewInspector before anything else of the window.
    const DispatchPtr inspectors = AppGet(*app, "Inspectors").ToObject();
    ASSERT_NO_FATAL_FAILURE(log.Listen(inspectors, QStringLiteral("inspectors")));
    // The variable is called item but holds the Inbox folder; the mail opened below comes from its
    // Items. The Inbox is asked for again because the explorer was switched away from it.
    const DispatchPtr item = AppCall(space, "GetDefaultFolder", { Variant(6) }).ToObject();
    const DispatchPtr items = AppGet(item, "Items").ToObject();
    ASSERT_TRUE(items);
    EXPECT_EQ(AppGet(items, "Count").ToInt32().value_or(0), 1);
    const DispatchPtr opened
        = OpenInspector(*app, AppCall(items, "Item", { Variant(1) }).ToObject());
    ASSERT_TRUE(opened);
    // Opening the inspector must raise exactly this one event on the collection.
    EXPECT_EQ(log.Take(), QStringList { u"inspectors NewInspector"_qs });
    // The inspector's item is recognised by its EntryID, so it may be another object than the one
    // passed in, as long as it stands for the same mail.
    EXPECT_EQ(AppGet(AppGet(opened, "CurrentItem").ToObject(), "EntryID"), Variant(mail.entryId));
    AppCall(opened, "Activate");
    EXPECT_EQ(AppCall(*app, "ActiveInspector").ToObject(), opened);
    AppCall(opened, "Close");
    EXPECT_EQ(AppGet(inspectors, "Count").ToInt32().value_or(-1), 0);
    EXPECT_FALSE(AppCall(*app, "ActiveInspector").ToObject());
}

// Adds a property to a sent mail through one object and reads it through another, which proves
// that it went through the store and was not just held in the first object.
TEST_F(ApplicationTest, UserPropertiesAreKeptWithTheItemAndItsMapiObjectIsItself)
{
    std::shared_ptr<MailStore> store = *MailStore::Open();
    MessageData mail;
    mail.folderId = store->DefaultFolder(kFolderSentItems)->id;
    mail.SetProp(tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
    ASSERT_TRUE(store->Save(mail));
    const DispatchPtr space = Namespace();
    const DispatchPtr items
        = AppGet(AppCall(space, "GetDefaultFolder", { Variant(5) }).ToObject(), "Items").ToObject();
    const DispatchPtr item = AppCall(items, "Item", { Variant(1) }).ToObject();
    ASSERT_TRUE(item);
    // MAPIOBJECT leads back to the item itself, so code that asks for the lower-level object gets
    // one with the same identity.
    EXPECT_EQ(AppGet(item, "MAPIOBJECT").ToObject(), item);
    const DispatchPtr props = AppGet(item, "UserProperties").ToObject();
    // Looking for a name that is not there gives an empty value and no error; AppCall would record
    // an error as a failure.
    EXPECT_TRUE(AppCall(props, "Find", { Variant(QStringLiteral("FaxToEFax")) }).IsEmpty());
    const DispatchPtr added = AppCall(
        props, "Add", { Variant(QStringLiteral("FaxToEFax")), Variant(1), Variant(false) })
                                  .ToObject();
    ASSERT_TRUE(added);
    std::vector<Variant> value { Variant(QStringLiteral("5550102")) };
    ASSERT_TRUE(added->InvokeByName(QStringLiteral("Value"), InvokeKind::PropertyPut, value));
    // The value is set on the object first and written with the item's Save. The reading part
    // below comes after it for that reason.
    AppCall(item, "Save");

    // Read back by another object of the same item, as the watch on Sent Items sees it.
    const DispatchPtr again = AppCall(items, "Item", { Variant(1) }).ToObject();
    const DispatchPtr found = AppCall(AppGet(again, "UserProperties").ToObject(), "Find",
        { Variant(QStringLiteral("faxtoefax")) })
                                  .ToObject();
    ASSERT_TRUE(found) << "names are found without regard to case";
    EXPECT_EQ(AppGet(found, "Value"), Variant(QStringLiteral("5550102")));
}

// Puts one mail in the Outbox, starts the send twice and counts what reached a mail server run by
// the test. The counts are checked right after the calls, without waiting, so Start has to have
// finished its work when it returns.
TEST_F(ApplicationTest, SyncObjectsStartSendsWhatWaitsInTheOutboxOnce)
{
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    std::shared_ptr<MailStore> store = *MailStore::Open();
    Account account;
    account.address = QStringLiteral("fax@example.test");
    account.smtpHost = QStringLiteral("127.0.0.1");
    // The receiver picks its port itself, so the account is filled in from it after the check that
    // it has one. The account is written before the namespace is created.
    account.smtpPort = smtp.Port();
    account.sendReceiveMinutes = 0;
    ASSERT_TRUE(store->WriteAccount(account));

    const DispatchPtr space = Namespace();
    const DispatchPtr outbox = AppCall(space, "GetDefaultFolder", { Variant(4) }).ToObject();
    const DispatchPtr mail = AppCall(AppGet(outbox, "Items").ToObject(), "Add").ToObject();
    ASSERT_TRUE(mail);
    std::vector<Variant> to { Variant(QStringLiteral("fax=5550102@example.test")) };
    ASSERT_TRUE(mail->InvokeByName(QStringLiteral("To"), InvokeKind::PropertyPut, to));
    AppCall(mail, "Send");
    // Send files the mail in the Outbox and does not deliver it; the delivery is left to the sync
    // object's Start.
    EXPECT_EQ(store->ItemIds(store->DefaultFolder(kFolderOutbox)->id).size(), 1U);

    const DispatchPtr syncs = AppGet(space, "SyncObjects").ToObject();
    EXPECT_EQ(AppGet(syncs, "Count").ToInt32().value_or(0), 1);
    const DispatchPtr all = AppCall(syncs, "Item", { Variant(1) }).ToObject();
    ASSERT_TRUE(all);
    // The first call empties the Outbox, and the second finds nothing left to send. One mail at
    // the receiver and one in Sent Items show that a mail already sent is not picked up again.
    AppCall(all, "Start");
    AppCall(all, "Start");
    EXPECT_EQ(smtp.Mails().size(), 1U) << "sent once";
    EXPECT_EQ(store->ItemIds(store->DefaultFolder(kFolderOutbox)->id).size(), 0U);
    EXPECT_EQ(store->ItemIds(store->DefaultFolder(kFolderSentItems)->id).size(), 1U);
}

// Runs the window driver's commands one after another while the picker's own loop runs in
// this process; a guard closes the picker should the driver fail.
class PickerDriver : public QObject {
public:
    // Takes the steps and only arms timers, because PickFolder blocks its caller: the driver has
    // to be made first, and its first step runs when the picker's own event loop starts turning.
    // With this as their context the timers are dropped if the driver is destroyed before they
    // fire.
    explicit PickerDriver(std::vector<QStringList> steps)
        : m_steps(std::move(steps))
    {
        // A step that fails is noted with the program's error output, and the next one is started
        // all the same: the click that closes the picker is the last step, and without it
        // PickFolder would stay until the guard.
        connect(&m_run, &QProcess::finished, this, [this](int code) {
            if (code != 0)
                m_errors << QString::fromUtf8(m_run.readAllStandardError());
            Next();
        });
        // The guard is also the way out when the driving program cannot be started, because
        // QProcess emits no finished signal in that case and the chain of steps would stop.
        QTimer::singleShot(kDriveTimeoutMs, this, [] {
            if (QWidget* picker = QApplication::activeModalWidget())
                picker->close();
        });
        // A timer of 0 ms fires as soon as an event loop runs, which here means inside PickFolder.
        QTimer::singleShot(0, this, [this] { Next(); });
    }
    const QStringList& Errors() const { return m_errors; }

private:
    // Starts the next step, or does nothing when none is left. It is called from the finished
    // signal of the step before, so one process object is enough and two commands do not overlap.
    void Next()
    {
        if (m_steps.empty())
            return;
        const QStringList step = m_steps.front();
        m_steps.erase(m_steps.begin());
        // Each command carries its own wait for a shown window with this caption, so the first may
        // start before the picker is up.
        m_run.start(qvil::test::WinCtlProgram(),
            QStringList { QStringLiteral("--caption"), QStringLiteral("Select Folder"),
                QStringLiteral("--shown"), QStringLiteral("--wait"),
                QString::number(kDriveTimeoutMs) }
                + step);
    }

    // The steps still to run; the one being run has already been taken off the front.
    std::vector<QStringList> m_steps;
    QStringList m_errors;
    // Last, so it goes first: a run still going ends and reports into members still there.
    QProcess m_run;
};

// Lets a separate program choose in the picker, once for each row, and compares the folder that
// PickFolder returns. The inner block first adds a folder below the Inbox and lets go of its store
// again before the namespace is made.
TEST_F(ApplicationTest, PickFolderIsAWindowAnotherProcessChoosesIn)
{
    {
        auto store = MailStore::Open();
        ASSERT_TRUE(store);
        const auto inbox = (*store)->DefaultFolder(kFolderInbox);
        ASSERT_TRUE(inbox);
        ASSERT_TRUE((*store)->AddFolder(inbox->id, QStringLiteral("Faxes")));
    }
    const DispatchPtr space = Namespace();
    ASSERT_TRUE(space);
    // The second row types just the beginning of a name and expects "Sent Items"; the third types
    // nothing and gets the folder selected when the window opens, the top one; the last selects a
    // folder and cancels, so the selection must not come back.
    const struct {
        const char* choose; // the path typed into the list; "" leaves the selection as shown
        const char* button;
        const char* picked; // nullptr: nothing comes back
    } rows[] = {
        { "Personal Folders\\Inbox\\Faxes", "cmdOK", "Personal Folders\\Inbox\\Faxes" },
        { "Personal Folders\\Sent", "cmdOK", "Personal Folders\\Sent Items" },
        { "", "cmdOK", "Personal Folders" },
        { "Personal Folders\\Inbox", "cmdCancel", nullptr },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.choose);
        std::vector<QStringList> steps;
        // Looks at the first character: an empty text adds no typing step and goes straight to the
        // button.
        if (*row.choose)
            steps.push_back({ QStringLiteral("selecttext"), QStringLiteral("lstFolders"),
                QString::fromUtf8(row.choose) });
        steps.push_back({ QStringLiteral("click"), QString::fromUtf8(row.button) });
        // The driver has to exist before the next call, which does not return until the picker is
        // closed. It goes at the end of the pass, so each row begins with a new one.
        PickerDriver driver(steps);
        const Variant picked = AppCall(space, "PickFolder");
        EXPECT_TRUE(driver.Errors().isEmpty()) << qPrintable(driver.Errors().join(u'\n'));
        if (!row.picked) {
            // A cancelled picker is an empty value, not an error, so the caller can tell the two
            // apart.
            EXPECT_TRUE(picked.IsEmpty());
            continue;
        }
        ASSERT_TRUE(picked.ToObject());
        EXPECT_EQ(PathUp(picked.ToObject()), QString::fromUtf8(row.picked));
    }
}

// The mail program's "/a": a fake xdg-email records what it was given.
class AttachTest : public qvil::test::WorldRootTest {
    // The test stands for the user at the desktop whose mail program takes the file.
    qvil::test::DrivingWindows m_driving;

protected:
    // What one run of the program left behind, gathered after it ended.
    struct Run {
        // Stays -1 when the program did not start, did not end in time or crashed, so no real exit
        // code is mistaken for one of these.
        int exitCode = -1;
        QString shown; // the message boxes the program showed
        QString said; // its standard error
    };

    // Says whether the program is told that something drives its windows. ByNobody stands for a
    // start from a script, where no one could answer a question.
    enum class Answered { ByTheTest, ByNobody };

    // mailer: the fake's exit code; nullopt for none on PATH.
    Run Attach(
        const QString& file, std::optional<int> mailer, Answered answered = Answered::ByTheTest)
    {
        // This directory becomes the program's whole PATH further down, so an xdg-email installed
        // on the machine cannot be found in place of the fake or of the missing one.
        const QString bin = RootPath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // Several runs in one test share the directory. The fake of the run before has to go, or a
        // run without a mailer would still find it.
        QFile::remove(bin + QStringLiteral("/xdg-email"));
        if (mailer) {
            // The fake writes its arguments one to a line and ends with the wanted code. It needs
            // no other program on the narrowed PATH: the shell is named by its full path and
            // printf is built into the usual shells. Both arguments are filled in by one arg()
            // call, so a percent sign with a digit in the path is not taken for the second place.
            qvil::test::WriteFile(bin + QStringLiteral("/xdg-email"),
                QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"%1\"\nexit %2\n")
                    .arg(Recorded(), QString::number(*mailer))
                    .toUtf8());
            QFile::setPermissions(bin + QStringLiteral("/xdg-email"),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QString script = RootPath(QStringLiteral("dialogs.txt"));
        // The dialog script is empty, and the message boxes are read back from the file of the
        // same name with ".shown" added. That file is deleted first so that boxes of an earlier
        // run do not count.
        qvil::test::WriteFile(script, QByteArray());
        QFile::remove(script + QStringLiteral(".shown"));
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), bin);
        env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
        // The variable is taken out of the copied environment, so this one run goes without it and
        // the test process keeps it.
        if (answered == Answered::ByNobody)
            env.remove(QString::fromLatin1(platform::forms::kWindowDriverVariable));
        host.setProcessEnvironment(env);
        host.start(platform::InstallDir() + QStringLiteral("/OutlookHost"),
            { QStringLiteral("/a"), file });
        Run run;
        // waitForFinished is also false when the program never started, and a crash is no
        // NormalExit; the exit code is read in neither case.
        if (host.waitForFinished(kDriveTimeoutMs) && host.exitStatus() == QProcess::NormalExit)
            run.exitCode = host.exitCode();
        run.shown = QString::fromUtf8(qvil::test::ReadFile(script + QStringLiteral(".shown")));
        run.said = QString::fromUtf8(host.readAllStandardError());
        return run;
    }

    // Where the fake lists its arguments. The file exists only if the fake ran, which one test
    // uses as proof that the desktop's mail program was not started.
    QString Recorded() const { return RootPath(QStringLiteral("xdg-email.args")); }
};

// Moves the access and modification times of a file or directory the given number of days back.
// For a directory this must come after its contents are written, since creating an entry in it
// sets its modification time to now.
void SetAge(const QString& path, int days)
{
    const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-days);
    // utimes takes the access time first and the modification time second; both get the same
    // moment, to the whole second.
    const timeval times[2]
        = { { time_t(when.toSecsSinceEpoch()), 0 }, { time_t(when.toSecsSinceEpoch()), 0 } };
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << qPrintable(path);
}

// Mails a file through a desktop mail program that accepts it, and looks at what that program was
// handed and at the copies of earlier runs.
TEST_F(AttachTest, TheCopyGoesToTheUsersMailProgramAndOldCopiesGo)
{
    const QString copies = AttachmentCopiesDir();
    qvil::test::WriteFile(copies + QStringLiteral("/old/fax.tif"), "old");
    qvil::test::WriteFile(copies + QStringLiteral("/recent/fax.tif"), "recent");
    // The two ages lie on either side of the limit: the directory of 31 days has to go and the one
    // of 29 days stays. The test leaves open what happens in between.
    ASSERT_NO_FATAL_FAILURE(SetAge(copies + QStringLiteral("/old"), 31));
    ASSERT_NO_FATAL_FAILURE(SetAge(copies + QStringLiteral("/recent"), 29));
    const QString fax = RootPath(QStringLiteral("Documents/Fax 17 from Ann.tif"));
    qvil::test::WriteFile(fax, "II*\0fax image");

    const Run run = Attach(fax, 0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.shown, QString());
    // The fake ends each argument with a line feed, so the split leaves an empty last part that
    // SkipEmptyParts drops. Exactly two arguments are expected, although the file's name has
    // blanks in it: it must arrive as one.
    const QStringList args
        = QString::fromUtf8(qvil::test::ReadFile(Recorded())).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 2) << qPrintable(args.join(u'|'));
    EXPECT_EQ(args[0], QStringLiteral("--attach"));
    // A copy of its own, under the file's own name, which the sender may delete meanwhile.
    EXPECT_TRUE(args[1].startsWith(copies + u'/')) << qPrintable(args[1]);
    EXPECT_TRUE(args[1].endsWith(QStringLiteral("/Fax 17 from Ann.tif"))) << qPrintable(args[1]);
    // The copy has the same bytes, and it is still there after the file it came from is deleted,
    // so the mail program may take its time in reading it.
    EXPECT_EQ(qvil::test::ReadFile(args[1]), qvil::test::ReadFile(fax));
    EXPECT_TRUE(QFile::remove(fax));
    EXPECT_TRUE(QFile::exists(args[1]));
    EXPECT_FALSE(QFile::exists(copies + QStringLiteral("/old")));
    EXPECT_TRUE(QFile::exists(copies + QStringLiteral("/recent/fax.tif")));
}

// Three ways for the mailing to fail, each ending with exit code 1, one message box and no copy
// left behind. In the last row the fake would succeed, so the failure can come only from the
// missing file.
TEST_F(AttachTest, WithoutAMailProgramOrFileTheUserIsToldAndNoCopyStays)
{
    const QString fax = RootPath(QStringLiteral("fax.tif"));
    qvil::test::WriteFile(fax, "II*\0fax image");
    const struct {
        const char* how;
        QString file;
        std::optional<int> mailer;
        const char* says;
    } rows[] = {
        { "no xdg-email", fax, std::nullopt, "No mail program is set up" },
        { "xdg-email finds no mail program", fax, 3, "No mail program is set up" },
        { "no such file", RootPath(QStringLiteral("gone.tif")), 0, "There is no file" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        const Run run = Attach(row.file, row.mailer);
        EXPECT_EQ(run.exitCode, 1);
        // One line feed means one message box, so the user is not told twice.
        EXPECT_EQ(run.shown.count(u'\n'), 1) << qPrintable(run.shown);
        EXPECT_TRUE(run.shown.contains(QString::fromUtf8(row.says))) << qPrintable(run.shown);
        EXPECT_TRUE(QDir(AttachmentCopiesDir()).isEmpty());
    }
}

// A "/a" nobody could answer (a run from cron or a script, without a screen or a driver of its
// windows) is refused at once, as the program's other windows are: one line says why, the
// desktop's mail program is not started, and no copy of the file is kept.
TEST_F(AttachTest, AFileToMailThatNobodyCouldAnswerIsRefusedAndNothingIsKept)
{
    const QString fax = RootPath(QStringLiteral("fax.tif"));
    qvil::test::WriteFile(fax, "II*\0fax image");
    // The fake would accept the file with exit code 0; nothing but the missing driver can be the
    // reason for the refusal.
    const Run run = Attach(fax, 0, Answered::ByNobody);
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = run.said.split(u'\n', Qt::SkipEmptyParts);
    // The reason goes to standard error in a single line, where a script's log can take it up, and
    // no message box is shown, as the last check confirms.
    ASSERT_EQ(lines.size(), 1) << run.said.toStdString();
    EXPECT_TRUE(lines.front().contains(u"mail program's window cannot open"_s))
        << run.said.toStdString();
    EXPECT_FALSE(QFile::exists(Recorded())) << "the desktop's mail program was started";
    EXPECT_TRUE(!QFileInfo::exists(AttachmentCopiesDir()) || QDir(AttachmentCopiesDir()).isEmpty())
        << "a copy of the file was kept";
    EXPECT_EQ(run.shown, QString());
}

// Checks the program's command line by itself, without starting it. Accepted are versions 9 to 12
// and one file after "/a", in either case of the letter; the numbers next to that range, options
// without their value and unknown ones are refused.
TEST(OutlookHostArgumentsTest, VersionsNineToTwelveAndAFileToAttach)
{
    const struct {
        QStringList args;
        // 0 means accepted without a version given, so it must not be read as a refusal: that is
        // what the comparison with >= 0 below is for.
        int version; // -1: refused
        const char* attach;
    } rows[] = {
        { {}, 0, "" },
        { { u"--version"_qs, u"9"_qs }, 9, "" },
        { { u"--version"_qs, u"12"_qs }, 12, "" },
        { { u"/A"_qs, u"/tmp/fax 1.tif"_qs }, 0, "/tmp/fax 1.tif" },
        { { u"--version"_qs, u"8"_qs }, -1, "" },
        { { u"--version"_qs, u"13"_qs }, -1, "" },
        { { u"--version"_qs }, -1, "" },
        { { u"/a"_qs }, -1, "" },
        { { u"/x"_qs }, -1, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.join(u' ').toStdString());
        const auto parsed = ParseOutlookHostArguments(row.args);
        ASSERT_EQ(parsed.has_value(), row.version >= 0);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->version, row.version);
        EXPECT_EQ(parsed->attach, QString::fromUtf8(row.attach));
    }
}

// The rows of the host's item list once wanted says they are right, or at the time-out.
std::vector<platform::windows::ListRowInfo> RowsOnceThey(platform::Hwnd window,
    const std::function<bool(const std::vector<platform::windows::ListRowInfo>&)>& wanted)
{
    const QDeadlineTimer deadline(kDriveTimeoutMs);
    for (;;) {
        // A list that cannot be read, for instance because the window is not ready, counts as not
        // right yet. At the time-out the last rows come back as they are, or an empty list when
        // they could not be read, and the caller's assertion shows the difference.
        auto rows = platform::windows::GetListRows(window, QStringLiteral("lvItems"));
        if ((rows && wanted(*rows)) || deadline.hasExpired())
            return rows.value_or(std::vector<platform::windows::ListRowInfo>());
        // Sleeping without running events is enough because the window belongs to another process.
        // For a window of the test's own process this would starve the very loop it waits for.
        QThread::msleep(20);
    }
}

// The fixture of the tests that start the program and use it as a person would, with the store
// opened beside it to prepare and check. Its helpers return 0 for a window that did not come, so a
// test asserts the handle before using it.
class OutlookHostTest : public qvil::test::WorldRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    // The started program finds the registration already in place; the classes themselves are not
    // registered in the test process.
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_EQ(WriteOutlookRegistration(), 0);
    }

    // Waits for a shown form with this caption. Despite its name it serves message and contact
    // windows as well, as they have the same window class. The condition at the end lets the wait
    // stop early when the program has ended, so the process has to be started before this is
    // called.
    platform::Hwnd WaitForExplorer(const QString& caption, const QProcess& host)
    {
        return platform::windows::WaitForWindow(
            QString::fromLatin1(platform::forms::kFormWindowClass), caption, kDriveTimeoutMs,
            platform::windows::Visibility::Shown,
            [&] { return host.state() == QProcess::NotRunning; });
    }

    // Starts "OutlookHost /a file" where the desktop names no mail program, whose mail command
    // would write down being asked (the path returned); the host's message boxes are recorded
    // beside the dialog script m_script.
    QString StartWithFileToMail(QProcess& host, const QString& file)
    {
        // Unlike AttachTest's fake directory, this one goes in front of the usual PATH and does
        // not replace it: the fakes win over the machine's programs, but the script can still find
        // touch.
        const QString bin = RootPath(QStringLiteral("bin"));
        const QString asked = RootPath(QStringLiteral("xdg-email.asked"));
        // The fake xdg-mime prints nothing and succeeds, which says that no program is set for
        // mail. The fake xdg-email leaves a file when it is run, so a test can prove that it was
        // not asked.
        for (const auto& [name, script] :
            { std::pair { QStringLiteral("xdg-mime"), QStringLiteral("#!/bin/sh\nexit 0\n") },
                std::pair { QStringLiteral("xdg-email"),
                    QStringLiteral("#!/bin/sh\ntouch \"%1\"\nexit 4\n").arg(asked) } }) {
            qvil::test::WriteFile(bin + u'/' + name, script.toUtf8());
            EXPECT_TRUE(QFile::setPermissions(
                bin + u'/' + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // Kept in the fixture because ShownOnceThey reads the record beside this file. The script
        // has no answers in it.
        m_script = RootPath(QStringLiteral("dialogs.txt"));
        qvil::test::WriteFile(m_script, QByteArray());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("PATH"), bin + u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), m_script);
        host.setProcessEnvironment(environment);
        // Passes the program's output through to the test's own, so its messages stand next to a
        // failure.
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start(platform::InstallDir() + QStringLiteral("/OutlookHost"),
            { QStringLiteral("/a"), file });
        return asked;
    }

    // The message boxes the host showed, once wanted says they are right, or at the time-out.
    QString ShownOnceThey(const std::function<bool(const QString&)>& wanted) const
    {
        // Polls the record of message boxes beside m_script, so that has to be set first, by
        // StartWithFileToMail or by the test. A record that does not exist yet is simply asked for
        // again; at the time-out the text comes back as it is, for the failure message.
        const QDeadlineTimer deadline(kDriveTimeoutMs);
        for (;;) {
            const QString shown = QString::fromUtf8(qvil::test::ReadFile(m_script + u".shown"_s));
            if (wanted(shown) || deadline.hasExpired())
                return shown;
            QThread::msleep(20);
        }
    }

    // Writes the cards as a file of the store's Contacts folder; its path.
    static QString WriteContactCards(const QString& name, const QByteArray& cards)
    {
        // The folder is made when the store has not been set up yet, and mkpath is content with
        // one that exists. A card written here can be opened by its UID.
        const QString contacts = MailStore::DefaultDir() + u"/Mail/Contacts"_s;
        EXPECT_TRUE(QDir().mkpath(contacts));
        const QString file = contacts + u'/' + name;
        qvil::test::WriteFile(file, cards);
        return file;
    }

    // Starts the mail program on the store's Inbox; its message boxes show for real.
    platform::Hwnd StartHost(QProcess& host)
    {
        // The environment is passed on without a dialog script, so message boxes are real windows
        // that the test has to answer; left alone, one would hold the program until the test's
        // time-out. The start ends when the Inbox is shown.
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start(platform::InstallDir() + QStringLiteral("/OutlookHost"), QStringList());
        return WaitForExplorer(QStringLiteral("Inbox - Mail"), host);
    }

    // Opens an item as a person does: its folder in the tree, its row, Enter; the item's
    // window, captioned caption, once it shows.
    platform::Hwnd OpenItem(platform::Hwnd explorer, const QProcess& host, const MailStore& store,
        int folder, const QString& key, const QString& caption)
    {
        namespace win = platform::windows;
        // 0 comes back from whichever step fails, so the caller has a single thing to check. key
        // is the entry id for a mail and the card's UID for a contact, the way the list names its
        // rows.
        if (!win::SelectTreeNode(explorer, QStringLiteral("tvFolders"),
                QString::number(store.DefaultFolder(folder)->id)))
            return 0;
        // The list fills some time after the folder is selected. The rows returned are not looked
        // at: if the key never came, selecting it in the next step is what fails.
        RowsOnceThey(explorer, [&](const auto& rows) {
            return std::any_of(
                rows.cbegin(), rows.cend(), [&](const auto& r) { return r.key == key; });
        });
        if (!win::SelectListRows(explorer, u"lvItems"_s, { key }, win::RowSelect::Only)
            || !qvil::test::Key(explorer, u"lvItems"_s, u"Return"_s))
            return 0;
        return WaitForExplorer(caption, host);
    }

    // The message box over the window captioned caption, once it shows.
    platform::Hwnd WaitForBox(const QString& caption, const QProcess& host)
    {
        // Waits for a dialog window, not a form: a message box carries the caption of the window
        // it belongs to, and the class tells the two apart. Some callers pass an empty caption
        // when they do not name the window that asks.
        return platform::windows::WaitForWindow(
            QString::fromLatin1(platform::forms::kDialogWindowClass), caption, kDriveTimeoutMs,
            platform::windows::Visibility::Shown,
            [&] { return host.state() == QProcess::NotRunning; });
    }

    // The work the session's end finds unkept: a mail being written ("Plans", its text the
    // words) that Drafts cannot take, and a changed contact (Ann Lee, a home fax typed in).
    struct UnkeptWork {
        // The draft's entry id, by which a later test loads it again.
        QString draftId;
        QString card; // the contact's card file
        QByteArray cardText; // the card as it was written
        QString draftsTmp; // Drafts' "tmp", a file in the way
    };
    // Opens that work in a new mail program and asks the program to end as the session does,
    // until a window asks.
    void EndWithUnkeptWork(QProcess& host, const QString& words, UnkeptWork* work);

    // The dialog script's path while a test uses one; "" where the message boxes are real windows.
    QString m_script;
};

// The commands a host window's bars show, by caption without its "&" and "...", each with the
// name the control messages know it by.
QMultiMap<QString, QString> ShownCommands(platform::Hwnd window)
{
    // A multi-map, because one caption can stand for several controls: Print is on the toolbar and
    // in the File menu. value() then gives one of them and values() both, while a caption that is
    // missing gives an empty name.
    QMultiMap<QString, QString> commands;
    for (const auto& control : platform::windows::ListControls(window).value_or(
             std::vector<platform::windows::ControlInfo> {})) {
        // Only actions count as commands here; an action without a caption could not be looked up
        // and is left out.
        if (control.type != u"QAction" || control.text.isEmpty())
            continue;
        QString caption = control.text;
        // A caption such as "&Move to Folder..." becomes "Move to Folder". Marks are taken out
        // wherever they stand, dots just at the end, so a test can use the plain words.
        caption.remove(u'&');
        if (caption.endsWith(u"..."))
            caption.chop(3);
        commands.insert(caption, control.name);
    }
    return commands;
}

// Whether the window's control of that name is on, once wanted says it is right, or at the
// time-out; nothing when the window has no such control.
std::optional<bool> EnabledOnceIt(
    platform::Hwnd window, const QString& name, const std::function<bool(bool)>& wanted)
{
    // Commands go on and off after the program has handled a change, hence the polling. An empty
    // result means that the control was not there at the time-out, which a test comparing with
    // true or false sees as a failure too.
    const QDeadlineTimer deadline(kDriveTimeoutMs);
    for (;;) {
        std::optional<bool> enabled;
        for (const auto& control : platform::windows::ListControls(window).value_or(
                 std::vector<platform::windows::ControlInfo> {})) {
            if (control.name == name)
                enabled = control.enabled;
        }
        if ((enabled && wanted(*enabled)) || deadline.hasExpired())
            return enabled;
        QThread::msleep(20);
    }
}

MessageData Mail(const MailStore& store, int folder, const QString& subject)
{
    // Builds a mail in memory without saving it. Its entryId is filled in by the store's Save, so
    // a test that opens or looks for the mail has to save it first. The mail has no text, sender
    // or time unless the test adds them.
    MessageData m;
    m.folderId = store.DefaultFolder(folder)->id;
    m.SetProp(tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
    m.SetProp(tags::kSubject, Variant(subject));
    return m;
}

// Keeps one explorer open while the store changes under it from this process, and checks that the
// list follows without the user doing anything.
TEST_F(OutlookHostTest, TheExplorerShowsTheStoreFollowsItsChangesAndEndsWithItsWindow)
{
    std::shared_ptr<MailStore> store = *MailStore::Open();
    MessageData first = Mail(*store, kFolderInbox, QStringLiteral("Fax from 5550101"));
    ASSERT_TRUE(store->Save(first));
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(platform::InstallDir() + QStringLiteral("/OutlookHost"), QStringList());
    const platform::Hwnd inbox = WaitForExplorer(QStringLiteral("Inbox - Mail"), host);
    ASSERT_NE(inbox, 0);
    auto rows = RowsOnceThey(inbox, [](const auto& r) { return r.size() == 1; });
    ASSERT_EQ(rows.size(), 1U);
    // A row's key is the mail's entry id, which lets the test find and select rows without knowing
    // their place in the list.
    EXPECT_EQ(rows[0].key, first.entryId);
    EXPECT_EQ(rows[0].cells.value(1), QStringLiteral("Fax from 5550101"));

    // Another process files a fax: the running host lists it, once.
    MessageData second = Mail(*store, kFolderInbox, QStringLiteral("Fax from 5550102"));
    ASSERT_TRUE(store->Save(second));
    rows = RowsOnceThey(inbox, [](const auto& r) { return r.size() == 2; });
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[1].key, second.entryId);

    ASSERT_TRUE(platform::windows::SelectListRows(
        inbox, QStringLiteral("lvItems"), { second.entryId }, platform::windows::RowSelect::Only));
    // The mail above the selected one goes, so the selected mail moves from the second row to the
    // first. It must still be selected, which shows that the selection follows the key and not the
    // row number.
    ASSERT_TRUE(store->Remove(first.entryId));
    rows = RowsOnceThey(inbox, [](const auto& r) { return r.size() == 1; });
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_TRUE(rows[0].selected) << "the selection outlives a refill";

    const QString sent = QString::number(store->DefaultFolder(kFolderSentItems)->id);
    ASSERT_TRUE(platform::windows::SelectTreeNode(inbox, QStringLiteral("tvFolders"), sent));
    // The wait is for the same window under another caption: the explorer keeps its handle when
    // the folder changes, and the next lines go on using it.
    EXPECT_NE(WaitForExplorer(QStringLiteral("Sent Items - Mail"), host), 0);
    rows = RowsOnceThey(inbox, [](const auto& r) { return r.empty(); });
    EXPECT_TRUE(rows.empty());

    // Closing the last window ends the program by itself with exit code 0; no signal is sent.
    ASSERT_TRUE(platform::windows::CloseWindow(inbox));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
}

// What comes in is shown by its sender, what goes out by its recipients, a mail refused in the
// Outbox by what happens next and the server's words; times read as the user's dates; the
// contacts, with or without a UID, by name.
TEST_F(OutlookHostTest, EachFolderShowsTheColumnsItsItemsAreKnownBy)
{
    std::shared_ptr<MailStore> store = *MailStore::Open();
    // A local time without seconds. It is stored in UTC and has to be shown in local time again,
    // so a missing or doubled conversion shows up wherever the two differ.
    const QDateTime when(QDate(2026, 3, 4), QTime(15, 6));
    MessageData received = Mail(*store, kFolderInbox, QStringLiteral("Fax"));
    received.SetProp(tags::kMessageDeliveryTime, Variant(when.toUTC()));
    received.SetProp(tags::kSentRepresentingName, Variant(QStringLiteral("Front desk")));
    received.SetProp(tags::kSenderName, Variant(QStringLiteral("Front desk")));
    received.SetProp(tags::kSenderAddrType, Variant(QStringLiteral("Fax")));
    ASSERT_TRUE(store->Save(received));
    // A mail client that reads the store sees the fax's sender as its sender.
    EXPECT_TRUE(
        qvil::test::ReadFile(store->MessageFile(received.entryId)).contains("From: Front desk: ;"))
        << qvil::test::ReadFile(store->MessageFile(received.entryId)).left(400).toStdString();
    MessageData waiting = Mail(*store, kFolderOutbox, QString());
    waiting.SetProp(tags::kDisplayTo, Variant(QStringLiteral("12125550100@fax.example")));
    // The error text alone would not do: the separate refused flag is what makes the row tell the
    // user to send again, in place of saying when the next try comes.
    waiting.props[kSendErrorKey] = Variant(QStringLiteral("550 no such mailbox"));
    waiting.props[kSendRefusedKey] = Variant(true);
    ASSERT_TRUE(store->Save(waiting));
    MessageData sent = Mail(*store, kFolderSentItems, QString());
    sent.SetProp(tags::kDisplayTo, Variant(QStringLiteral("boss@example.test")));
    sent.SetProp(tags::kClientSubmitTime, Variant(when.toUTC()));
    ASSERT_TRUE(store->Save(sent));
    const QString contacts = MailStore::DefaultDir() + u"/Mail/Contacts"_qs;
    ASSERT_TRUE(QDir().mkpath(contacts));
    // These cards have neither a UID nor an address, so the program has to make up a key for each
    // and still list both by name.
    for (const char* name : { "Ann", "Bob" })
        qvil::test::WriteFile(contacts + u'/' + QString::fromLatin1(name) + u".vcf",
            QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:") + name + "\r\nEND:VCARD\r\n");

    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(platform::InstallDir() + QStringLiteral("/OutlookHost"), QStringList());
    const platform::Hwnd window = WaitForExplorer(QStringLiteral("Inbox - Mail"), host);
    ASSERT_NE(window, 0);
    // Made with the same locale call and in the test's own environment, which the program
    // inherits, so the expected text follows the machine's settings.
    const QString date = QLocale().toString(when, QLocale::ShortFormat);
    const struct {
        int folder;
        const char* caption;
        QStringList cells; // of the first row
        int rows;
    } folders[] = {
        { kFolderInbox, "Inbox - Mail", { u"Front desk"_qs, u"Fax"_qs, date }, 1 },
        { kFolderOutbox, "Outbox - Mail",
            { u"12125550100@fax.example"_qs, QString(),
                u"refused: open it and choose Send Again (550 no such mailbox)"_qs },
            1 },
        { kFolderSentItems, "Sent Items - Mail", { u"boss@example.test"_qs, QString(), date }, 1 },
        { kFolderContacts, "Contacts - Mail", { u"Ann"_qs, QString() }, 2 },
    };
    for (const auto& f : folders) {
        SCOPED_TRACE(f.caption);
        ASSERT_TRUE(platform::windows::SelectTreeNode(window, QStringLiteral("tvFolders"),
            QString::number(store->DefaultFolder(f.folder)->id)));
        EXPECT_NE(WaitForExplorer(QString::fromLatin1(f.caption), host), 0);
        // Both the number of rows and the first row's cells are waited for, since the list could
        // have the right size before the folder's own rows are in. The size is compared first,
        // which keeps r[0] from being read on an empty list: each folder in the table has a row.
        const auto rows = RowsOnceThey(window,
            [&](const auto& r) { return int(r.size()) == f.rows && r[0].cells == f.cells; });
        ASSERT_EQ(int(rows.size()), f.rows);
        EXPECT_EQ(rows[0].cells, f.cells);
    }
    ASSERT_TRUE(platform::windows::CloseWindow(window));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
}

// A mail that waits in the Outbox says why, whole: in its row, whom it is for by name and
// address and what the server said, and in its window whose account it goes out from and, in
// place of a time it was never sent at, its status.
TEST_F(OutlookHostTest, AMailWaitingInTheOutboxSaysWhyInItsRowAndItsWindow)
{
    namespace win = platform::windows;
    // Two mails in one Outbox: one the server refused, with its words, and one that just waits.
    // Each has its row and its window read, and the words have to be there in full in both places.
    std::shared_ptr<MailStore> store = *MailStore::Open();
    Account account = store->ReadAccount();
    account.address = u"fax@qvil.test"_s;
    ASSERT_TRUE(store->WriteAccount(account));
    const QString words = u"550 5.1.1 <442079460002@fax3.example>: Recipient address rejected: "
                          "no such fax line in the service's directory"_s;
    MessageData refused = Mail(*store, kFolderOutbox, u"Order 8"_s);
    refused.SetProp(tags::kDisplayTo, Variant(u"Bob Lee <442079460002@fax3.example>"_s));
    refused.props[kSubmittedKey] = Variant(true);
    refused.props[kSendErrorKey] = Variant(words);
    refused.props[kSendRefusedKey] = Variant(true);
    ASSERT_TRUE(store->Save(refused));
    // This one has no error and no refusal, so its row shows nothing in the last column and its
    // window offers no Send Again.
    MessageData waiting = Mail(*store, kFolderOutbox, u"Order 9"_s);
    waiting.SetProp(tags::kDisplayTo, Variant(u"Cid <442079460003@fax3.example>"_s));
    ASSERT_TRUE(store->Save(waiting));
    QProcess host;
    const platform::Hwnd explorer = StartHost(host);
    ASSERT_NE(explorer, 0);

    const struct {
        // A reference to a mail declared above, already saved by now, so its entryId can be used
        // to open it.
        const MessageData& mail;
        QStringList row;
        const char* caption;
        QString status; // in its window
        bool sendAgain;
    } mails[] = {
        { refused,
            { u"Bob Lee <442079460002@fax3.example>"_s, u"Order 8"_s,
                u"refused: open it and choose Send Again ("_s + words + u')' },
            "Order 8 - Message", u"refused: choose Send Again ("_s + words + u')', true },
        { waiting, { u"Cid <442079460003@fax3.example>"_s, u"Order 9"_s, QString() },
            "Order 9 - Message", u"waiting to be sent"_s, false },
    };
    for (const auto& m : mails) {
        SCOPED_TRACE(m.caption);
        const platform::Hwnd window = OpenItem(
            explorer, host, *store, kFolderOutbox, m.mail.entryId, QString::fromLatin1(m.caption));
        ASSERT_NE(window, 0);
        // The condition accepts whatever list comes first: OpenItem has already waited for this
        // row, and only its cells are of interest.
        const auto rows = RowsOnceThey(explorer, [](const auto&) { return true; });
        const auto row = std::find_if(rows.cbegin(), rows.cend(),
            [&](const win::ListRowInfo& r) { return r.key == m.mail.entryId; });
        ASSERT_NE(row, rows.cend());
        EXPECT_EQ(row->cells.join(u'|').toStdString(), m.row.join(u'|').toStdString());
        const auto text = [&](const QString& control) {
            return win::GetControlText(window, control).value_or(QString()).toStdString();
        };
        EXPECT_EQ(text(u"txtFrom"_s), "fax@qvil.test");
        EXPECT_EQ(text(u"txtTo"_s), m.row[0].toStdString());
        EXPECT_EQ(text(u"txtStatus"_s), m.status.toStdString());
        EXPECT_EQ(text(u"lblStatus"_s), "Status:");
        QStringList controls;
        for (const auto& control :
            win::ListControls(window).value_or(std::vector<win::ControlInfo> {}))
            controls << control.name;
        EXPECT_FALSE(controls.contains(u"txtSent"_s)) << "it was never sent";
        EXPECT_EQ(controls.contains(u"cmdSendAgain"_s), m.sendAgain);
        // Each window is closed and gone before the next mail is opened, which leaves the explorer
        // as the last window at the end.
        ASSERT_TRUE(win::CloseWindow(window));
        ASSERT_TRUE(win::WaitForWindowEnd(window, kDriveTimeoutMs));
    }
    ASSERT_TRUE(win::CloseWindow(explorer));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
}

// The Sent Items are listed by the time they went out: a mail that waited in the Outbox for a
// later try keeps its place in the store from its first save, before mails sent in the
// meantime. One without a time (moved there by hand) comes first.
TEST_F(OutlookHostTest, TheSentItemsAreListedByTheTimeTheyWentOut)
{
    // The mail "Waited for its try" is saved first and so stands first in the store, but it goes
    // out at 9:30, after those of 9:00 and 9:01. Listed by time the order is: the one without a
    // time, 9:00, 9:01, 9:30. Listed by place in the store it would be another one.
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const QDateTime morning(QDate(2026, 3, 4), QTime(9, 0));
    // Sets the time of sending and saves the mail again; the result says whether the store took
    // it.
    const auto sentAt = [&](MessageData& mail, const QDateTime& when) {
        mail.SetProp(tags::kClientSubmitTime, Variant(when.toUTC()));
        return bool(store->Save(mail));
    };
    MessageData waited = Mail(*store, kFolderOutbox, u"Waited for its try"_s);
    ASSERT_TRUE(store->Save(waited));
    MessageData first = Mail(*store, kFolderSentItems, u"Sent first"_s);
    ASSERT_TRUE(sentAt(first, morning));
    MessageData second = Mail(*store, kFolderSentItems, u"Sent second"_s);
    ASSERT_TRUE(sentAt(second, morning.addSecs(60)));
    MessageData moved = Mail(*store, kFolderSentItems, u"Moved by hand"_s);
    ASSERT_TRUE(store->Save(moved));
    // The time is saved while the mail is still in the Outbox and the mail is moved afterwards, so
    // it arrives in Sent Items already complete.
    ASSERT_TRUE(sentAt(waited, morning.addSecs(1800)));
    ASSERT_TRUE(store->Move(waited.entryId, store->DefaultFolder(kFolderSentItems)->id));

    QProcess host;
    const platform::Hwnd explorer = StartHost(host);
    ASSERT_NE(explorer, 0);
    ASSERT_TRUE(platform::windows::SelectTreeNode(explorer, QStringLiteral("tvFolders"),
        QString::number(store->DefaultFolder(kFolderSentItems)->id)));
    const QStringList order { moved.entryId, first.entryId, second.entryId, waited.entryId };
    const auto keys = [](const std::vector<platform::windows::ListRowInfo>& rows) {
        QStringList out;
        for (const auto& row : rows)
            out << row.key;
        return out;
    };
    // The wait compares the whole order, and the joined strings in the next check print both
    // orders if it never came.
    const QStringList listed
        = keys(RowsOnceThey(explorer, [&](const auto& rows) { return keys(rows) == order; }));
    EXPECT_EQ(listed.join(u' ').toStdString(), order.join(u' ').toStdString());
    ASSERT_TRUE(platform::windows::CloseWindow(explorer));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
}

// The index files a process holds open, by the links in its descriptor table.
int OpenIndexFiles(qint64 pid)
{
    // Counts the descriptors whose link is exactly the index file's path, so other files that lie
    // beside it do not count. This relies on the /proc file system of Linux, and on the process
    // still running when it is called.
    const QString index = QDir(MailStore::DefaultDir()).absoluteFilePath(u"index.db"_qs);
    int count = 0;
    const QDir fds(u"/proc/"_qs + QString::number(pid) + u"/fd"_qs);
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() == index)
            ++count;
    }
    return count;
}

// The session, the application and the explorer of one host share one connection to the
// store: each more would set up the index and sweep the store's folders again at start.
TEST_F(OutlookHostTest, TheHostOpensItsStoreOnce)
{
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(platform::InstallDir() + QStringLiteral("/OutlookHost"), QStringList());
    const platform::Hwnd inbox = WaitForExplorer(QStringLiteral("Inbox - Mail"), host);
    ASSERT_NE(inbox, 0);
    // Asked once the window is shown, when the session, the application and the explorer all
    // exist.
    EXPECT_EQ(OpenIndexFiles(host.processId()), 1);
    ASSERT_TRUE(platform::windows::CloseWindow(inbox));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitCode(), 0);
}

// "/a" where the desktop has no mail program and the mail store is the user's mail program: a
// new mail of the store with the file attached opens in the mail program's window; Send files
// it in the Outbox with the user's words, and the program ends with its window.
TEST_F(OutlookHostTest, AFileToMailWithoutADesktopMailProgramOpensANewMailOfTheStore)
{
    // The whole way of a file that is mailed from the store itself: the window opens with the
    // file's name as subject, the test fills in address and text, and the mail in the Outbox is
    // then compared field by field.
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const QString file = RootPath(QStringLiteral("fax 12.tif"));
    qvil::test::WriteFile(file, QByteArray("II*\0the fax's pages"));
    QProcess host;
    const QString asked = StartWithFileToMail(host, file);
    const platform::Hwnd mail = WaitForExplorer(QStringLiteral("fax 12.tif - Message"), host);
    ASSERT_NE(mail, 0);
    namespace win = platform::windows;
    ASSERT_TRUE(
        win::SetControlText(mail, QStringLiteral("txtTo"), QStringLiteral("bob@example.com")));
    ASSERT_TRUE(win::SetControlText(mail, QStringLiteral("txtBody"), QStringLiteral("The fax.")));
    ASSERT_TRUE(win::ClickControl(mail, QStringLiteral("cmdSend")));
    // Nothing closes the window here: Send does it, and the program ends with its last window. The
    // store is read only after that, when the program has finished writing.
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(asked)) << "the desktop had no mail program to hand the file to";

    const std::vector<QString> outbox = store->ItemIds(store->DefaultFolder(kFolderOutbox)->id);
    ASSERT_EQ(outbox.size(), 1U);
    const auto sent = store->Load(outbox.front());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->Prop(tags::kDisplayTo).ToText().value_or(QString()), u"bob@example.com");
    EXPECT_EQ(sent->Prop(tags::kSubject).ToText().value_or(QString()), u"fax 12.tif");
    EXPECT_EQ(sent->Prop(tags::kBody).ToText().value_or(QString()).trimmed(), u"The fax.");
    // The attachment has to have the file's name without its folder, and the same bytes as the
    // file.
    ASSERT_EQ(sent->attachments.size(), 1U);
    EXPECT_EQ(sent->attachments.front().fileName, u"fax 12.tif");
    EXPECT_EQ(sent->attachments.front().data, qvil::test::ReadFile(file));
    EXPECT_TRUE(store->ItemIds(store->DefaultFolder(kFolderDrafts)->id).empty())
        << "the draft became the sent mail";
}

// One mail program a store: a start while one runs hands over to it and ends (its explorer comes
// to the front, or it opens the new mail with the file); two starts at once leave one running;
// once it ended, the next start runs.
TEST_F(OutlookHostTest, ASecondStartHandsOverToTheRunningMailProgramAndEnds)
{
    namespace win = platform::windows;
    // Three situations in a row: a plain second start, a second start with a file, and two starts
    // at the same moment. In each the process ids behind the visible windows show which program is
    // running on the store.
    std::shared_ptr<MailStore> store = *MailStore::Open();
    // Lists the processes with a visible Inbox window over the whole window table, not just those
    // this test started by hand. Two entries mean that two programs run.
    const auto inboxes = [] {
        std::vector<platform::ProcessId> shown;
        for (const win::WindowInfo& w : win::EnumWindows()) {
            if (w.caption == u"Inbox - Mail" && w.visible)
                shown.push_back(w.process);
        }
        return shown;
    };
    // Waits until the later start ended or a second explorer showed; its exit code, -1 for a
    // second explorer or no end in time.
    const auto handedOver = [&](QProcess& later) {
        const QDeadlineTimer deadline(kDriveTimeoutMs);
        // The loop ends when the later start has ended, when a second explorer is seen or at the
        // deadline; the 20 ms inside waitForFinished set its pace.
        while (!later.waitForFinished(20) && inboxes().size() < 2 && !deadline.hasExpired()) { }
        // Still running means that it did not hand over. It is killed here so that the checks that
        // follow meet one program and not two; -1 stands for this case and for a crash.
        if (later.state() != QProcess::NotRunning) {
            later.kill();
            later.waitForFinished(kDriveTimeoutMs);
            return -1;
        }
        return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
    };

    QProcess first;
    const platform::Hwnd explorer = StartHost(first);
    ASSERT_NE(explorer, 0);
    QProcess again;
    again.setProcessChannelMode(QProcess::ForwardedChannels);
    again.start(platform::InstallDir() + QStringLiteral("/OutlookHost"), QStringList());
    EXPECT_EQ(handedOver(again), 0) << "a second mail program ran on the store";
    EXPECT_EQ(
        inboxes(), std::vector<platform::ProcessId> { platform::ProcessId(first.processId()) });

    // A file to mail goes to the running program, which opens the new mail with it.
    const QString file = RootPath(QStringLiteral("fax 12.tif"));
    qvil::test::WriteFile(file, QByteArray("II*\0the fax's pages"));
    QProcess attach;
    StartWithFileToMail(attach, file);
    EXPECT_EQ(handedOver(attach), 0);
    // The new mail is waited for on the first process, although another one was given the file.
    // The check of the window's process id then proves where it opened.
    const platform::Hwnd mail = WaitForExplorer(QStringLiteral("fax 12.tif - Message"), first);
    ASSERT_NE(mail, 0);
    EXPECT_EQ(win::GetWindowInfo(mail)->process, platform::ProcessId(first.processId()));
    ASSERT_TRUE(win::CloseWindow(mail));
    ASSERT_TRUE(win::WaitForWindowEnd(mail, kDriveTimeoutMs));

    // The first program is ended before the next part, so that the two starts there compete on
    // equal terms.
    ASSERT_TRUE(win::ClickControl(explorer, ShownCommands(explorer).value(u"Exit"_s)));
    ASSERT_TRUE(first.waitForFinished(kDriveTimeoutMs));

    // Two starts at once: one runs, the other hands over to it.
    QProcess one;
    QProcess other;
    for (QProcess* p : { &one, &other }) {
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(platform::InstallDir() + QStringLiteral("/OutlookHost"), QStringList());
    }
    // Finds whichever of the two ended first; null at the deadline means that both kept running.
    const auto ended = [&]() -> QProcess* {
        const QDeadlineTimer deadline(kDriveTimeoutMs);
        while (!deadline.hasExpired()) {
            for (QProcess* p : { &one, &other }) {
                // Its result is not used: it gives the process object a chance to notice the end,
                // and the state then also answers for one that ended in an earlier round.
                p->waitForFinished(20);
                if (p->state() == QProcess::NotRunning)
                    return p;
            }
        }
        return nullptr;
    };
    QProcess* gone = ended();
    ASSERT_NE(gone, nullptr) << "both ran";
    EXPECT_EQ(gone->exitCode(), 0);
    QProcess* running = gone == &one ? &other : &one;
    const platform::Hwnd shown = WaitForExplorer(QStringLiteral("Inbox - Mail"), *running);
    ASSERT_NE(shown, 0);
    // The process that stayed must be the one showing the explorer, and the one that handed over
    // must have left no window behind.
    EXPECT_EQ(
        inboxes(), std::vector<platform::ProcessId> { platform::ProcessId(running->processId()) });
    ASSERT_TRUE(win::ClickControl(shown, ShownCommands(shown).value(u"Exit"_s)));
    ASSERT_TRUE(running->waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(running->exitCode(), 0);
}

// The new mail's window shows only what acts on a mail being written: Save keeps it in Drafts
// as it stands, Close keeps it and ends the window; a draft that cannot be kept is told and the
// window stays with the user's words until it can be.
TEST_F(OutlookHostTest, TheNewMailsCommandsActOnTheMailBeingWritten)
{
    namespace win = platform::windows;
    // Takes one new mail through Save, a close that fails because the Drafts folder is blocked,
    // and a close that works once it is free again.
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const QString file = RootPath(QStringLiteral("fax 12.tif"));
    qvil::test::WriteFile(file, QByteArray("II*\0the fax's pages"));
    QProcess host;
    StartWithFileToMail(host, file);
    const platform::Hwnd mail = WaitForExplorer(QStringLiteral("fax 12.tif - Message"), host);
    ASSERT_NE(mail, 0);
    const auto commands = ShownCommands(mail);
    for (const char* gone :
        { "Reply", "Reply to All", "Forward", "Delete", "Previous Item", "Next Item", "Print" }) {
        EXPECT_FALSE(commands.contains(QString::fromLatin1(gone))) << gone;
    }
    ASSERT_TRUE(commands.contains(u"Save"_s)) << commands.keys().join(u", "_s).toStdString();
    ASSERT_TRUE(commands.contains(u"Close"_s));

    const std::int64_t drafts = store->DefaultFolder(kFolderDrafts)->id;
    // The draft is in the store as soon as the window is shown, before anything was saved by hand.
    // The same id is followed through the test, and the last check confirms that no second draft
    // was made.
    ASSERT_EQ(store->ItemIds(drafts).size(), 1U);
    const QString draft = store->ItemIds(drafts).front();
    // The draft's field once wanted says it is right, or at the time-out.
    const auto draftOnceIt = [&](std::int32_t tag, const QString& wanted) {
        // The click returns before the program has saved, so the stored mail is loaded again until
        // the field is right. A mail that cannot be loaded at the moment counts as "", and the
        // text is trimmed because the stored body may end in a line break.
        const QDeadlineTimer deadline(kDriveTimeoutMs);
        for (;;) {
            const auto loaded = store->Load(draft);
            const QString value
                = loaded ? loaded->Prop(tag).ToText().value_or(QString()) : QString();
            if (value.trimmed() == wanted || deadline.hasExpired())
                return value.trimmed();
            QThread::msleep(20);
        }
    };
    ASSERT_TRUE(win::SetControlText(mail, u"txtTo"_s, u"bob@example.com"_s));
    ASSERT_TRUE(win::ClickControl(mail, commands.value(u"Save"_s)));
    EXPECT_EQ(draftOnceIt(tags::kDisplayTo, u"bob@example.com"_s), u"bob@example.com");

    // The Drafts folder can take no message: the close is refused, and said so.
    const QString folder
        = QFileInfo(QFileInfo(store->MessageFile(draft)).absolutePath()).absolutePath();
    const QString tmp = folder + u"/tmp"_s;
    // A plain file takes the place of the directory through which messages are written, so no file
    // can be created there. This also stops a test run as root, which would ignore missing write
    // permission.
    ASSERT_TRUE(QDir(tmp).removeRecursively());
    qvil::test::WriteFile(tmp, QByteArray("in the way"));
    ASSERT_TRUE(win::SetControlText(mail, u"txtBody"_s, u"Second thoughts."_s));
    ASSERT_TRUE(win::CloseWindow(mail));
    const QString shown
        = ShownOnceThey([](const QString& s) { return s.contains(u"cannot be kept in Drafts"); });
    EXPECT_TRUE(shown.contains(u"cannot be kept in Drafts"_s)) << shown.toStdString();
    // The refused close must leave the window as it was: the words are still in it and the program
    // goes on running.
    EXPECT_EQ(win::GetControlText(mail, u"txtBody"_s).value_or(QString()), u"Second thoughts.");
    EXPECT_EQ(host.state(), QProcess::Running);

    // The file has to go before a directory of the same name can be made. After this the same
    // window can be closed normally, which shows that the failure left it usable.
    ASSERT_TRUE(QFile::remove(tmp));
    ASSERT_TRUE(QDir().mkpath(tmp));
    ASSERT_TRUE(win::ClickControl(mail, commands.value(u"Close"_s)));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_EQ(draftOnceIt(tags::kBody, u"Second thoughts."_s), u"Second thoughts.");
    EXPECT_EQ(store->ItemIds(drafts).size(), 1U);
}

// File > Exit is found by its caption and clicked by its control name; the program then has to end
// by itself with exit code 0.
TEST_F(OutlookHostTest, FileExitEndsTheProgram)
{
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(platform::InstallDir() + QStringLiteral("/OutlookHost"), QStringList());
    const platform::Hwnd inbox = WaitForExplorer(QStringLiteral("Inbox - Mail"), host);
    ASSERT_NE(inbox, 0);
    const auto commands = ShownCommands(inbox);
    ASSERT_TRUE(commands.contains(u"Exit"_s)) << commands.keys().join(u", "_s).toStdString();
    ASSERT_TRUE(platform::windows::ClickControl(inbox, commands.value(u"Exit"_s)));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
}

// A contact's window edits the contact: Save and Close writes the card (the file's other card
// left as it was), a changed contact closed any other way asks first (Cancel keeps the window
// and the words, No lets them go, Yes saves, the session's end included), and no command is
// shown that does nothing.
TEST_F(OutlookHostTest, AContactsWindowSavesItsEditAndAsksBeforeLosingIt)
{
    namespace win = platform::windows;
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const QString contacts = MailStore::DefaultDir() + u"/Mail/Contacts"_s;
    ASSERT_TRUE(QDir().mkpath(contacts));
    const QString file = contacts + u"/people.vcf"_s;
    // The second card is kept apart so that its exact bytes can be looked for at the end of the
    // file after the first card was changed.
    const QByteArray bob = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob-1\r\nFN:Bob\r\nEND:VCARD\r\n";
    qvil::test::WriteFile(file,
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nFN:Ann Lee\r\n"
        "TEL;TYPE=WORK,FAX:5550100\r\nEND:VCARD\r\n"
            + bob);
    // Reads the file again at each call and gives its first card, Ann's, or an empty one when
    // nothing can be parsed. In this way the checks see what is on disk and not what the window
    // shows.
    const auto card = [&] {
        const auto cards = ParseVCards(qvil::test::ReadFile(file));
        return cards.empty() ? VCardEntry() : cards.front();
    };

    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(platform::InstallDir() + QStringLiteral("/OutlookHost"), QStringList());
    const platform::Hwnd explorer = WaitForExplorer(QStringLiteral("Inbox - Mail"), host);
    ASSERT_NE(explorer, 0);
    ASSERT_TRUE(win::SelectTreeNode(explorer, QStringLiteral("tvFolders"),
        QString::number(store->DefaultFolder(kFolderContacts)->id)));
    ASSERT_NE(WaitForExplorer(QStringLiteral("Contacts - Mail"), host), 0);
    RowsOnceThey(explorer, [](const auto& r) { return r.size() == 2; });
    // Opens Ann's window from the Contacts folder already shown; used again when a step has closed
    // it. It waits for the caption with her name, which this test does not change.
    const auto open = [&]() -> platform::Hwnd {
        if (!win::SelectListRows(explorer, u"lvItems"_s, { u"ann-1"_s }, win::RowSelect::Only))
            return 0;
        if (!qvil::test::Key(explorer, u"lvItems"_s, u"Return"_s))
            return 0;
        return WaitForExplorer(QStringLiteral("Ann Lee - Contact"), host);
    };
    platform::Hwnd contact = open();
    ASSERT_NE(contact, 0);
    // These control names are used again for the windows opened later, so they have to be the same
    // in each contact window.
    const auto commands = ShownCommands(contact);
    for (const char* gone :
        { "Save and New", "Insert File", "Print", "Delete", "Previous Item", "Next Item" }) {
        EXPECT_FALSE(commands.contains(QString::fromLatin1(gone))) << gone;
    }
    for (const char* shown : { "Save and Close", "Save", "Close" })
        ASSERT_TRUE(commands.contains(QString::fromLatin1(shown)))
            << shown << ": " << commands.keys().join(u", "_s).toStdString();

    ASSERT_TRUE(win::SetControlText(contact, u"txtBusinessFax"_s, u"5550199"_s));
    ASSERT_TRUE(win::SetControlText(contact, u"txtEmail"_s, u"ann@example.test"_s));
    ASSERT_TRUE(win::ClickControl(contact, commands.value(u"Save and Close"_s)));
    ASSERT_TRUE(win::WaitForWindowEnd(contact, kDriveTimeoutMs));
    // The number replaces the one the card had, while the address is new to it, so this covers
    // both a changed line and an added one.
    EXPECT_EQ(card().businessFax, u"5550199");
    EXPECT_EQ(card().emails, QStringList { u"ann@example.test"_s });
    EXPECT_TRUE(qvil::test::ReadFile(file).endsWith(bob)) << "the other card stays as it was";

    // The three ways build on one another. Cancel leaves the window open with 5550200 typed in; No
    // closes it with 5550300 typed and the card still without a home fax; for Yes the window is
    // opened anew, and only now does 5550300 reach the card.
    const struct {
        const char* what;
        std::function<void(platform::Hwnd)> close;
        const char* answer;
        bool closes;
        const char* saved; // the home fax number on the card afterwards
    } ways[] = {
        { "the window's close, Cancel", [](platform::Hwnd w) { ASSERT_TRUE(win::CloseWindow(w)); },
            "Cancel", false, "" },
        { "File > Close, No",
            [&](platform::Hwnd w) {
                ASSERT_TRUE(win::ClickControl(w, commands.value(u"Close"_s)));
            },
            "No", true, "" },
        { "the session's end, Yes",
            [&](platform::Hwnd) { ASSERT_EQ(::kill(pid_t(host.processId()), SIGTERM), 0); }, "Yes",
            true, "5550300" },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        // After Cancel the window is still there and is used again; after No it is gone and has to
        // be opened from the list.
        if (!win::IsWindow(contact))
            contact = open();
        ASSERT_NE(contact, 0);
        const QString number = way.closes ? u"5550300"_s : u"5550200"_s;
        ASSERT_TRUE(win::SetControlText(contact, u"txtHomeFax"_s, number));
        way.close(contact);
        const platform::Hwnd box
            = win::WaitForWindow(QString::fromLatin1(platform::forms::kDialogWindowClass),
                u"Ann Lee - Contact"_s, kDriveTimeoutMs, win::Visibility::Shown,
                [&] { return host.state() == QProcess::NotRunning; });
        ASSERT_NE(box, 0) << "closed without asking";
        EXPECT_EQ(win::GetControlText(box, u"lblMessage"_s).value_or(QString()),
            u"Save changes to Ann Lee?"_s);
        ASSERT_TRUE(win::ClickControl(box, QString::fromLatin1(way.answer)));
        // On No and Yes the contact's window closes and the card can be read at once, so the
        // saving has to be done before the window goes. On Cancel only the question closes.
        if (way.closes)
            ASSERT_TRUE(win::WaitForWindowEnd(contact, kDriveTimeoutMs));
        else {
            ASSERT_TRUE(win::WaitForWindowEnd(box, kDriveTimeoutMs));
            EXPECT_TRUE(win::IsWindow(contact));
            EXPECT_EQ(win::GetControlText(contact, u"txtHomeFax"_s).value_or(QString()), number);
        }
        EXPECT_EQ(card().homeFax, QString::fromLatin1(way.saved));
    }
    // Nothing more is sent to the program: the signal of the last step, once its question is
    // answered, is enough to end it.
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
}

// A contact renamed in its window is asked for under its new name, and saved whole under it: the
// card's structured name, which address books sort and greet by, follows the full name.
TEST_F(OutlookHostTest, ARenamedContactIsAskedForAndSavedUnderItsNewName)
{
    namespace win = platform::windows;
    // The card has both a full name and a structured name. Only the full name is typed in, and the
    // structured one has to follow it to "Smith" and "Ann" while the fax number stays.
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const QString file = WriteContactCards(u"ann.vcf"_s,
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
        "TEL;TYPE=WORK,FAX:5550100\r\nEND:VCARD\r\n");
    QProcess host;
    const platform::Hwnd explorer = StartHost(host);
    ASSERT_NE(explorer, 0);
    const platform::Hwnd contact
        = OpenItem(explorer, host, *store, kFolderContacts, u"ann-1"_s, u"Ann Lee - Contact"_s);
    ASSERT_NE(contact, 0);
    ASSERT_TRUE(win::SetControlText(contact, u"txtFullName"_s, u"Ann Smith"_s));
    ASSERT_TRUE(win::CloseWindow(contact));
    // The box still has the old name in its caption, because the window is captioned after the
    // saved contact, while the question below uses the name just typed.
    const platform::Hwnd box = WaitForBox(u"Ann Lee - Contact"_s, host);
    ASSERT_NE(box, 0) << "closed without asking";
    EXPECT_EQ(win::GetControlText(box, u"lblMessage"_s).value_or(QString()).toStdString(),
        "Save changes to Ann Smith?");
    ASSERT_TRUE(win::ClickControl(box, u"Yes"_s));
    ASSERT_TRUE(win::WaitForWindowEnd(contact, kDriveTimeoutMs));
    const auto cards = ParseVCards(qvil::test::ReadFile(file));
    ASSERT_EQ(cards.size(), 1U);
    EXPECT_EQ(cards[0].fullName, u"Ann Smith");
    EXPECT_EQ(cards[0].givenName, u"Ann");
    EXPECT_EQ(cards[0].surname, u"Smith") << qvil::test::ReadFile(file).toStdString();
    EXPECT_EQ(cards[0].businessFax, u"5550100");
    ASSERT_TRUE(win::ClickControl(explorer, ShownCommands(explorer).value(u"Exit"_s)));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
}

// The Contacts list shown follows its cards as they change, without the user leaving the
// folder: a contact renamed in its window and saved, and a card another program rewrote.
TEST_F(OutlookHostTest, TheContactsListShowsACardsNewNameOnceItIsSaved)
{
    namespace win = platform::windows;
    // Two cards in one file, one changed through the program and one by the test writing the file.
    // The explorer stays on the Contacts folder, so it has to notice both changes by itself.
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const QString file = WriteContactCards(u"people.vcf"_s,
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob-1\r\nFN:Bob Ray\r\nEND:VCARD\r\n");
    QProcess host;
    const platform::Hwnd explorer = StartHost(host);
    ASSERT_NE(explorer, 0);
    ASSERT_TRUE(win::SelectTreeNode(explorer, QStringLiteral("tvFolders"),
        QString::number(store->DefaultFolder(kFolderContacts)->id)));
    ASSERT_NE(WaitForExplorer(QStringLiteral("Contacts - Mail"), host), 0);
    // Gives the name shown in the row with this key, or "" without such a row. Keys are used
    // because a new name may change the row's place in the list.
    const auto nameOf
        = [](const std::vector<platform::windows::ListRowInfo>& rows, const QString& key) {
              for (const auto& row : rows) {
                  if (row.key == key)
                      return row.cells.value(0);
              }
              return QString();
          };
    // Waits until Bob's row has its name and then takes Ann's from the same list, so both are
    // known to be shown before anything is changed.
    ASSERT_EQ(nameOf(RowsOnceThey(explorer,
                         [&](const auto& rows) { return nameOf(rows, u"bob-1"_s) == u"Bob Ray"; }),
                  u"ann-1"_s),
        u"Ann Lee");

    const struct {
        const char* how;
        QString key;
        QString name;
        std::function<void()> rename;
    } changes[] = {
        { "renamed in its window, Save and Close", u"ann-1"_s, u"Ann Smith"_s,
            [&] {
                const platform::Hwnd contact = OpenItem(
                    explorer, host, *store, kFolderContacts, u"ann-1"_s, u"Ann Lee - Contact"_s);
                ASSERT_NE(contact, 0);
                ASSERT_TRUE(win::SetControlText(contact, u"txtFullName"_s, u"Ann Smith"_s));
                ASSERT_TRUE(
                    win::ClickControl(contact, ShownCommands(contact).value(u"Save and Close"_s)));
                ASSERT_TRUE(win::WaitForWindowEnd(contact, kDriveTimeoutMs));
                // The card is checked on disk first, so that a save that failed is told apart from
                // a list that was not brought up to date.
                const auto cards = ParseVCards(qvil::test::ReadFile(file));
                ASSERT_FALSE(cards.empty());
                ASSERT_EQ(cards.front().fullName, u"Ann Smith") << "the card on disk";
            } },
        { "rewritten by another program", u"bob-1"_s, u"Robert Ray"_s,
            [&] {
                // The bytes are changed directly, as another program would do it; the UID stays,
                // so the row has to keep its key and get a new name.
                QByteArray text = qvil::test::ReadFile(file);
                text.replace("FN:Bob Ray", "FN:Robert Ray");
                ASSERT_TRUE(platform::WriteWholeFile(file, text).has_value());
            } },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.how);
        ASSERT_NO_FATAL_FAILURE(change.rename());
        const auto rows = RowsOnceThey(
            explorer, [&](const auto& r) { return nameOf(r, change.key) == change.name; });
        EXPECT_EQ(nameOf(rows, change.key).toStdString(), change.name.toStdString())
            << "the list still shows the old name";
        // Still two rows: the new name must replace the old one and not come as an extra entry.
        EXPECT_EQ(rows.size(), 2U);
    }
    ASSERT_TRUE(win::ClickControl(explorer, ShownCommands(explorer).value(u"Exit"_s)));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
}

// On a full disk a contact's Save says why and the card stays as it was, its words kept in the
// window; once there is room, Save writes them.
TEST_F(OutlookHostTest, AContactSavedOnAFullDiskStaysAsItWasAndTheWindowSaysWhy)
{
    namespace win = platform::windows;
    // The full file system cannot be set up everywhere; the test is then skipped with the reason
    // and does not fail.
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const QString contacts = MailStore::DefaultDir() + u"/Mail/Contacts"_s;
    const QString file = contacts + u"/people.vcf"_s;
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nFN:Ann Lee\r\n"
                            "TEL;TYPE=WORK,FAX:5550100\r\nEND:VCARD\r\n";
    qvil::test::WriteFile(file, card);

    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    // The command wraps the program so that the contacts folder is on a full file system for it.
    // The test reads the card and makes room there through the program's process id for the same
    // reason.
    const QStringList command = qvil::test::OnAFullFileSystem(
        contacts, { platform::InstallDir() + QStringLiteral("/OutlookHost") });
    host.start(command.first(), command.mid(1));
    const platform::Hwnd explorer = WaitForExplorer(QStringLiteral("Inbox - Mail"), host);
    ASSERT_NE(explorer, 0);
    const platform::Hwnd contact
        = OpenItem(explorer, host, *store, kFolderContacts, u"ann-1"_s, u"Ann Lee - Contact"_s);
    ASSERT_NE(contact, 0);
    const auto commands = ShownCommands(contact);
    ASSERT_TRUE(commands.contains(u"Save"_s)) << commands.keys().join(u", "_s).toStdString();
    ASSERT_TRUE(win::SetControlText(contact, u"txtBusinessFax"_s, u"5550199"_s));
    ASSERT_TRUE(win::ClickControl(contact, commands.value(u"Save"_s)));
    const platform::Hwnd box
        = win::WaitForWindow(QString::fromLatin1(platform::forms::kDialogWindowClass),
            u"Ann Lee - Contact"_s, kDriveTimeoutMs, win::Visibility::Shown,
            [&] { return host.state() == QProcess::NotRunning; });
    // The card is read while the message box is still open and before the box itself is asserted,
    // so a damaged card is reported even when no message came.
    EXPECT_EQ(qvil::test::ReadFileOnTheFullFileSystem(host.processId(), file), card);
    ASSERT_NE(box, 0) << "no word of the failure";
    // The text has to name the file and give the system's own reason, which lets the user see that
    // room is what is missing.
    EXPECT_EQ(win::GetControlText(box, u"lblMessage"_s).value_or(QString()),
        u"The contact cannot be saved: "_s + file + u": No space left on device"_s);
    ASSERT_TRUE(win::ClickControl(box, u"OK"_s));
    ASSERT_TRUE(win::WaitForWindowEnd(box, kDriveTimeoutMs));
    EXPECT_EQ(win::GetControlText(contact, u"txtBusinessFax"_s).value_or(QString()), u"5550199");

    ASSERT_NO_FATAL_FAILURE(qvil::test::MakeRoomOnTheFullFileSystem(host.processId(), contacts));
    ASSERT_TRUE(win::ClickControl(contact, commands.value(u"Save"_s)));
    const QDeadlineTimer deadline(kDriveTimeoutMs);
    QByteArray saved;
    // The assignment inside the condition keeps the last content read, which the check after the
    // loop uses and prints. The loop ends when the new number is there or at the deadline.
    while (!(saved = qvil::test::ReadFileOnTheFullFileSystem(host.processId(), file))
                .contains("5550199")
        && !deadline.hasExpired())
        QThread::msleep(20);
    // The whole line is compared, not just the number: the types have to stay as the card had
    // them, and the line end too.
    EXPECT_TRUE(saved.contains("TEL;TYPE=WORK,FAX:5550199\r\n")) << saved.toStdString();
    // By now everything is saved, so the signal ends the program without a question that would
    // hold it up.
    ASSERT_EQ(::kill(pid_t(host.processId()), SIGTERM), 0);
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
}

// A mail received or sent shows only the commands its window carries out. Delete moves it to
// Deleted Items and closes its window; there, Delete asks, and deletes it for good only when
// the user says so.
TEST_F(OutlookHostTest, AMailsDeleteMovesItToDeletedItemsAndDeletesItThereOnlyWhenTheUserSaysSo)
{
    namespace win = platform::windows;
    // One mail each from the Inbox, Sent Items and the Outbox is deleted from its window. The
    // first of them is then deleted a second time from Deleted Items, where the program has to
    // ask.
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const std::int64_t deleted = store->DefaultFolder(kFolderDeletedItems)->id;
    QProcess host;
    const platform::Hwnd explorer = StartHost(host);
    ASSERT_NE(explorer, 0);
    const struct {
        int folder;
        const char* subject;
    } rows[] = { { kFolderInbox, "Lunch" }, { kFolderSentItems, "Minutes" },
        { kFolderOutbox, "Agenda" } };
    // Filled in the order of the table, so ids[0] is "Lunch" and the other two are what must
    // remain at the end.
    QStringList ids;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.subject);
        MessageData mail = Mail(*store, row.folder, QString::fromLatin1(row.subject));
        mail.SetProp(tags::kBody, Variant(u"Noon."_s));
        ASSERT_TRUE(store->Save(mail));
        ids << mail.entryId;
        const platform::Hwnd window = OpenItem(explorer, host, *store, row.folder, mail.entryId,
            QString::fromLatin1(row.subject) + u" - Message"_s);
        ASSERT_NE(window, 0);
        const auto commands = ShownCommands(window);
        for (const char* gone : { "Reply", "Reply to All", "Save" })
            EXPECT_FALSE(commands.contains(QString::fromLatin1(gone))) << gone;
        for (const char* shown :
            { "Forward", "Print", "Delete", "Previous Item", "Next Item", "Close" })
            ASSERT_TRUE(commands.contains(QString::fromLatin1(shown)))
                << shown << ": " << commands.keys().join(u", "_s).toStdString();
        ASSERT_TRUE(win::ClickControl(window, commands.value(u"Delete"_s)));
        ASSERT_TRUE(win::WaitForWindowEnd(window, kDriveTimeoutMs));
        // The mail is loaded under the same id as before: moving it to another folder does not
        // give it a new one. The next checks look at both ends of the move, the new folder and the
        // emptied old one.
        const auto moved = store->Load(mail.entryId);
        ASSERT_TRUE(moved.has_value());
        EXPECT_EQ(moved->folderId, deleted);
        EXPECT_TRUE(store->ItemIds(store->DefaultFolder(row.folder)->id).empty());
    }

    const platform::Hwnd window
        = OpenItem(explorer, host, *store, kFolderDeletedItems, ids[0], u"Lunch - Message"_s);
    ASSERT_NE(window, 0);
    const QString del = ShownCommands(window).value(u"Delete"_s);
    ASSERT_FALSE(del.isEmpty());
    // No comes first because the window survives it and can be asked again; Yes closes the window
    // and has to be last.
    for (const char* answer : { "No", "Yes" }) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(win::ClickControl(window, del));
        const platform::Hwnd box = WaitForBox(u"Lunch - Message"_s, host);
        ASSERT_NE(box, 0) << "deleted for good without asking";
        EXPECT_TRUE(win::GetControlText(box, u"lblMessage"_s)
                        .value_or(QString())
                        .contains(u"deleted for good"_s))
            << win::GetControlText(box, u"lblMessage"_s).value_or(QString()).toStdString();
        ASSERT_TRUE(win::ClickControl(box, QString::fromLatin1(answer)));
        // Compares the text of the answers, as == would compare two pointers.
        if (qstrcmp(answer, "No") == 0) {
            ASSERT_TRUE(win::WaitForWindowEnd(box, kDriveTimeoutMs));
            EXPECT_TRUE(win::IsWindow(window));
            EXPECT_TRUE(store->Load(ids[0]).has_value());
        } else {
            ASSERT_TRUE(win::WaitForWindowEnd(window, kDriveTimeoutMs));
            // Just the one mail is gone; the other two are still in Deleted Items in the order in
            // which they were saved.
            EXPECT_EQ(store->ItemIds(deleted), (std::vector<QString> { ids[1], ids[2] }));
        }
    }
    ASSERT_TRUE(win::CloseWindow(explorer));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitCode(), 0);
}

// Previous Item and Next Item open the mail above or below in the folder's list in place of
// the one shown. At an end of the list the one that leads nowhere is off, until another
// process files a mail there.
TEST_F(OutlookHostTest, PreviousAndNextItemStepThroughTheFolder)
{
    namespace win = platform::windows;
    std::shared_ptr<MailStore> store = *MailStore::Open();
    QStringList ids;
    for (const char* subject : { "First", "Second", "Third" }) {
        MessageData mail = Mail(*store, kFolderInbox, QString::fromLatin1(subject));
        ASSERT_TRUE(store->Save(mail));
        ids << mail.entryId;
    }
    // A mail in another folder, saved after the three: Next Item on the third must not lead to it,
    // since the steps stay within one folder.
    MessageData elsewhere = Mail(*store, kFolderSentItems, u"Elsewhere"_s);
    ASSERT_TRUE(store->Save(elsewhere));
    QProcess host;
    const platform::Hwnd explorer = StartHost(host);
    ASSERT_NE(explorer, 0);
    platform::Hwnd window
        = OpenItem(explorer, host, *store, kFolderInbox, ids[1], u"Second - Message"_s);
    ASSERT_NE(window, 0);

    // Begins at the second of three mails and walks to both ends. At the first mail Previous Item
    // is off, in the middle both are on, at the third Next Item is off.
    const struct {
        const char* command;
        const char* opens;
        bool previous; // whether Previous Item is on in the window it opens
        bool next;
    } steps[] = {
        { "Previous Item", "First", false, true },
        { "Next Item", "Second", true, true },
        { "Next Item", "Third", true, false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.command) + " to " + step.opens);
        // The names are looked up again in each pass, as the step before replaced the window.
        const QString command = ShownCommands(window).value(QString::fromLatin1(step.command));
        ASSERT_FALSE(command.isEmpty());
        ASSERT_TRUE(win::ClickControl(window, command));
        const platform::Hwnd opened
            = WaitForExplorer(QString::fromLatin1(step.opens) + u" - Message"_s, host);
        ASSERT_NE(opened, 0);
        // The new window is waited for first and the end of the old one second, so there has to be
        // a change from one to the other and not just another window beside it.
        EXPECT_TRUE(win::WaitForWindowEnd(window, kDriveTimeoutMs)) << "in place of the one shown";
        window = opened;
        const auto commands = ShownCommands(window);
        EXPECT_EQ(EnabledOnceIt(window, commands.value(u"Previous Item"_s),
                      [&](bool on) { return on == step.previous; }),
            step.previous);
        EXPECT_EQ(EnabledOnceIt(window, commands.value(u"Next Item"_s),
                      [&](bool on) { return on == step.next; }),
            step.next);
    }

    MessageData fourth = Mail(*store, kFolderInbox, u"Fourth"_s);
    ASSERT_TRUE(store->Save(fourth));
    const QString next = ShownCommands(window).value(u"Next Item"_s);
    // The window stays open while the mail is filed, and its command has to come on by itself. The
    // result is an optional, so a missing control fails this comparison as well.
    ASSERT_EQ(EnabledOnceIt(window, next, [](bool on) { return on; }), true)
        << "a mail filed below the last";
    ASSERT_TRUE(win::ClickControl(window, next));
    EXPECT_NE(WaitForExplorer(u"Fourth - Message"_s, host), 0);
    // File > Exit: the item windows go with the explorer.
    ASSERT_TRUE(win::ClickControl(explorer, ShownCommands(explorer).value(u"Exit"_s)));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitCode(), 0);
}

// Forward opens a new mail: the subject after "FW: ", the mail's text below a head that says
// whose it was, its attachments. What the user writes goes out as written, and the mail
// forwarded stays where it was, its window open.
TEST_F(OutlookHostTest, ForwardOpensANewMailWithTheMailsTextAndAttachments)
{
    namespace win = platform::windows;
    // The mail has only an HTML part, a picture with a text for it, and an attachment, so the test
    // sees how each of these arrives in the new mail.
    std::shared_ptr<MailStore> store = *MailStore::Open();
    MessageData mail = Mail(*store, kFolderInbox, u"Lunch"_s);
    mail.SetProp(tags::kSenderName, Variant(u"Front desk"_s));
    // Only an HTML part, as mail clients often send, with a picture in it.
    mail.SetProp(tags::kHtml,
        Variant(u"<p>Meet at <b>noon</b>.</p><p><IMG alt=\"The map\" src=cid:map></p>"_s));
    AttachmentData menu;
    menu.fileName = u"menu.pdf"_s;
    menu.displayName = u"menu.pdf"_s;
    menu.data = QByteArray("%PDF-1.4 the menu");
    mail.attachments.push_back(menu);
    ASSERT_TRUE(store->Save(mail));
    QProcess host;
    const platform::Hwnd explorer = StartHost(host);
    ASSERT_NE(explorer, 0);
    const platform::Hwnd window
        = OpenItem(explorer, host, *store, kFolderInbox, mail.entryId, u"Lunch - Message"_s);
    ASSERT_NE(window, 0);
    const QString forward = ShownCommands(window).value(u"Forward"_s);
    ASSERT_FALSE(forward.isEmpty());
    ASSERT_TRUE(win::ClickControl(window, forward));
    const platform::Hwnd draft = WaitForExplorer(u"FW: Lunch - Message"_s, host);
    ASSERT_NE(draft, 0);

    const QString quoted = win::GetControlText(draft, u"txtBody"_s).value_or(QString());
    // The text has to read as a person would see it: the bold mark around "noon" leaves no trace,
    // and the picture is replaced by its text in brackets.
    for (const char* part : { "From: Front desk", "Subject: Lunch", "Meet at noon.", "[The map]" })
        EXPECT_TRUE(quoted.contains(QString::fromLatin1(part))) << quoted.toStdString();
    EXPECT_FALSE(quoted.contains(QChar::ObjectReplacementCharacter)) << "a picture's placeholder";
    QStringList listed;
    for (const auto& control : win::ListControls(draft).value_or(std::vector<win::ControlInfo> {}))
        if (control.name == u"lstAttachments")
            listed = control.items;
    EXPECT_EQ(listed, QStringList { u"menu.pdf"_s });
    ASSERT_TRUE(win::SetControlText(draft, u"txtTo"_s, u"bob@example.com"_s));
    // The user's line is put in front of the quoted text, as someone would type it, and the whole
    // is written back into the field.
    ASSERT_TRUE(win::SetControlText(draft, u"txtBody"_s, u"Coming?\n"_s + quoted));
    ASSERT_TRUE(win::ClickControl(draft, u"cmdSend"_s));
    ASSERT_TRUE(win::WaitForWindowEnd(draft, kDriveTimeoutMs));

    const std::vector<QString> outbox = store->ItemIds(store->DefaultFolder(kFolderOutbox)->id);
    ASSERT_EQ(outbox.size(), 1U);
    const auto sent = store->Load(outbox.front());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->Prop(tags::kDisplayTo).ToText().value_or(QString()), u"bob@example.com");
    EXPECT_EQ(sent->Prop(tags::kSubject).ToText().value_or(QString()), u"FW: Lunch");
    const QString body = sent->Prop(tags::kBody).ToText().value_or(QString());
    EXPECT_TRUE(body.startsWith(u"Coming?"_s)) << body.toStdString();
    EXPECT_TRUE(body.contains(u"Meet at noon."_s)) << body.toStdString();
    EXPECT_TRUE(sent->Prop(tags::kHtml).ToText().value_or(QString()).isEmpty())
        << "the original's HTML would hide what the user wrote";
    ASSERT_EQ(sent->attachments.size(), 1U);
    EXPECT_EQ(sent->attachments.front().fileName, u"menu.pdf");
    EXPECT_EQ(sent->attachments.front().data, menu.data);
    // The Inbox still holds the one mail, so forwarding copied it and did not move it.
    EXPECT_EQ(store->ItemIds(store->DefaultFolder(kFolderInbox)->id),
        std::vector<QString> { mail.entryId });
    EXPECT_TRUE(win::IsWindow(window));
    // File > Exit: the item windows go with the explorer.
    ASSERT_TRUE(win::ClickControl(explorer, ShownCommands(explorer).value(u"Exit"_s)));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
}

// The jobs of a printer of the spooler.
std::vector<platform::print::JobInfo1> PrinterJobs(const QString& name)
{
    // An empty list stands for a printer that cannot be opened, for jobs that cannot be listed and
    // for a printer without jobs, so a caller that waits for jobs simply asks again. At most 100
    // jobs are listed, and the handle is closed whether or not the listing worked.
    std::vector<platform::print::JobInfo1> jobs;
    platform::print::PrinterHandle handle = 0;
    if (platform::print::OpenPrinter(name, 0, &handle) != 0)
        return jobs;
    if (platform::print::EnumJobs(handle, 0, 100, &jobs) != 0)
        jobs.clear();
    platform::print::ClosePrinter(handle);
    return jobs;
}

// Print, on the toolbar and in the File menu, prints the mail on the default printer: a job
// named after its subject, its long text over pages. Without a default printer the window says
// so and prints nothing.
TEST_F(OutlookHostTest, PrintPrintsTheMailOnTheDefaultPrinter)
{
    namespace win = platform::windows;
    std::shared_ptr<MailStore> store = *MailStore::Open();
    MessageData mail = Mail(*store, kFolderInbox, u"Lunch"_s);
    QString text;
    // 200 lines are too many for one page, which lets the check at the end ask for at least two.
    for (int i = 1; i <= 200; ++i)
        text += u"Line %1 of the menu.\n"_s.arg(i);
    mail.SetProp(tags::kBody, Variant(text));
    ASSERT_TRUE(store->Save(mail));
    QProcess host;
    const platform::Hwnd explorer = StartHost(host);
    ASSERT_NE(explorer, 0);
    const platform::Hwnd window
        = OpenItem(explorer, host, *store, kFolderInbox, mail.entryId, u"Lunch - Message"_s);
    ASSERT_NE(window, 0);
    const QStringList prints = ShownCommands(window).values(u"Print"_s);
    ASSERT_EQ(prints.size(), 2) << "on the toolbar and in the File menu";

    // The first click comes before a printer exists, to see the message. The box has to be
    // answered, or the later clicks would meet a window that still waits for it.
    ASSERT_TRUE(win::ClickControl(window, prints.front()));
    const platform::Hwnd box = WaitForBox(u"Lunch - Message"_s, host);
    ASSERT_NE(box, 0) << "nothing was said";
    EXPECT_TRUE(win::GetControlText(box, u"lblMessage"_s)
                    .value_or(QString())
                    .contains(u"no default printer"_s))
        << win::GetControlText(box, u"lblMessage"_s).value_or(QString()).toStdString();
    ASSERT_TRUE(win::ClickControl(box, u"OK"_s));
    ASSERT_TRUE(win::WaitForWindowEnd(box, kDriveTimeoutMs));

    platform::print::PrinterInfo2 printer;
    printer.printerName = u"Office Desk"_s;
    printer.portName = u"LPT1:"_s;
    printer.driverName = u"Generic"_s;
    ASSERT_EQ(platform::print::AddPrinter(printer), 0);
    ASSERT_EQ(platform::print::SetDefaultPrinter(printer.printerName), 0);
    // Clicks the two Print commands one after the other and expects one more job each time: after
    // the first click 1, after the second 2.
    for (qsizetype i = 0; i < prints.size(); ++i) {
        SCOPED_TRACE(prints[i].toStdString());
        ASSERT_TRUE(win::ClickControl(window, prints[i]));
        std::vector<platform::print::JobInfo1> jobs;
        const QDeadlineTimer deadline(kDriveTimeoutMs);
        for (;;) {
            jobs = PrinterJobs(printer.printerName);
            // A job is listed while its pages are still being written, so the wait also asks for
            // the spooling mark to be gone; the page count is not final before. The size is
            // compared first, so back() is not called on an empty list.
            if ((qsizetype(jobs.size()) == i + 1
                    && !(jobs.back().status & platform::print::kJobStatusSpooling))
                || deadline.hasExpired())
                break;
            QThread::msleep(20);
        }
        ASSERT_EQ(qsizetype(jobs.size()), i + 1);
        EXPECT_FALSE(jobs.back().status & platform::print::kJobStatusSpooling);
        EXPECT_EQ(jobs.back().document, u"Lunch");
        EXPECT_GE(jobs.back().totalPages, 2U) << "200 lines";
    }
    // File > Exit: the item windows go with the explorer.
    ASSERT_TRUE(win::ClickControl(explorer, ShownCommands(explorer).value(u"Exit"_s)));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
}

// An explorer shows only the commands it carries out: a new mail from File > New and the
// Standard bar's New, File > Open on the one item selected, Close All Items, Exit, and the
// commands on the mails selected, which are off while nothing is selected.
TEST_F(OutlookHostTest, TheExplorerShowsOnlyTheCommandsItCarriesOut)
{
    namespace win = platform::windows;
    std::shared_ptr<MailStore> store = *MailStore::Open();
    MessageData mail = Mail(*store, kFolderInbox, u"Lunch"_s);
    ASSERT_TRUE(store->Save(mail));
    QProcess host;
    const platform::Hwnd explorer = StartHost(host);
    ASSERT_NE(explorer, 0);
    const auto commands = ShownCommands(explorer);
    // Captions are compared whole, so "Folder" in this list does not clash with "Move to Folder",
    // which is shown.
    for (const char* gone : { "Reply", "Reply to All", "Find", "Address Book", "Save As",
             "Post in This Folder", "Folder", "Search Folder", "Navigation Pane Shortcut",
             "Appointment", "Meeting Request", "Contact", "Distribution List", "Task",
             "Task Request", "Journal Entry", "Note", "Internet Fax", "Choose Form", "Data File",
             // Menus with nothing in them.
             "Edit", "View", "Go", "Actions", "Help" })
        EXPECT_FALSE(commands.contains(QString::fromLatin1(gone))) << gone;
    const struct {
        const char* command;
        // Nothing is selected after the start, so these are the states the explorer comes up with.
        bool onWithoutSelection;
    } shown[] = { { "New", true }, { "Mail Message", true }, { "Close All Items", true },
        { "Exit", true }, { "Send/Receive", true }, { "Open", false }, { "Forward", false },
        { "Move to Folder", false }, { "Delete", false }, { "Print", false } };
    for (const auto& row : shown) {
        SCOPED_TRACE(row.command);
        const QStringList names = commands.values(QString::fromLatin1(row.command));
        ASSERT_FALSE(names.isEmpty()) << commands.keys().join(u", "_s).toStdString();
        // Looks at each control of that caption: both Print commands have to be off, not just the
        // one that value() would give.
        for (const QString& name : names)
            EXPECT_EQ(EnabledOnceIt(
                          explorer, name, [&](bool on) { return on == row.onWithoutSelection; }),
                row.onWithoutSelection);
    }
    EXPECT_EQ(commands.values(u"Print"_s).size(), 2) << "on the toolbar and in the File menu";

    // New and File > New > Mail Message each open a new mail; Close All Items closes them as
    // their own close does, so both are kept in Drafts.
    const std::int64_t drafts = store->DefaultFolder(kFolderDrafts)->id;
    for (const char* command : { "New", "Mail Message" }) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(win::ClickControl(explorer, commands.value(QString::fromLatin1(command))));
        const platform::Hwnd fresh = WaitForExplorer(u"Untitled - Message"_s, host);
        ASSERT_NE(fresh, 0);
        // The command's name is typed in as the subject, so that the two drafts can be told apart
        // when they are read back.
        ASSERT_TRUE(win::SetControlText(fresh, u"txtSubject"_s, QString::fromLatin1(command)));
        ASSERT_TRUE(win::ClickControl(explorer, commands.value(u"Close All Items"_s)));
        ASSERT_TRUE(win::WaitForWindowEnd(fresh, kDriveTimeoutMs));
    }
    QStringList kept;
    for (const QString& id : store->ItemIds(drafts))
        kept << store->Load(id)->Prop(tags::kSubject).ToText().value_or(QString());
    // Sorted because the test is about which mails were kept and not about their order.
    kept.sort();
    EXPECT_EQ(kept, (QStringList { u"Mail Message"_s, u"New"_s }));

    // File > Open opens the one item selected.
    ASSERT_TRUE(
        win::SelectListRows(explorer, u"lvItems"_s, { mail.entryId }, win::RowSelect::Only));
    // Open was off without a selection; the click has to wait until the program has taken the
    // selection in and switched it on.
    ASSERT_EQ(EnabledOnceIt(explorer, commands.value(u"Open"_s), [](bool on) { return on; }), true);
    ASSERT_TRUE(win::ClickControl(explorer, commands.value(u"Open"_s)));
    EXPECT_NE(WaitForExplorer(u"Lunch - Message"_s, host), 0);
    ASSERT_TRUE(win::ClickControl(explorer, commands.value(u"Exit"_s)));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitCode(), 0);
}

// The explorer's Forward, Print, Move to Folder and Delete act on the mails selected, as a
// mail's own window does on its mail.
TEST_F(OutlookHostTest, TheExplorersCommandsActOnTheMailsSelected)
{
    namespace win = platform::windows;
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const auto inbox = store->DefaultFolder(kFolderInbox);
    const auto kept = store->AddFolder(inbox->id, u"Kept"_s);
    ASSERT_TRUE(kept);
    QStringList ids;
    for (const char* subject : { "Lunch", "Minutes", "Memo" }) {
        MessageData mail = Mail(*store, kFolderInbox, QString::fromLatin1(subject));
        mail.SetProp(tags::kBody, Variant(u"Noon."_s));
        ASSERT_TRUE(store->Save(mail));
        ids << mail.entryId;
    }
    // The printer is set up before the program starts, so here Print has no reason to ask or to
    // complain.
    platform::print::PrinterInfo2 printer;
    printer.printerName = u"Office Desk"_s;
    printer.portName = u"LPT1:"_s;
    printer.driverName = u"Generic"_s;
    ASSERT_EQ(platform::print::AddPrinter(printer), 0);
    ASSERT_EQ(platform::print::SetDefaultPrinter(printer.printerName), 0);
    QProcess host;
    const platform::Hwnd explorer = StartHost(host);
    ASSERT_NE(explorer, 0);
    const auto commands = ShownCommands(explorer);
    // Selects exactly these rows and waits until Delete is on, the sign that the program has mails
    // selected. Both parts have to succeed; the comparison with true also turns a missing control
    // into false.
    const auto select = [&](const QStringList& keys) {
        return win::SelectListRows(explorer, u"lvItems"_s, keys, win::RowSelect::Only).has_value()
            && EnabledOnceIt(explorer, commands.value(u"Delete"_s), [](bool on) { return on; })
            == true;
    };

    ASSERT_TRUE(select({ ids[0] }));
    ASSERT_TRUE(win::ClickControl(explorer, commands.value(u"Forward"_s)));
    const platform::Hwnd forward = WaitForExplorer(u"FW: Lunch - Message"_s, host);
    ASSERT_NE(forward, 0);
    const QString quoted = win::GetControlText(forward, u"txtBody"_s).value_or(QString());
    EXPECT_TRUE(quoted.contains(u"Subject: Lunch"_s) && quoted.contains(u"Noon."_s))
        << quoted.toStdString();
    ASSERT_TRUE(win::CloseWindow(forward));
    ASSERT_TRUE(win::WaitForWindowEnd(forward, kDriveTimeoutMs));

    // One job for each mail selected.
    ASSERT_TRUE(select({ ids[0], ids[1] }));
    ASSERT_TRUE(win::ClickControl(explorer, commands.values(u"Print"_s).front()));
    std::vector<platform::print::JobInfo1> jobs;
    const QDeadlineTimer deadline(kDriveTimeoutMs);
    // The jobs come from the other process, so the loop waits until both are there and the last
    // one is fully spooled.
    while (!deadline.hasExpired()) {
        jobs = PrinterJobs(printer.printerName);
        if (jobs.size() == 2 && !(jobs.back().status & platform::print::kJobStatusSpooling))
            break;
        QThread::msleep(20);
    }
    ASSERT_EQ(jobs.size(), 2U);
    // The two documents are sorted first, so the test does not depend on which mail is printed
    // first.
    QStringList printed { jobs[0].document, jobs[1].document };
    printed.sort();
    EXPECT_EQ(printed, (QStringList { u"Lunch"_s, u"Minutes"_s }));

    // Move to Folder takes the folder chosen in the picker; the address book's takes no mail.
    const struct {
        const char* folder;
        std::int64_t movedTo; // 0: stays in the Inbox
    } moves[]
        = { { "Personal Folders\\Contacts", 0 }, { "Personal Folders\\Inbox\\Kept", kept->id } };
    // The first target is refused and leaves the mail where it was, so the second pass can select
    // the same mail in the Inbox again.
    for (const auto& move : moves) {
        SCOPED_TRACE(move.folder);
        ASSERT_TRUE(select({ ids[2] }));
        ASSERT_TRUE(win::ClickControl(explorer, commands.value(u"Move to Folder"_s)));
        // An empty class name leaves the window's class open; the picker is found by its caption
        // alone.
        const platform::Hwnd picker = win::WaitForWindow(
            QString(), u"Select Folder"_s, kDriveTimeoutMs, win::Visibility::Shown);
        ASSERT_NE(picker, 0);
        ASSERT_TRUE(win::SelectControlItemByText(
            picker, u"lstFolders"_s, QString::fromLatin1(move.folder)));
        ASSERT_TRUE(win::ClickControl(picker, u"cmdOK"_s));
        if (!move.movedTo) {
            const platform::Hwnd box = WaitForBox(u"Inbox - Mail"_s, host);
            ASSERT_NE(box, 0) << "nothing was said";
            EXPECT_TRUE(win::GetControlText(box, u"lblMessage"_s)
                            .value_or(QString())
                            .contains(u"not mails"_s));
            ASSERT_TRUE(win::ClickControl(box, u"OK"_s));
            ASSERT_TRUE(win::WaitForWindowEnd(box, kDriveTimeoutMs));
            // Read once the box is closed, when the refused move is over: the mail is still in the
            // Inbox.
            EXPECT_EQ(store->Load(ids[2])->folderId, inbox->id);
            continue;
        }
        const QDeadlineTimer moved(kDriveTimeoutMs);
        while (store->Load(ids[2])->folderId != move.movedTo && !moved.hasExpired())
            QThread::msleep(20);
        EXPECT_EQ(store->Load(ids[2])->folderId, move.movedTo);
    }

    // Delete moves the mails selected to Deleted Items; there, it asks once and deletes them
    // for good.
    const std::int64_t deleted = store->DefaultFolder(kFolderDeletedItems)->id;
    // The third mail has gone to the folder "Kept" by now, so these two are what was left in the
    // Inbox.
    ASSERT_TRUE(select({ ids[0], ids[1] }));
    ASSERT_TRUE(win::ClickControl(explorer, commands.value(u"Delete"_s)));
    const QDeadlineTimer gone(kDriveTimeoutMs);
    while (store->ItemIds(deleted).size() < 2 && !gone.hasExpired())
        QThread::msleep(20);
    ASSERT_EQ(store->ItemIds(deleted).size(), 2U);
    ASSERT_TRUE(win::SelectTreeNode(explorer, u"tvFolders"_s, QString::number(deleted)));
    // Waits for the two rows of Deleted Items, because the selection that follows names them by
    // key.
    RowsOnceThey(explorer, [](const auto& rows) { return rows.size() == 2; });
    ASSERT_TRUE(select({ ids[0], ids[1] }));
    ASSERT_TRUE(win::ClickControl(explorer, commands.value(u"Delete"_s)));
    const platform::Hwnd box = WaitForBox(u"Deleted Items - Mail"_s, host);
    ASSERT_NE(box, 0) << "deleted for good without asking";
    // One question for both mails, with their number in it, and one answer is enough to delete the
    // two.
    EXPECT_TRUE(win::GetControlText(box, u"lblMessage"_s)
                    .value_or(QString())
                    .contains(u"The 2 mails selected will be deleted for good"_s));
    ASSERT_TRUE(win::ClickControl(box, u"Yes"_s));
    const QDeadlineTimer forGood(kDriveTimeoutMs);
    while (!store->ItemIds(deleted).empty() && !forGood.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(store->ItemIds(deleted).empty());
    ASSERT_TRUE(win::ClickControl(explorer, commands.value(u"Exit"_s)));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitCode(), 0);
}

// The end of the session closes a new mail's window as its close does: whichever signal ends
// the program, the mail is in Drafts with the user's words.
TEST_F(OutlookHostTest, TheSessionsEndKeepsANewMailInDrafts)
{
    namespace win = platform::windows;
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const std::int64_t drafts = store->DefaultFolder(kFolderDrafts)->id;
    const QString file = RootPath(QStringLiteral("fax 12.tif"));
    qvil::test::WriteFile(file, QByteArray("II*\0the fax's pages"));
    // Each signal gets its own program, but both use the same store, so the second run finds the
    // first one's draft there.
    for (const auto& [number, name] : { std::pair { SIGTERM, "SIGTERM" }, { SIGHUP, "SIGHUP" } }) {
        SCOPED_TRACE(name);
        QProcess host;
        StartWithFileToMail(host, file);
        const platform::Hwnd mail = WaitForExplorer(QStringLiteral("fax 12.tif - Message"), host);
        ASSERT_NE(mail, 0);
        // The signal's name is part of the text, so the count below finds the draft of this run
        // and not the one of the run before. Exactly one may match: a mail kept twice would be
        // counted as 2.
        const QString words = u"Written before "_s + QString::fromLatin1(name);
        ASSERT_TRUE(win::SetControlText(mail, u"txtTo"_s, u"bob@example.com"_s));
        ASSERT_TRUE(win::SetControlText(mail, u"txtBody"_s, words));
        ASSERT_EQ(::kill(pid_t(host.processId()), number), 0);
        ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0);
        int kept = 0;
        for (const QString& id : store->ItemIds(drafts)) {
            const auto draft = store->Load(id);
            if (draft && draft->Prop(tags::kBody).ToText().value_or(QString()).trimmed() == words
                && draft->Prop(tags::kDisplayTo).ToText().value_or(QString()) == u"bob@example.com")
                ++kept;
        }
        EXPECT_EQ(kept, 1);
    }
}

// Leaves the program running with a question open, so the calling test decides how it ends. It
// uses fatal assertions and is called inside ASSERT_NO_FATAL_FAILURE; work is filled in step by
// step and is complete only when the function came to its end.
void OutlookHostTest::EndWithUnkeptWork(QProcess& host, const QString& words, UnkeptWork* work)
{
    namespace win = platform::windows;
    std::shared_ptr<MailStore> store = *MailStore::Open();
    MessageData draft = Mail(*store, kFolderDrafts, QStringLiteral("Plans"));
    ASSERT_TRUE(store->Save(draft));
    work->draftId = draft.entryId;
    const QString contacts = MailStore::DefaultDir() + u"/Mail/Contacts"_s;
    ASSERT_TRUE(QDir().mkpath(contacts));
    work->card = contacts + u"/ann.vcf"_s;
    work->cardText = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nFN:Ann Lee\r\nEND:VCARD\r\n";
    qvil::test::WriteFile(work->card, work->cardText);

    const platform::Hwnd explorer = StartHost(host);
    ASSERT_NE(explorer, 0);
    const platform::Hwnd mail
        = OpenItem(explorer, host, *store, kFolderDrafts, draft.entryId, u"Plans - Message"_s);
    ASSERT_NE(mail, 0);
    ASSERT_TRUE(win::SetControlText(mail, u"txtTo"_s, u"bob@example.com"_s));
    ASSERT_TRUE(win::SetControlText(mail, u"txtBody"_s, words));
    const platform::Hwnd contact
        = OpenItem(explorer, host, *store, kFolderContacts, u"ann-1"_s, u"Ann Lee - Contact"_s);
    ASSERT_NE(contact, 0);
    ASSERT_TRUE(win::SetControlText(contact, u"txtHomeFax"_s, u"5550200"_s));
    // The Drafts folder is blocked only after both windows are open and changed, so opening them
    // works normally and the trouble starts with the closing. The path is built from the message
    // file, two levels up.
    work->draftsTmp
        = QFileInfo(QFileInfo(store->MessageFile(draft.entryId)).absolutePath()).absolutePath()
        + u"/tmp"_s;
    ASSERT_TRUE(QDir(work->draftsTmp).removeRecursively());
    qvil::test::WriteFile(work->draftsTmp, QByteArray("in the way"));

    ASSERT_EQ(::kill(pid_t(host.processId()), SIGTERM), 0);
    // The empty caption accepts a question from either window, since it does not matter here which
    // of the two is asked about first.
    ASSERT_NE(win::WaitForWindow(QString::fromLatin1(platform::forms::kDialogWindowClass),
                  QString(), kDriveTimeoutMs, win::Visibility::Shown,
                  [&] { return host.state() == QProcess::NotRunning; }),
        0)
        << "a window asks";
}

// The session insists while a window asks (a second signal): the program ends at once, keeps
// what it can without asking, and logs each window's work that it could not keep.
TEST_F(OutlookHostTest, ASignalWhileAWindowAsksEndsTheProgramAndLogsWhatWasNotKept)
{
    QProcess host;
    UnkeptWork work;
    ASSERT_NO_FATAL_FAILURE(EndWithUnkeptWork(host, u"Words that cannot be kept."_s, &work));
    // A different signal from the one that opened the question, so the log lines can be tied to
    // this second one by its name.
    ASSERT_EQ(::kill(pid_t(host.processId()), SIGHUP), 0);
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
    const QByteArray logged = qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log"_s);
    EXPECT_TRUE(
        logged.contains("ended by SIGHUP: the changes to \"Ann Lee - Contact\" were not saved"))
        << logged.toStdString();
    EXPECT_TRUE(
        logged.contains("ended by SIGHUP: the mail \"Plans - Message\" could not be kept in "
                        "Drafts: cannot write a message file in "))
        << logged.toStdString();
    // The contact's change was not confirmed by anyone, so the card must have the bytes it was
    // written with.
    EXPECT_EQ(qvil::test::ReadFile(work.card), work.cardText);
    // Neither is lost: each line says where its words wait for the next start.
    EXPECT_EQ(logged.count("ended by SIGHUP: "), 2) << logged.toStdString();
    // The path is put in its file system form, as the log is compared as bytes.
    const QByteArray keptIn
        = "are kept in " + QFile::encodeName(MailStore::DefaultDir()) + "/Kept Items/";
    // The counts belong together: four mentions of the folder in the log, but two lines that name
    // this signal and two that promise to open the words again, one for the mail and one for the
    // contact.
    EXPECT_EQ(logged.count(keptIn), 4) << logged.toStdString();
    EXPECT_EQ(logged.count(" and open again at the mail program's next start"), 2)
        << logged.toStdString();
}

// Words the store cannot take when the session ends are kept aside before any window asks, so
// not even the session's kill while a window asks loses them: the mail program's next start
// opens them again (a contact still marked as changed, its card untouched until the user says
// to save it), and they go once the windows are answered.
TEST_F(OutlookHostTest, WordsTheStoreCannotTakeAtTheSessionsEndOpenAgainAtTheNextStart)
{
    namespace win = platform::windows;
    const QString words = u"Words that cannot be kept in Drafts."_s;
    QProcess host;
    UnkeptWork work;
    ASSERT_NO_FATAL_FAILURE(EndWithUnkeptWork(host, words, &work));
    // The session does not wait for the answer.
    ASSERT_EQ(::kill(pid_t(host.processId()), SIGKILL), 0);
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(qvil::test::ReadFile(work.card), work.cardText);

    // The Drafts folder is made usable again, so the second half of the test can keep the mail in
    // the normal way.
    ASSERT_TRUE(QFile::remove(work.draftsTmp));
    ASSERT_TRUE(QDir().mkpath(work.draftsTmp));
    QProcess next;
    const platform::Hwnd nextExplorer = StartHost(next);
    ASSERT_NE(nextExplorer, 0);
    // Nobody opens these windows: the new start has to bring them up by itself, with the text and
    // the address in place.
    const platform::Hwnd keptMail = WaitForExplorer(u"Plans - Message"_s, next);
    ASSERT_NE(keptMail, 0);
    EXPECT_EQ(win::GetControlText(keptMail, u"txtBody"_s).value_or(QString()), words);
    EXPECT_EQ(win::GetControlText(keptMail, u"txtTo"_s).value_or(QString()), u"bob@example.com"_s);
    const platform::Hwnd keptContact = WaitForExplorer(u"Ann Lee - Contact"_s, next);
    ASSERT_NE(keptContact, 0);
    EXPECT_EQ(win::GetControlText(keptContact, u"txtHomeFax"_s).value_or(QString()), u"5550200"_s);
    EXPECT_EQ(qvil::test::ReadFile(work.card), work.cardText) << "saved only when asked";

    // Still changed: closing the contact asks, and Yes saves it.
    ASSERT_TRUE(win::CloseWindow(keptContact).has_value());
    // The question alone shows that the contact opened as changed; a window filled with the same
    // words as if they were saved would close without it.
    const platform::Hwnd question = WaitForBox(QString(), next);
    ASSERT_NE(question, 0);
    EXPECT_TRUE(win::GetControlText(question, u"lblMessage"_s)
                    .value_or(QString())
                    .contains(u"Save changes to Ann Lee?"_s));
    ASSERT_TRUE(win::ClickControl(question, u"Yes"_s));
    ASSERT_TRUE(win::WaitForWindowEnd(keptContact, kDriveTimeoutMs));
    EXPECT_TRUE(qvil::test::ReadFile(work.card).contains("5550200"));
    // Closing the mail keeps it in Drafts with the words.
    ASSERT_TRUE(win::CloseWindow(keptMail).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(keptMail, kDriveTimeoutMs));
    // The draft is found under the id it had before the program was killed, so the words went back
    // into the same mail.
    const auto kept = (*MailStore::Open())->Load(work.draftId);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Prop(tags::kBody).ToText().value_or(QString()).trimmed(), words);
    // Answered, they are not kept any longer.
    EXPECT_TRUE(QDir(MailStore::DefaultDir() + u"/Kept Items"_s)
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());
    ASSERT_TRUE(win::ClickControl(nextExplorer, ShownCommands(nextExplorer).value(u"Exit"_s)));
    ASSERT_TRUE(next.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(next.exitCode(), 0);
}

// A mail that cannot be kept in Drafts says why in the system's words, and lets the user
// close it without keeping it: File > Exit stops at it while the user keeps it open, and ends
// the program once the user lets it go.
TEST_F(OutlookHostTest, AMailThatCannotBeKeptClosesWhenTheUserLetsItGo)
{
    namespace win = platform::windows;
    std::shared_ptr<MailStore> store = *MailStore::Open();
    MessageData draft = Mail(*store, kFolderDrafts, QStringLiteral("Plans"));
    ASSERT_TRUE(store->Save(draft));
    m_script = RootPath(QStringLiteral("dialogs.txt"));
    // One answer is used up by each message box in turn: the first File > Exit meets No, which
    // keeps the mail open, and the second meets Yes, which lets it go.
    qvil::test::WriteFile(m_script, "7\n6\n"); // No, then Yes
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), m_script);
    QProcess host;
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(platform::InstallDir() + QStringLiteral("/OutlookHost"), QStringList());
    const platform::Hwnd explorer = WaitForExplorer(QStringLiteral("Inbox - Mail"), host);
    ASSERT_NE(explorer, 0);
    const auto exit = ShownCommands(explorer).value(u"Exit"_s);
    ASSERT_TRUE(win::SelectTreeNode(explorer, QStringLiteral("tvFolders"),
        QString::number(store->DefaultFolder(kFolderDrafts)->id)));
    ASSERT_NE(WaitForExplorer(QStringLiteral("Drafts - Mail"), host), 0);
    RowsOnceThey(explorer, [](const auto& r) { return r.size() == 1; });
    ASSERT_TRUE(
        win::SelectListRows(explorer, u"lvItems"_s, { draft.entryId }, win::RowSelect::Only));
    ASSERT_TRUE(qvil::test::Key(explorer, u"lvItems"_s, u"Return"_s));
    const platform::Hwnd mail = WaitForExplorer(QStringLiteral("Plans - Message"), host);
    ASSERT_NE(mail, 0);
    ASSERT_TRUE(win::SetControlText(mail, u"txtBody"_s, u"Words that cannot be kept."_s));

    // The Drafts folder's part files cannot be written: a file stands where its folder was.
    const QString tmp
        = QFileInfo(QFileInfo(store->MessageFile(draft.entryId)).absolutePath()).absolutePath()
        + u"/tmp"_s;
    ASSERT_TRUE(QDir(tmp).removeRecursively());
    qvil::test::WriteFile(tmp, QByteArray("in the way"));

    ASSERT_TRUE(win::ClickControl(explorer, exit));
    // Waits for a word from the question itself, so the whole message is on record when its parts
    // are checked.
    const QString asked = ShownOnceThey([](const QString& s) { return s.contains(u"keeping"); });
    EXPECT_TRUE(asked.contains(u"The mail cannot be kept in Drafts: "_s)) << asked.toStdString();
    EXPECT_TRUE(asked.contains(u"Not a directory"_s))
        << "the system's reason: " << asked.toStdString();
    EXPECT_TRUE(asked.contains(u"Close it without keeping it?"_s)) << asked.toStdString();
    EXPECT_EQ(
        win::GetControlText(mail, u"txtBody"_s).value_or(QString()), u"Words that cannot be kept.");
    EXPECT_EQ(host.state(), QProcess::Running) << "kept open: File > Exit stops at it";

    // The folder is still blocked, so the second Exit fails to keep the mail just like the first.
    // The difference is the answer, after which the program ends and notes the loss in its log.
    ASSERT_TRUE(win::ClickControl(explorer, exit));
    ASSERT_TRUE(host.waitForFinished(kDriveTimeoutMs));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
    const QByteArray logged = qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log"_s);
    EXPECT_TRUE(logged.contains("the mail \"Plans - Message\" was closed without being kept"))
        << logged.toStdString();
}

// An add-in that writes down the host's calls and what the host showed at each.
class RecordingAddIn : public platform::com::NamedObject {
public:
    // Registers one handler for each of the four calls the host makes. The handlers write to the
    // test's list through a pointer, so the list has to outlive the add-in.
    RecordingAddIn(QString name, QStringList* log, bool refuse)
    {
        for (const char* member :
            { "OnConnection", "OnStartupComplete", "OnBeginShutdown", "OnDisconnection" }) {
            AddMethod(QString::fromLatin1(member),
                [=, this](std::vector<Variant>& args) -> platform::com::InvokeResult {
                    // The application comes as the first argument of a call that carries it and is
                    // kept for later calls, which may come without one.
                    if (!args.empty() && args[0].ToObject())
                        m_app = args[0].ToObject();
                    // The number of explorers open at the time of the call is what shows when the
                    // host made it: 0 before the first explorer, 1 while it is open. -1 means that
                    // no application is known yet.
                    const int explorers = m_app
                        ? AppGet(AppGet(m_app, "Explorers").ToObject(), "Count")
                              .ToInt32()
                              .value_or(-1)
                        : -1;
                    *log << name + u' ' + QString::fromLatin1(member) + u' '
                            + QString::number(explorers);
                    // The refusal comes after the line is written, so a refused connection still
                    // appears in the list.
                    if (refuse)
                        return std::unexpected(platform::com::ComError {
                            platform::com::kEFail, QStringLiteral("refused") });
                    return Variant();
                });
        }
    }

private:
    // The application from the latest call that brought one.
    DispatchPtr m_app;
};

// Lists four add-ins in the registry, of which just one can be connected at the start, and
// compares the exact list of calls from the host's start to its shutdown.
TEST_F(ApplicationTest, TheHostLoadsItsListedAddInsAroundItsFirstExplorerAndLetsThemGo)
{
    QStringList log;
    namespace reg = platform::registry;
    const struct {
        const char* progId;
        const char* clsid; // nullptr: listed, but no class behind it
        bool refuse;
        // The add-ins with 3 are tried at the start, the one with 2 is not, although its class is
        // registered and would work.
        std::uint32_t loadBehavior;
    } addIns[] = {
        { "qvil.FaxAddin", "{6A1C0B2E-0000-4000-8000-000000000001}", false, 3 },
        { "qvil.Missing", nullptr, false, 3 },
        { "qvil.Refuses", "{6A1C0B2E-0000-4000-8000-000000000002}", true, 3 },
        { "qvil.NotAtStart", "{6A1C0B2E-0000-4000-8000-000000000003}", false, 2 },
    };
    for (const auto& a : addIns) {
        const QString progId = QString::fromLatin1(a.progId);
        reg::Key key = 0;
        ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, OutlookAddInsKey() + u'\\' + progId,
                      reg::kKeySetValue, &key),
            0);
        // A double word is four bytes with the lowest first. The values are below 256, so setting
        // the first byte is enough: 3 becomes 03 00 00 00.
        QByteArray dword(4, '\0');
        dword[0] = char(a.loadBehavior);
        ASSERT_EQ(reg::SetValue(key, QStringLiteral("LoadBehavior"), reg::kRegDword, dword), 0);
        reg::CloseKey(key);
        // The entry stays listed without a class, and the host has to pass over it and still
        // connect the others.
        if (!a.clsid)
            continue;
        ASSERT_EQ(platform::com::WriteClassRegistration(
                      progId, QString::fromLatin1(a.clsid), QStringLiteral("test")),
            0);
        // The part after the first dot: "qvil.FaxAddin" is logged as "FaxAddin".
        const QString name = progId.section(u'.', 1);
        const bool refuse = a.refuse;
        platform::com::RegisterFactory(QString::fromLatin1(a.clsid),
            [name, &log, refuse] { return std::make_shared<RecordingAddIn>(name, &log, refuse); });
    }
    {
        OutlookHost host(11);
        ASSERT_TRUE(host.Start());
        EXPECT_EQ(host.ConnectedAddIns(), QStringList { u"qvil.FaxAddin"_qs });
        EXPECT_EQ(AppGet(host.Application(), "Version").ToText().value_or(QString()),
            QStringLiteral("11.0.0.0"));
        EXPECT_EQ(
            platform::com::GetObject(QString::fromLatin1(kApplicationProgId)).value_or(nullptr),
            host.Application());
        const DispatchPtr explorer = AppCall(host.Application(), "ActiveExplorer").ToObject();
        ASSERT_TRUE(explorer);
        EventLog events;
        ASSERT_NO_FATAL_FAILURE(events.Listen(explorer, QStringLiteral("explorer")));
        // The explorer is closed before the host is shut down, and that is why the two closing
        // calls report 0 explorers.
        AppCall(explorer, "Close");
        EXPECT_EQ(events.Take(), QStringList { u"explorer Close"_qs });
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()
            || std::ranges::none_of(
                QApplication::topLevelWidgets(), [](QWidget* w) { return w->isVisible(); }))
            << "closing the explorer closes its window";
        host.Shutdown();
        // The second call has to do nothing: a repeated shutdown would show as extra lines in the
        // list below.
        host.Shutdown();
    }
    // The order reads: both connections before an explorer exists (0), the start-up notice with it
    // open (1), the two closing calls after it (0). The refusing add-in appears once and gets no
    // later call, and the missing one and the one not loaded at the start do not appear.
    EXPECT_EQ(log,
        QStringList({ u"FaxAddin OnConnection 0"_qs, u"Refuses OnConnection 0"_qs,
            u"FaxAddin OnStartupComplete 1"_qs, u"FaxAddin OnBeginShutdown 0"_qs,
            u"FaxAddin OnDisconnection 0"_qs }));
    EXPECT_EQ(platform::com::GetObject(QString::fromLatin1(kApplicationProgId)).error().code,
        platform::com::kMkEUnavailable)
        << "the application is no longer running";
}

// The Outbox's rows are shown whole, at the font of a 96 dpi screen and at one half as large
// again (144 dpi): each row is as high as its cells' words need at their columns' widths, where
// a row of one line cut the server's words and the recipients after a few.
TEST_F(ApplicationTest, TheOutboxShowsEachRowWholeAtEveryFontSize)
{
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const QString ann = u"Ann Lee <442079460001@fax3.example>"_s;
    const QString bob = u"Bob Smith <remote-printer.Bob_Smith@49301234567.tpc.fax.example>"_s;
    MessageData refused;
    refused.folderId = store->DefaultFolder(kFolderOutbox)->id;
    refused.SetProp(tags::kMessageClass, Variant(u"IPM.Note"_s));
    refused.SetProp(tags::kSubject, Variant(u"Order 8 for the warehouse, second delivery"_s));
    refused.SetProp(tags::kDisplayTo, Variant(ann + u"; "_s + bob));
    refused.props[kSendErrorKey] = Variant(u"550 5.1.1 <442079460001@fax3.example>: Recipient "
                                           "address rejected: no such fax line in the service's "
                                           "directory"_s);
    refused.props[kSendRefusedKey] = Variant(true);
    ASSERT_TRUE(store->Save(refused));
    // A copy of the refused mail. With its id cleared the store files it as a new mail; with the
    // id left in, it would stand for the first one. Without the refused mark and with a time for
    // the next try it gets a different text in its last column.
    MessageData busy = refused;
    busy.entryId.clear();
    busy.props.erase(kSendRefusedKey);
    busy.props[kSendErrorKey] = Variant(u"451 4.3.0 line busy, try later"_s);
    busy.props[kSendRetryKey] = Variant(QDateTime::currentDateTimeUtc().addSecs(3600));
    ASSERT_TRUE(store->Save(busy));

    // The font is set for the whole application, so the old one is kept here and put back at the
    // end of each pass. The sizes are multiplied from this one and do not add up over the passes.
    const QFont font = QApplication::font();
    for (const double scale : { 1.0, 1.5 }) {
        SCOPED_TRACE(scale);
        QFont larger = font;
        larger.setPointSizeF(font.pointSizeF() * scale);
        QApplication::setFont(larger);
        {
            // The block makes sure that this host and its window are gone before the font changes
            // again.
            OutlookHost host(12);
            ASSERT_TRUE(host.Start());
            QWidget* window = nullptr;
            // Looked up by object name among the visible top-level windows, since the host does
            // not hand out its window here.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->objectName() == u"frmExplorer")
                    window = w;
            }
            ASSERT_TRUE(window);
            ASSERT_TRUE(platform::windows::SelectTreeNode(platform::forms::HandleOf(window),
                u"tvFolders"_s, QString::number(refused.folderId)));
            auto* list = window->findChild<QTreeView*>(u"lvItems"_s);
            ASSERT_TRUE(list);
            ASSERT_EQ(list->model()->rowCount(), 2);
            // Lets the pending layout work run, so the rows have their final heights before they
            // are measured.
            QApplication::processEvents();
            const QFontMetricsF metrics(list->font());
            // The space that the cell keeps free on each side of its text; it is taken off twice
            // below to get the width left for words.
            const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
            for (int row = 0; row < 2; ++row) {
                for (int column = 0; column < list->model()->columnCount(); ++column) {
                    const QModelIndex cell = list->model()->index(row, column);
                    const QString text = cell.data().toString();
                    const QRect shown = list->visualRect(cell);
                    SCOPED_TRACE(text.toStdString());
                    ASSERT_GT(shown.width(), 2 * margin);
                    // At the least as many lines as the words fill at the cell's width.
                    const double lines = std::ceil(
                        metrics.horizontalAdvance(text) / double(shown.width() - 2 * margin));
                    EXPECT_GE(shown.height(), std::floor(lines * metrics.height()))
                        << "a cell " << shown.width() << " wide and " << shown.height()
                        << " high cuts its text";
                }
            }
            window->close();
            QApplication::processEvents();
        }
        QApplication::setFont(font);
    }
}

// Another default printer, chosen by any process, is one more OnUpdate of every explorer's
// bars; a spooler change that leaves the default is none.
TEST_F(ApplicationTest, AnotherDefaultPrinterIsOneOnUpdate)
{
    // Two printers exist and one is the default before the explorer opens, so the changes below
    // switch between known printers.
    for (const char* name : { "Office", "Desk" }) {
        platform::print::PrinterInfo2 p;
        p.printerName = QString::fromLatin1(name);
        p.portName = QStringLiteral("LPT1:");
        p.driverName = QStringLiteral("Test Driver");
        ASSERT_EQ(platform::print::AddPrinter(p), 0);
    }
    ASSERT_EQ(platform::print::SetDefaultPrinter(QStringLiteral("Office")), 0);
    auto app = platform::com::CreateObject(QString::fromLatin1(kApplicationProgId));
    ASSERT_TRUE(app);
    const DispatchPtr space = AppGet(*app, "Session").ToObject();
    const DispatchPtr inbox = AppCall(space, "GetDefaultFolder", { Variant(6) }).ToObject();
    const DispatchPtr explorer = OpenExplorer(*app, inbox);
    const DispatchPtr bars = AppGet(explorer, "CommandBars").ToObject();
    ASSERT_TRUE(bars);
    // Events left over from opening the explorer are handled before the counter is attached, or
    // they would be counted as a change of the printer.
    QCoreApplication::processEvents();
    int updates = 0;
    bars->Events()->Advise(
        [&](const platform::com::EventInfo&, std::vector<Variant>&) { ++updates; });
    // Runs the event loop until that many updates have come or ten seconds are over, and gives the
    // number reached. Sleeping would not do here: the updates arrive through this thread's own
    // loop.
    const auto waitFor = [&](int count) {
        QDeadlineTimer deadline(10000);
        while (updates < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return updates;
    };

    platform::print::PrinterInfo2 more;
    more.printerName = QStringLiteral("Hall");
    more.portName = QStringLiteral("LPT2:");
    more.driverName = QStringLiteral("Test Driver");
    // Two changes reach the spooler, a new printer and another default, but the expected count
    // goes up by one: only the second concerns the bars.
    ASSERT_EQ(platform::print::AddPrinter(more), 0);
    ASSERT_EQ(platform::print::SetDefaultPrinter(QStringLiteral("Desk")), 0);
    EXPECT_EQ(waitFor(1), 1);
    ASSERT_EQ(platform::print::SetDefaultPrinter(QStringLiteral("Office")), 0);
    EXPECT_EQ(waitFor(2), 2) << "the printer added before the first change counted as none";
}

// For each version the test checks the places of a few controls on the explorer's bars and then
// that changes made in one turn of the event loop lead to a single OnUpdate.
TEST_F(ApplicationTest, ExplorerBarsByVersionAndOneOnUpdateForABurstOfChanges)
{
    const struct {
        int version;
        int newItems; // controls of File > New
        bool sendReceiveOnStandard;
    } rows[] = { { 9, 15, true }, { 10, 15, false }, { 11, 16, false }, { 12, 16, false } };
    std::shared_ptr<MailStore> store = *MailStore::Open();
    MessageData mail;
    mail.folderId = store->DefaultFolder(kFolderInbox)->id;
    mail.SetProp(tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
    ASSERT_TRUE(store->Save(mail));
    // Each version gets an application of its own, and the version is set before its explorer
    // opens, because the bars are looked at right after that.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        auto app = platform::com::CreateObject(QString::fromLatin1(kApplicationProgId));
        ASSERT_TRUE(app);
        SetApplicationVersion(*app, row.version);
        const DispatchPtr space = AppGet(*app, "Session").ToObject();
        const DispatchPtr inbox = AppCall(space, "GetDefaultFolder", { Variant(6) }).ToObject();
        const DispatchPtr explorer = OpenExplorer(*app, inbox);
        const DispatchPtr bars = AppGet(explorer, "CommandBars").ToObject();
        ASSERT_TRUE(bars);
        const DispatchPtr standard
            = AppGet(bars, "Item", { Variant(QStringLiteral("Standard")) }).ToObject();
        ASSERT_TRUE(standard);
        const DispatchPtr controls = AppGet(standard, "Controls").ToObject();
        // The seventh control of the Standard bar is the same in the four versions. The eighth is
        // Send/Receive in version 9 only, so the comparison is made as a yes or no against the
        // table.
        EXPECT_EQ(AppGet(AppCall(controls, "Item", { Variant(7) }).ToObject(), "Id").ToInt32(), 4);
        EXPECT_EQ(AppGet(AppCall(controls, "Item", { Variant(8) }).ToObject(), "Id").ToInt32()
                == kIdSendReceive,
            row.sendReceiveOnStandard);
        // File > New: the first control of the active menu bar, its first control's controls.
        const DispatchPtr menu = AppGet(bars, "ActiveMenuBar").ToObject();
        const DispatchPtr file
            = AppCall(AppGet(menu, "Controls").ToObject(), "Item", { Variant(1) }).ToObject();
        const DispatchPtr fresh
            = AppCall(AppGet(file, "Controls").ToObject(), "Item", { Variant(1) }).ToObject();
        EXPECT_EQ(AppGet(AppGet(fresh, "Controls").ToObject(), "Count").ToInt32().value_or(0),
            row.newItems);

        int updates = 0;
        bars->Events()->Advise(
            [&](const platform::com::EventInfo&, std::vector<Variant>&) { ++updates; });
        // Three changes without the event loop running in between: the selection set, the
        // selection cleared, the folder switched. The count has to be 0 until processEvents and
        // exactly 1 after it, and whatever the opening left pending falls into the same turn.
        SelectInExplorer(explorer, { mail.entryId });
        SelectInExplorer(explorer, {});
        std::vector<Variant> to { AppCall(space, "GetDefaultFolder", { Variant(5) }) };
        ASSERT_TRUE(
            explorer->InvokeByName(QStringLiteral("CurrentFolder"), InvokeKind::PropertyPut, to));
        EXPECT_EQ(updates, 0) << "not while the changes still come";
        QCoreApplication::processEvents();
        EXPECT_EQ(updates, 1);

        // Changes of the bars count too, an add-in's as well, one OnUpdate with the others of
        // their turn; setting what is already there is no change.
        const DispatchPtr print = AppCall(controls, "Item", { Variant(7) }).ToObject();
        // Each step makes its changes, lets the loop run once and compares the updates of that
        // step alone. The first puts three changes together for one update; the second repeats the
        // caption that the first one set, so it depends on coming after it.
        const struct {
            const char* what;
            std::function<void()> act;
            int updates;
        } steps[] = {
            { "a control added and a caption with a selection",
                [&] {
                    AppCall(controls, "Add", { Variant(1), Variant(1), Variant(), Variant(1) });
                    std::vector<Variant> caption { Variant(QStringLiteral("Print Now")) };
                    ASSERT_TRUE(print->InvokeByName(
                        QStringLiteral("Caption"), InvokeKind::PropertyPut, caption));
                    SelectInExplorer(explorer, { mail.entryId });
                },
                1 },
            { "the same caption again",
                [&] {
                    std::vector<Variant> caption { Variant(QStringLiteral("Print Now")) };
                    ASSERT_TRUE(print->InvokeByName(
                        QStringLiteral("Caption"), InvokeKind::PropertyPut, caption));
                },
                0 },
            { "a bar moved to another row",
                [&] {
                    // The moved bar is the Standard bar itself and not one of its controls, so a
                    // change of place counts as well as one of content.
                    std::vector<Variant> row { Variant(2) };
                    ASSERT_TRUE(standard->InvokeByName(
                        QStringLiteral("RowIndex"), InvokeKind::PropertyPut, row));
                },
                1 },
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            // Set back before the step, not after it, so that nothing counted earlier can enter
            // its result.
            updates = 0;
            step.act();
            QCoreApplication::processEvents();
            EXPECT_EQ(updates, step.updates);
        }
        AppCall(explorer, "Close");
    }
}

// Opens one item of each class in an inspector and looks for the Insert File control on its
// Standard bar.
TEST_F(ApplicationTest, AContactsInspectorHasInsertFileOnItsStandardBar)
{
    std::shared_ptr<MailStore> store = *MailStore::Open();
    const struct {
        const char* messageClass;
        int position; // of Id 568 on "Standard"; 0: none
    } rows[] = { { "IPM.Contact", 3 }, { "IPM.Note", 0 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.messageClass);
        MessageData item;
        // Both items are filed in the Inbox, the contact too, so it is the message class that
        // decides about the control and not the folder.
        item.folderId = store->DefaultFolder(kFolderInbox)->id;
        item.SetProp(tags::kMessageClass, Variant(QString::fromUtf8(row.messageClass)));
        ASSERT_TRUE(store->Save(item));
        auto app = platform::com::CreateObject(QString::fromLatin1(kApplicationProgId));
        const DispatchPtr space = AppGet(*app, "Session").ToObject();
        // The item is fetched by its id through a session of its own, which has to be logged on
        // first.
        const DispatchPtr session = NewSession();
        AppCall(session, "Logon");
        const DispatchPtr opened = OpenInspector(
            *app, AppCall(session, "GetMessageFromID", { Variant(item.entryId) }).ToObject());
        ASSERT_TRUE(opened);
        const DispatchPtr standard = AppGet(AppGet(opened, "CommandBars").ToObject(), "Item",
            { Variant(QStringLiteral("Standard")) })
                                         .ToObject();
        const DispatchPtr found
            = AppCall(standard, "FindControl", { Variant(1), Variant(kIdInsertFile) }).ToObject();
        // A control that is not found comes back as a null object and counts as 0, which the table
        // uses for none.
        EXPECT_EQ(found ? AppGet(found, "Index").ToInt32().value_or(0) : 0, row.position);
    }
}

} // namespace
} // namespace outlook
