#include "outside/outlook/MailStore.h"

#include "outside/outlook/FolderViews.h"
#include "outside/outlook/MailStoreProgram.h"
#include "outside/outlook/MimeMessage.h"
#include "outside/outlook/OutboxRetry.h"
#include "outside/outlook/SmtpClient.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/FileLock.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SmtpReceiver.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QTimeZone>
#include <cstdio>
#include <functional>
#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace outlook {
namespace {

using qvil::test::WorldRootTest;

const QString kFaxIdKey = QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID");

class MailStoreTest : public WorldRootTest {
protected:
    std::shared_ptr<MailStore> OpenStore()
    {
        auto store = MailStore::Open();
        EXPECT_TRUE(store.has_value()) << (store ? "" : qPrintable(store.error().text));
        return store ? *store : nullptr;
    }

    static MessageData FaxMessage(std::int64_t folder, const QString& faxId)
    {
        MessageData m;
        m.folderId = folder;
        m.SetProp(tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
        m.SetProp(tags::kSubject, Variant(u"Fax " + faxId));
        m.props[kFaxIdKey] = Variant(faxId);
        m.attachments.push_back({ QStringLiteral("page.tiff"), QStringLiteral("Fax"), {}, {},
            QByteArray("II*\0tiff bytes ", 15) + faxId.toUtf8() });
        return m;
    }

    // Message files no index row names: what a killed writer must not leave behind.
    static QStringList MessageFiles(const QString& dir)
    {
        QStringList out;
        QDirIterator it(dir + u"/Mail", QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileInfo().isFile() && path.contains(u".qvil")
                && !path.mid(dir.size()).contains(u"/tmp/"))
                out << path;
        }
        return out;
    }

    // A store whose account sends to the receiver, with count messages waiting in its Outbox.
    std::shared_ptr<MailStore> StoreSendingTo(const qvil::test::SmtpReceiver& smtp, int count)
    {
        auto store = OpenStore();
        if (!store)
            return nullptr;
        Account account;
        account.address = QStringLiteral("me@example.test");
        account.smtpHost = QStringLiteral("127.0.0.1");
        account.smtpPort = smtp.Port();
        account.sendReceiveMinutes = 0;
        EXPECT_TRUE(store->WriteAccount(account));
        const auto outbox = store->DefaultFolder(kFolderOutbox);
        for (int i = 0; i < count; ++i) {
            MessageData m = FaxMessage(outbox->id, QStringLiteral("fax%1").arg(i));
            m.SetProp(tags::kDisplayTo, Variant(QStringLiteral("to%1@example.test").arg(i)));
            m.props[kSubmittedKey] = Variant(true);
            EXPECT_TRUE(store->Save(m));
        }
        return store;
    }

    // A store with one mail, to to0@example.test, that the server turned away for now at its
    // first try (and goes on turning away); its entry id in id. Null when that did not happen.
    std::shared_ptr<MailStore> StoreWithAMailTurnedAway(qvil::test::SmtpReceiver& smtp, QString* id)
    {
        smtp.RefuseRecipientsWith("451 4.3.0 Try again later");
        auto store = smtp.Port() > 0 ? StoreSendingTo(smtp, 1) : nullptr;
        if (!store || store->SendAndReceive().failed != 1)
            return nullptr;
        *id = store->ItemIds(store->DefaultFolder(kFolderOutbox)->id).front();
        return store;
    }

    static std::size_t Count(const MailStore& store, int kind)
    {
        return store.ItemIds(store.DefaultFolder(kind)->id).size();
    }

    // Waits (bounded) until the folder holds count items; the store program files them.
    static bool WaitForCount(const MailStore& store, int kind, std::size_t count, int timeoutMs)
    {
        platform::ChangeWatch watch;
        store.WatchChanges(watch);
        return watch.WaitUntil([&] { return Count(store, kind) == count; }, timeoutMs);
    }

    // Moves the message's next try to the past, as the minutes passing would.
    static bool MakeDue(MailStore& store, const QString& id)
    {
        auto message = store.Load(id);
        if (!message)
            return false;
        message->props[kSendRetryKey] = Variant(QDateTime::currentDateTimeUtc().addSecs(-1));
        return store.Save(*message).has_value();
    }

    // The store's programs that run in this test's root (one-shot sends among them).
    static int StoreProgramsRunning()
    {
        const QString root = QDir::cleanPath(platform::WorldRoot());
        int running = 0;
        for (const platform::process::ProcessEntry& p : platform::process::ListProcesses())
            running
                += p.name == kMailStoreProgram && platform::process::ProcessWorldRoot(p.pid) == root
                ? 1
                : 0;
        return running;
    }

    // Waits (bounded) until none runs: nothing can reach the server then.
    static bool StoreProgramsEnded()
    {
        const QDeadlineTimer bound(30000);
        while (StoreProgramsRunning() > 0 && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return StoreProgramsRunning() == 0;
    }

    QString LogText() const
    {
        return QString::fromUtf8(
            qvil::test::ReadFile(platform::log::LogFolder() + QStringLiteral("/Errors.log")));
    }
};

TEST_F(MailStoreTest, FaxItemRoundTripsThroughIndexAndPlainMime)
{
    auto store = OpenStore();
    ASSERT_TRUE(store);
    const auto inbox = store->DefaultFolder(kFolderInbox);
    ASSERT_TRUE(inbox);
    MessageData m;
    m.folderId = inbox->id;
    const QDateTime when = QDateTime(QDate(2024, 3, 1), QTime(9, 30), QTimeZone::utc());
    m.SetProp(tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
    m.SetProp(tags::kSubject, Variant(QStringLiteral("Fax from Zoë's office")));
    m.SetProp(tags::kDisplayTo, Variant(QStringLiteral("Ann Owner")));
    m.SetProp(tags::kMessageDeliveryTime, Variant(when));
    m.SetProp(0x10800003, Variant(std::int32_t(0x609)));
    m.SetProp(tags::kHtml,
        Variant(QStringLiteral("<HTML><BODY><IMG src=cid:QvilOfficeFaxPreview></BODY></HTML>")));
    m.props[kFaxIdKey] = Variant(QStringLiteral("TV'42"));
    m.props[kUnreadKey] = Variant(true);
    m.attachments.push_back(
        { QStringLiteral("Fax.jpg"), QStringLiteral("Preview"), QStringLiteral("image/jpg"),
            QStringLiteral("QvilOfficeFaxPreview"), QByteArray("\xFF\xD8jpeg", 6) });
    m.attachments.push_back({ QStringLiteral("a.tiff"), QStringLiteral("Fax page"), {}, {},
        QByteArray("II*\0first", 9) });
    m.attachments.push_back({ QStringLiteral("b.tiff"), QStringLiteral("Fax page"), {}, {},
        QByteArray("II*\0second", 10) });
    ASSERT_TRUE(store->Save(m));
    ASSERT_FALSE(m.entryId.isEmpty());

    // Read back by another session.
    auto other = OpenStore();
    auto back = other->Load(m.entryId);
    ASSERT_TRUE(back) << qPrintable(back.error().text);
    EXPECT_EQ(back->Prop(tags::kSubject), m.Prop(tags::kSubject));
    EXPECT_EQ(back->Prop(tags::kMessageDeliveryTime), Variant(when));
    EXPECT_EQ(back->Prop(0x10800003), Variant(std::int32_t(0x609)));
    EXPECT_EQ(back->props.at(kFaxIdKey), Variant(QStringLiteral("TV'42")));
    EXPECT_EQ(back->props.at(kUnreadKey), Variant(true));
    ASSERT_EQ(back->attachments.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back->attachments[i].fileName, m.attachments[i].fileName);
        EXPECT_EQ(back->attachments[i].displayName, m.attachments[i].displayName);
        EXPECT_EQ(back->attachments[i].contentId, m.attachments[i].contentId);
        EXPECT_EQ(back->attachments[i].data, m.attachments[i].data);
    }
    EXPECT_EQ(back->attachments[0].mimeTag, QStringLiteral("image/jpg"));
    EXPECT_EQ(other->FindText(inbox->id, kFaxIdKey, QStringLiteral("TV'42")), m.entryId);

    // The Maildir file is a MIME message any client reads: unread, so not flagged seen; the
    // preview is the related part the HTML shows by content id; the pages follow.
    const QString file = store->MessageFile(m.entryId);
    EXPECT_TRUE(file.contains(store->FolderPath(inbox->id) + u"/cur/")) << qPrintable(file);
    EXPECT_TRUE(file.endsWith(u":2,")) << qPrintable(file);
    const QByteArray bytes = qvil::test::ReadFile(file);
    // Local line ends: a client shows the CR of a CR LF header as text.
    EXPECT_FALSE(bytes.contains('\r'));
    g_mime_init();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), gsize(bytes.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
    ASSERT_NE(parsed, nullptr);
    EXPECT_STREQ(g_mime_message_get_subject(parsed), "Fax from Zoë's office");
    GMimeObject* top = g_mime_message_get_mime_part(parsed);
    ASSERT_TRUE(GMIME_IS_MULTIPART(top));
    EXPECT_TRUE(
        g_mime_content_type_is_type(g_mime_object_get_content_type(top), "multipart", "mixed"));
    GMimeObject* related = g_mime_multipart_get_part(GMIME_MULTIPART(top), 0);
    ASSERT_TRUE(GMIME_IS_MULTIPART(related));
    GMimeObject* html = g_mime_multipart_get_part(GMIME_MULTIPART(related), 0);
    EXPECT_TRUE(g_mime_content_type_is_type(g_mime_object_get_content_type(html), "text", "html"));
    GMimeObject* preview = g_mime_multipart_get_part(GMIME_MULTIPART(related), 1);
    EXPECT_STREQ(g_mime_part_get_content_id(GMIME_PART(preview)), "QvilOfficeFaxPreview");
    EXPECT_TRUE(
        g_mime_content_type_is_type(g_mime_object_get_content_type(preview), "image", "jpeg"));
    ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(top)), 3);
    EXPECT_STREQ(
        g_mime_part_get_filename(GMIME_PART(g_mime_multipart_get_part(GMIME_MULTIPART(top), 1))),
        "a.tiff");
    EXPECT_STREQ(
        g_mime_part_get_filename(GMIME_PART(g_mime_multipart_get_part(GMIME_MULTIPART(top), 2))),
        "b.tiff");
    g_object_unref(parsed);
    g_object_unref(parser);
    g_object_unref(stream);
}

