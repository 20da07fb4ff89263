/*
 * Runs the wizard's fax send with its renderer, engine, account chooser and tray replaced by
 * stubs, then checks what reached them and what the user was told. A send goes through the real
 * dispatcher: the render stub fills the job's image paths, the engine stub keeps the record it is
 * given, and the tray commands, registry values and scripted message boxes are compared
 * afterwards. The job, the recipient lists and the counters are fixture members that live through
 * a whole test, so loops over cases must reset what an earlier case left. Number checking, record
 * building and printing after a send are also called directly.
 */
#include "transports/mFaxWizard.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mLogger.h"
#include "main_services/PrintedPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"
#include "transports/tests/ImagingStub.h"

#include <stdexcept>

namespace {

// The registry key below which the tests write the engine's settings (Telvox) and read back what a
// send leaves behind (LastDesktopFax, ResetQvilDesktop).
const QString kProduct = QStringLiteral("Software\\Korvane\\QvilOffice");

// Records what the send path hands to the pipeline, the engine and the tray.
class FaxWizardTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        Lang().Init(platform::InstallDir() + u"/English.lng", QStringLiteral("qvilwzrd"));
        // The record of who already has a fax belongs to the process, not to the fixture. Left
        // over from another test, it could make a send here leave out a recipient.
        SpoolJobs::ForgetOwnSends();
        // The services are one shared set, changed in place below, so the originals are copied
        // before the first stub goes in and TearDown puts them back.
        m_saved = mFaxWizard::Services();
        // Renders nothing: it counts the call, notes which image was asked for and fills in three
        // distinct paths, so a test can tell from a path which image was chosen. The call is
        // counted before a failure is returned, so a failed rendering still counts as one.
        mFaxWizard::Services().PrintDocuments = [this](FaxJob& job, bool full, platform::Hwnd) {
            ++renders;
            fullImage = full;
            if (!renderOk)
                return false;
            job.PreviewTiff = QStringLiteral("/spool/FaxPreview.tif");
            job.BodyTiff = QStringLiteral("/spool/Fax.tif");
            job.CoverTiff = QStringLiteral("/spool/FaxCover.tif");
            return true;
        };
        // The record is kept before the answer is given, so a refused fax shows up in the list
        // just as an accepted one does.
        mFaxWizard::Services().SendTelvox = [this](const TelvoxSendJob& job) {
            sent.append(job);
            return sendOk;
        };
        // Answering false stands for a user who cancels the account chooser, which ends the send.
        mFaxWizard::Services().ChooseInterfaxAccount = [this](QString&, platform::Hwnd) {
            ++chooserShown;
            return false;
        };
        // The command is noted before the throw, so a tray that fails has still been told.
        mFaxWizard::Services().NotifyFaxConsole = [this](const QString& command) {
            tray << command;
            if (trayThrows)
                throw std::runtime_error("tray gone");
            return true;
        };
        // A profile with SendBy 4 goes to the engine, the SendTelvox stub. Tests that need another
        // transport change SendBy before they send.
        profile.Key = QStringLiteral("P");
        profile.SendBy = 4;
        profile.SenderInformation.FullName = QStringLiteral("Ann Smith");
        profile.SenderInformation.Company = QStringLiteral("Acme");
        profile.SenderInformation.OfficePhone = QStringLiteral("555-0100");
        profile.SenderInformation.FaxNumber = QStringLiteral("555-0101");
        ASSERT_TRUE(mSendingProfile::SaveSendingProfile(profile));
    }
    void TearDown() override
    {
        // The stubs hold a pointer to this fixture, so they must be out of the shared services
        // before it is destroyed.
        mFaxWizard::Services() = m_saved;
        WorldRootTest::TearDown();
    }

    // Sends the fixture's current job, profile and lists, so a test sets those members first. The
    // schedule time is a fixed one, which lets the engine's record be compared exactly.
    bool Send(const CoverChoice& cover)
    {
        return mFaxWizard::FaxWizard_SendFax_(nullptr, job, profile, cover, names, numbers, files,
            QDateTime(QDate(2030, 1, 2), QTime(3, 4)), true);
    }

    // A send fills this in through the render stub and it stays filled. While PreviewTiff is set,
    // a further send does not render again, so a case that counts on rendering needs a fresh job.
    FaxJob job;
    SendingProfile profile;
    // Entry 0 of a recipient list is an empty placeholder. Recipients start at index 1, and a name
    // and a number with the same index belong together.
    QStringList names { QString(), QStringLiteral("Bob"), QStringLiteral("Carol") };
    QStringList numbers { QString(), QStringLiteral("555-0102"),
        QStringLiteral("+1 212 555 0100") };
    // Entry 0 is a placeholder here too, so this is one document.
    QStringList files { QString(), QStringLiteral("/docs/letter.pdf") };
    QList<TelvoxSendJob> sent;
    QStringList tray;
    int renders = 0;
    int chooserShown = 0;
    bool fullImage = false;
    bool renderOk = true;
    bool sendOk = true;
    bool trayThrows = false;
    // The boxes a failed send shows.
    platform::forms::ScriptedDialogs dialogs;

