/*
 * Tests how the store's waiting mail, folder views and folder fields behave for a user and for an
 * add-in. The first tests feed plain values to the status text, the filter parser and the view XML
 * reader. The later ones open a store, change it through the automation objects, and check the
 * result by asking the store directly, so a change that stays in an automation object shows up as
 * a failure. Others open the index with SQLite on a second connection, to age it or to lock it.
 * The automation classes have to be registered before the application object is created by its
 * program id.
 */
#include "outside/outlook/FolderViews.h"

#include "outside/outlook/Application.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>

namespace outlook {
namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

// The same property has two spellings. Filters name it by this full schema name, while a message's
// property map uses the shorter key below, which is the part after "string/". The two must stay in
// step, or the fax filter would look for a property that SaveMail never sets.
const QString kViewFaxIdName = QStringLiteral(
    "http://schemas.microsoft.com/mapi/string/{00020329-0000-0000-C000-000000000046}/FaxID");
const QString kViewFaxIdKey = QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID");
// What the add-in puts into the fax view.
const QString kViewFaxFilter
    = u"Not (\"" + kViewFaxIdName + u"\" Is Null) And Not (\"" + kViewFaxIdName + u"\" = '')";

// Reads a property by name. A failed call is recorded as a test failure but does not stop the
// test, and the caller gets an empty Variant, so objects that matter are asserted on afterwards.
Variant ViewGet(const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    auto r = o->InvokeByName(QString::fromLatin1(name), InvokeKind::PropertyGet, args);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : qPrintable(r.error().description));
    return r ? *r : Variant();
}

// The counterpart of ViewGet for methods. Calls that are expected to fail must use InvokeByName
// directly, because this helper counts any error as a test failure.
Variant ViewCall(const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    auto r = o->InvokeByName(QString::fromLatin1(name), InvokeKind::Method, args);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : qPrintable(r.error().description));
    return r ? *r : Variant();
}

