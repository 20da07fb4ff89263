/*
 * Files received and sent faxes as mail items through the functions of mMailFuncs and checks what
 * ends up in the store. The calls go through the registered Outlook classes, while the checks open
 * the mail store directly or parse its message files, so that both sides have to agree. The
 * session, the texts and the forwarding rules are shared by the process. The fixture therefore
 * drops the session, registers the classes and loads the texts, in that order, before each test,
 * and afterwards removes the session and the rules. The forwarding tests install a callback that
 * stands for the program's rules.
 */
#include "foundation/mMailFuncs.h"

#include "foundation/CLang.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "outside/imaging/FaxImage.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/MimeMessage.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/core/WorldRoot.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>

namespace mMailFuncs {
namespace {

using platform::com::InvokeKind;
using platform::com::Variant;

// The named property that holds the fax's id. The store's items use this text as the key in their
// property map, and FindText searches by it.
const QString kFaxIdKey = QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID");

// Gives each test a working mail store below its own root, with helpers to make fax images and to
// look into the store and the error log.
class MailFuncsTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        // A session that was opened successfully is kept, so one from an earlier test would still
        // be in use here.
        ReleaseRDOSession();
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        outlook::RegisterOutlookClasses();
        // The expected texts are looked up with the same Lang() as the items' texts, so they have
        // to be loaded before a test compares them.
        ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    }
    void TearDown() override
    {
        ReleaseRDOSession();
        // The tests' callbacks hold references to local variables of the test, which are gone by
        // now. A later call must not reach them.
        SetForwardRecipients({});
        WorldRootTest::TearDown();
    }

    // A one-page fax image with a black bar, so its preview is not blank.
    QString FaxImage(const QString& name)
    {
        // All bits start at 0, which is white, and the first 20 of the 200 rows are set to 0xFF,
        // which is black.
        imaging::FaxBitmap page;
        page.width = imaging::kFaxWidth;
        page.height = 200;
        page.bits = QByteArray(page.BytesPerRow() * page.height, '\0');
        std::fill_n(page.bits.begin(), page.BytesPerRow() * 20, '\xFF');
        const QString path = RootPath(name);
        imaging::FaxTiffWriter writer;
        QString error;
        // The chain stops at the first step that fails, so the message printed is the one of that
        // step.
        EXPECT_TRUE(
            writer.Open(path, 1, &error) && writer.AddPage(page, &error) && writer.Commit(&error))
            << qPrintable(error);
        return path;
    }

    // Gives null after a failed check when the store cannot be opened. The tests use the result
    // without asking again.
    std::shared_ptr<outlook::MailStore> Store()
    {
        auto store = outlook::MailStore::Open();
        EXPECT_TRUE(store);
        return store ? *store : nullptr;
    }

    // Gives the whole log, so a test that wants only its own lines has to remember the length from
    // before.
    QString ErrorsLog() const
    {
        return QString::fromUtf8(
            qvil::test::ReadFile(mLogger::GetLogFolder() + QStringLiteral("/Errors.log")));
    }
};

// A property that cannot be read gives an empty Variant, so the comparison fails instead of the
// test breaking off. The object itself must not be null.
Variant Get(const DispatchPtr& o, const char* name)
{
    std::vector<Variant> none;
    return o->InvokeByName(QString::fromLatin1(name), InvokeKind::PropertyGet, none)
        .value_or(Variant());
}