private:
    mFaxWizard::SendServices m_saved;
};

// What is left of a number after its dial characters and separators must be dialable as it
// stands: digits, after one optional "+".
TEST(IsValidFaxNumberTest, OnlyDigitsAfterAnOptionalPlusAreAFaxNumber)
{
    // The length limit counts what is dialled, the plus and the pauses included, but not blanks,
    // brackets or dashes. In the longest valid row that is the plus, 1, 555, eight groups of four
    // and 171: 1 + 1 + 3 + 32 + 3 = 40.
    const struct {
        const char* number;
        bool valid;
        const char* why;
    } cases[] = {
        { "5550102", true, "digits" },
        { "  +1 (555) 010-2  ", true, "blanks, brackets and dashes are separators" },
        { "+49/30 1234,,p5w6", true, "pauses and waits are dial characters" },
        { "d555d0102", true, "a lower-case d is a dial character" },
        { "-123", true, "a dash is a separator wherever it stands" },
        { "", false, "nothing" },
        { "   ", false, "only blanks" },
        { "+", false, "a plus without digits" },
        { "p,w-", false, "only dial characters" },
        { "++1", false, "two plus signs" },
        { "1+2", false, "a plus after the first digit" },
        { "1e5", false, "a number with an exponent" },
        { "12.5", false, "a decimal point" },
        { "555 D0102", false, "an upper-case D" },
        { "0x1F", false, "a hexadecimal number" },
        { "\xd9\xa3\xd9\xa4", false, "digits of another script" },
        { "\xef\xbc\x91\xef\xbc\x92", false, "full-width digits" },
        { "+1 (555) 0102-0304-0506-0708-0910-1112-1314-1516-171", true,
            "forty dialled characters, with separators" },
        { "+1 (555) 0102-0304-0506-0708-0910-1112-1314-1516-1718", false,
            "forty-one dialled characters: more than a phone network carries" },
        { "5550102,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,", false, "forty-one with the pauses" },
        { "abc", false, "letters only" },
        { "555-0102J", false, "a letter after the digits" },
        { "555-0102\n999", false, "a line feed between two numbers" },
        { "\x1b[2J555-0102", false, "an escape sequence before the digits" },
        { "555\x01-0102", false, "a control character among the digits" },
        { "555\t0102", false, "a tab between the groups" },
        { "\n5550102", false, "a line feed at the start" },
        { "5550102\r\n", false, "a line end after the number" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The rows with byte escapes are UTF-8. Decoded, they are digits by Unicode's reckoning,
        // yet they must be refused, so a check that accepts whatever Unicode calls a digit would
        // fail here.
        EXPECT_EQ(mFaxWizard::IsValidFaxNumber(QString::fromUtf8(c.number)), c.valid) << c.number;
    }
    EXPECT_FALSE(mFaxWizard::IsValidFaxNumber(QString(10000, u'5'))) << "ten thousand digits";
}

TEST_F(FaxWizardTest, EngineRecordCarriesEveryFieldOfTheFax)
{
    // One send: the cover and the profile settings that go in, then the values expected in the
    // engine's record.
    struct Case {
        const char* what;
        CoverChoice cover;
        std::int32_t quality;
        bool printOutcomes, unlimited, retry;
        QString document, coverFile, subject, printer;
        std::int32_t maxPages, retries;
    };
    // The document depends on the cover. With a cover file the engine gets the body image and the
    // cover's path apart; with a text cover or none it gets the preview image and no cover file,
    // even if a path was left in the choice. An empty subject becomes "Fax". The page limit is 0
    // when nothing is printed, 12 when the profile limits it, and -1 when pages are unlimited.
    const Case cases[] = {
        { "cover file", { false, 1, "/c/Business.pg", "Offer", "See attached" }, 0, false, true,
            true, "/spool/Fax.tif", "/c/Business.pg", "Offer", "", 0, 2 },
        { "text cover, draft, printed", { false, 2, "/c/ignored.pg", "", "n" }, 1, true, false,
            true, "/spool/FaxPreview.tif", "", "Fax", "Office", 12, 2 },
        { "no cover, printed whole, no retry", { false, 0, "", "S", "" }, 0, true, true, false,
            "/spool/FaxPreview.tif", "", "S", "Office", -1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        // With the paths of the previous case still in the job, the renderer would not be called
        // and fullImage would keep that case's value.
        job = FaxJob();
        profile.Quality = c.quality;
        profile.Priority = 2;
        profile.Schedule = 1;
        profile.PrintOutcomes = c.printOutcomes;
        profile.PrinterName = QStringLiteral("Office");
        profile.UlimitedPages = c.unlimited;
        profile.MaxPages = 12;
        CWinReg telvox;
        ASSERT_TRUE(telvox.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProduct + u"\\Telvox", true));
        // The setting is a switch, not a count: 1 gives two retries in the record, 0 gives none.
        telvox.SetLong(QStringLiteral("Retry"), c.retry ? 1 : 0);
        telvox.SetString(QStringLiteral("TSID"), QStringLiteral("+1 555 0101"));
        ASSERT_TRUE(Send(c.cover));
        ASSERT_EQ(sent.size(), 1);
        const TelvoxSendJob& t = sent.first();
        EXPECT_EQ(t.Document, c.document);
        EXPECT_EQ(t.CoverFile, c.coverFile);
        EXPECT_EQ(t.Numbers, numbers);
        EXPECT_EQ(t.Names, names);
        EXPECT_EQ(t.Prop12Text, QString());
        EXPECT_EQ(t.Note, c.cover.Note);
        EXPECT_EQ(t.Priority, 2);
        EXPECT_EQ(t.ScheduleTime, QDateTime(QDate(2030, 1, 2), QTime(3, 4)));
        EXPECT_EQ(t.ScheduleType, 1);
        EXPECT_EQ(t.Subject, c.subject);
        // Quality 0 is the fine one; the draft case has 1 and must come out as not fine.
        EXPECT_EQ(t.Fine, c.quality == 0);
        EXPECT_EQ(t.Retries, c.retries);
        EXPECT_EQ(t.RetryInterval, 300);
        EXPECT_EQ(t.Prop20Text, QString());
        EXPECT_EQ(t.SenderName, u"Ann Smith");
        EXPECT_EQ(t.SenderCompany, u"Acme");
        EXPECT_EQ(t.SenderVoice, u"555-0100");
        EXPECT_EQ(t.SenderFax, u"555-0101");
        EXPECT_EQ(t.TSID, u"+1 555 0101");
        EXPECT_EQ(t.Prop18Number, -1);
        EXPECT_EQ(t.Prop19Number, -1);
        EXPECT_TRUE(t.CopyToOutbox);
        EXPECT_EQ(t.Printer, c.printer);
        EXPECT_EQ(t.MaxPages, c.maxPages);
        // Printing takes the preview image in every case, also where the document sent is the body
        // image without its cover.
        EXPECT_EQ(t.PrintTiff, u"/spool/FaxPreview.tif");
        // The renderer is asked for the full image exactly when the outcome is to be printed.
        EXPECT_EQ(fullImage, c.printOutcomes);
    }
}

// The engine's record of a fax names its documents as the user knows them (the tray names a fax
// not sent by them: every fax sent at once has the same default subject), a printed
// document's pages by its title, once; the fax service's document name is the same.
TEST_F(FaxWizardTest, TheRecordsNameTheFaxByItsDocuments)
{
    // The title given here is what the records must show for pages in this folder. A folder made
    // without a title must show as "Printed document", not by the file names of its pages.
    const QString printed = PrintedPages::MakeFolder(u"Q3 Report"_qs);
    const QString untitled = PrintedPages::MakeFolder(QString());
    ASSERT_FALSE(printed.isEmpty());
    ASSERT_FALSE(untitled.isEmpty());
    const struct {
        const char* what;
        QStringList files;
        QString named; // the engine record's
        QString documentName; // the fax service's
    } rows[] = {
        { "one document", { QString(), u"/docs/Price list.pdf"_qs }, u"Price list.pdf"_qs,
            u"Price list.pdf"_qs },
        { "two documents", { QString(), u"/docs/a.pdf"_qs, u"/d/b.odt"_qs }, u"a.pdf, b.odt"_qs,
            u"a.pdf, b.odt"_qs },
        { "a printed document's pages",
            { QString(), printed + u"/00000000.emf"_qs, printed + u"/00000001.emf"_qs,
                u"/docs/a.pdf"_qs },
            u"Q3 Report, a.pdf"_qs, u"Q3 Report, a.pdf"_qs },
        { "an untitled printed document", { QString(), untitled + u"/00000000.emf"_qs },
            u"Printed document"_qs, u"Printed document"_qs },
        { "a cover page alone", { QString() }, QString(), u"S"_qs },
    };
    // The subject matters to the last row: with no document to name, the engine's record leaves
    // the name empty, while the fax service's record falls back to the subject "S".
    const CoverChoice cover { false, 0, {}, QStringLiteral("S"), {} };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The records are built directly, without a send, so the file list is the one thing that
        // changes between rows.
        const TelvoxSendJob engine = mFaxWizard::MakeTelvoxSendJob(
            job, profile, cover, names, numbers, row.files, 0, QDateTime::currentDateTime());
        EXPECT_EQ(engine.DocumentName.toStdString(), row.named.toStdString());
        EXPECT_EQ(engine.Subject, u"S"_qs);
        const MsfaxSendJob service = mFaxWizard::MakeMsfaxSendJob(
            job, profile, cover, names, numbers, row.files, 0, QDateTime::currentDateTime());
        EXPECT_EQ(service.DocumentName.toStdString(), row.documentName.toStdString());
    }
    // The wizard's send hands the engine the documents it lists.
    ASSERT_TRUE(Send(cover));
    ASSERT_EQ(sent.size(), 1);
    // The fixture lists /docs/letter.pdf: the folder is dropped and the extension kept.
    EXPECT_EQ(sent.first().DocumentName, u"letter.pdf"_qs);
}