TEST_F(MailStoreTest, MoveKeepsTheEntryIdAndTheFileFollows)
{
    auto store = OpenStore();
    const auto inbox = store->DefaultFolder(kFolderInbox);
    const auto faxes = store->AddFolder(inbox->id, QStringLiteral("Faxes"));
    ASSERT_TRUE(faxes);
    EXPECT_FALSE(store->AddFolder(inbox->id, QStringLiteral("FAXES"))) << "names ignore case";
    MessageData m = FaxMessage(inbox->id, QStringLiteral("1"));
    ASSERT_TRUE(store->Save(m));
    const QString id = m.entryId;
    ASSERT_TRUE(store->Move(id, faxes->id));
    EXPECT_TRUE(store->ItemIds(inbox->id).empty());
    ASSERT_EQ(store->ItemIds(faxes->id), std::vector<QString> { id });
    EXPECT_TRUE(store->MessageFile(id).contains(u"/Inbox/Faxes/cur/"));
    // A session that still holds the item from before the move saves it where it lies now.
    m.SetProp(tags::kSubject, Variant(QStringLiteral("changed")));
    ASSERT_TRUE(store->Save(m));
    EXPECT_EQ(m.folderId, faxes->id);
    EXPECT_EQ(store->Load(id)->Prop(tags::kSubject), Variant(QStringLiteral("changed")));
    EXPECT_EQ(MessageFiles(store->Dir()).size(), 1);
}

// The shared store lives as long as one of its holders, no longer: the next holder opens it
// anew (and so sweeps what a killed writer left), and a store of another folder is another.
TEST_F(MailStoreTest, TheSharedStoreLastsWhileHeldAndIsOneAFolder)
{
    auto first = MailStore::OpenShared();
    auto second = MailStore::OpenShared(MailStore::DefaultDir() + u"/../outlook"_qs);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get(), second->get());
    auto own = MailStore::Open();
    ASSERT_TRUE(own);
    EXPECT_NE(own->get(), first->get()) << "Open gives a connection of its own";
    auto other = MailStore::OpenShared(RootPath(u"other"_qs));
    ASSERT_TRUE(other);
    EXPECT_NE(other->get(), first->get());
    EXPECT_EQ((*other)->Dir(), RootPath(u"other"_qs));

    const std::weak_ptr<MailStore> held = *first;
    first->reset();
    EXPECT_FALSE(held.expired());
    second->reset();
    EXPECT_TRUE(held.expired()) << "closed with its last holder";
    auto again = MailStore::OpenShared();
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->TopFolder().name, MailStore::StoreName());
}

TEST_F(MailStoreTest, DamagedFileOrRowIsSkippedNotFatal)
{
    auto store = OpenStore();
    const auto inbox = store->DefaultFolder(kFolderInbox);
    MessageData good = FaxMessage(inbox->id, QStringLiteral("good"));
    MessageData bad = FaxMessage(inbox->id, QStringLiteral("bad"));
    ASSERT_TRUE(store->Save(good));
    ASSERT_TRUE(store->Save(bad));
    qvil::test::WriteFile(store->MessageFile(bad.entryId), QByteArray());
    EXPECT_FALSE(store->Load(bad.entryId));
    EXPECT_TRUE(store->Load(good.entryId));
    EXPECT_EQ(store->ItemIds(inbox->id).size(), 2U);
}

// Changes the index as another program would: one statement, text arguments.
void ExecIndex(const MailStore& store, const char* sql, const QStringList& args)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open(QFile::encodeName(store.Dir() + QStringLiteral("/index.db")).constData(), &db),
        SQLITE_OK);
    sqlite3_busy_timeout(db, 15000);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
    for (int i = 0; i < args.size(); ++i) {
        const QByteArray v = args[i].toUtf8();
        sqlite3_bind_text(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The item list's columns come from the index alone: what Load gives of those properties,
// for every item whose file is there, damaged or not.
TEST_F(MailStoreTest, IndexedItemsAreWhatLoadGivesOfTheirKeysWithoutReadingFiles)
{
    auto store = OpenStore();
    const auto inbox = store->DefaultFolder(kFolderInbox);
    const auto sent = store->DefaultFolder(kFolderSentItems);
    const QDateTime when(QDate(2024, 3, 1), QTime(9, 30, 5, 250), QTimeZone::utc());
    struct Row {
        const char* faxId;
        bool inInbox;
        enum { Kept, FileDamaged, FileGone, TimeUnreadable } state;
    };
    const Row rows[] = {
        { "plain", true, Row::Kept },
        { "elsewhere", false, Row::Kept },
        { "damaged", true, Row::FileDamaged },
        { "gone", true, Row::FileGone },
        { "bad time", true, Row::TimeUnreadable },
        { "Zoë", true, Row::Kept },
    };
    std::vector<MessageData> saved;
    for (const Row& row : rows) {
        MessageData m
            = FaxMessage(row.inInbox ? inbox->id : sent->id, QString::fromUtf8(row.faxId));
        m.SetProp(tags::kMessageDeliveryTime, Variant(when.addSecs(qint64(saved.size()))));
        ASSERT_TRUE(store->Save(m));
        saved.push_back(m);
    }
    ASSERT_TRUE(store->Save(saved[0])); // a second save keeps its place in the folder
    const QString timeKey = PropertyKey(tags::kMessageDeliveryTime);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const QString file = store->MessageFile(saved[i].entryId);
        if (rows[i].state == Row::FileDamaged)
            qvil::test::WriteFile(file, QByteArray());
        else if (rows[i].state == Row::FileGone)
            ASSERT_TRUE(QFile::remove(file));
        else if (rows[i].state == Row::TimeUnreadable)
            ExecIndex(*store, "UPDATE props SET value = 'never' WHERE entry_id = ?1 AND pkey = ?2",
                { saved[i].entryId, timeKey });
    }
    // A mail client that read the message renames its file with other flags.
    const QString read = store->MessageFile(saved[5].entryId);
    ASSERT_TRUE(QFile::rename(read, read.section(u':', 0, 0) + QStringLiteral(":2,RS")));

    const QStringList keys { PropertyKey(tags::kSubject), timeKey, kFaxIdKey };
    const std::vector<MessageData> listed = store->IndexedItems(inbox->id, keys);
    std::vector<QString> expectedIds;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        if (rows[i].inInbox && rows[i].state != Row::FileGone)
            expectedIds.push_back(saved[i].entryId);
    }
    std::vector<QString> listedIds;
    for (const MessageData& m : listed)
        listedIds.push_back(m.entryId);
    EXPECT_EQ(listedIds, expectedIds);
    for (const MessageData& m : listed) {
        const std::size_t i
            = std::size_t(std::find_if(saved.begin(), saved.end(), [&](const MessageData& s) {
                  return s.entryId == m.entryId;
              }) - saved.begin());
        SCOPED_TRACE(rows[i].faxId);
        EXPECT_EQ(m.folderId, inbox->id);
        EXPECT_TRUE(m.attachments.empty());
        std::map<QString, Variant> want;
        for (const QString& key : keys) {
            if (saved[i].props.contains(key))
                want[key] = saved[i].props.at(key);
        }
        if (rows[i].state == Row::TimeUnreadable)
            want.erase(timeKey);
        EXPECT_EQ(m.props, want);
        auto loaded = store->Load(m.entryId);
        EXPECT_EQ(bool(loaded), rows[i].state != Row::FileDamaged);
        for (const QString& key : keys) {
            if (!loaded)
                break;
            const auto it = loaded->props.find(key);
            ASSERT_EQ(m.props.contains(key), it != loaded->props.end()) << qPrintable(key);
            if (it != loaded->props.end()) {
                EXPECT_EQ(m.props.at(key), it->second) << qPrintable(key);
            }
        }
    }
    const std::vector<MessageData> bare = store->IndexedItems(inbox->id, {});
    ASSERT_EQ(bare.size(), expectedIds.size());
    EXPECT_TRUE(bare.front().props.empty());
    EXPECT_TRUE(LogText().contains(u"the file of message " + saved[3].entryId + u" is missing"));
}