TEST_F(MailFuncsTest, ReceivedFaxItemHoldsPreviewPagesIdAndTimes)
{
    // A summer fax read in winter: its UTC time comes from the summer's offset.
    const QByteArray oldTz = qgetenv("TZ");
    // The C library takes up a changed TZ only with tzset, so the two calls belong together, here
    // and where the old zone is put back.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QDateTime faxTime(QDate(2023, 7, 1), QTime(12, 0));
    // Berlin is two hours ahead of UTC in July, so 12:00 must give 10. The winter offset of one
    // hour would give 11.
    ASSERT_EQ(faxTime.toUTC().time().hour(), 10) << "the zone rules are not in force";

    const DispatchPtr inbox = GetImportToFolder(QString(), kInbox);
    ASSERT_TRUE(inbox);
    const QStringList files { FaxImage(QStringLiteral("one.tiff")),
        FaxImage(QStringLiteral("two.tiff")) };
    // The quote in the id TV'17 must reach the item unchanged, and the search at the end of the
    // test must find it again.
    EXPECT_TRUE(GenerateOutlookReceivedFax(inbox, QStringLiteral("TV'17"), files,
        QStringLiteral("Fax from Bob"), faxTime, QStringLiteral("Ann"),
        QStringLiteral("+1 555 0100"), QStringLiteral("BOB-TSID"), QStringLiteral("+1 555 0199"),
        false));
    qputenv("TZ", oldTz);
    tzset();

    auto store = Store();
    const auto folder = store->DefaultFolder(outlook::kFolderInbox);
    const auto ids = store->ItemIds(folder->id);
    ASSERT_EQ(ids.size(), 1U);
    const auto item = store->Load(ids[0]);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->props.at(kFaxIdKey), Variant(QStringLiteral("TV'17")));
    EXPECT_EQ(item->Prop(outlook::tags::kMessageClass), Variant(QStringLiteral("IPM.Note")));
    EXPECT_EQ(item->Prop(outlook::tags::kSubject), Variant(QStringLiteral("Fax from Bob")));
    // The expected time is built in UTC, so this check does not depend on the zone that was put
    // back above.
    EXPECT_EQ(item->Prop(outlook::tags::kMessageDeliveryTime),
        Variant(QDateTime(QDate(2023, 7, 1), QTime(10, 0), QTimeZone::utc())));
    EXPECT_EQ(item->Prop(outlook::tags::kClientSubmitTime),
        item->Prop(outlook::tags::kMessageDeliveryTime));
    // The lower half of a MAPI tag is the value's type: 0003 is a 32-bit integer and 001E a
    // string. The strings show where the arguments went: the sender's station id, the receiving
    // number and the fixed word "Fax".
    EXPECT_EQ(item->Prop(0x10800003), Variant(std::int32_t(0x609)));
    EXPECT_EQ(item->Prop(0x0C1F001E), Variant(QStringLiteral("BOB-TSID")));
    EXPECT_EQ(item->Prop(0x0076001E), Variant(QStringLiteral("+1 555 0100")));
    EXPECT_EQ(item->Prop(0x0C1E001E), Variant(QStringLiteral("Fax")));
    EXPECT_EQ(item->props.at(outlook::kUnreadKey), Variant(true));
    EXPECT_EQ(item->props.at(QStringLiteral("{00062008-0000-0000-C000-000000000046}#8514")),
        Variant(true));
    const QString alt = Lang().Item(QStringLiteral("LID_FAXMAIL_ATTACH_DISPLAYNAME2"));
    // The picture is named by the content id of the first attachment, which is checked below. If
    // the two differ, the mail shows no preview. The alternative text is escaped because it stands
    // inside an attribute.
    EXPECT_EQ(item->Prop(outlook::tags::kHtml),
        Variant(QStringLiteral("<HTML><BODY><P><IMG alt=\"") + alt.toHtmlEscaped()
            + QStringLiteral("\" align=baseline border=0 hspace=0 "
                             "src=cid:QvilOfficeFaxPreview></P></BODY></HTML>")));

    // The preview first, then the pages in order; the last attachment is a fax image.
    ASSERT_EQ(item->attachments.size(), 3U);
    EXPECT_EQ(item->attachments[0].contentId, QStringLiteral("QvilOfficeFaxPreview"));
    EXPECT_EQ(item->attachments[0].mimeTag, QStringLiteral("image/jpg"));
    EXPECT_TRUE(item->attachments[0].data.startsWith("\xFF\xD8")) << "not a JPEG picture";
    // Attachment 0 is the preview, so attachment i holds the file at i - 1, byte for byte.
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(item->attachments[i].displayName,
            Lang().Item(QStringLiteral("LID_FAXMAIL_ATTACH_DISPLAYNAME")));
        EXPECT_EQ(item->attachments[i].data, qvil::test::ReadFile(files[i - 1]));
    }
    // No preview folder is left behind.
    EXPECT_TRUE(QDir(mFileUtils::GetTempDir())
                    .entryList({ QStringLiteral("Qviltmp*") }, QDir::AllEntries)
                    .isEmpty());
    EXPECT_TRUE(OutlookFaxExists(inbox, QStringLiteral("TV'17")));
}