// Another program may hand over numbers without names: the fax still goes, to a recipient
// without a name.
TEST_F(FaxWizardTest, ARecipientWithoutANameIsFaxedWithAnEmptyName)
{
    // The fixture's two numbers, three entries with the placeholder, stay the same throughout. The
    // names must come out just as long: a missing name is filled in as an empty one, and a name
    // beyond the last number is dropped.
    const struct {
        const char* what;
        QStringList names;
        QStringList expected;
    } cases[] = {
        { "no names at all", { QString() }, { QString(), QString(), QString() } },
        { "the first name only", { QString(), QStringLiteral("Bob") },
            { QString(), QStringLiteral("Bob"), QString() } },
        { "more names than numbers", { QString(), u"Bob"_qs, u"Carol"_qs, u"Dan"_qs },
            { QString(), u"Bob"_qs, u"Carol"_qs } },
    };
    const CoverChoice cover { false, 0, {}, QStringLiteral("S"), {} };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        job = FaxJob();
        names = c.names;
        ASSERT_TRUE(Send(cover));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().Numbers, numbers);
        EXPECT_EQ(sent.first().Names, c.expected);
        // The fax service's record has to even out the names in the same way as the engine's.
        const MsfaxSendJob msfax = mFaxWizard::MakeMsfaxSendJob(
            job, profile, cover, names, numbers, files, 0, QDateTime::currentDateTime());
        EXPECT_EQ(msfax.Numbers, numbers);
        EXPECT_EQ(msfax.Names, c.expected);
    }
}