// Items.Find's message-class form: the class or a subclass of it, case ignored, the first in
// the folder's order that loads.
TEST_F(MailStoreTest, FindOfClassTakesTheFirstLoadableItemOfTheClassOrASubclass)
{
    auto store = OpenStore();
    const auto inbox = store->DefaultFolder(kFolderInbox);
    const auto sent = store->DefaultFolder(kFolderSentItems);
    auto add = [&](std::int64_t folder, const char* cls) {
        MessageData m = FaxMessage(folder, QString::fromUtf8(cls ? cls : "none"));
        if (cls)
            m.SetProp(tags::kMessageClass, Variant(QString::fromUtf8(cls)));
        else
            m.props.erase(PropertyKey(tags::kMessageClass));
        EXPECT_TRUE(store->Save(m));
        return m.entryId;
    };
    const QString elsewhere = add(sent->id, "IPM.Note");
    const QString post = add(inbox->id, "IPM.Post");
    const QString notes = add(inbox->id, "IPM.Notes");
    const QString damaged = add(inbox->id, "IPM.Note.Fax");
    const QString fax = add(inbox->id, "ipm.note.FAX");
    add(inbox->id, "IPM.Note"); // after the subclass: never the first
    const QString none = add(inbox->id, nullptr);
    qvil::test::WriteFile(store->MessageFile(damaged), QByteArray());
    const struct {
        const char* wanted;
        QString found; // empty: none
    } cases[] = {
        { "IPM.Note", fax },
        { "IPM.NOTE.fax", fax },
        { "IPM.Notes", notes },
        { "IPM.Post", post },
        { "IPM", post },
        { "IPM.Nothing", QString() },
        { "", none },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        const auto found = store->FindOfClass(inbox->id, QString::fromUtf8(c.wanted));
        ASSERT_EQ(found.has_value(), !c.found.isEmpty());
        if (found) {
            EXPECT_EQ(found->entryId, c.found);
            EXPECT_FALSE(found->attachments.empty()) << "the item is loaded whole";
        }
    }
    EXPECT_FALSE(store->FindOfClass(inbox->id + 1000, QStringLiteral("IPM.Note")));
    EXPECT_EQ(store->FindOfClass(sent->id, QStringLiteral("IPM.Note"))->entryId, elsewhere);
}

// A damaged or hostile index may name any folder directory and file name: the store reads,
// moves and deletes only inside itself, and what it cannot find is missing, not fatal.
TEST_F(MailStoreTest, IndexRowsNamingPlacesOutsideTheStoreReachNothingThere)
{
    auto store = OpenStore();
    const auto inbox = store->DefaultFolder(kFolderInbox);
    const auto drafts = store->DefaultFolder(kFolderDrafts);
    const QString draftsDir = store->FolderPath(drafts->id);
    const QString outside = RootPath(QStringLiteral("victim"));
    qvil::test::WriteFile(outside + QStringLiteral("/cur/mail:2,S"), "keep");
    qvil::test::WriteFile(outside + QStringLiteral("/cur/other.qvil"), "keep");
    const QString relative = QDir(store->Dir()).relativeFilePath(outside);
    // Changes one cell of the index as another program would.
    const auto update = [&](const char* sql, const QString& value, const QString& key) {
        sqlite3* db = nullptr;
        ASSERT_EQ(
            sqlite3_open(
                QFile::encodeName(store->Dir() + QStringLiteral("/index.db")).constData(), &db),
            SQLITE_OK);
        sqlite3_busy_timeout(db, 15000);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
        const QByteArray v = value.toUtf8(), k = key.toUtf8();
        sqlite3_bind_text(st, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
    };
    const char* setDir = "UPDATE folders SET dir = ?1 WHERE id = ?2";

    struct Case {
        QString folderDir; // of the Drafts folder; empty: its own
        QString file;
    };
    const Case cases[] = {
        // From the folder's cur/ up to the store, then to the file outside.
        { {}, QStringLiteral("../../../") + relative + QStringLiteral("/cur/mail") },
        { {}, QStringLiteral("*") },
        { relative, QStringLiteral("mail") },
        { outside, QStringLiteral("mail") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.folderDir + QStringLiteral(" | ") + c.file));
        update(setDir, draftsDir, QString::number(drafts->id));
        MessageData m = FaxMessage(drafts->id, QStringLiteral("x"));
        ASSERT_TRUE(store->Save(m));
        MessageData neighbour = FaxMessage(drafts->id, QStringLiteral("y"));
        ASSERT_TRUE(store->Save(neighbour));
        if (!c.folderDir.isEmpty())
            update(setDir, c.folderDir, QString::number(drafts->id));
        update("UPDATE items SET file = ?1 WHERE entry_id = ?2", c.file, m.entryId);

        EXPECT_FALSE(store->Load(m.entryId));
        EXPECT_TRUE(store->MessageFile(m.entryId).isEmpty());
        EXPECT_FALSE(store->Move(m.entryId, inbox->id));
        EXPECT_TRUE(store->Remove(m.entryId));
        // Opening clears orphans in every folder the index names.
        EXPECT_TRUE(MailStore::Open());
        EXPECT_EQ(qvil::test::ReadFile(outside + QStringLiteral("/cur/mail:2,S")), "keep");
        EXPECT_EQ(qvil::test::ReadFile(outside + QStringLiteral("/cur/other.qvil")), "keep");
        if (c.folderDir.isEmpty()) {
            EXPECT_TRUE(store->Load(neighbour.entryId));
        }
        EXPECT_TRUE(store->Remove(neighbour.entryId));
    }
}

// Saves fax items into the Inbox until killed or count is reached.
QVIL_TEST_CHILD(SaveLoop)
{
    auto store = MailStore::Open();
    if (!store)
        return 2;
    const auto inbox = (*store)->DefaultFolder(kFolderInbox);
    const int count = args.value(1).toInt();
    for (int i = 0; count == 0 || i < count; ++i) {
        MessageData m;
        m.folderId = inbox->id;
        m.props[kFaxIdKey] = Variant(args.value(0) + QString::number(i));
        m.attachments.push_back({ QStringLiteral("p.tiff"), {}, {}, {}, QByteArray(4096, 'x') });
        if (!(*store)->Save(m))
            return 3;
        // Every other one is saved again, so the kill also lands between a re-save's steps.
        if (i % 2 == 0 && !(*store)->Save(m))
            return 3;
    }
    return 0;
}