TEST_F(MailFuncsTest, ReceivedFaxMailReadsAsTextAndNamesItsImagesByTheSender)
{
    const QString notGiven = Lang().Item(QStringLiteral("LID_FAXMAIL_NOT_GIVEN"));
    const QDateTime faxTime(QDate(2026, 3, 4), QTime(9, 5));
    const QStringList files { FaxImage(QStringLiteral("RX20260304090500_1.tif")),
        FaxImage(QStringLiteral("RX20260304090500_2.tif")) };
    // A null stands for "not given". The file name takes the station id, or the number when the id
    // is blank or just "fax" in any case, or no sender at all. In "../a\b:c*?..." the leading dots
    // go and each forbidden character becomes an underscore, while the text body keeps the id as
    // it came.
    const struct {
        const char* senderId;
        const char* senderNumber;
        const char* from; // as the file name says it
        const char* idText; // as the text body says them
        const char* numberText;
    } rows[] = {
        { "BOB-TSID", "+1 555 0199", "BOB-TSID", "BOB-TSID", "+1 555 0199" },
        { "  ", "+1 555 0199", "+1 555 0199", nullptr, "+1 555 0199" },
        { "../a\\b:c*?\"<>|\x01", "", "_a_b_c_______", "../a\\b:c*?\"<>|\x01", nullptr },
        { "", "", nullptr, nullptr, nullptr },
        // A fresh station's id, which the engine gives as the number too, is neither a name
        // nor a number.
        { "fax", "fax", nullptr, "fax", nullptr },
        { "Fax", "+1 555 0199", "+1 555 0199", "Fax", "+1 555 0199" },
    };
    auto store = Store();
    const auto inboxId = store->DefaultFolder(outlook::kFolderInbox)->id;
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.senderId);
        // Each row gets its own id, so FindText leads to this row's item although the earlier ones
        // are still in the Inbox.
        const QString faxId = QStringLiteral("TV%1").arg(++n);
        ASSERT_TRUE(GenerateOutlookReceivedFax(GetImportToFolder(QString(), kInbox), faxId, files,
            QStringLiteral("Fax"), faxTime, QStringLiteral("Ann"), QStringLiteral("+1 555 0100"),
            QString::fromUtf8(row.senderId), QString::fromUtf8(row.senderNumber), false));
        const auto id = store->FindText(inboxId, kFaxIdKey, faxId);
        ASSERT_TRUE(id);
        const auto item = store->Load(*id);
        ASSERT_TRUE(item);
        const QString idText = row.idText ? QString::fromUtf8(row.idText) : notGiven;
        const QString numberText = row.numberText ? QString::fromUtf8(row.numberText) : notGiven;
        // The language text has "\r\n" line ends and the stored body plain "\n", so the expected
        // text is converted first. The "2" is the number of image files.
        EXPECT_EQ(item->Prop(outlook::tags::kBody),
            Variant(Lang()
                        .Item(QStringLiteral("LID_FAXMAIL_BODY"), idText, numberText,
                            QStringLiteral("2"), QStringLiteral("2026-03-04 09:05"))
                        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));

        // What a mail client reads: the text first, the HTML with its preview as the
        // alternative, then the images under names that say what they are.
        const QByteArray file = qvil::test::ReadFile(store->MessageFile(*id));
        const auto mime = outlook::ParseMime(file);
        ASSERT_TRUE(mime);
        EXPECT_TRUE(file.contains("multipart/alternative"));
        // In multipart/alternative the later part is the preferred one, so the HTML has to follow
        // the plain text.
        EXPECT_LT(
            file.indexOf("Content-Type: text/plain"), file.indexOf("Content-Type: text/html"));
        EXPECT_TRUE(mime->plainBody.contains(u"Pages: 2")) << qPrintable(mime->plainBody);
        EXPECT_TRUE(mime->plainBody.contains(numberText)) << qPrintable(mime->plainBody);
        EXPECT_TRUE(mime->htmlBody.contains(u"cid:QvilOfficeFaxPreview"));
        const QString base
            = row.from ? u"Fax from " + QString::fromUtf8(row.from) : QStringLiteral("Fax");
        ASSERT_EQ(mime->attachments.size(), 3U);
        // The time 09:05 is written 09-05, as a colon is not allowed in Windows file names. The
        // second file gets " (2)", since both would otherwise have the same name.
        EXPECT_EQ(mime->attachments[1].fileName, base + u" 2026-03-04 09-05.tif");
        EXPECT_EQ(mime->attachments[2].fileName, base + u" 2026-03-04 09-05 (2).tif");
        EXPECT_EQ(mime->attachments[2].data, qvil::test::ReadFile(files[1]));
    }
}