TEST_F(FaxWizardTest, SuccessTellsTheTrayRecordsTheFaxAndForgetsTheCover)
{
    // Every part of the choice is filled in, so the comparison after the send shows what is
    // cleared: the type, file, subject and note go, and the leading flag stays true.
    const CoverChoice cover { true, 1, QStringLiteral("/c/B.pg"), QStringLiteral("Subj"),
        QStringLiteral("Note") };
    ASSERT_TRUE(Send(cover));
    EXPECT_EQ(tray, QStringList { QStringLiteral("ReloadOutbox,Phone") });
    CWinReg last;
    ASSERT_TRUE(last.InitForRead(CWinReg::HKEY_CURRENT_USER, kProduct + u"\\LastDesktopFax"));
    // Two, though the lists have three entries: the placeholder is not counted as a recipient.
    EXPECT_EQ(last.GetLong(QStringLiteral("Recipient.Count"), 0), 2);
    EXPECT_EQ(last.GetString(QStringLiteral("Subject"), {}), u"Subj");
    CoverChoice now;
    mSendingProfile::LoadCoverpageData(now, 0, QString());
    EXPECT_EQ(now, (CoverChoice { true, 0, {}, {}, {} }));
    CWinReg product;
    ASSERT_TRUE(product.InitForRead(CWinReg::HKEY_CURRENT_USER, kProduct));
    EXPECT_EQ(product.GetLong(QStringLiteral("ResetQvilDesktop"), 0), 1);
}