TEST_F(MailStoreTest, TwoProcessesSaveIntoOneFolder)
{
    auto store = OpenStore();
    QProcess a;
    QProcess b;
    const QStringList ca = qvil::test::ChildCommand(
        QStringLiteral("SaveLoop"), { QStringLiteral("a"), QStringLiteral("25") });
    const QStringList cb = qvil::test::ChildCommand(
        QStringLiteral("SaveLoop"), { QStringLiteral("b"), QStringLiteral("25") });
    a.start(ca.first(), ca.mid(1));
    b.start(cb.first(), cb.mid(1));
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    const auto inbox = store->DefaultFolder(kFolderInbox);
    const auto ids = store->ItemIds(inbox->id);
    ASSERT_EQ(ids.size(), 50U);
    QSet<QString> faxIds;
    for (const QString& id : ids) {
        auto m = store->Load(id);
        ASSERT_TRUE(m) << qPrintable(id);
        faxIds.insert(m->props.at(kFaxIdKey).ToText().value());
    }
    EXPECT_EQ(faxIds.size(), 50);
    EXPECT_EQ(MessageFiles(store->Dir()).size(), 50);
}

// The index held by a program stopped inside its write (kill -STOP, a debugger): a save does
// not wait for it but fails at once, and its reason names the holder; once the holder goes on,
// the save goes through.
TEST_F(MailStoreTest, ASaveMeetingAnIndexAStoppedProgramHoldsFailsAtOnceNamingIt)
{
    auto store = OpenStore();
    ASSERT_TRUE(store);
    const auto inbox = store->DefaultFolder(kFolderInbox);
    qvil::test::StoreHolder holder;
    QString why;
    ASSERT_TRUE(holder.Hold(
        qvil::test::StoreHolder::Kind::StoppedInItsWrite, store->Dir() + u"/index.db", &why))
        << why.toStdString();
    MessageData message = FaxMessage(inbox->id, u"held"_qs);
    const auto saved = store->Save(message);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text.contains(
        u"the mail store's index is held by process %1 (%2), which is stopped"_qs.arg(holder.Pid())
            .arg(holder.ProgramName())))
        << saved.error().text.toStdString();
    EXPECT_EQ(store->ItemIds(inbox->id).size(), 0U);

    ASSERT_TRUE(holder.LetGo());
    EXPECT_TRUE(store->Save(message));
    EXPECT_EQ(store->ItemIds(inbox->id).size(), 1U);
}

TEST_F(MailStoreTest, KilledWriterLeavesIndexAndFilesAgreeing)
{
    ASSERT_TRUE(OpenStore());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        const QStringList cmd = qvil::test::ChildCommand(
            QStringLiteral("SaveLoop"), { QStringLiteral("r%1_").arg(round), QStringLiteral("0") });
        child.start(cmd.first(), cmd.mid(1));
        ASSERT_TRUE(child.waitForStarted(10000));
        // Let it get well into its loop, then kill it wherever it is.
        auto watcher = OpenStore();
        const auto inbox = watcher->DefaultFolder(kFolderInbox);
        const std::size_t before = watcher->ItemIds(inbox->id).size();
        QElapsedTimer t;
        t.start();
        while (watcher->ItemIds(inbox->id).size() < before + 10 + std::size_t(round) * 3
            && t.elapsed() < 30000)
            QThread::msleep(2);
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
    }
    auto store = OpenStore();
    const auto inbox = store->DefaultFolder(kFolderInbox);
    const auto ids = store->ItemIds(inbox->id);
    EXPECT_GE(ids.size(), 40U);
    for (const QString& id : ids)
        EXPECT_TRUE(store->Load(id)) << qPrintable(id);
    EXPECT_EQ(MessageFiles(store->Dir()).size(), qsizetype(ids.size()));
}

// SQLite as the store uses it, with the sync of the index's log before one commit held until
// the test's go: the commit's last write is made, but another process cannot read it yet.
namespace held_commit {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs {};
const sqlite3_io_methods* g_logMethods = nullptr;
sqlite3_io_methods g_heldMethods {};
bool g_armed = false;

int HeldSync(sqlite3_file* file, int flags)
{
    if (g_armed) {
        g_armed = false;
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        char go = 0;
        (void)!::read(STDIN_FILENO, &go, 1); // the test's go, or the end of its input
    }
    return g_logMethods->xSync(file, flags);
}

int HeldOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    const int rc = g_real->xOpen(g_real, name, file, flags, outFlags);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) && file->pMethods) {
        g_logMethods = file->pMethods;
        g_heldMethods = *file->pMethods;
        g_heldMethods.xSync = HeldSync;
        file->pMethods = &g_heldMethods;
    }
    return rc;
}

void Install()
{
    g_real = sqlite3_vfs_find(nullptr);
    g_vfs = *g_real;
    g_vfs.zName = "qvil-held-commit";
    g_vfs.xOpen = HeldOpen;
    sqlite3_vfs_register(&g_vfs, 1);
}

} // namespace held_commit

// Saves one message with its commit held as above; says "held" when it is, and stays until its
// input ends.
QVIL_TEST_CHILD(SaveHeldAtCommit)
{
    held_commit::Install();
    auto store = MailStore::Open();
    if (!store)
        return 2;
    MessageData m;
    m.folderId = (*store)->DefaultFolder(kFolderInbox)->id;
    m.attachments.push_back({ QStringLiteral("p.tiff"), {}, {}, {}, QByteArray(64, 'x') });
    held_commit::g_armed = true;
    if (!(*store)->Save(m) || held_commit::g_armed)
        return 3;
    char rest = 0;
    while (::read(STDIN_FILENO, &rest, 1) > 0) { }
    return 0;
}

// A reader woken by another process's last write to the index, before that commit can be read,
// finds nothing new and waits again: the commit becoming readable must wake it once more.
TEST_F(MailStoreTest, AWatchWakesWhenAnotherProcessesCommitCanBeRead)
{
    auto store = OpenStore();
    ASSERT_TRUE(store);
    platform::ChangeWatch watch;
    ASSERT_TRUE(store->WatchChanges(watch));
    const std::int64_t before = store->LastChange();
    QProcess writer;
    const QStringList cmd = qvil::test::ChildCommand(QStringLiteral("SaveHeldAtCommit"));
    writer.start(cmd.first(), cmd.mid(1));
    ASSERT_TRUE(writer.waitForStarted(10000));
    while (!writer.canReadLine() && writer.waitForReadyRead(30000)) { }
    ASSERT_EQ(writer.readLine().toStdString(), "held\n");
    // The reader wakes at the writes so far and looks now.
    watch.Drain();
    EXPECT_EQ(store->LastChange(), before);
    writer.write("1");
    ASSERT_TRUE(writer.waitForBytesWritten(10000));
    // Seen at a wake, not at the wait's last look when its time is up.
    const QDeadlineTimer bound(10000);
    bool seenAtAWake = false;
    watch.WaitUntil(
        [&] {
            seenAtAWake = store->LastChange() > before && !bound.hasExpired();
            return seenAtAWake;
        },
        10000);
    EXPECT_TRUE(seenAtAWake);
    writer.closeWriteChannel();
    ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(writer.exitCode(), 0);
}

TEST_F(MailStoreTest, SendAndReceiveDeliversEachMessageOnceAndKeepsRefusedOnes)
{
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    auto store = OpenStore();
    Account account;
    account.address = QStringLiteral("me@example.test");
    account.smtpHost = QStringLiteral("127.0.0.1");
    account.smtpPort = smtp.Port();
    ASSERT_TRUE(store->WriteAccount(account));
    const auto outbox = store->DefaultFolder(kFolderOutbox);
    const auto sent = store->DefaultFolder(kFolderSentItems);
    auto queue = [&](const QString& to, bool submitted) {
        MessageData m = FaxMessage(outbox->id, to);
        m.SetProp(tags::kDisplayTo, Variant(to));
        if (submitted)
            m.props[kSubmittedKey] = Variant(true);
        EXPECT_TRUE(store->Save(m));
        return m.entryId;
    };
    const QString one
        = queue(QStringLiteral("4930123@fax.example.test; 4940123@fax.example.test"), true);
    const QString draft = queue(QStringLiteral("draft@example.test"), false);

    SendReport r = store->SendAndReceive();
    EXPECT_EQ(r.sent, 1);
    ASSERT_TRUE(smtp.WaitForMails(1, 10000));
    auto mails = smtp.Mails();
    EXPECT_EQ(mails[0].from, QStringLiteral("me@example.test"));
    EXPECT_EQ(mails[0].recipients,
        (QStringList { QStringLiteral("4930123@fax.example.test"),
            QStringLiteral("4940123@fax.example.test") }));
    auto parsed = ParseMime(mails[0].data);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->attachments.size(), 1U);
    EXPECT_TRUE(parsed->attachments[0].data.startsWith("II*"));
    EXPECT_EQ(store->ItemIds(sent->id), std::vector<QString> { one });
    EXPECT_EQ(store->ItemIds(outbox->id), std::vector<QString> { draft });

    // Nothing is sent twice; a refused message waits in the Outbox.
    smtp.RefuseRecipients(true);
    const QString refused = queue(QStringLiteral("x@example.test"), true);
    r = store->SendAndReceive();
    EXPECT_EQ(r.sent, 0);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(smtp.Mails().size(), 1U);
    EXPECT_EQ(store->ItemIds(outbox->id), (std::vector<QString> { draft, refused }));
    smtp.RefuseRecipients(false);
    // Refused for good (550): it goes only when the user asks for it.
    EXPECT_EQ(store->SendAndReceive().sent, 0);
    EXPECT_EQ(smtp.Mails().size(), 1U);
    EXPECT_EQ(store->SendAndReceive(MailStore::SenderTurn::GiveWay, { refused }).sent, 1);
    EXPECT_EQ(smtp.Mails().size(), 2U);
}