// A mail that did not go says first what happens next, then the server's words.
TEST(OutboxStatusTest, WhatHappensNextComesBeforeTheServersWords)
{
    // A fixed clock, handed to OutboxStatus, keeps the rows independent of when the test runs.
    // 18:40 is still the same day as 17:05, so only a time is shown; 9:00 on the next day needs
    // the date as well.
    const QDateTime now(QDate(2026, 3, 4), QTime(17, 5));
    const QDateTime later(QDate(2026, 3, 4), QTime(18, 40));
    const QDateTime tomorrow(QDate(2026, 3, 5), QTime(9, 0));
    // The user's own short formats, to the minute.
    QString time = QLocale().timeFormat(QLocale::ShortFormat);
    time.remove(u":ss"_qs);
    const QString at = later.time().toString(time);
    const QString onTomorrow
        = tomorrow.toString(QLocale().dateFormat(QLocale::ShortFormat) + u' ' + time);
    // Checks the expectation itself before it is used: in the running locale the text must hold
    // the minutes of 18:40, and no seconds may be left as in "18:40:00".
    ASSERT_TRUE(at.contains(u"40"_qs)) << at.toStdString();
    ASSERT_FALSE(at.contains(u"40:00"_qs)) << at.toStdString();
    struct Row {
        const char* what;
        std::map<QString, Variant> props;
        QString status;
        StatusShownIn where = StatusShownIn::OutboxList;
    };
    // Retry times are stored in UTC while now and the expected texts are local, so the rows also
    // cover the conversion. Which properties are present picks the wording: an error with a time
    // means "again", a time alone means a first try, and a time 60 seconds before now reads as
    // "due".
    const Row rows[] = {
        { "nothing went wrong", {}, QString() },
        { "a try later today",
            { { kSendErrorKey, Variant(u"451 4.3.0 try later"_qs) },
                { kSendRetryKey, Variant(later.toUTC()) } },
            u"will be sent again at " + at + u" (451 4.3.0 try later)" },
        { "a try on another day",
            { { kSendErrorKey, Variant(u"451 4.3.0 try later"_qs) },
                { kSendRetryKey, Variant(tomorrow.toUTC()) } },
            u"will be sent again on " + onTomorrow + u" (451 4.3.0 try later)" },
        { "a try whose time has come",
            { { kSendErrorKey, Variant(u"connection refused"_qs) },
                { kSendRetryKey, Variant(now.addSecs(-60).toUTC()) } },
            u"due to be sent again (connection refused)"_qs },
        { "refused for good",
            { { kSendErrorKey, Variant(u"550 5.1.1 mailbox unavailable"_qs) },
                { kSendRefusedKey, Variant(true) } },
            u"refused: open it and choose Send Again (550 5.1.1 mailbox unavailable)"_qs },
        // Its own window holds Send Again.
        { "refused for good, in its window",
            { { kSendErrorKey, Variant(u"550 5.1.1 mailbox unavailable"_qs) },
                { kSendRefusedKey, Variant(true) } },
            u"refused: choose Send Again (550 5.1.1 mailbox unavailable)"_qs,
            StatusShownIn::MailWindow },
        { "a try later today, in its window",
            { { kSendErrorKey, Variant(u"451 4.3.0 try later"_qs) },
                { kSendRetryKey, Variant(later.toUTC()) } },
            u"will be sent again at " + at + u" (451 4.3.0 try later)", StatusShownIn::MailWindow },
        // Nothing tried yet: its first try is planned, not a new one.
        { "a first try planned", { { kSendRetryKey, Variant(later.toUTC()) } },
            u"will be sent at " + at },
        { "a first try whose time has come",
            { { kSendRetryKey, Variant(now.addSecs(-60).toUTC()) } }, u"due to be sent"_qs },
        { "only the words, as an older store kept them",
            { { kSendErrorKey, Variant(u"550 no such mailbox"_qs) } }, u"550 no such mailbox"_qs },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MessageData message;
        message.props = row.props;
        EXPECT_EQ(OutboxStatus(message, now, row.where), row.status);
    }
}