TEST_F(MailFuncsTest, FaxExistsQuotesTheIdInTheRestriction)
{
    const DispatchPtr inbox = GetImportToFolder(QString(), kInbox);
    const QString image = FaxImage(QStringLiteral("f.tiff"));
    // Pasted unquoted into the search condition, the second id would close the string and add a
    // comparison that is true for any item.
    for (const char* id : { "IF'1", "x' OR ''='" })
        ASSERT_TRUE(GenerateOutlookSentFax(
            inbox, QString::fromUtf8(id), { image }, {}, {}, {}, {}, {}, {}, 1));
    // Only the exact id may be found: not its beginning, not the form with the quote doubled, and
    // not the empty id.
    const struct {
        const char* id;
        bool exists;
    } rows[] = { { "IF'1", true }, { "x' OR ''='", true }, { "IF", false }, { "IF''1", false },
        { "", false } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(OutlookFaxExists(inbox, QString::fromUtf8(row.id)), row.exists);
    }
    // Without a folder the answer is false, and a line in the error log names the function.
    EXPECT_FALSE(OutlookFaxExists(nullptr, QStringLiteral("IF'1")));
    EXPECT_TRUE(ErrorsLog().contains(QStringLiteral("mMailFunc.OutlookFaxExists")))
        << qPrintable(ErrorsLog());
}

TEST_F(MailFuncsTest, ImportFolderPaths)
{
    // Both kinds of slash separate names, and doubled or trailing ones count for nothing. Missing
    // folders below the Inbox are made. An empty path gives the default folder of the kind, and so
    // does the row with "personal folders", which leads to Sent Items.
    const struct {
        const char* path;
        std::int32_t kind;
        const char* folder; // the folder's path below the store folder
    } rows[] = {
        { "", kInbox, "Mail/Inbox" },
        { "", kSentItems, "Mail/Sent Items" },
        { R"(\\Personal Folders\Inbox\Faxes\2024)", kInbox, "Mail/Inbox/Faxes/2024" },
        { "Personal Folders/Inbox/Faxes/2024", kInbox, "Mail/Inbox/Faxes/2024" },
        { R"(Personal Folders\\Inbox\Received\)", kInbox, "Mail/Inbox/Received" },
        { R"(\\personal folders\Inbox\Other)", kSentItems, "Mail/Sent Items" },
        { R"(\\Personal Folders)", kInbox, "Mail" },
    };
    auto store = Store();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const DispatchPtr folder = GetImportToFolder(QString::fromUtf8(row.path), row.kind);
        ASSERT_TRUE(folder);
        // The EntryID is the store's folder number as text, which lets the store itself say where
        // the folder lies.
        EXPECT_EQ(store->FolderPath(Get(folder, "EntryID").ToText().value().toLongLong()),
            QString::fromUtf8(row.folder));
    }
    // No folder without a name was made for the doubled and trailing separators.
    const auto inbox = store->DefaultFolder(outlook::kFolderInbox);
    QStringList names;
    for (const auto& f : store->SubFolders(inbox->id))
        names << f.name;
    // "Faxes" is there once although two rows name it, so the second found the first one's folder.
    // "Other" is missing, so falling back to the default made nothing.
    EXPECT_EQ(names, (QStringList { QStringLiteral("Faxes"), QStringLiteral("Received") }));
}