// What the server answered is what the Outbox shows and the log says, in its own words; a
// refusal for good (5xx) waits for the user, any other failure is tried again by itself later.
TEST_F(MailStoreTest, TheServersOwnWordsStayWithTheMessageAndOnlyARefusalForGoodWaitsForTheUser)
{
    const struct {
        const char* how;
        QByteArray rcptReply;
        QByteArray dataReply;
        QString shown;
        bool forGood;
    } rows[] = {
        { "recipient refused", "550 5.1.1 mailbox unavailable: to0@example.test", {},
            u"550 5.1.1 mailbox unavailable: to0@example.test"_qs, true },
        { "refused after the data", {}, "554 5.7.1 Message rejected as spam by policy",
            u"554 5.7.1 Message rejected as spam by policy"_qs, true },
        { "a reply of two lines", "550 5.1.1 The mailbox\n550 5.1.1 does not exist", {},
            u"550 5.1.1 The mailbox 5.1.1 does not exist"_qs, true },
        { "busy for now", "451 4.3.0 Try again later", {}, u"451 4.3.0 Try again later"_qs, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        qvil::test::SmtpReceiver smtp;
        ASSERT_GT(smtp.Port(), 0);
        smtp.RefuseRecipientsWith(row.rcptReply);
        smtp.AnswerDataWith(row.dataReply);
        auto store = StoreSendingTo(smtp, 1);
        ASSERT_TRUE(store);
        const QString id = store->ItemIds(store->DefaultFolder(kFolderOutbox)->id).front();
        const QDateTime before = QDateTime::currentDateTimeUtc();
        SendReport report = store->SendAndReceive();
        const QDateTime after = QDateTime::currentDateTimeUtc();
        EXPECT_EQ(report.failed, 1);
        EXPECT_EQ(store->ItemText(id, kSendErrorKey).value_or(QString()), row.shown);
        EXPECT_TRUE(LogText().contains(row.shown)) << LogText().toStdString();
        EXPECT_EQ(store->ItemText(id, kSendRefusedKey).has_value(), row.forGood);
        const auto next = store->NextSendTry();
        EXPECT_EQ(next.has_value(), !row.forGood);
        if (next) {
            EXPECT_GE(*next, before.addSecs(SendRetryDelaySecs(1)));
            EXPECT_LE(*next, after.addSecs(SendRetryDelaySecs(1)));
        }

        // The server takes mail again: a send before the mail's time leaves it. Once its time has
        // come (the test moves it, as the minutes passing would), a mail turned away for now
        // goes; one refused for good only when the user asks for it.
        smtp.RefuseRecipientsWith({});
        smtp.AnswerDataWith({});
        report = store->SendAndReceive();
        EXPECT_EQ(report.sent, 0);
        EXPECT_EQ(smtp.Mails().size(), 0U);
        ASSERT_TRUE(MakeDue(*store, id));
        report = store->SendAndReceive();
        EXPECT_EQ(report.sent, row.forGood ? 0 : 1);
        EXPECT_EQ(smtp.Mails().size(), row.forGood ? 0U : 1U);
        report = store->SendAndReceive(MailStore::SenderTurn::GiveWay, { id });
        EXPECT_EQ(smtp.Mails().size(), 1U);
        EXPECT_EQ(Count(*store, kFolderOutbox), 0U);
        EXPECT_EQ(Count(*store, kFolderSentItems), 1U);
        for (const QString& sentId : store->ItemIds(store->DefaultFolder(kFolderSentItems)->id)) {
            EXPECT_FALSE(store->ItemText(sentId, kSendErrorKey).has_value());
            EXPECT_TRUE(store->Remove(sentId));
        }
    }
}

// A message to several recipients goes to each the server takes it for, whatever it answers the
// others: a copy for them is filed in the Sent Items, and the message waits in the Outbox for
// the others only, each with the server's words to it, those refused for good apart from those
// refused for now. A refusal for good is told once. A later try goes to those without it alone.
TEST_F(MailStoreTest, ARecipientTheServerRefusesCostsTheOthersNothingAndKeepsItsOwnFate)
{
    const QString a = u"4930111@fax.example.test"_qs;
    const QString b = u"4930222@fax.example.test"_qs;
    const QString c = u"4930333@fax.example.test"_qs;
    const QByteArray noB = "550 5.1.1 <4930222@fax.example.test>: no such fax line";
    const QByteArray noA = "550 5.1.1 <4930111@fax.example.test>: no such fax line";
    const QByteArray busyC = "451 4.2.1 <4930333@fax.example.test>: line busy, try later";
    const QByteArray fullC = "552 5.2.2 <4930333@fax.example.test>: mailbox full";
    const QByteArray spam = "554 5.7.1 Message rejected as spam";
    struct Waiting {
        QString to;
        QString words;
        bool forGood;
    };
    const struct {
        const char* how;
        std::vector<std::pair<QString, QByteArray>> refusals;
        QByteArray dataReply;
        QStringList delivered;
        std::vector<Waiting> waiting; // in the Outbox, by the recipients they wait for
    } rows[] = {
        { "one refused for good", { { b, noB } }, {}, { a, c },
            { { b, QString::fromUtf8(noB), true } } },
        { "one for good, one for now", { { b, noB }, { c, busyC } }, {}, { a },
            { { b, QString::fromUtf8(noB), true }, { c, QString::fromUtf8(busyC), false } } },
        { "the data refused for those taken", { { c, busyC } }, spam, {},
            { { a + u"; " + b, QString::fromUtf8(spam), true },
                { c, QString::fromUtf8(busyC), false } } },
        { "each refused in its own words", { { a, noA }, { b, noB }, { c, fullC } }, {}, {},
            { { a + u"; " + b + u"; " + c,
                a + u": " + QString::fromUtf8(noA) + u"; " + b + u": " + QString::fromUtf8(noB)
                    + u"; " + c + u": " + QString::fromUtf8(fullC),
                true } } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        qvil::test::SmtpReceiver smtp;
        ASSERT_GT(smtp.Port(), 0);
        for (const auto& [address, reply] : row.refusals)
            smtp.RefuseRecipient(address, reply);
        smtp.AnswerDataWith(row.dataReply);
        auto store = StoreSendingTo(smtp, 0);
        ASSERT_TRUE(store);
        const auto outbox = store->DefaultFolder(kFolderOutbox);
        const auto sent = store->DefaultFolder(kFolderSentItems);
        MessageData m = FaxMessage(outbox->id, u"fax"_qs);
        m.SetProp(tags::kDisplayTo, Variant(a + u"; " + b + u"; " + c));
        m.props[kSubmittedKey] = Variant(true);
        ASSERT_TRUE(store->Save(m));

        const SendReport report = store->SendAndReceive();
        EXPECT_EQ(report.sent, row.delivered.isEmpty() ? 0 : 1);
        EXPECT_EQ(report.failed, 1);
        const auto mails = smtp.Mails();
        ASSERT_EQ(mails.size(), row.delivered.isEmpty() ? 0U : 1U);
        if (!mails.empty()) {
            EXPECT_EQ(mails[0].recipients, row.delivered);
            const auto parsed = ParseMime(mails[0].data);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->subject, u"Fax fax"_qs);
        }
        const auto toOf = [&](const QString& id) {
            return store->ItemText(id, PropertyKey(tags::kDisplayTo)).value_or(QString());
        };
        QStringList filed;
        for (const QString& id : store->ItemIds(sent->id))
            filed << toOf(id);
        EXPECT_EQ(filed,
            row.delivered.isEmpty() ? QStringList() : QStringList { row.delivered.join(u"; ") });
        std::map<QString, QString> waitingIds;
        for (const QString& id : store->ItemIds(outbox->id))
            waitingIds[toOf(id)] = id;
        ASSERT_EQ(waitingIds.size(), row.waiting.size());
        QStringList toTell;
        for (const Waiting& w : row.waiting) {
            SCOPED_TRACE(w.to.toStdString());
            ASSERT_TRUE(waitingIds.contains(w.to));
            const QString id = waitingIds.at(w.to);
            EXPECT_EQ(store->ItemText(id, kSendErrorKey).value_or(QString()), w.words);
            EXPECT_EQ(store->ItemText(id, kSendRefusedKey).has_value(), w.forGood);
            EXPECT_EQ(store->ItemText(id, kSendRetryKey).has_value(), !w.forGood);
            EXPECT_TRUE(LogText().contains(w.words)) << LogText().toStdString();
            if (w.forGood)
                toTell << w.to + u" | " + w.words;
        }
        // Each refusal for good is told once; not while a sender is on its turn.
        {
            const platform::FileLock sender(store->Dir() + u"/send.lock"_qs);
            ASSERT_TRUE(sender.IsHeld());
            EXPECT_FALSE(store->TakeRefusalsToTell().has_value());
        }
        const auto told = store->TakeRefusalsToTell();
        ASSERT_TRUE(told.has_value());
        QStringList tellings;
        for (const RefusalNotice& notice : *told) {
            EXPECT_EQ(notice.subject, u"Fax fax"_qs);
            tellings << notice.to + u" | " + notice.reason;
        }
        EXPECT_EQ(tellings, toTell);
        ASSERT_TRUE(store->TakeRefusalsToTell().has_value());
        EXPECT_TRUE(store->TakeRefusalsToTell()->empty()) << "told twice";

        // The server takes everything now; the user asks for each mail that waits: those who
        // have it are not mailed again, the others are, each once.
        for (const auto& [address, reply] : row.refusals)
            smtp.RefuseRecipient(address, {});
        smtp.AnswerDataWith({});
        const std::vector<QString> asked = store->ItemIds(outbox->id);
        store->SendAndReceive(
            MailStore::SenderTurn::GiveWay, QStringList(asked.begin(), asked.end()));
        QStringList later;
        for (std::size_t i = mails.size(); i < smtp.Mails().size(); ++i)
            later << smtp.Mails()[i].recipients;
        later.sort();
        QStringList without { a, b, c };
        for (const QString& address : row.delivered)
            without.removeAll(address);
        EXPECT_EQ(later, without);
        EXPECT_EQ(Count(*store, kFolderOutbox), 0U);
        EXPECT_EQ(Count(*store, kFolderSentItems),
            row.waiting.size() + (row.delivered.isEmpty() ? 0U : 1U));
        // The next row starts with an empty store.
        for (const QString& id : store->ItemIds(sent->id))
            EXPECT_TRUE(store->Remove(id));
    }
}

// A store without an outgoing server keeps its mail: a send asked for says why it did not go,
// and no later try is promised, which could only fail the same way.
TEST_F(MailStoreTest, WithoutAnOutgoingServerTheOutboxSaysWhyAndPromisesNoTry)
{
    qvil::test::SmtpReceiver smtp;
    auto store = StoreSendingTo(smtp, 1);
    ASSERT_TRUE(store);
    Account account = store->ReadAccount();
    account.smtpHost.clear();
    ASSERT_TRUE(store->WriteAccount(account));
    const QString id = store->ItemIds(store->DefaultFolder(kFolderOutbox)->id).front();
    EXPECT_EQ(store->SendAndReceive().failed, 1);
    EXPECT_EQ(store->ItemText(id, kSendErrorKey).value_or(QString()),
        u"no outgoing mail server is set"_qs);
    const auto message = store->Load(id);
    ASSERT_TRUE(message.has_value());
    EXPECT_FALSE(message->props.contains(kSendRetryKey));
    EXPECT_EQ(
        OutboxStatus(*message, QDateTime::currentDateTime()), u"no outgoing mail server is set"_qs);
}

// Each failed try waits longer before the next: minutes at first, then hours.
TEST_F(MailStoreTest, AMessageThatDoesNotGoWaitsLongerAfterEachTry)
{
    const int expected[] = { 120, 300, 900, 1800, 3600, 7200, 14400, 14400 };
    for (int attempts = 1; attempts <= int(std::size(expected)); ++attempts) {
        SCOPED_TRACE(attempts);
        EXPECT_EQ(SendRetryDelaySecs(attempts), expected[attempts - 1]);
    }
    // The count is kept with the message: a server that stays down is asked less often.
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    smtp.RefuseRecipientsWith("421 4.7.0 Too busy");
    auto store = StoreSendingTo(smtp, 1);
    ASSERT_TRUE(store);
    const QString id = store->ItemIds(store->DefaultFolder(kFolderOutbox)->id).front();
    for (int attempts = 1; attempts <= 3; ++attempts) {
        SCOPED_TRACE(attempts);
        // Each try after the first comes when its time has come (the test moves the time, as
        // the minutes passing would).
        if (attempts > 1) {
            ASSERT_TRUE(MakeDue(*store, id));
        }
        const QDateTime before = QDateTime::currentDateTimeUtc();
        EXPECT_EQ(store->SendAndReceive().failed, 1);
        EXPECT_EQ(store->ItemText(id, kSendAttemptsKey), QString::number(attempts));
        const auto next = store->NextSendTry();
        ASSERT_TRUE(next);
        EXPECT_GE(*next, before.addSecs(expected[attempts - 1]));
    }
}

// A mail the server turned away for now waits for its planned try, across restarts too: a start
// of the store's program, of its one-shot send or of the tray does not offer it before its time
// and leaves its count and time as they were. The planned try, when its time has come, is the
// tray's, and lengthens the wait.
TEST_F(MailStoreTest, AMailTurnedAwayForNowWaitsForItsTimeAcrossRestarts)
{
    qvil::test::SmtpReceiver smtp;
    const QString address = u"to0@example.test"_qs;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QString id;
    auto store = StoreWithAMailTurnedAway(smtp, &id);
    ASSERT_TRUE(store);
    const std::optional<QDateTime> planned = store->NextSendTry();
    ASSERT_TRUE(planned);
    ASSERT_GE(*planned, before.addSecs(SendRetryDelaySecs(1)));
    ASSERT_EQ(store->ItemText(id, kSendAttemptsKey), u"1"_qs);
    ASSERT_EQ(smtp.Offers(address), 1);
    const QString program = platform::InstallDir() + u'/' + kMailStoreProgram;
    const struct {
        const char* who;
        std::function<void()> start;
    } starts[] = {
        { "the store's program",
            [&] {
                QProcess running;
                running.start(program, QStringList());
                ASSERT_TRUE(running.waitForStarted(10000));
                // Its window takes a request after the run of its start: answered, that run is
                // over.
                ASSERT_TRUE(platform::windows::WaitForWindow(
                    kMailStoreWindowClass, kMailStoreCaption, 30000));
                const auto asked = qvil::test::RunWinCtl(
                    { u"--class"_qs, kMailStoreWindowClass, u"copydata"_qs, kSendReceiveCommand });
                running.kill();
                running.waitForFinished(10000);
                ASSERT_EQ(asked.exitCode, 0) << asked.err.toStdString();
            } },
        { "the store's one-shot send",
            [&] {
                QProcess oneShot;
                oneShot.start(program, { kSendOnceArgument });
                ASSERT_TRUE(oneShot.waitForFinished(30000));
            } },
        { "the tray",
            [&] {
                const OutboxRetry retry;
                // Its first look runs in the event loop's first turn; a send it starts runs then.
                QCoreApplication::processEvents();
                ASSERT_TRUE(StoreProgramsEnded());
            } },
    };
    for (const auto& start : starts) {
        for (int restart = 1; restart <= 2; ++restart) {
            SCOPED_TRACE(std::string(start.who) + " started " + std::to_string(restart));
            ASSERT_NO_FATAL_FAILURE(start.start());
            EXPECT_EQ(smtp.Offers(address), 1) << "offered before its time";
            EXPECT_EQ(store->ItemText(id, kSendAttemptsKey).value_or(QString()).toStdString(), "1");
            EXPECT_EQ(store->NextSendTry(), planned) << "the next try was moved";
        }
    }
    // The planned try, when its time has come (the test moves the time, as the minutes passing
    // would): the tray makes it, it counts, and the next wait is longer.
    ASSERT_TRUE(MakeDue(*store, id));
    const QDateTime due = QDateTime::currentDateTimeUtc();
    {
        const OutboxRetry retry;
        const QDeadlineTimer bound(30000);
        while (store->ItemText(id, kSendAttemptsKey) != u"2"_qs && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(StoreProgramsEnded());
    }
    EXPECT_EQ(smtp.Offers(address), 2);
    EXPECT_EQ(store->ItemText(id, kSendAttemptsKey), u"2"_qs) << LogText().toStdString();
    const std::optional<QDateTime> next = store->NextSendTry();
    ASSERT_TRUE(next);
    EXPECT_GE(*next, due.addSecs(SendRetryDelaySecs(2)));
}

// The tray starts no send while a sender is on its turn: that one files or plans what it took,
// and a send started meanwhile would only hold back the next by the least gap between two. Once
// the turn is over, a mail due goes.
TEST_F(MailStoreTest, TheTrayStartsNoSendWhileASenderIsOnItsTurn)
{
    qvil::test::SmtpReceiver smtp;
    QString id;
    auto store = StoreWithAMailTurnedAway(smtp, &id);
    ASSERT_TRUE(store);
    smtp.RefuseRecipientsWith({});
    ASSERT_TRUE(MakeDue(*store, id));
    auto turn = std::make_unique<platform::FileLock>(store->Dir() + u"/send.lock"_qs,
        platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::DontBlock);
    ASSERT_TRUE(turn->IsHeld());
    ASSERT_TRUE(store->SenderOnTurn());

    const OutboxRetry retry;
    // Its first look runs in the event loop's first turn; a send it starts runs from then on.
    QCoreApplication::processEvents();
    EXPECT_EQ(StoreProgramsRunning(), 0) << "a send was started during another's turn";
    turn.reset();
    EXPECT_FALSE(store->SenderOnTurn());
    // The tray runs in this thread's event loop.
    const QDeadlineTimer bound(30000);
    while (Count(*store, kFolderSentItems) != 1 && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(Count(*store, kFolderSentItems), 1U) << "the mail due did not go after the turn";
    EXPECT_TRUE(StoreProgramsEnded());
    EXPECT_EQ(smtp.Mails().size(), 1U);
}

// A sender killed after the server's answer, while another program holds the index, has still
// recorded the answer, with the recipients it was for: the next sender files the message for
// them instead of sending it again, and the part copy the killed one was writing is cleared.
TEST_F(MailStoreTest, ASenderKilledAfterTheServersAnswerWhileTheIndexIsHeldSendsOnce)
{
    const QString refused = u"refused@example.test"_qs;
    const struct {
        const char* how;
        QString alsoTo; // a second recipient, whom the server refuses
        std::size_t waiting;
    } rows[] = {
        { "taken for its one recipient", {}, 0 },
        { "taken for one of two", refused, 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        qvil::test::SmtpReceiver smtp;
        ASSERT_GT(smtp.Port(), 0);
        smtp.RefuseRecipient(refused, "550 5.1.1 no such mailbox");
        auto store = StoreSendingTo(smtp, 1);
        ASSERT_TRUE(store);
        const auto outbox = store->DefaultFolder(kFolderOutbox);
        const QString id = store->ItemIds(outbox->id).front();
        if (!row.alsoTo.isEmpty()) {
            auto message = store->Load(id);
            ASSERT_TRUE(message);
            message->SetProp(tags::kDisplayTo, Variant(u"to0@example.test; "_qs + row.alsoTo));
            ASSERT_TRUE(store->Save(*message));
        }
        // The part copies of the folders the sender files into.
        const QStringList partFolders {
            store->Dir() + u'/' + store->FolderPath(outbox->id) + u"/tmp",
            store->Dir() + u'/' + store->FolderPath(store->DefaultFolder(kFolderSentItems)->id)
                + u"/tmp",
        };
        const auto parts = [&] {
            QStringList out;
            for (const QString& folder : partFolders)
                out << QDir(folder).entryList(QDir::Files);
            return out;
        };
        smtp.HoldDataAnswer(true);
        const QString program = platform::InstallDir() + u'/' + kMailStoreProgram;
        QProcess first;
        first.start(program, { kSendOnceArgument });
        ASSERT_TRUE(first.waitForStarted(10000));
        const bool received = smtp.WaitForMails(1, 30000);
        // Another program holds the index when the server's answer comes.
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(store->Dir() + u"/index.db").constData(), &holder),
            SQLITE_OK);
        const int locked = sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        smtp.HoldDataAnswer(false);
        ASSERT_TRUE(received);
        ASSERT_EQ(locked, SQLITE_OK);
        // The sender files the message now and waits for the index: its part copy is written.
        platform::ChangeWatch watch;
        for (const QString& folder : partFolders)
            watch.AddFolder(folder);
        const bool waiting = watch.WaitUntil([&] { return !parts().isEmpty(); }, 30000);
        ::kill(pid_t(first.processId()), SIGKILL);
        ASSERT_TRUE(first.waitForFinished(10000));
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        ASSERT_TRUE(waiting) << "the sender never waited for the index";

        QProcess second;
        second.start(program, { kSendOnceArgument });
        ASSERT_TRUE(second.waitForFinished(30000));
        ASSERT_EQ(smtp.Mails().size(), 1U) << "the message went twice";
        EXPECT_EQ(smtp.Mails().front().recipients, QStringList { u"to0@example.test"_qs });
        EXPECT_EQ(Count(*store, kFolderOutbox), row.waiting);
        EXPECT_EQ(Count(*store, kFolderSentItems), 1U);
        const auto sentIds = store->ItemIds(store->DefaultFolder(kFolderSentItems)->id);
        ASSERT_EQ(sentIds.size(), 1U);
        EXPECT_EQ(store->ItemText(sentIds.front(), PropertyKey(tags::kDisplayTo)),
            u"to0@example.test"_qs);
        if (row.waiting == 1) {
            EXPECT_EQ(
                store->ItemText(store->ItemIds(outbox->id).front(), PropertyKey(tags::kDisplayTo)),
                row.alsoTo);
        }
        EXPECT_EQ(parts(), QStringList()) << "a part copy stayed";
        EXPECT_EQ(QDir(store->Dir() + u"/accepted").entryList(QDir::Files), QStringList());
        for (const QString& each : store->ItemIds(outbox->id))
            EXPECT_TRUE(store->Remove(each));
        for (const QString& each : store->ItemIds(store->DefaultFolder(kFolderSentItems)->id))
            EXPECT_TRUE(store->Remove(each));
    }
}

TEST_F(MailStoreTest, MessageIsFiledAtAcceptanceAndASilentServerIsLetGo)
{
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    smtp.HoldQuit(true);
    auto store = StoreSendingTo(smtp, 1);
    ASSERT_TRUE(store);
    SendReport report;
    QElapsedTimer took;
    took.start();
    qint64 elapsed = 0;
    std::thread sender([&] {
        auto own = MailStore::Open();
        if (own)
            report = (*own)->SendAndReceive();
        elapsed = took.elapsed();
    });
    // While the server still keeps its answer to QUIT, the message is filed as sent already.
    const bool held = smtp.WaitForHeldQuits(1, 30000);
    EXPECT_TRUE(held);
    if (held) {
        EXPECT_EQ(Count(*store, kFolderSentItems), 1U);
        EXPECT_EQ(Count(*store, kFolderOutbox), 0U);
    }
    sender.join();
    EXPECT_EQ(report.sent, 1);
    EXPECT_EQ(report.failed, 0);
    EXPECT_EQ(smtp.Mails().size(), 1U);
    EXPECT_GE(elapsed, kSmtpQuitBoundMs - 1000);
    EXPECT_LT(elapsed, kSmtpQuitBoundMs + 10000) << "the silent server is let go at the bound";
    EXPECT_EQ(LogText().count(u"did not end the connection within 10 s"), 1)
        << LogText().toStdString();
}

TEST_F(MailStoreTest, ServerThatClosesAfterTheDataKeepsOnlyWhatItDidNotAccept)
{
    using After = qvil::test::SmtpReceiver::AfterData;
    const struct {
        After after;
        int sent;
        std::size_t delivered;
        std::size_t inOutbox;
    } rows[] = {
        { After::AnswerAndClose, 2, 2, 0 },
        { After::CloseWithoutAnswer, 0, 0, 2 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.after));
        qvil::test::SmtpReceiver smtp;
        ASSERT_GT(smtp.Port(), 0);
        smtp.SetAfterData(row.after);
        auto store = StoreSendingTo(smtp, 2);
        ASSERT_TRUE(store);
        const SendReport report = store->SendAndReceive();
        // The server's close ends the send: never the bound on its answer to QUIT (logged when
        // reached), nor the minute a message is given.
        EXPECT_EQ(LogText().count(u"did not end the connection"), 0) << LogText().toStdString();
        EXPECT_EQ(report.sent, row.sent);
        EXPECT_EQ(report.failed, 2 - row.sent);
        EXPECT_EQ(smtp.Mails().size(), row.delivered);
        EXPECT_EQ(Count(*store, kFolderOutbox), row.inOutbox);
        EXPECT_EQ(Count(*store, kFolderSentItems), 2 - row.inOutbox);
        // A message the server did not accept waits, with its reason in the log.
        EXPECT_EQ(LogText().count(u"stays in the Outbox"), int(row.inOutbox));
        // The next row starts with an empty store.
        for (const QString& id : store->ItemIds(store->DefaultFolder(kFolderOutbox)->id))
            EXPECT_TRUE(store->Remove(id));
        for (const QString& id : store->ItemIds(store->DefaultFolder(kFolderSentItems)->id))
            EXPECT_TRUE(store->Remove(id));
    }
}

TEST_F(MailStoreTest, ProgramKilledAfterAcceptanceSendsEachMessageOnce)
{
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    smtp.HoldQuit(true);
    auto store = StoreSendingTo(smtp, 3);
    ASSERT_TRUE(store);
    const QString program = platform::InstallDir() + u'/' + kMailStoreProgram;
    QProcess first;
    first.start(program, QStringList());
    ASSERT_TRUE(first.waitForStarted(10000));
    // The server accepted the first message and keeps its answer to QUIT: killed now.
    const bool held = smtp.WaitForHeldQuits(1, 30000);
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_TRUE(held);
    EXPECT_EQ(smtp.Mails().size(), 1U);

    smtp.HoldQuit(false);
    QProcess second;
    second.start(program, QStringList());
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_TRUE(WaitForCount(*store, kFolderOutbox, 0, 30000));
    second.kill();
    second.waitForFinished(10000);
    EXPECT_EQ(smtp.Mails().size(), 3U) << "each message is delivered once";
    EXPECT_EQ(Count(*store, kFolderSentItems), 3U);
}

TEST_F(MailStoreTest, SecondStartAndTheWindowDriverMakeTheRunningProgramSendNow)
{
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    auto store = StoreSendingTo(smtp, 1);
    ASSERT_TRUE(store);
    const QString program = platform::InstallDir() + u'/' + kMailStoreProgram;
    QProcess running;
    running.start(program, QStringList());
    ASSERT_TRUE(running.waitForStarted(10000));
    // Its first run at start delivers what waited; it then waits for requests only.
    ASSERT_TRUE(WaitForCount(*store, kFolderSentItems, 1, 30000));
    ASSERT_TRUE(platform::windows::WaitForWindow(kMailStoreWindowClass, kMailStoreCaption, 10000));

    const struct {
        const char* how;
        QString program;
        QStringList arguments;
    } rows[] = {
        { "a second start", program, {} },
        { "the window driver", qvil::test::WinCtlProgram(),
            { QStringLiteral("--class"), kMailStoreWindowClass, QStringLiteral("copydata"),
                kSendReceiveCommand } },
    };
    const auto outbox = store->DefaultFolder(kFolderOutbox);
    std::size_t sent = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        MessageData m = FaxMessage(outbox->id, QString::fromLatin1(row.how));
        m.SetProp(tags::kDisplayTo, Variant(QStringLiteral("later@example.test")));
        m.props[kSubmittedKey] = Variant(true);
        ASSERT_TRUE(store->Save(m));
        QProcess asker;
        asker.start(row.program, row.arguments);
        ASSERT_TRUE(asker.waitForFinished(30000));
        EXPECT_EQ(asker.exitCode(), 0) << asker.readAllStandardError().toStdString();
        EXPECT_TRUE(smtp.WaitForMails(++sent, 30000));
        EXPECT_TRUE(WaitForCount(*store, kFolderSentItems, sent, 30000));
    }
    EXPECT_EQ(running.state(), QProcess::Running) << "the first copy runs on";
    running.kill();
    running.waitForFinished(10000);
}