TEST(ViewFilterTest, ConditionsAndTheirCombinations)
{
    // Three kinds of value: ordinary text, a property that is present but empty, and text with a
    // quote in it. Any other name, such as "missing", is absent.
    const std::map<QString, QString> item {
        { QStringLiteral("a"), QStringLiteral("Fax 1") },
        { QStringLiteral("empty"), QString() },
        { QStringLiteral("q"), QStringLiteral("it's") },
    };
    // Absent and empty must stay apart: an absent name gives nullopt, an empty one gives an
    // optional holding an empty string. Is Null is true for the first only, and = '' for the
    // second only.
    const auto lookup = [&](const QString& name) -> std::optional<QString> {
        const auto it = item.find(name);
        return it == item.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    // Comparison ignores case, and a doubled quote stands for one. For precedence, with "missing"
    // absent and "a" being "Fax 1": true Or (false And false) matches, while (true Or false) And
    // false does not. Not covers the whole condition after it, so Not "missing" Is Null is false.
    const struct {
        const char* filter;
        bool matches;
    } rows[] = {
        { R"("a" Is Null)", false },
        { R"("missing" is null)", true },
        { R"("empty" Is Null)", false },
        { R"("a" Is Not Null)", true },
        { R"("a" = 'fax 1')", true },
        { R"("a" = 'Fax 2')", false },
        { R"("a" <> 'Fax 2')", true },
        { R"("missing" = '')", false },
        { R"("empty" = '')", true },
        { R"("q" = 'it''s')", true },
        { R"(NOT ("a" Is Null))", true },
        { R"(Not "missing" Is Null)", false },
        // And binds tighter than Or.
        { R"("missing" Is Null Or "a" Is Null And "a" = 'x')", true },
        { R"(("missing" Is Null Or "a" Is Null) And "a" = 'x')", false },
        { R"(Not ("missing" Is Null) And Not ("missing" = ''))", false },
        { R"(Not ("empty" Is Null) And Not ("empty" = ''))", false },
        { R"(Not ("a" Is Null) And Not ("a" = ''))", true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.filter);
        const auto filter = ViewFilter::Parse(QString::fromUtf8(row.filter));
        ASSERT_TRUE(filter) << qPrintable(filter.error());
        EXPECT_EQ(filter->Matches(lookup), row.matches);
    }
    // Each of these must be rejected as a whole, not read up to the error: an open bracket, a
    // cut-off Is, an unquoted value, an unquoted name, nothing after And, a stray closing bracket,
    // an open literal, and a word that merely starts with And.
    for (const char* bad :
        { R"(("a" Is Null)", R"("a" Is)", R"("a" = x)", R"(a Is Null)", R"("a" Is Null And)",
            R"("a" Is Null) Or "a" Is Null)", R"("a" = 'open)", R"("a" Is Null Andy)" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ViewFilter::Parse(QString::fromUtf8(bad)));
    }
}

TEST(ViewFilterTest, TheFilterElementIsTheOneDirectlyUnderTheRoot)
{
    // A view without a filter of its own parses and gives an empty string, even when a nested
    // element has one. XML that is not well formed gives no value at all, so callers can tell "no
    // filter" from "unreadable". Entities come back decoded: a&amp;b is read as a&b.
    const struct {
        const char* xml;
        bool parses;
        const char* filter;
    } rows[] = {
        { "<view><viewname>A</viewname></view>", true, "" },
        { "<view><filter>\"x\" = 'a&amp;b'</filter></view>", true, "\"x\" = 'a&b'" },
        { "<view><column><filter>inner</filter></column></view>", true, "" },
        { "<view><column><filter>inner</filter></column><filter>top</filter></view>", true, "top" },
        { "<view><filter>open</view>", false, "" },
        { "not xml at all", false, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xml);
        const auto filter = ViewXmlFilter(QString::fromUtf8(row.xml));
        ASSERT_EQ(filter.has_value(), row.parses);
        if (filter) {
            EXPECT_EQ(*filter, QString::fromUtf8(row.filter));
        }
    }
}

// Shared helpers for the tests that need a real store in the test's own root.
class FolderViewsTest : public qvil::test::WorldRootTest {
protected:
    // Returns null after recording the error, so each test asserts on the result before using it.
    std::shared_ptr<MailStore> OpenStore()
    {
        auto store = MailStore::Open();
        EXPECT_TRUE(store.has_value()) << (store ? "" : qPrintable(store.error().text));
        return store ? *store : nullptr;
    }

    // Saves a mail and returns the entry id that Save filled in. A faxId of nullopt leaves the
    // property out, while an empty string stores it empty; the fax filter must turn away both,
    // each through a different half of its condition.
    static QString SaveMail(MailStore& store, std::int64_t folder, const QString& subject,
        const std::optional<QString>& faxId)
    {
        MessageData m;
        m.folderId = folder;
        m.SetProp(tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
        m.SetProp(tags::kSubject, Variant(subject));
        if (faxId)
            m.props[kViewFaxIdKey] = Variant(*faxId);
        EXPECT_TRUE(store.Save(m));
        return m.entryId;
    }
};

// A store of an older build has no folder settings: opening it adds them and loses nothing.
TEST_F(FolderViewsTest, AnOlderIndexIsMigratedOnOpen)
{
    // Kept outside the block below so that they outlive the first store, which is closed at the
    // block's end before the index is altered by hand.
    QString mail;
    std::int64_t inbox = 0;
    {
        auto store = OpenStore();
        ASSERT_TRUE(store);
        inbox = store->DefaultFolder(kFolderInbox)->id;
        mail = SaveMail(*store, inbox, QStringLiteral("kept"), QStringLiteral("F1"));
    }
    const QByteArray index = QFile::encodeName(MailStore::DefaultDir() + u"/index.db");
    // Reads the schema version through a connection of its own, so it sees what is in the file and
    // not what an open store remembers. Anything but a result row gives -1, which no expectation
    // here accepts.
    auto userVersion = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(index.constData(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
        const int version = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return version;
    };
    EXPECT_EQ(userVersion(), 1);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(index.constData(), &db), SQLITE_OK);
        // Turns the current index back into an older one: without the settings table and with
        // version 0. Both are needed, since the version tells of an old index and the missing
        // table is what opening has to add.
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE folder_props; PRAGMA user_version = 0;", nullptr,
                      nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    auto store = OpenStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(userVersion(), 1);
    EXPECT_EQ(store->ItemIds(inbox), std::vector<QString> { mail });
    // Writing and reading a setting proves that the table is back and usable, which the version
    // number alone would not.
    ASSERT_TRUE(store->SetFolderProp(inbox, QStringLiteral("currentView"), QStringLiteral("x")));
    EXPECT_EQ(store->FolderProp(inbox, QStringLiteral("currentView")), QStringLiteral("x"));
    // A second open finds nothing to do.
    EXPECT_TRUE(OpenStore());
    EXPECT_EQ(userVersion(), 1);
}

// The fax view through the object model: added, filtered, applied, its XML kept when it does
// not parse, and the folder back on a standard view when the one it showed is deleted.
TEST_F(FolderViewsTest, FaxViewListsOnlyMarkedItems)
{
    auto store = OpenStore();
    ASSERT_TRUE(store);
    const FolderInfo inbox = *store->DefaultFolder(kFolderInbox);
    // Only this mail has a mark with text. The next has no mark and the third an empty one, so a
    // filter missing either of its halves would list too many.
    const QString fax = SaveMail(*store, inbox.id, QStringLiteral("fax"), QStringLiteral("F7"));
    SaveMail(*store, inbox.id, QStringLiteral("plain"), std::nullopt);
    SaveMail(*store, inbox.id, QStringLiteral("empty mark"), QString());
    EXPECT_EQ(ShownItemIds(*store, inbox).size(), 3u);

    // Creating the application by its program id below depends on both the written registration
    // and the registered classes.
    ASSERT_EQ(WriteOutlookRegistration(), 0);
    RegisterOutlookClasses();
    auto app = platform::com::CreateObject(QString::fromLatin1(kApplicationProgId));
    ASSERT_TRUE(app);
    const DispatchPtr space
        = ViewCall(*app, "GetNamespace", { Variant(QStringLiteral("MAPI")) }).ToObject();
    // This has to be the same folder as inbox above: views are changed through this object and
    // checked through the store with inbox.
    const DispatchPtr folder
        = ViewCall(space, "GetDefaultFolder", { Variant(std::int32_t(6)) }).ToObject();
    ASSERT_TRUE(folder);
    const DispatchPtr views = ViewGet(folder, "Views").ToObject();
    ASSERT_TRUE(views);
    EXPECT_EQ(ViewGet(ViewGet(folder, "CurrentView").ToObject(), "Name").ToText().value(),
        QStringLiteral("Messages"));
    // Counted rather than assumed, so the test holds however many standard views a folder starts
    // with.
    const int standard = ViewGet(views, "Count").ToInt32().value();

    const DispatchPtr mine = ViewCall(views, "Add",
        { Variant(QStringLiteral("Mine")), Variant(std::int32_t(0)), Variant(std::int32_t(0)) })
                                 .ToObject();
    ASSERT_TRUE(mine);
    // Gives the folder a current view other than the standard one, so that applying "Faxes" later
    // replaces a user's view.
    ViewCall(mine, "Apply");
    const DispatchPtr faxes = ViewCall(views, "Add",
        { Variant(QStringLiteral("Faxes")), Variant(std::int32_t(0)), Variant(std::int32_t(0)) })
                                  .ToObject();
    ASSERT_TRUE(faxes);
    EXPECT_EQ(ViewGet(views, "Count").ToInt32().value(), standard + 2);
    // Names are one without regard to case.
    std::vector<Variant> again { Variant(QStringLiteral("FAXES")) };
    // Called directly because an error is what is wanted here: "FAXES" is the same name as
    // "Faxes".
    EXPECT_FALSE(views->InvokeByName(QStringLiteral("Add"), InvokeKind::Method, again));
    EXPECT_TRUE(ViewCall(views, "Item", { Variant(QStringLiteral("fAxEs")) }).ToObject());
    // Asking for an unknown name is not an error: the call succeeds and returns no object.
    EXPECT_FALSE(ViewCall(views, "Item", { Variant(QStringLiteral("none")) }).ToObject());

    QString xml = ViewGet(faxes, "XML").ToText().value();
    ASSERT_TRUE(ViewXmlFilter(xml));
    // Puts the filter directly under the root, the only place where it counts. It must be escaped
    // because it becomes XML text; reading the XML turns the quotes back.
    xml.replace(QStringLiteral("</view>"),
        u"<filter>" + kViewFaxFilter.toHtmlEscaped() + u"</filter></view>");
    std::vector<Variant> put { Variant(xml) };
    ASSERT_TRUE(faxes->InvokeByName(QStringLiteral("XML"), InvokeKind::PropertyPut, put));
    // Not saved yet: the stored view has no filter.
    EXPECT_EQ(ViewXmlFilter(FindFolderView(*store, inbox, QStringLiteral("Faxes"))->xml).value(),
        QString());
    // Save brings the new XML into the store and Apply makes the view current. The two checks that
    // follow ask the store, so they need both steps.
    ViewCall(faxes, "Save");
    ViewCall(faxes, "Apply");
    EXPECT_EQ(CurrentViewName(*store, inbox), QStringLiteral("Faxes"));
    // The unmarked mail fails the "Is Null" half and the mail with the empty mark fails the "= ''"
    // half, which leaves the fax alone.
    EXPECT_EQ(ShownItemIds(*store, inbox), std::vector<QString> { fax });

    // XML that does not parse is stored as given and lists every item.
    std::vector<Variant> broken { Variant(QStringLiteral("<view><filter>")) };
    // "Faxes" is still the current view, so this also shows that a view that becomes unreadable
    // while in use hides no mail.
    ASSERT_TRUE(faxes->InvokeByName(QStringLiteral("XML"), InvokeKind::PropertyPut, broken));
    ViewCall(faxes, "Save");
    EXPECT_EQ(FindFolderView(*store, inbox, QStringLiteral("Faxes"))->xml,
        QStringLiteral("<view><filter>"));
    EXPECT_EQ(ShownItemIds(*store, inbox).size(), 3u);

    // The current view deleted: the folder shows its first view.
    ViewCall(mine, "Apply");
    ViewCall(mine, "Delete");
    EXPECT_EQ(ViewGet(ViewGet(folder, "CurrentView").ToObject(), "Name").ToText().value(),
        QStringLiteral("Messages"));
    std::vector<Variant> none;
    // Numbers count from 1, and the first view is the standard "Messages". Deleting it must fail,
    // so a folder is left with a view to fall back on.
    const DispatchPtr messages = ViewCall(views, "Item", { Variant(std::int32_t(1)) }).ToObject();
    EXPECT_FALSE(messages->InvokeByName(QStringLiteral("Delete"), InvokeKind::Method, none));

    // A user property added to the folder's fields reaches the folder without the item saved.
    const DispatchPtr plain
        = ViewCall(ViewGet(folder, "Items").ToObject(), "Item", { Variant(std::int32_t(2)) })
              .ToObject();
    ASSERT_TRUE(plain);
    // Establishes that the field is new, so the type found afterwards can only come from the Add
    // below.
    EXPECT_FALSE(FolderFieldType(*store, inbox, QStringLiteral("FaxID")));
    ViewCall(ViewGet(plain, "UserProperties").ToObject(), "Add",
        { Variant(QStringLiteral("FaxID")), Variant(std::int32_t(1)), Variant(true) });
    // The type given to Add comes back under a name in other letter case. The item is never saved,
    // so the last check finds no value for it in the store.
    EXPECT_EQ(FolderFieldType(*store, inbox, QStringLiteral("faxid")), 1);
    const QString plainId = ViewGet(plain, "EntryID").ToText().value();
    EXPECT_FALSE(store->ItemText(plainId, kViewFaxIdKey));
}

// The add-in adds its folder field at every folder switch through the folder's first mail
// item: once the field is there, the index is not written again, so a switch neither waits
// for another process's write nor takes the write lock itself.
TEST_F(FolderViewsTest, AFolderFieldAlreadyThereIsNotWrittenAgain)
{
    auto store = OpenStore();
    ASSERT_TRUE(store);
    const FolderInfo inbox = *store->DefaultFolder(kFolderInbox);
    // The folder needs at least one mail, since the field is added by way of an item that Find
    // returns.
    SaveMail(*store, inbox.id, QStringLiteral("fax"), QStringLiteral("F7"));
    ASSERT_EQ(WriteOutlookRegistration(), 0);
    RegisterOutlookClasses();
    auto app = platform::com::CreateObject(QString::fromLatin1(kApplicationProgId));
    ASSERT_TRUE(app);
    const DispatchPtr folder
        = ViewCall(ViewCall(*app, "GetNamespace", { Variant(QStringLiteral("MAPI")) }).ToObject(),
            "GetDefaultFolder", { Variant(std::int32_t(6)) })
              .ToObject();
    ASSERT_TRUE(folder);
    // What the add-in does: the folder's first mail item, a field added to the folder.
    auto addField = [&](std::int32_t type) -> bool {
        // The range takes in every class that starts with "IPM.Note.", because "/" is the
        // character right after "." in ASCII. "IPM.Note.Fax" lies inside it, while "IPM.Notes"
        // does not.
        const DispatchPtr item = ViewCall(ViewGet(folder, "Items").ToObject(), "Find",
            { Variant(QStringLiteral("[MessageClass] = 'IPM.Note' Or ([MessageClass] >= "
                                     "'IPM.Note.' And [MessageClass] < 'IPM.Note/')")) })
                                     .ToObject();
        std::vector<Variant> args { Variant(QStringLiteral("FaxID")), Variant(type),
            Variant(true) };
        // Without an item the result is false and nothing is called on it. A failed Add is
        // returned as false too, so the loop reports it under the row's trace.
        return item
            && ViewGet(item, "UserProperties")
                   .ToObject()
                   ->InvokeByName(QStringLiteral("Add"), InvokeKind::Method, args)
                   .has_value();
    };
    // Another process's connection: it holds the write lock while a kept field is asked for.
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open(QFile::encodeName(store->Dir() + u"/index.db").constData(), &db), SQLITE_OK);
    // A write is expected only when the field is new or its type changes: type 1 is written once
    // and kept twice, then the change to 3 is written and kept once.
    const struct {
        std::int32_t type;
        bool written;
    } rows[] = { { 1, true }, { 1, false }, { 1, false }, { 3, true }, { 3, false } };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << (row.written ? " written" : " kept"));
        if (!row.written) {
            // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first change. If
            // addField tried to write now, it would meet this lock. Rows that do write run without
            // it, as they could not finish otherwise.
            ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        EXPECT_TRUE(addField(row.type));
        // The lock must go before the next row, which may be one that writes.
        if (!row.written)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        EXPECT_EQ(FolderFieldType(*store, inbox, QStringLiteral("FaxID")), row.type);
    }
    sqlite3_close(db);
}

} // namespace
} // namespace outlook