TEST_F(FaxWizardTest, AFailureAfterTheTransportTookTheFaxIsLoggedNotReported)
{
    trayThrows = true;
    // The engine has accepted the fax by the time the tray throws, so the send must still count as
    // done. A failure reported here would invite the user to send the same fax twice.
    ASSERT_TRUE(Send({ false, 0, {}, QStringLiteral("S"), {} }));
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(
        qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").contains("tray gone"));
    CWinReg last;
    // The fax is recorded as the last one although telling the tray failed.
    EXPECT_TRUE(last.InitForRead(CWinReg::HKEY_CURRENT_USER, kProduct + u"\\LastDesktopFax"));
}

TEST_F(FaxWizardTest, WhatIsNotSentLeavesTheLastCoverChoiceForTheNextTry)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    // Renders and sends show how far the dispatcher got before it gave up. Sends counts the engine
    // stub alone, so it is 0 for the other transports.
    struct Case {
        const char* what;
        std::int32_t sendBy;
        bool renderOk, sendOk;
        int renders;
        int sends;
        int boxes; // the dispatcher's boxes: a transport's failure is told
    };
    // The renderer runs before the transport is tried, hence one rendering even for a missing
    // service or an unknown transport. The account chooser comes earlier still: cancelling it
    // leaves both counts at 0.
    const Case cases[] = {
        { "rendering fails", 4, false, true, 1, 0, 0 },
        { "engine refuses", 4, true, false, 1, 1, 1 },
        { "fax service missing", 0, true, true, 1, 0, 1 },
        { "e-mail missing", 2, true, true, 1, 0, 1 },
        { "InterFax account chooser cancelled: nothing rendered", 3, true, true, 0, 0, 0 },
        { "unknown transport", 1, true, true, 1, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The scripted dialogs keep the boxes of all cases so far, so each case counts only those
        // added since this point.
        const qsizetype boxesBefore = dialogs.MessagePrompts().size();
        job = FaxJob();
        sent.clear();
        tray.clear();
        renders = 0;
        renderOk = c.renderOk;
        sendOk = c.sendOk;
        profile.SendBy = c.sendBy;
        const CoverChoice cover { true, 2, {}, QStringLiteral("Keep me"), {} };
        EXPECT_FALSE(Send(cover));
        EXPECT_EQ(renders, c.renders);
        EXPECT_EQ(sent.size(), c.sends);
        EXPECT_EQ(dialogs.MessagePrompts().size() - boxesBefore, c.boxes)
            << dialogs.MessagePrompts().join(u'|').toStdString();
        EXPECT_EQ(chooserShown, c.sendBy == 3 ? 1 : 0)
            << "an InterFax profile without a usable account asks for one first";
        chooserShown = 0;
        EXPECT_TRUE(tray.isEmpty());
        CWinReg last;
        // The last fax is recorded only on success. No case of this loop may write the key, so one
        // that did would also fail the cases after it.
        EXPECT_FALSE(last.InitForRead(CWinReg::HKEY_CURRENT_USER, kProduct + u"\\LastDesktopFax"));
        // Cases that got as far as rendering must find the cover subject still stored. The
        // cancelled chooser ends the send before that, and nothing is asked of it here.
        if (c.renders > 0) {
            CoverChoice now;
            mSendingProfile::LoadCoverpageData(now, 0, QString());
            EXPECT_EQ(now.Subject, u"Keep me");
        }
    }
}

// An engine that takes the fax for the first recipient and refuses it for the second: the user
// is told who has it and who has not, the wizard is left the others to list, and a Send again
// (even with the first listed again) goes to the others only, with a box that names him as left
// out; once they have it, the send is done.
TEST_F(FaxWizardTest, ARecipientWhoHasTheFaxIsNeverSentItAgain)
{
    // The engine stub below reads this by reference at each call, so clearing it later makes the
    // same stub accept everyone.
    QString refused = QStringLiteral("Carol");
    mFaxWizard::Services().SendTelvox = [&](const TelvoxSendJob& job) {
        sent.append(job);
        // As the engine transport writes down its hand-overs, one a recipient.
        for (int i = 1; i < job.Numbers.size(); ++i) {
            // The file name is unique for each hand-over: the first send gives Fax11 and Fax12,
            // the second Fax21 and Fax22. The index in braces is the recipient's place in this
            // job's own lists, which are shorter on the second send.
            const QString token = SpoolJobs::HandOverStarts(
                SpoolJobs::kEngine, u"outbox/Fax%1.tif"_qs.arg(sent.size() * 10 + i), { i });
            // Bob is already accepted when Carol is refused, and Dan's hand-over never starts. The
            // hand-over is ended as refused before returning, and both Carol and Dan must then
            // count as not having the fax.
            if (job.Names.value(i) == refused) {
                SpoolJobs::HandOverEnds(token, SpoolJobs::HandOver::Refused);
                return false;
            }
            SpoolJobs::HandOverEnds(token, SpoolJobs::HandOver::Accepted);
        }
        return true;
    };
    names = { QString(), u"Bob"_qs, u"Carol"_qs, u"Dan"_qs };
    numbers = { QString(), u"5550102"_qs, u"5550103"_qs, u"5550104"_qs };
    EXPECT_FALSE(Send({ false, 0, {}, {}, {} }));
    ASSERT_EQ(dialogs.MessagePrompts().size(), 1);
    const QString told = dialogs.MessagePrompts().first();
    EXPECT_TRUE(told.contains(u"Bob (5550102)"_qs)) << told.toStdString();
    EXPECT_TRUE(told.contains(u"Carol (5550103), Dan (5550104)"_qs)) << told.toStdString();
    // The lists handed back begin with the placeholder again, so they can be used for the next
    // send as they are. Taking them empties the store, as the second call shows.
    const std::optional<mFaxWizard::RecipientLists> left = mFaxWizard::TakeRecipientsLeft();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->names, (QStringList { QString(), u"Carol"_qs, u"Dan"_qs }));
    EXPECT_EQ(left->numbers, (QStringList { QString(), u"5550103"_qs, u"5550104"_qs }));
    EXPECT_FALSE(mFaxWizard::TakeRecipientsLeft().has_value()) << "taken once";

    // Bob listed again by the user: he is not sent it again, and the user is told so.
    refused.clear();
    // The fixture's lists still name Bob, Carol and Dan, and the job is the same one. Leaving Bob
    // out therefore rests on the record of the first send, not on a list the caller cut down.
    ASSERT_TRUE(Send({ false, 0, {}, {}, {} }));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last().Names, (QStringList { QString(), u"Carol"_qs, u"Dan"_qs }));
    EXPECT_EQ(sent.last().Numbers, (QStringList { QString(), u"5550103"_qs, u"5550104"_qs }));
    ASSERT_EQ(dialogs.MessagePrompts().size(), 2)
        << "one box for Bob left out, none after the send";
    EXPECT_TRUE(dialogs.MessagePrompts().last().contains(u"already to Bob (5550102),"_qs))
        << dialogs.MessagePrompts().last().toStdString();
    // The fax is done: a next fax of the process goes to Bob again.
    ASSERT_TRUE(Send({ false, 0, {}, {}, {} }));
    // Four is the placeholder and all three recipients. The job was not replaced, so it is the
    // finished send that cleared the record.
    EXPECT_EQ(sent.last().Names.size(), 4);
}