// The options dialog keeps a folder the mail program's picker gave as the path of names up
// its Parent chain; the import finds that very folder again, the store's top folder too.
TEST_F(MailFuncsTest, FolderPathsOfTheMailProgramLeadTheImportBackToTheFolder)
{
    // The folder is added in the store directly, so the object model has to find one it did not
    // make.
    auto store = Store();
    ASSERT_TRUE(
        store->AddFolder(store->DefaultFolder(outlook::kFolderInbox)->id, QStringLiteral("Faxes")));
    auto app = platform::com::CreateObject(QStringLiteral("Outlook.Application"));
    ASSERT_TRUE(app);
    const DispatchPtr space = Get(*app, "Session").ToObject();
    ASSERT_TRUE(space);
    // Calls a method that returns an object. The arguments are taken by value because InvokeByName
    // needs a vector it can change. A failed call gives a null object, which the checks on the
    // rows catch.
    auto call = [](const DispatchPtr& o, const char* name, std::vector<Variant> args) {
        return o->InvokeByName(QString::fromLatin1(name), InvokeKind::Method, args)
            .value_or(Variant())
            .ToObject();
    };
    // In Outlook's object model 6 is the Inbox and 5, used below, is Sent Items.
    const DispatchPtr inbox = call(space, "GetDefaultFolder", { Variant(std::int16_t(6)) });
    ASSERT_TRUE(inbox);
    // Asks for "faxes" while the folder is called "Faxes", so the lookup has to ignore case.
    const DispatchPtr faxes
        = call(Get(inbox, "Folders").ToObject(), "Item", { Variant(QStringLiteral("faxes")) });
    const struct {
        const char* what;
        DispatchPtr folder;
        const char* path;
    } rows[] = {
        { "top", Get(inbox, "Parent").ToObject(), "Personal Folders" },
        { "inbox", inbox, "Personal Folders\\Inbox" },
        { "sent", call(space, "GetDefaultFolder", { Variant(std::int16_t(5)) }),
            "Personal Folders\\Sent Items" },
        { "subfolder", faxes, "Personal Folders\\Inbox\\Faxes" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.folder);
        QString path;
        // Class 2 marks a folder in Outlook's object model, so the walk ends at the first parent
        // that is none. Names go in front: "Faxes", then "Inbox\Faxes", then "Personal
        // Folders\Inbox\Faxes".
        for (DispatchPtr at = row.folder; at && Get(at, "Class").ToInt32().value_or(-1) == 2;
             at = Get(at, "Parent").ToObject()) {
            const QString name = Get(at, "Name").ToText().value_or(QString());
            path = path.isEmpty() ? name : name + u'\\' + path;
        }
        EXPECT_EQ(path, QString::fromUtf8(row.path));
        // Deleted Items as the default shows a path that was not found.
        const DispatchPtr found = GetImportToFolder(path, 3);
        ASSERT_TRUE(found);
        // The two objects may be different wrappers of one folder, so their EntryIDs are compared
        // and not the pointers.
        EXPECT_EQ(Get(found, "EntryID"), Get(row.folder, "EntryID"));
    }
}