// A mail refused for good goes again only when the user asks for that mail: no run of the store's
// program sends it (its start, its "SendReceive", its one-shot send), while the one-shot send
// given the mail (as its window's Send Again starts it) does.
TEST_F(MailStoreTest, ARefusalForGoodGoesAgainOnlyWhenTheUserAsksForThatMail)
{
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    auto store = StoreSendingTo(smtp, 0);
    ASSERT_TRUE(store);
    const auto outbox = store->DefaultFolder(kFolderOutbox);
    const QString address = QStringLiteral("refused@example.test");
    MessageData m = FaxMessage(outbox->id, address);
    m.SetProp(tags::kDisplayTo, Variant(address));
    m.props[kSubmittedKey] = Variant(true);
    m.props[kSendRefusedKey] = Variant(true);
    m.props[kSendErrorKey] = Variant(QStringLiteral("550 5.1.1 mailbox unavailable"));
    m.props[kSendAttemptsKey] = Variant(std::int32_t(1));
    ASSERT_TRUE(store->Save(m));
    const QString program = platform::InstallDir() + u'/' + kMailStoreProgram;
    QProcess oneShot;
    oneShot.start(program, { kSendOnceArgument });
    ASSERT_TRUE(oneShot.waitForFinished(30000));

    QProcess running;
    running.start(program, QStringList());
    ASSERT_TRUE(running.waitForStarted(10000));
    ASSERT_TRUE(platform::windows::WaitForWindow(kMailStoreWindowClass, kMailStoreCaption, 30000));
    // Each request is taken after the run before it: the second answered, the run of the first
    // (and of the start) is over.
    for (int request = 1; request <= 2; ++request) {
        const auto asked = qvil::test::RunWinCtl(
            { u"--class"_qs, kMailStoreWindowClass, u"copydata"_qs, kSendReceiveCommand });
        ASSERT_EQ(asked.exitCode, 0) << asked.err.toStdString();
    }
    running.kill();
    running.waitForFinished(10000);
    EXPECT_EQ(smtp.Offers(address), 0) << "a run nobody asked the mail for sent it";

    QProcess asked;
    asked.start(program, { kSendOnceArgument, kSendAgainArgument, m.entryId });
    ASSERT_TRUE(asked.waitForFinished(30000));
    EXPECT_EQ(smtp.Offers(address), 1);
    ASSERT_EQ(smtp.Mails().size(), 1U);
    EXPECT_EQ(smtp.Mails().front().recipients, QStringList { address });
    EXPECT_EQ(Count(*store, kFolderOutbox), 0U);
    EXPECT_EQ(Count(*store, kFolderSentItems), 1U);
}