// One recipient is one name at one fax machine. Bob and Carol share a number; the engine takes
// Bob's fax and refuses Carol's. The wizard then lists Carol, and the user adds an entry: it is
// left out, with a word, only where it is Bob again (his name in any letters, with blanks around
// it, at a number that dials as his); another name at that number, or his name at another
// number, is another recipient and gets the fax. Carol always gets it.
TEST_F(FaxWizardTest, ASendAgainTellsRecipientsApartByNameAndDialledNumber)
{
    // True for the first send of a case, so that Carol is left over, and false for the second, so
    // that she gets the fax.
    bool refuseCarol = true;
    mFaxWizard::Services().SendTelvox = [&](const TelvoxSendJob& job) {
        sent.append(job);
        for (int i = 1; i < job.Numbers.size(); ++i) {
            const QString token = SpoolJobs::HandOverStarts(
                SpoolJobs::kEngine, u"outbox/Fax%1.tif"_qs.arg(sent.size() * 10 + i), { i });
            if (refuseCarol && job.Names.value(i) == u"Carol"_qs) {
                SpoolJobs::HandOverEnds(token, SpoolJobs::HandOver::Refused);
                return false;
            }
            SpoolJobs::HandOverEnds(token, SpoolJobs::HandOver::Accepted);
        }
        return true;
    };
    // The box shows an entry as the user typed it, blanks included, and adds "listed before as"
    // only where that differs from the first listing. "555-0102" typed again gets no such
    // addition; "5550102" does.
    const struct {
        const char* what;
        QString name;
        QString number;
        QString leftOut; // how the box names the entry left out; "" when it is sent the fax
    } cases[] = {
        { "Bob again", u"Bob"_qs, u"555-0102"_qs, u"already to Bob (555-0102), and"_qs },
        { "his name in other letters, with blanks around it", u"  bOB "_qs, u"555-0102"_qs,
            u"already to   bOB  (555-0102), listed before as Bob (555-0102),"_qs },
        { "his number with a blank for its dash", u"Bob"_qs, u"555 0102"_qs,
            u"already to Bob (555 0102), listed before as Bob (555-0102),"_qs },
        { "his number without its dash", u"Bob"_qs, u"5550102"_qs,
            u"already to Bob (5550102), listed before as Bob (555-0102),"_qs },
        { "another name at his number", u"Dave"_qs, u"555-0102"_qs, {} },
        { "no name at his number", QString(), u"555 0102"_qs, {} },
        { "a name that begins as his", u"Bobby"_qs, u"555-0102"_qs, {} },
        { "his name at another number", u"Bob"_qs, u"555-0103"_qs, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with nobody on record as having the fax, whatever the case before it
        // did.
        SpoolJobs::ForgetOwnSends();
        sent.clear();
        job = FaxJob();
        refuseCarol = true;
        names = { QString(), u"Bob"_qs, u"Carol"_qs };
        // Both have the same number on purpose: if the number alone decided, Carol would be taken
        // for Bob and never get her fax.
        numbers = { QString(), u"555-0102"_qs, u"555-0102"_qs };
        EXPECT_FALSE(Send({ false, 0, {}, {}, {} }));
        const std::optional<mFaxWizard::RecipientLists> left = mFaxWizard::TakeRecipientsLeft();
        ASSERT_TRUE(left.has_value());
        ASSERT_EQ(left->names, (QStringList { QString(), u"Carol"_qs }))
            << "Carol shares Bob's number, and has not had the fax";
        const qsizetype boxes = dialogs.MessagePrompts().size();
        refuseCarol = false;
        // The lists left over already start with the placeholder, so the added entry lands at
        // index 2, after Carol. The job is kept, as this is a second try at the same fax.
        names = left->names + QStringList { c.name };
        numbers = left->numbers + QStringList { c.number };
        ASSERT_TRUE(Send({ false, 0, {}, {}, {} }));
        ASSERT_EQ(sent.size(), 2);
        // Carol is expected either way; the added entry follows her only where no box is to name
        // it.
        const QStringList expected = c.leftOut.isEmpty()
            ? QStringList { QString(), u"Carol"_qs, c.name }
            : QStringList { QString(), u"Carol"_qs };
        EXPECT_EQ(sent.last().Names, expected);
        if (c.leftOut.isEmpty()) {
            EXPECT_EQ(dialogs.MessagePrompts().size(), boxes) << "nobody was left out";
            continue;
        }
        ASSERT_EQ(dialogs.MessagePrompts().size(), boxes + 1);
        EXPECT_TRUE(dialogs.MessagePrompts().last().contains(c.leftOut))
            << dialogs.MessagePrompts().last().toStdString();
    }
}

// A recipient listed twice in one send, their number written otherwise or their name in other
// letters, is sent the fax once, as listed first, and the user is told; two names at one number
// are two recipients.
TEST_F(FaxWizardTest, ARecipientListedTwiceIsSentTheFaxOnce)
{
    // In the second case entries 3 and 4 are dropped. BOB at "555 0102" differs in writing from
    // the first Bob, so the box gives both forms; Carol is repeated exactly, so she is named once.
    const struct {
        const char* what;
        QStringList names;
        QStringList numbers;
        QStringList sentTo; // names
        QString told; // in the box; "" for no box
    } cases[] = {
        { "the number without its dash", { QString(), u"Bob"_qs, u"Bob"_qs },
            { QString(), u"555-0102"_qs, u"5550102"_qs }, { QString(), u"Bob"_qs },
            u"listed more than once: Bob (5550102), listed before as Bob (555-0102). The fax is "
            u"sent to them once."_qs },
        { "the name in other letters, between others",
            { QString(), u"Bob"_qs, u"Carol"_qs, u"BOB"_qs, u"Carol"_qs },
            { QString(), u"555-0102"_qs, u"555-0102"_qs, u"555 0102"_qs, u"555-0102"_qs },
            { QString(), u"Bob"_qs, u"Carol"_qs },
            u"listed more than once: BOB (555 0102), listed before as Bob (555-0102); Carol "
            u"(555-0102). The fax"_qs },
        { "two names at one number", { QString(), u"Bob"_qs, u"Carol"_qs },
            { QString(), u"555-0102"_qs, u"5550102"_qs }, { QString(), u"Bob"_qs, u"Carol"_qs },
            {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpoolJobs::ForgetOwnSends();
        sent.clear();
        job = FaxJob();
        names = c.names;
        numbers = c.numbers;
        const qsizetype boxes = dialogs.MessagePrompts().size();
        ASSERT_TRUE(Send({ false, 0, {}, {}, {} }));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.last().Names, c.sentTo);
        // Both sizes include the placeholder. The numbers must shrink along with the names, or the
        // pairs would no longer match.
        EXPECT_EQ(sent.last().Numbers.size(), c.sentTo.size());
        if (c.told.isEmpty()) {
            EXPECT_EQ(dialogs.MessagePrompts().size(), boxes);
            continue;
        }
        ASSERT_EQ(dialogs.MessagePrompts().size(), boxes + 1);
        EXPECT_TRUE(dialogs.MessagePrompts().last().contains(c.told))
            << dialogs.MessagePrompts().last().toStdString();
    }
}

TEST_F(FaxWizardTest, APreviewedJobIsNotRenderedAgain)
{
    // A preview path is enough to mark the job as rendered. Without a cover file that same path is
    // what the engine must get as its document.
    job.PreviewTiff = QStringLiteral("/spool/earlier.tif");
    ASSERT_TRUE(Send({ false, 0, {}, {}, {} }));
    EXPECT_EQ(renders, 0);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().Document, u"/spool/earlier.tif");
}

// A sent fax is printed by the imaging program with the image and the printer as one argument
// each, whatever blanks and quotes they hold.
TEST_F(FaxWizardTest, PrintAfterSendingHandsImageAndPrinterOverWhole)
{
    // The variable holds for the whole process, so its value is kept here and put back at the end
    // of the test.
    const QByteArray install = qgetenv("QVIL_INSTALL_DIR");
    const QString folder = RootPath(QStringLiteral("install folder"));
    qvil::test::WriteImagingStub(folder);
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(folder));
    // A limit of 2 adds "/maxpages:2" in front; -1 and 0 both add no such argument. The quotes and
    // the backslash must arrive unchanged, without added escapes.
    const struct {
        QString tiff;
        QString printer;
        std::int32_t maxPages;
        QStringList arguments;
    } cases[] = {
        { QStringLiteral("/tmp/fax.tif"), QStringLiteral("Fax"), -1,
            { QStringLiteral("/pt"), QStringLiteral("/tmp/fax.tif"), QStringLiteral("Fax") } },
        { QStringLiteral("/tmp/sent fax.tif"), QStringLiteral("Office \"A\" Printer"), 2,
            { QStringLiteral("/maxpages:2"), QStringLiteral("/pt"),
                QStringLiteral("/tmp/sent fax.tif"), QStringLiteral("Office \"A\" Printer") } },
        { QStringLiteral("/tmp/a\"b.tif"), QStringLiteral("Printer \\\""), 0,
            { QStringLiteral("/pt"), QStringLiteral("/tmp/a\"b.tif"),
                QStringLiteral("Printer \\\"") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printer.toStdString());
        // Without this, a call that started no program could pass on the arguments written for the
        // case before.
        QFile::remove(folder + u"/arguments.txt");
        mFaxWizard::PrintAfterSending(c.tiff, c.printer, c.maxPages);
        EXPECT_EQ(qvil::test::ImagingStubArguments(folder), c.arguments);
    }
    // The checks in the loop are EXPECTs, which do not leave the test when they fail, so a wrong
    // argument still lets this line run.
    qputenv("QVIL_INSTALL_DIR", install);
}

} // namespace