TEST_F(MailFuncsTest, SentFaxItemNamesEveryRecipient)
{
    const DispatchPtr sent = GetImportToFolder(QString(), kSentItems);
    const QString image = FaxImage(QStringLiteral("s.tiff"));
    // Names and numbers belong together by position: "A" and "1" give "A (fax 1)", joined with ";
    // ". With no recipients the display text is empty.
    const struct {
        QStringList names, numbers;
        QString to;
    } rows[] = {
        { { "A", "B", "C" }, { "1", "2", "3" }, "A (fax 1); B (fax 2); C (fax 3)" },
        { {}, {}, "" },
    };
    auto store = Store();
    const auto folder = store->DefaultFolder(outlook::kFolderSentItems);
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(qPrintable(row.to));
        // The subject passed here must not show up, since the item takes its subject from the
        // language texts. The last argument, 2, comes back as the importance.
        ASSERT_TRUE(GenerateOutlookSentFax(sent, QStringLiteral("TV%1").arg(++n), { image },
            QStringLiteral("ignored"), {}, row.names, row.numbers, QStringLiteral("Ann"),
            QStringLiteral("+1 555 0100"), 2));
        // Counts on the store listing the newest item last, as the item of the first row is still
        // in the folder.
        const auto item = store->Load(store->ItemIds(folder->id).back());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->Prop(outlook::tags::kDisplayTo).ToText().value_or(QString()), row.to);
        EXPECT_EQ(item->Prop(outlook::tags::kSubject),
            Variant(Lang().Item(QStringLiteral("LID_FAXMAIL_SUBJECT"))));
        EXPECT_EQ(item->Prop(outlook::tags::kImportance), Variant(std::int32_t(2)));
        // Its text says what the fax was, as a received fax's does.
        const QString body = item->Prop(outlook::tags::kBody).ToText().value_or(QString());
        // Without recipients the body says "not given" in the loaded language, although the item's
        // own recipient field stays empty. One image makes one page.
        EXPECT_TRUE(body.startsWith(u"A fax was sent.\n\nTo: "
            + (row.to.isEmpty() ? Lang().Item(QStringLiteral("LID_FAXMAIL_NOT_GIVEN")) : row.to)
            + u"\nPages: 1\n"))
            << body.toStdString();
        EXPECT_EQ(item->props.at(outlook::kUnreadKey), Variant(false));
        // A fax without a time counts as sent now, not on the zero date.
        const Variant submitted = item->Prop(outlook::tags::kClientSubmitTime);
        // get_if gives null when the value is no date, so a missing time fails here and is not
        // read.
        const auto* t = std::get_if<QDateTime>(&submitted.Raw());
        ASSERT_TRUE(t);
        EXPECT_LT(std::abs(t->secsTo(QDateTime::currentDateTimeUtc())), 120);
    }
}

TEST_F(MailFuncsTest, ForwardingPutsOneMessagePerMatchIntoTheOutbox)
{
    const QString image = FaxImage(QStringLiteral("fwd.tiff"));
    // The same address from two rules is kept twice, joined with ";", but in a single message. The
    // other rows cover three reasons for forwarding nothing.
    const struct {
        const char* name;
        bool forward;
        bool match;
        QStringList emails;
        QString to; // empty: nothing forwarded
    } rows[] = {
        { "two rules, same address", true, true, { "boss@example.test", "boss@example.test" },
            "boss@example.test;boss@example.test" },
        { "rules give no address", true, true, {}, "" },
        { "no rule matches", true, false, { "x@example.test" }, "" },
        { "forwarding off", false, true, { "x@example.test" }, "" },
    };
    auto store = Store();
    const auto outbox = store->DefaultFolder(outlook::kFolderOutbox);
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QString askedFor;
        // Plays the program's rules: it notes the number it was asked about, fills in the
        // addresses and says whether a rule matched.
        SetForwardRecipients([&](const QString& number, const QString&, QStringList* emails) {
            askedFor = number;
            *emails = row.emails;
            return row.match;
        });
        // The Outbox keeps the messages of earlier rows, so only the difference counts.
        const std::size_t before = store->ItemIds(outbox->id).size();
        ASSERT_TRUE(GenerateOutlookReceivedFax(GetImportToFolder(QString(), kInbox),
            QStringLiteral("F%1").arg(++n), { image }, QStringLiteral("s"), {},
            QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("tsid"),
            QStringLiteral("+1 555 0199"), row.forward));
        const auto ids = store->ItemIds(outbox->id);
        // The received fax was filed successfully all the same, since the ASSERT_TRUE above holds
        // for these rows too.
        if (row.to.isEmpty()) {
            EXPECT_EQ(ids.size(), before);
            continue;
        }
        // The rules are asked about the sender's number, not about the receiving number "1".
        EXPECT_EQ(askedFor, QStringLiteral("+1 555 0199"));
        ASSERT_EQ(ids.size(), before + 1);
        const auto fwd = store->Load(ids.back());
        EXPECT_EQ(fwd->Prop(outlook::tags::kDisplayTo), Variant(row.to));
        EXPECT_EQ(fwd->props.at(outlook::kSubmittedKey), Variant(true));
        // The copy carries what the received item has: the preview and the one page.
        EXPECT_EQ(fwd->attachments.size(), 2U);
    }
}