TEST_F(MailStoreTest, ARequestThatFindsAnotherSenderOnItsTurnIsRunAfterIt)
{
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    auto store = StoreSendingTo(smtp, 1);
    ASSERT_TRUE(store);
    // Another sender is on its turn, having looked at the Outbox before this mail came.
    auto other = std::make_unique<platform::FileLock>(store->Dir() + QStringLiteral("/send.lock"),
        platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::DontBlock);
    ASSERT_TRUE(other->IsHeld());
    const QString program = platform::InstallDir() + u'/' + kMailStoreProgram;
    QProcess running;
    running.start(program, QStringList());
    ASSERT_TRUE(running.waitForStarted(10000));
    ASSERT_TRUE(platform::windows::WaitForWindow(kMailStoreWindowClass, kMailStoreCaption, 30000));
    QProcess asker;
    asker.start(qvil::test::WinCtlProgram(),
        { QStringLiteral("--class"), kMailStoreWindowClass, QStringLiteral("copydata"),
            kSendReceiveCommand });
    ASSERT_TRUE(asker.waitForFinished(30000));
    EXPECT_EQ(asker.exitCode(), 0) << asker.readAllStandardError().toStdString();
    EXPECT_EQ(smtp.Mails().size(), 0U);
    // Its turn ends without the mail: the program's own request still stands, and the mail goes.
    other.reset();
    EXPECT_TRUE(smtp.WaitForMails(1, 30000)) << "the request was dropped";
    EXPECT_TRUE(WaitForCount(*store, kFolderSentItems, 1, 30000));
    running.kill();
    running.waitForFinished(10000);
}

} // namespace
} // namespace outlook