// A forward that cannot be made says why in one line, and the fax's own item is filed anyway.
TEST_F(MailFuncsTest, AForwardThatCannotBeMadeIsOneLineWithItsReasonAndTheFaxIsStillFiled)
{
    const QString image = FaxImage(QStringLiteral("fwd.tiff"));
    const QString programLog = mLogger::GetLogFolder() + u'/' + platform::ProgramName() + u".log";
    // The reason has to be in the program log in each row, but only a real failure may also reach
    // Errors.log.
    const struct {
        const char* name;
        bool rules; // the program installed its rules
        bool match;
        bool storeFails;
        const char* reason;
        bool error; // the line is an error or a warning, not information only
    } rows[] = {
        { "no rules in this program", false, false, false, "has no forwarding rules loaded", true },
        { "no rule matches", true, false, false, "no forwarding rule matches", false },
        { "the store fails", true, true, true, "the mail store failed", true },
    };
    auto store = Store();
    const auto outbox = store->DefaultFolder(outlook::kFolderOutbox);
    const auto inbox = store->DefaultFolder(outlook::kFolderInbox);
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.rules)
            SetForwardRecipients([&](const QString&, const QString&, QStringList* emails) {
                *emails = { QStringLiteral("boss@example.test") };
                return row.match;
            });
        else
            SetForwardRecipients({});
        // This row must stay last, because it destroys the Outbox for the rest of the test.
        if (row.storeFails) {
            // The Outbox's folder is a file now: the forwarded copy cannot be moved there.
            const QString folder = store->Dir() + u'/' + store->FolderPath(outbox->id);
            ASSERT_TRUE(QDir(folder).removeRecursively());
            qvil::test::WriteFile(folder, "not a folder");
        }
        // The logs and the Inbox go on growing over the rows, so their state is noted here and
        // only what this row adds is looked at.
        const QString errorsBefore = ErrorsLog();
        const QByteArray infoBefore = qvil::test::ReadFile(programLog);
        const std::size_t filed = store->ItemIds(inbox->id).size();
        EXPECT_TRUE(GenerateOutlookReceivedFax(GetImportToFolder(QString(), kInbox),
            QStringLiteral("R%1").arg(++n), { image }, QStringLiteral("s"), {},
            QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("tsid"),
            QStringLiteral("+1 555 0199"), true));
        EXPECT_EQ(store->ItemIds(inbox->id).size(), filed + 1);
        // Holds for each row: even the copy that could not be moved leaves nothing behind in the
        // Outbox.
        EXPECT_TRUE(store->ItemIds(outbox->id).empty());
        const QString errors = ErrorsLog().mid(errorsBefore.size());
        const QString info
            = QString::fromUtf8(qvil::test::ReadFile(programLog).mid(infoBefore.size()));
        EXPECT_EQ(errors.count(QStringLiteral("mMailFunc")), row.error ? 1 : 0)
            << qPrintable(errors);
        EXPECT_EQ(info.count(QLatin1StringView(row.reason)), 1) << qPrintable(info);
    }
}

TEST_F(MailFuncsTest, SessionIsRetriedAfterAFailureAndKeptAfterASuccess)
{
    // With no classes registered the session cannot be created. That gives null here, and null
    // from the folder lookup that builds on it.
    platform::com::ClearFactories();
    EXPECT_EQ(GetRDOSession(), nullptr);
    EXPECT_EQ(GetImportToFolder(QString(), kInbox), nullptr);
    EXPECT_TRUE(ErrorsLog().contains(QStringLiteral("mMailFunc.GetRDOSession")));
    EXPECT_FALSE(
        GenerateOutlookSentFax(nullptr, QStringLiteral("x"), {}, {}, {}, {}, {}, {}, {}, 1));
    // The next call succeeds without a release in between, so the earlier failure was not
    // remembered. The second call then gives the very same object.
    outlook::RegisterOutlookClasses();
    const DispatchPtr first = GetRDOSession();
    ASSERT_TRUE(first);
    EXPECT_EQ(GetRDOSession(), first);
}

} // namespace
} // namespace mMailFuncs
