// The wizard's pages 4 to 7 and 5b: what each page's Apply checks, which messages it shows, and
// what it writes into the wizard's record.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "main_services/PrintedPages.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "platform/forms/Dialogs.h"
#include "rendering/tests/PrinterTestSupport.h"
#include "sending_profiles/mCoverCommon.h"
#include "sending_profiles/mSendingProfile.h"
#include "tests/support/SaneTestScanner.h"
#include "tests/support/WindowDriver.h"
#include "transports/mFaxWizard.h"
#include "wizard/CCoverPageSelector.h"
#include "wizard/FaxWizardPage.h"
#include "wizard/frmFaxWizardPage3.h"
#include "wizard/frmFaxWizardPage4.h"
#include "wizard/frmFaxWizardPage5.h"
#include "wizard/frmFaxWizardPage5b.h"
#include "wizard/frmFaxWizardPage6.h"
#include "wizard/frmFaxWizardPage7.h"
#include "wizard/mFaxWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

// Readable failures.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
// GoogleTest finds PrintTo by the namespace of the printed type, so this has to stay global like
// Qt's classes and cannot move into the unnamed namespace below. The entries are joined by "|":
// the list a, b prints as [a|b]. An empty list and a list with one empty string both print as [],
// which matters when reading a failure about the 1-based recipient lists.
void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}

namespace {

namespace forms = platform::forms;
// The registry key below which SetUp writes the machine-wide setting that the wizard reads.
const QString kWizardPagesProduct = QStringLiteral("Software\\Korvane\\QvilOffice");

// Fixture for the tests of single pages. The wizard's record, its shared pages and its send
// services outlive a test, so SetUp resets the record, TearDown drops the pages, and a test that
// replaces services puts them back itself. Some tests make a page of their own on the stack,
// others take the wizard's shared one through mFaxWizard::Page; both kinds work on the same
// record.
class WizardPagesTest : public qvil::test::PrinterTest {
protected:
    // An ASSERT that fails here returns at once; GoogleTest then skips the test's body but still
    // runs TearDown, with m_dialogs still null.
    void SetUp() override
    {
        PrinterTest::SetUp();
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kWizardPagesProduct, true));
        // This setting and SendBy 4 below belong together for the tests: page 7's summary is
        // expected to name the Telvox service, and the sending tests catch the fax in
        // Services().SendTelvox.
        machine.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX"));
        mFaxWizard::State() = FaxWizardState {};
        mFaxWizard::State().SendBy = 4;
        m_dialogs = std::make_unique<forms::ScriptedDialogs>();
    }
    // The reverse of SetUp. The shared pages are forgotten before the base cleans up, so that the
    // next test does not meet pages still holding this test's controls and texts.
    void TearDown() override
    {
        m_dialogs.reset();
        mFaxWizard::ForgetPages();
        PrinterTest::TearDown();
    }
    // The expectations take their texts from the language table by key, so a reworded message does
    // not break them while a message of another key does.
    static QString Text(const char* key) { return Lang().Item(QLatin1StringView(key)); }
    // The refusal of a number, naming its recipient and the number.
    static QString Refused(const QString& recipient, const QString& number)
    {
        // The caller passes the recipient the way the message quotes it: 'Bob' for one just typed,
        // 'Bob' (recipient 1) for one that came in a list.
        return Lang().Item(u"LID_RCPNT_FAX_INVALID"_qs, recipient, number);
    }
    // The message boxes shown since the last call.
    QStringList Shown()
    {
        // Each call uses up what it returns. With two prompts seen and a third recorded since,
        // mid(2) gives just the third and m_seen becomes 3; a second call right after gives an
        // empty list. A test therefore has to call this after each step whose messages it wants to
        // tell apart from the next step's.
        QStringList shown = m_dialogs->MessagePrompts().mid(m_seen);
        m_seen = m_dialogs->MessagePrompts().size();
        return shown;
    }
    // Puts a profile into the store and returns it, so that a test can compare with its Key. The
    // check is an EXPECT because GoogleTest's ASSERT macros need a function that returns void.
    static SendingProfile StoredProfile(
        const QString& name, bool isDefault, std::int32_t sendBy = 4)
    {
        SendingProfile profile;
        mSendingProfile::NewSendingProfile(profile, isDefault);
        // Set after NewSendingProfile, so that these values stand whatever it filled in.
        profile.ProfileName = name;
        profile.IsDefault = isDefault;
        profile.SendBy = sendBy;
        EXPECT_TRUE(mSendingProfile::SaveSendingProfile(profile));
        return profile;
    }

    // A page the wizard shows after page 4, opened on these recipients (1-based lists) and a
    // document; page 5b with a stored profile.
    FaxWizardPage& SendingPage(
        WizardPage which, const QStringList& names, const QStringList& numbers)
    {
        // Callers store a profile first: the wizard then opens on page 4, which is the page the
        // jump below leaves. Entry 0 of the file list is the unused one of a 1-based list.
        mFaxWizard::ShowFaxWizard(
            names, numbers, { QString(), RootPath(u"a.png"_qs) }, false, false);
        // Set by hand because the jump passes over the steps that would decide it: page 5b sends
        // with a stored profile, pages 3 and 7 belong to the road without one.
        mFaxWizard::State().UseProfile = which == WizardPage::Page5b;
        FaxWizardPage& page = mFaxWizard::Page(which);
        // Switches straight from page 4 without pressing its Next, so page 4's own checks of cover
        // and documents do not run and a.png need not exist.
        mFaxWizard::SwitchPage(page, &mFaxWizard::Page(WizardPage::Page4));
        return page;
    }
    // The page's way on: Next on pages 3 and 7, Finish ("Send a Fax") on page 5b.
    static void GoOn(FaxWizardPage& page, WizardPage which)
    {
        page.Control<QPushButton>(which == WizardPage::Page5b ? u"btnFinish"_qs : u"btnNext"_qs)
            ->click();
    }

    // Records the message boxes and gives the prepared answers in place of a user. It lives from
    // the end of SetUp to the start of TearDown.
    std::unique_ptr<forms::ScriptedDialogs> m_dialogs;
    // Index of the first recorded prompt that Shown has not yet returned.
    qsizetype m_seen = 0;
};

// ---------------------------------------------------------------- page 4

TEST_F(WizardPagesTest, Page4ChecksCoverAndDocumentsInOrderAndWritesByMode)
{
    // Both files exist on disk, so the refusal of notes.xyz is about its type alone; a picture
    // passes without a print command.
    const QString picture = RootPath(QStringLiteral("page.png"));
    const QString unknown = RootPath(QStringLiteral("notes.xyz"));
    qvil::test::WriteFile(picture, "png");
    qvil::test::WriteFile(unknown, "?");
    // One row is a state of the record, what is typed into the page, and what Apply(false, false),
    // the call Next makes, has to return and show.
    struct Case {
        const char* what;
        bool edit;
        bool useProfile;
        bool cover; // the box ticked, with the text-only cover page selected
        QString subject;
        QString note;
        QStringList files;
        bool result;
        QStringList messages;
    };
    // The first row has neither a text nor a file, yet just the cover message is expected: the
    // cover is checked before the documents, and the first refusal ends the checks. Its subject
    // and note are blanks and line ends, which trim to nothing. In the third row a subject alone,
    // without a cover page to print it on, is nothing to fax.
    const Case cases[] = {
        { "cover without subject or note", false, false, true, u"  "_qs, u"\r\n\t"_qs, {}, false,
            { Text("LID_ENTER_CP_SUBJECT_OR_NOTE") } },
        { "cover with a note only", false, false, true, {}, u" Hello "_qs, {}, true, {} },
        { "nothing to fax", false, false, false, u"Subject"_qs, {}, {}, false,
            { Text("LID_NOTHING_TO_PRINT") } },
        { "a document without a print command", false, false, false, {}, {}, { picture, unknown },
            false,
            { Lang().Item(QStringLiteral("LID_PRINTCMD_NOTREGISTERED_PROMT"), u".xyz"_qs) } },
        { "a picture", false, true, false, {}, {}, { picture }, true, {} },
        { "profile edit needs no subject and no documents", true, true, true, {}, {}, {}, true,
            {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaxWizardState& state = mFaxWizard::State();
        // The reference is to the wizard's own record, so this assignment clears it in place, the
        // SendBy of SetUp included. It has to come before Load, which fills the page from the
        // record.
        state = FaxWizardState {};
        state.bEditProfileMode = c.edit;
        state.UseProfile = c.useProfile;
        state.Files = QStringList { QString() } + c.files;
        // A marker: "old" still there after Apply shows that the page wrote no cover, anything
        // else that it did.
        state.Cover.Subject = u"old"_qs;
        frmFaxWizardPage4 page;
        page.Load();
        page.Control<QCheckBox>(u"chkCoverPage"_qs)->setChecked(c.cover);
        // Type 2 with an empty path is the text-only entry. It is selected after the tick, so it
        // replaces whatever entry the tick may have chosen.
        if (c.cover)
            page.Selector()->cboCoverpage_SetSel(2, {});
        // A profile has no subject or note of its own, so these boxes are left alone in edit mode,
        // and the checks below expect the record's "old" to survive there.
        if (!c.edit) {
            page.Control<QLineEdit>(u"txtFaxSubject"_qs)->setText(c.subject);
            page.Control<QPlainTextEdit>(u"txtComments"_qs)->setPlainText(c.note);
        }
        EXPECT_EQ(page.Apply(false, false), c.result);
        EXPECT_EQ(Shown(), c.messages);
        // The boxes hold the trimmed texts whatever the result.
        if (!c.edit) {
            EXPECT_EQ(page.Control<QLineEdit>(u"txtFaxSubject"_qs)->text(), c.subject.trimmed());
            EXPECT_EQ(
                page.Control<QPlainTextEdit>(u"txtComments"_qs)->toPlainText(), c.note.trimmed());
        }
        // The page is local to the loop, so a refused row ends with its destructor and without
        // Unload.
        if (!c.result) {
            EXPECT_EQ(state.Cover.Subject, u"old"_qs) << "a failed Next writes nothing";
            continue;
        }
        // In edit mode the cover choice goes into the profile's default (DefCoverpageType becomes
        // 2), while the cover and the file list of a send stay untouched.
        if (c.edit) {
            EXPECT_EQ(state.DefCoverpageType, 2);
            EXPECT_EQ(state.Cover.Subject, u"old"_qs);
            EXPECT_EQ(state.Files, QStringList { QString() });
        } else {
            // The send's own cover is written whether or not a stored profile is used: 2 for the
            // text-only page, 0 for an unticked box.
            EXPECT_EQ(state.Cover.CoverpageType, c.cover ? 2 : 0);
            EXPECT_EQ(state.Cover.Note, c.note.trimmed());
            EXPECT_EQ(state.Files, QStringList { QString() } + c.files);
            // Only a send without a stored profile sets the profile's default cover.
            EXPECT_EQ(state.DefCoverpageType, c.useProfile ? 0 : (c.cover ? 2 : 0));
        }
        page.Unload();
    }

    // Back never asks and writes what the page holds.
    FaxWizardState& state = mFaxWizard::State();
    // With no cover ticked and no files the page is in the same position as the row "nothing to
    // fax". On Back, Apply still returns false, but it shows no message and has stored the subject
    // all the same, so a false result does not mean here that nothing was written.
    state = FaxWizardState {};
    frmFaxWizardPage4 page;
    page.Load();
    page.Control<QLineEdit>(u"txtFaxSubject"_qs)->setText(u"kept"_qs);
    EXPECT_FALSE(page.Apply(true, true));
    EXPECT_EQ(Shown(), QStringList());
    EXPECT_EQ(state.Cover.Subject, u"kept"_qs);
}

// Checks the order in which the tick looks for a page: an entry already chosen stays; then comes
// the profile's page if its file is there; then the stored default; then the first page in the
// list. Each row takes away one of the earlier choices.
TEST_F(WizardPagesTest, Page4TickingUseCoverPageChoosesAPageAndShowsIt)
{
    // The pages are copies of the installed standard page, so they can be drawn and the preview
    // below has something to show. The installation folder comes from the environment as bytes in
    // the file system's encoding, hence decodeName.
    const QString folder = mCoverCommon::GetCoverPageFolder(mCoverCommon::kCommonFolder);
    const QString standard
        = QFile::decodeName(qgetenv("QVIL_INSTALL_DIR")) + u"/CoverPages/Standard.pg"_qs;
    const QString first = folder + u"/Alpha.pg"_qs;
    const QString second = folder + u"/Beta.pg"_qs;
    for (const QString& page : { first, second })
        qvil::test::WriteFile(page, qvil::test::ReadFile(standard));
    // The word "first" is a placeholder, because which page is listed first is known only once the
    // page has filled its list. An empty chosen stands for the text-only entry.
    const struct {
        const char* what;
        std::int32_t profileType;
        QString profileFile;
        QString storedDefault;
        bool textOnlyChosen; // an entry chosen before the tick
        QString chosen; // "" for the text-only entry
    } cases[] = {
        { "nothing stored: the first page listed", 0, {}, {}, false, QStringLiteral("first") },
        { "the stored default page", 0, {}, second, false, second },
        { "the profile's page first", 1, first, second, false, first },
        { "a profile page that is gone: the stored default", 1, folder + u"/Gone.pg"_qs, second,
            false, second },
        { "an entry chosen already stays", 0, {}, second, true, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written for every row, because the stored default outlives the page and would carry over
        // from the row before.
        mCoverCommon::SetDefaultCoverpage(c.storedDefault);
        FaxWizardState& state = mFaxWizard::State();
        state = FaxWizardState {};
        state.DefCoverpageType = c.profileType;
        state.DefCoverpageFile = c.profileFile;
        frmFaxWizardPage4 page;
        page.Show();
        auto* box = page.Control<QCheckBox>(u"chkCoverPage"_qs);
        ASSERT_FALSE(box->isChecked());
        if (c.textOnlyChosen)
            page.Selector()->cboCoverpage_SetSel(2, {});
        box->click(); // as the mouse does: toggled, then clicked
        // Puts the real path in place of the placeholder: the first entry of the selector's list,
        // which includes whatever other pages it found beside Alpha and Beta.
        const QString chosen
            = c.chosen == u"first" ? page.Selector()->CoverPages().value(0) : c.chosen;
        std::int32_t type = 0;
        QString path;
        page.Selector()->cboCoverpage_GetSel(type, path);
        // A page from a file is type 1 with its path, the text-only entry type 2 with an empty
        // path.
        EXPECT_EQ(type, chosen.isEmpty() ? 2 : 1);
        EXPECT_EQ(path, chosen);
        // The text-only entry has no file to draw, so its preview stays empty; a page from a file
        // has to leave a picture.
        const QPixmap preview = page.Control<QLabel>(u"picPreview"_qs)->pixmap();
        EXPECT_EQ(preview.isNull(), chosen.isEmpty()) << "the chosen page is shown";
        // Unticked and ticked again: the page chosen stays chosen.
        box->click();
        box->click();
        page.Selector()->cboCoverpage_GetSel(type, path);
        EXPECT_EQ(path, chosen);
        page.Unload();
    }
}

// Paths are compared without regard to letter case, on loading as on browsing, and the first
// spelling is kept. None of the files is created: listing and refusing go by path and extension.
TEST_F(WizardPagesTest, Page4ListsEachPathOnceAndNamesRefusedDropsInOneMessage)
{
    const QString a = RootPath(QStringLiteral("A.png"));
    const QString b = RootPath(QStringLiteral("b.abc"));
    const QString c = RootPath(QStringLiteral("c.xyz"));
    // The same path twice in different letter case: Load has to leave one entry, spelled A.png.
    mFaxWizard::State().Files = { QString(), a, RootPath(QStringLiteral("a.PNG")) };
    frmFaxWizardPage4 page;
    page.Load();
    EXPECT_EQ(page.Attachments(), QStringList { a });
    // Three files dropped at once: new.gif is taken although refused files stand before and after
    // it, and the two refused types end up in one message, ".abc;.xyz", in the order of the drop.
    page.DropFiles({ b, RootPath(QStringLiteral("new.gif")), c });
    EXPECT_EQ(page.Attachments(), (QStringList { a, RootPath(QStringLiteral("new.gif")) }));
    const QStringList shown = Shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(
        shown[0], Lang().Item(QStringLiteral("LID_PRINTCMD_NOTREGISTERED_PROMT"), u".abc;.xyz"_qs));
    // Browsing a listed file in other letter case selects the entry.
    m_dialogs->AnswerOpenFile(RootPath(QStringLiteral("a.png")));
    // Checked first, because the click below goes through the meta-object by name and would be
    // called on a null pointer if the page had no such button.
    ASSERT_TRUE(page.Control<QWidget>(u"btnAdd"_qs));
    QMetaObject::invokeMethod(page.Control<QObject>(u"btnAdd"_qs), "click");
    EXPECT_EQ(page.Attachments().size(), 2);
    // The dialog answered a.png, which matches the listed A.png: the count stays at 2 and the
    // existing entry becomes the current one. The Remove below relies on this selection.
    EXPECT_EQ(page.Control<QTreeWidget>(u"lvAttaches"_qs)->currentItem()->text(0), a);
    // Remove takes the selected entry only.
    QMetaObject::invokeMethod(page.Control<QObject>(u"btnRemove"_qs), "click");
    EXPECT_EQ(page.Attachments(), QStringList { RootPath(QStringLiteral("new.gif")) });
}

// A printed document's page files (a print job's, a web page's) are one entry, named by the
// document's title and page count; removing it removes every page.
TEST_F(WizardPagesTest, Page4ListsAPrintedDocumentAsOneEntryByItsTitle)
{
    // MakeFolder gives each printed document a folder of its own, to which its title belongs. One
    // is made with a title and one without, to see both kinds of row.
    const QString report = PrintedPages::MakeFolder(u"Quarterly report"_qs);
    const QString untitled = PrintedPages::MakeFolder(QString());
    // An empty folder name would turn the page paths below into paths at the file system's root,
    // so the test stops here.
    ASSERT_FALSE(report.isEmpty() || untitled.isEmpty());
    QStringList pages;
    for (const char* name : { "00000001.emf", "00000002.emf", "00000003.emf" }) {
        pages << report + u'/' + QString::fromLatin1(name);
        qvil::test::WriteFile(pages.last(), "%PDF-1.4\n");
    }
    const QString single = untitled + u"/00000001.emf"_qs;
    qvil::test::WriteFile(single, "%PDF-1.4\n");
    const QString letter = RootPath(QStringLiteral("letter.png"));
    // Five files for three rows: three pages of the report, then the letter, then the single page.
    // The rows are expected in this same order.
    mFaxWizard::State().Files = QStringList { QString() } + pages + QStringList { letter, single };
    frmFaxWizardPage4 page;
    page.Load();
    auto* list = page.Control<QTreeWidget>(u"lvAttaches"_qs);
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0);
    // The page count is part of the name, with the singular for one page, and a document without a
    // title gets the general name "Printed document". An ordinary file keeps its path.
    EXPECT_EQ(rows,
        (QStringList {
            u"Quarterly report (3 pages)"_qs, letter, u"Printed document (1 page)"_qs }));
    // The grouping is a matter of the list alone: Attachments still gives every page file, since
    // those are what is faxed.
    EXPECT_EQ(page.Attachments(), (pages + QStringList { letter, single }));
    EXPECT_EQ(page.FindAttachment(pages.at(1)), 1);
    // Selecting the one row of the report and removing it has to take away three files, leaving
    // the letter and the untitled document in their order.
    list->setCurrentItem(list->topLevelItem(0));
    QMetaObject::invokeMethod(page.Control<QObject>(u"btnRemove"_qs), "click");
    EXPECT_EQ(page.Attachments(), (QStringList { letter, single }));
}

// Runs the Scan button against SANE's scanimage, so the path from the page to the scanned file is
// the real one.
TEST_F(WizardPagesTest, Page4ScanAddsThePageOrSaysTheScannerFailedKeepingTheEntries)
{
    if (!qvil::test::SaneTestScanner::Available())
        QVIL_SKIP_OR_FAIL("SANE's scanimage is not installed");
    const QString doc = RootPath(QStringLiteral("letter.png"));
    mFaxWizard::State().Files = { QString(), doc };
    // Set before Load so that the box holds a text; the last checks see whether a failed scan
    // leaves it alone.
    mFaxWizard::State().Cover.Subject = u"Hi"_qs;
    frmFaxWizardPage4 page;
    page.Load();
    // The name expected for a first scan. The comparisons below need the full path, as the list
    // holds it.
    const QString first = mCommon::GetScanFolder(true) + u"/FaxScan1.bmp";
    {
        // The test scanner exists for this one scan only and gets a folder of its own, so that the
        // scans do not share settings.
        qvil::test::SaneTestScanner scanner(RootPath(QStringLiteral("sane")));
        QMetaObject::invokeMethod(page.Control<QObject>(u"btnScan"_qs), "click");
    }
    EXPECT_EQ(Shown(), QStringList());
    EXPECT_EQ(page.Attachments(), (QStringList { doc, first }));
    // The scan is deleted; the next scan gets its name again and takes over its entry.
    ASSERT_TRUE(QFile::remove(first));
    {
        qvil::test::SaneTestScanner scanner(RootPath(QStringLiteral("sane2")));
        QMetaObject::invokeMethod(page.Control<QObject>(u"btnScan"_qs), "click");
    }
    // Still two entries: the file has the old name again, so it is found in the list and not added
    // a second time.
    EXPECT_EQ(page.Attachments(), (QStringList { doc, first }));
    // A scanner gone: a message, and the list and the subject as they were. (A scanner failing
    // half-way is the imaging tests' case: SANE's test backend, told to fail a read, now and
    // then hangs in its own cancel, and the page would wait out the scan's ten minutes.)
    {
        qvil::test::SaneTestScanner scanner(RootPath(QStringLiteral("sane3")));
        scanner.RemoveBackends();
        QMetaObject::invokeMethod(page.Control<QObject>(u"btnScan"_qs), "click");
    }
    EXPECT_EQ(Shown(), QStringList { Text("LID_SCAN_FAILED") });
    EXPECT_EQ(page.Attachments(), (QStringList { doc, first }));
    EXPECT_EQ(page.Control<QLineEdit>(u"txtFaxSubject"_qs)->text(), u"Hi"_qs);
    // A window left disabled after a failed scan would keep the user from trying again or going
    // on.
    EXPECT_TRUE(page.Window()->isEnabled());
}

// ---------------------------------------------------------------- page 5

TEST_F(WizardPagesTest, Page5PageCountAndPriority)
{
    // The silent flag goes to both arguments of Apply: true for Back, false for Next.
    struct Case {
        QString pages;
        bool silent;
        bool result;
        std::int32_t maxPages;
    };
    // "0", nothing and letters are refused on Next with the message about the page count. The same
    // "0" on Back lets the page go without a message and leaves the stored 9.
    const Case cases[] = {
        { u"3"_qs, false, true, 3 }, { u"0"_qs, false, false, 9 }, { u""_qs, false, false, 9 },
        { u"abc"_qs, false, false, 9 }, { u"0"_qs, true, true, 9 }, // Back keeps the stored count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages.toStdString() + (c.silent ? " on Back" : " on Next"));
        FaxWizardState& state = mFaxWizard::State();
        state.MaxPages = 9;
        // A priority outside 0 to 2: Load shows it as the middle button, and Apply then writes 1
        // in its place.
        state.Priority = 7;
        frmFaxWizardPage5 page;
        page.Load();
        EXPECT_TRUE(page.Control<QRadioButton>(u"optFaxPriority(1)"_qs)->isChecked());
        page.Control<QLineEdit>(u"txtPages"_qs)->setText(c.pages);
        EXPECT_EQ(page.Apply(c.silent, c.silent), c.result);
        EXPECT_EQ(Shown(),
            c.result || c.silent ? QStringList() : QStringList { Text("LID_BAD_PRINT_PAGES") });
        if (c.result || c.silent) {
            EXPECT_EQ(state.MaxPages, c.maxPages);
            EXPECT_EQ(state.Priority, 1);
        }
        page.Unload();
    }
    // High and Low are 2 and 0; a count of 0 shows the default 25.
    FaxWizardState& state = mFaxWizard::State();
    state.Priority = 0;
    state.MaxPages = 0;
    frmFaxWizardPage5 page;
    page.Load();
    // The buttons count the other way round from the stored value: stored 0 is button 2, stored 1
    // is button 1, and button 0, checked below, is stored as 2.
    EXPECT_TRUE(page.Control<QRadioButton>(u"optFaxPriority(2)"_qs)->isChecked());
    EXPECT_EQ(page.Control<QLineEdit>(u"txtPages"_qs)->text(), u"25"_qs);
    page.Control<QRadioButton>(u"optFaxPriority(0)"_qs)->setChecked(true);
    EXPECT_TRUE(page.Apply(false, false));
    EXPECT_EQ(state.Priority, 2);
}

// The list shows texts made for reading, such as "Office (default)", but the record has to get the
// name by which the printer can be opened.
TEST_F(WizardPagesTest, Page5StoresThePrintersRealNameAndFindsStoredDisplayTexts)
{
    // An ordinary name and port, but the driver of the suite's own fax printer. It and the cover
    // page printer added below must be missing from the list, which leaves two entries of the four
    // printers.
    platform::print::PrinterInfo2 fax;
    fax.printerName = u"Fax"_qs;
    fax.portName = u"LPT1:"_qs;
    fax.driverName = u"QvilOutlook"_qs;
    ASSERT_EQ(platform::print::AddPrinter(fax), 0);
    AddPrinter(u"QvilOutlook Cover Page"_qs);
    AddPrinter(u"Office"_qs);
    AddPrinter(
        u"\\\\server\\queue"_qs, platform::print::kPrinterAttributeNetwork, u"\\\\server"_qs);
    ASSERT_EQ(platform::print::SetDefaultPrinter(u"Office"_qs), 0);
    // Built from the language text, with the queue and the server taken apart: \\server\queue
    // becomes a phrase with "queue" and "server" in it.
    const QString network = Lang().Item(
        QStringLiteral("LID_PRINTER_NETWORK_DISPLAY_NAME"), u"queue"_qs, u"server"_qs);
    struct Case {
        QString stored;
        QString selected;
        QString written;
    };
    // What the record holds, what the page selects for it, and what Apply writes back. A stored
    // display text is resolved to the printer's real name, "office" finds "Office" in other letter
    // case, and an empty or unknown name falls back to the default printer.
    const Case cases[] = {
        { QString(), u"Office (default)"_qs, u"Office"_qs },
        { u"Office"_qs, u"Office (default)"_qs, u"Office"_qs },
        { u"\\\\server\\queue"_qs, network, u"\\\\server\\queue"_qs },
        { network, network, u"\\\\server\\queue"_qs }, // stored by an earlier version
        { u"office"_qs, u"Office (default)"_qs, u"Office"_qs },
        { u"Gone"_qs, u"Office (default)"_qs, u"Office"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        mFaxWizard::State().PrinterName = c.stored;
        // With the paper copy switched on the printer list is expected to be enabled; Load reads
        // this as it does the name.
        mFaxWizard::State().PrintOutcomes = true;
        frmFaxWizardPage5 page;
        page.Load();
        auto* combo = page.Control<QComboBox>(u"cboPrinter"_qs);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, (QStringList { u"Office (default)"_qs, network }));
        EXPECT_EQ(combo->currentText(), c.selected);
        EXPECT_TRUE(combo->isEnabled());
        EXPECT_TRUE(page.Apply(false, false));
        EXPECT_EQ(mFaxWizard::State().PrinterName, c.written);
        page.Unload();
    }
}

// The paper copy goes to paper: a fax printer (the suite's own, the fax service's) or one that
// prints to a file is not offered for it. With none left the page says so and the copy is off.
TEST_F(WizardPagesTest, Page5OffersOnlyPrintersThatPrintOnPaper)
{
    // The ASSERT leaves just this lambda, not the test, but it still marks the test as failed.
    const auto add = [](const QString& name, const QString& driver, const QString& port) {
        platform::print::PrinterInfo2 p;
        p.printerName = name;
        p.driverName = driver;
        p.portName = port;
        ASSERT_EQ(platform::print::AddPrinter(p), 0);
    };
    // Each of these three is ruled out by a different property: the fax service's driver, the
    // suite's own driver, and the port that prints to a file.
    add(u"Fax"_qs, QString::fromLatin1(msfax::kFaxDriverName), u"SHRFAX:"_qs);
    add(u"QvilOutlook"_qs, u"QvilOutlook"_qs, u"QVIL:"_qs);
    add(u"To file"_qs, u"Test Driver"_qs, u"FILE:"_qs);
    AddPrinter(u"Office"_qs);
    // The default printer and the stored one are both the fax printer, so neither can be selected;
    // the page has to fall back to Office, which is listed without "(default)".
    ASSERT_EQ(platform::print::SetDefaultPrinter(u"Fax"_qs), 0);
    mFaxWizard::State().PrintOutcomes = true;
    mFaxWizard::State().PrinterName = u"Fax"_qs;
    {
        // Shown and not just loaded, because isVisible is true only for a control whose window is
        // on screen. The block ends this page before its printer is deleted below.
        frmFaxWizardPage5 page;
        page.Show();
        auto* combo = page.Control<QComboBox>(u"cboPrinter"_qs);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, QStringList { u"Office"_qs });
        EXPECT_EQ(combo->currentText(), u"Office"_qs);
        EXPECT_FALSE(page.Control<QLabel>(u"lblNoPaperPrinter"_qs)->isVisible());
        EXPECT_TRUE(page.Apply(false, false));
        EXPECT_EQ(mFaxWizard::State().PrinterName, u"Office"_qs);
        page.Unload();
    }

    ASSERT_EQ(platform::print::DeletePrinter(u"Office"_qs), 0);
    // Switched on again, so that the false at the end can come only from the page.
    mFaxWizard::State().PrintOutcomes = true;
    frmFaxWizardPage5 page;
    page.Show();
    EXPECT_EQ(page.Control<QComboBox>(u"cboPrinter"_qs)->count(), 0);
    auto* none = page.Control<QLabel>(u"lblNoPaperPrinter"_qs);
    EXPECT_TRUE(none->isVisible());
    EXPECT_TRUE(none->text().startsWith(u"No printer that prints on paper"_qs));
    EXPECT_FALSE(page.Control<QWidget>(u"Frame2"_qs)->isVisible());
    auto* print = page.Control<QCheckBox>(u"chkPrint"_qs);
    EXPECT_FALSE(print->isChecked());
    EXPECT_FALSE(print->isEnabled());
    // Having no paper printer does not hold the user up: Apply succeeds and writes the copy as
    // off.
    EXPECT_TRUE(page.Apply(false, false));
    EXPECT_FALSE(mFaxWizard::State().PrintOutcomes);
    page.Unload();
}

// ---------------------------------------------------------------- page 6

TEST_F(WizardPagesTest, Page6ScheduleOptionsByTransportAndMode)
{
    // The first three fields go into the record before Load, the next two are the state of the
    // options, and the last is the Schedule that Apply writes.
    struct Case {
        std::int32_t sendBy;
        bool edit;
        std::int32_t schedule;
        bool discountEnabled;
        bool timeEnabled;
        std::int32_t written;
    };
    // A stored choice that the transport does not offer falls back to 0. SendBy 0 keeps the
    // discount choice 2, while SendBy 4 has that option disabled and writes 0. SendBy 2 offers
    // neither option, so a stored 1 becomes 0. In edit mode a fixed time is disabled too, as the
    // last row shows.
    const Case cases[] = {
        { 0, false, 2, true, true, 2 },
        { 4, false, 2, false, true, 0 },
        { 3, false, 1, false, true, 1 },
        { 2, false, 1, false, false, 0 },
        { 0, true, 1, true, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("SendBy %1 Schedule %2%3")
                         .arg(c.sendBy)
                         .arg(c.schedule)
                         .arg(c.edit ? " edit" : "")
                         .toStdString());
        FaxWizardState& state = mFaxWizard::State();
        state.SendBy = c.sendBy;
        state.bEditProfileMode = c.edit;
        state.Schedule = c.schedule;
        state.ProfileName = u"Mine"_qs;
        state.ScheduleTime = QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9));
        frmFaxWizardPage6 page;
        page.Load();
        EXPECT_EQ(page.Control<QWidget>(u"optSendDiscount"_qs)->isEnabled(), c.discountEnabled);
        EXPECT_EQ(page.Control<QWidget>(u"optSendTime"_qs)->isEnabled(), c.timeEnabled);
        // The page is only loaded, so isVisible would be false for both buttons; isVisibleTo asks
        // whether they would be seen once the window is shown. Finish belongs to the profile
        // editor, Next to a send.
        EXPECT_EQ(page.Control<QWidget>(u"btnFinish"_qs)->isVisibleTo(page.Window()), c.edit);
        EXPECT_EQ(page.Control<QWidget>(u"btnNext"_qs)->isVisibleTo(page.Window()), !c.edit);
        // Emptied after Load, so that a time found afterwards was written by Apply from the
        // pickers. The stored 7:08:09 comes back as 7:08, and in edit mode the field stays empty.
        state.ScheduleTime = {};
        EXPECT_TRUE(page.Apply(false, false));
        EXPECT_EQ(state.Schedule, c.written);
        // Send mode writes the pickers' time, to the minute, whatever option is chosen.
        if (!c.edit && c.sendBy != 2)
            EXPECT_EQ(state.ScheduleTime, QDateTime(QDate(2020, 5, 6), QTime(7, 8)));
        else if (!c.edit)
            EXPECT_EQ(state.ScheduleTime.time().second(), 0);
        else
            EXPECT_FALSE(state.ScheduleTime.isValid());
        page.Unload();
    }
}

// Names have to be unique among the stored profiles, and the profile being edited is told apart
// from the others by its key.
TEST_F(WizardPagesTest, Page6ProfileNameInEditMode)
{
    const SendingProfile other = StoredProfile(u"Other"_qs, true);
    FaxWizardState& state = mFaxWizard::State();
    state.bEditProfileMode = true;
    // A key different from that of "Other", so that its name counts as taken by another profile.
    state.ProfileKey = u"12345678-20260101000000"_qs;
    struct Case {
        QString name;
        bool silent;
        bool result;
        QStringList messages;
        QString stored;
    };
    // Next and Back treat a bad name differently. A taken name stops Finish; on Back it shows the
    // same message but the page goes and the name is stored. An empty name stops Finish and is
    // silently dropped on Back, which leaves "before". The comparison is exact: "other" passes
    // beside "Other", and two blanks count as a name.
    const Case cases[] = {
        { u"Other"_qs, false, false, { Text("LID_WZRD_EXIST_PROFILE_NAME") }, u"before"_qs },
        { u"Other"_qs, true, true, { Text("LID_WZRD_EXIST_PROFILE_NAME") }, u"Other"_qs },
        { u"other"_qs, false, true, {}, u"other"_qs },
        { QString(), false, false, { Text("LID_WZRD_EMPTY_PROFILE_NAME") }, u"before"_qs },
        { QString(), true, true, {}, u"before"_qs },
        { u"  "_qs, false, true, {}, u"  "_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + (c.silent ? " on Back" : " on Finish"));
        state.ProfileName = u"before"_qs;
        frmFaxWizardPage6 page;
        page.Load();
        page.Control<QLineEdit>(u"txtProfileName"_qs)->setText(c.name);
        EXPECT_EQ(page.Apply(c.silent, c.silent), c.result);
        EXPECT_EQ(Shown(), c.messages);
        EXPECT_EQ(state.ProfileName, c.stored);
        page.Unload();
    }
    // The profile's own name passes; an untouched automatic name is not kept on Back.
    state.ProfileKey = other.Key;
    // With no name in the record, Load puts an automatic one for the transport into the box.
    state.ProfileName.clear();
    frmFaxWizardPage6 page;
    page.Load();
    const QString automatic = page.Control<QLineEdit>(u"txtProfileName"_qs)->text();
    EXPECT_EQ(automatic, mSendingProfile::GetProfileAutoname(state.SendBy));
    EXPECT_TRUE(page.Apply(true, true));
    EXPECT_EQ(state.ProfileName, QString());
    // The same name that was refused above is accepted now, because the record's key is that of
    // the profile bearing it.
    page.Control<QLineEdit>(u"txtProfileName"_qs)->setText(u"Other"_qs);
    EXPECT_TRUE(page.Apply(false, false));
    EXPECT_EQ(state.ProfileName, u"Other"_qs);
}

// ---------------------------------------------------------------- page 7

TEST_F(WizardPagesTest, Page7SummaryAndChecks)
{
    // Every value the summary prints is set here or comes from SetUp; the page gets them in Load.
    FaxWizardState& state = mFaxWizard::State();
    state.SaveAsProfile = true;
    state.Cover.Subject = u"Offer"_qs;
    state.Priority = 2;
    state.Quality = 1;
    state.RecipientNames = { QString(), u"Bob"_qs };
    state.RecipientNumbers = { QString(), u"5550102"_qs };
    const SendingProfile other = StoredProfile(u"Other"_qs, true);
    frmFaxWizardPage7 page;
    page.Load();
    EXPECT_EQ(page.Control<QLabel>(u"Label1"_qs)->text(), u"Completing the Send Fax Wizard"_qs);
    // The summary uses Windows line ends, which are replaced first so that the expected text can
    // be written with plain ones. The tabs are part of the text and line the values up.
    EXPECT_EQ(page.SummaryText().replace(u"\r\n"_qs, u"\n"_qs),
        QStringLiteral("Fax subject:\tOffer\nPriority:\t\t%1\nQuality:\t\t%2\nSend & "
                       "Print:\t%3\nFax service:\t%4\nSend Fax:\t%5\n")
            .arg(Text("LID_FPT_HIGH"), Text("LID_FQ_DRAFTS"), u"No"_qs, Text("LID_FS_TELVOX"),
                Text("LID_FST_NOW")));
    EXPECT_TRUE(page.Control<QCheckBox>(u"chkSave"_qs)->isChecked());
    EXPECT_TRUE(page.Control<QWidget>(u"txtProfileName"_qs)->isVisibleTo(page.Window()));
    // Load has already built the job from the record: the one number stands without the unused
    // entry 0.
    EXPECT_EQ(page.Job.RecipientNumbers, u"5550102"_qs);
    EXPECT_EQ(page.Job.SendBy, 4);

    auto* name = page.Control<QLineEdit>(u"txtProfileName"_qs);
    // The blanks are cut off for the comparison, so " Other " is the same name as "Other". Unlike
    // page 6 on Back, this page refuses it even when the first argument asks for silence.
    name->setText(u" Other "_qs);
    EXPECT_FALSE(page.Apply(true, false)) << "the name of another profile, even silently";
    EXPECT_EQ(Shown(), QStringList { Text("LID_WZRD_EXIST_PROFILE_NAME") });
    name->setText(u"  "_qs);
    EXPECT_FALSE(page.Apply(false, false));
    EXPECT_EQ(Shown(), QStringList { Text("LID_WZRD_EMPTY_PROFILE_NAME") });
    // The trimming serves the checks only: the blanks around the name reach both the record and
    // the profile.
    name->setText(u" Mine "_qs);
    EXPECT_TRUE(page.Apply(false, false));
    EXPECT_EQ(state.ProfileName, u" Mine "_qs) << "stored as typed";
    EXPECT_EQ(page.Profile.ProfileName, u" Mine "_qs);

    // With the recipients gone Next is refused. Back is let through and writes the list as it is
    // now, which is the unused entry 0 alone.
    page.Control<QTreeWidget>(u"lvRecipients"_qs)->clear();
    EXPECT_FALSE(page.Apply(false, false));
    EXPECT_EQ(Shown(), QStringList { Text("LID_WZRD_NO_RCPNTS") });
    EXPECT_FALSE(page.Apply(true, true));
    EXPECT_EQ(state.RecipientNumbers, QStringList { QString() });
}

TEST_F(WizardPagesTest, Page7WithAProfileThatWentAwayPreparesAFreshProfileAndJob)
{
    FaxWizardState& state = mFaxWizard::State();
    state.UseProfile = true;
    // No stored profile has this key, so the page's attempt to load it fails.
    state.ProfileKey = u"00000000-20200101000000"_qs;
    state.Files = { QString(), RootPath(QStringLiteral("now.png")) };
    state.RecipientNames = { QString(), u"Bob"_qs };
    state.RecipientNumbers = { QString(), u"5550102"_qs };
    frmFaxWizardPage7 page;
    // Left over from an earlier job and set before Load, which has to replace it: the check below
    // expects exactly the files of the record.
    page.Job.Attachments = { QString(), u"/stale/earlier.pdf"_qs };
    page.Load();
    EXPECT_TRUE(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log")
                    .contains("Cant load selected profile, key = 00000000-20200101000000"));
    EXPECT_EQ(page.Job.Attachments, state.Files);
    // The fresh profile gets a key of its own and does not take over the one that was not found;
    // with UseProfile off, the record no longer points to it either.
    EXPECT_NE(page.Profile.Key, u"00000000-20200101000000"_qs);
    EXPECT_FALSE(page.Profile.Key.isEmpty());
    EXPECT_FALSE(state.UseProfile);
}

// ---------------------------------------------------------------- page 5b

TEST_F(WizardPagesTest, Page5bProfilesRecipientsAndTheKeptJob)
{
    const SendingProfile first = StoredProfile(u"Office"_qs, true);
    const SendingProfile second = StoredProfile(u"Home"_qs, false);
    FaxWizardState& state = mFaxWizard::State();
    state.ProfileKey = first.Key;
    state.Files = { QString(), RootPath(QStringLiteral("a.png")) };
    frmFaxWizardPage5b page;
    page.Load();
    auto* combo = page.Control<QComboBox>(u"cboProfiles"_qs);
    // The later checks use entry 2, which exists only if this count is right.
    ASSERT_EQ(combo->count(), 3) << "the two profiles and the step-by-step road";
    EXPECT_EQ(combo->currentText(), u"Office (default)"_qs);
    EXPECT_EQ(combo->itemText(2), page.Control<QLabel>(u"lblStepByStepEntry_"_qs)->text());

    // Nothing listed: the typed recipient is taken by Apply; a name alone is refused.
    page.Control<QLineEdit>(u"txtRecipName"_qs)->setText(u" Bob "_qs);
    // The refusal leaves "Bob" in the name box, so the next step has only to fill in the number.
    EXPECT_FALSE(page.Apply(false, false));
    EXPECT_EQ(Shown(), QStringList { Text("LID_WZRD_RCPNT_FAX_EMPTY") });
    page.Control<QLineEdit>(u"txtRecipFax"_qs)->setText(u"5550102"_qs);
    // Chosen by text, because the order of the entries is not this step's matter. Apply then has
    // to move the record from the key of "Office" to that of "Home".
    combo->setCurrentIndex(combo->findText(u"Home"_qs));
    EXPECT_TRUE(page.Apply(false, false));
    // The typed " Bob " is trimmed and stored as entry 1, behind the unused entry 0.
    EXPECT_EQ(state.RecipientNames, (QStringList { QString(), u"Bob"_qs }));
    EXPECT_EQ(state.ProfileKey, second.Key);
    EXPECT_TRUE(state.UseProfile);
    EXPECT_FALSE(state.SaveAsProfile);
    EXPECT_EQ(page.Job.RecipientNumbers, u"5550102"_qs);

    // A job that did not change keeps its rendered images; a new recipient drops them.
    page.Job.PreviewTiff = u"/rendered.tif"_qs;
    // Apply builds the job again on each call, so the images survive only because the new job is
    // found equal to the one before. Carol's number below makes it differ, and the images, which
    // would no longer belong to the job, are dropped.
    EXPECT_TRUE(page.Apply(true, true));
    EXPECT_EQ(page.Job.PreviewTiff, u"/rendered.tif"_qs);
    page.Control<QLineEdit>(u"txtRecipName"_qs)->setText(u"Carol"_qs);
    page.Control<QLineEdit>(u"txtRecipFax"_qs)->setText(u"5550103"_qs);
    EXPECT_TRUE(page.Apply(false, false));
    EXPECT_EQ(page.Job.PreviewTiff, QString());
    EXPECT_EQ(page.Job.RecipientCount, 2);

    // Back and Next: the profile chosen last is selected again.
    page.Unload();
    page.Load();
    EXPECT_EQ(page.Control<QComboBox>(u"cboProfiles"_qs)->currentText(), u"Home"_qs);
    EXPECT_EQ(page.Control<QTreeWidget>(u"lvRecipients"_qs)->topLevelItemCount(), 2);

    // No profile at all.
    state.ProfileKey = u"none"_qs;
    // Saving an empty list removes both profiles. What remains is the step-by-step entry, which is
    // not selected by itself, and Apply refuses with a message of its own.
    ASSERT_TRUE(mSendingProfile::SaveSendingProfiles({}));
    page.Unload();
    page.Load();
    EXPECT_EQ(page.Control<QComboBox>(u"cboProfiles"_qs)->count(), 1);
    EXPECT_EQ(page.Control<QComboBox>(u"cboProfiles"_qs)->currentIndex(), -1);
    EXPECT_FALSE(page.Apply(false, false));
    EXPECT_EQ(Shown(), QStringList { Text("LID_NO_PROFILES") });
}

// What the wizard would render and dial, recorded instead, for the life of the object.
struct RecordedSends {
    RecordedSends()
    {
        mFaxWizard::Services().PrintDocuments = [this](FaxJob&, bool, platform::Hwnd) {
            ++rendered;
            return false;
        };
        mFaxWizard::Services().SendTelvox = [this](const TelvoxSendJob& job) {
            // Entry 0 of the numbers is unused and is left out, so an empty list really means that
            // nothing was dialled.
            dialled << job.Numbers.mid(1);
            return false;
        };
    }
    ~RecordedSends() { mFaxWizard::Services() = m_saved; }
    // The two services hold a pointer to this object, and a copy would put the saved services back
    // a second time.
    RecordedSends(const RecordedSends&) = delete;
    RecordedSends& operator=(const RecordedSends&) = delete;

    int rendered = 0;
    QStringList dialled;

private:
    // Initialised before the constructor's body runs, so it holds the services as they were before
    // being replaced.
    const mFaxWizard::SendServices m_saved = mFaxWizard::Services();
};

// The wizard's sending pages, given their recipients by another program (the desktop's form,
// a command line): a recipient without name and number is none, so "Send a Fax" is refused as
// with nothing typed; one without a number, or with one no phone network carries, is refused
// with a message naming it and its number. Nothing is rendered or handed to the engine.
TEST_F(WizardPagesTest, SendingPagesRefuseGivenRecipientsAsTypedOnes)
{
    StoredProfile(u"Office"_qs, true);
    RecordedSends sends;
    // The unused entry 0 of the 1-based lists, and an empty name or number where a row needs one.
    const QString e;
    // A blank number counts as missing, not as invalid, and so has a message of its own. Of the
    // ten thousand digits the message shows the first 60 and "...".
    const struct {
        const char* what;
        QStringList names;
        QStringList numbers;
        QString shown;
    } cases[] = {
        { "the desktop's empty form", { e, e }, { e, e }, Text("LID_WZRD_NO_RCPNTS") },
        { "a name without a number", { e, u"Bob"_qs }, { e, u" "_qs },
            Lang().Item(u"LID_RCPNT_FAX_MISSING"_qs, u"'Bob' (recipient 1)"_qs) },
        { "ten thousand digits", { e, u"Bob"_qs }, { e, QString(10000, u'5') },
            Refused(u"'Bob' (recipient 1)"_qs, QString(60, u'5') + u"..."_qs) },
    };
    for (const WizardPage which : { WizardPage::Page5b, WizardPage::Page7 }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(which == WizardPage::Page5b ? "5b, " : "7, ") + c.what);
            // Opens the wizard anew for each row, so the recipients of one row do not reach the
            // next; the Unload at the end closes the page for it.
            FaxWizardPage& page = SendingPage(which, c.names, c.numbers);
            ASSERT_TRUE(page.IsVisible());
            GoOn(page, which);
            EXPECT_EQ(Shown(), QStringList { c.shown });
            EXPECT_TRUE(page.IsVisible()) << "the page stays for the user to mend";
            page.Unload();
        }
    }
    EXPECT_EQ(sends.rendered, 0);
    EXPECT_EQ(sends.dialled, QStringList());
}

// A send the engine takes for Bob and refuses for Carol leaves either sending page open with
// Carol and Dan listed, the job's images kept: sending again hands the fax over to them alone,
// without rendering it again, and the page closes.
TEST_F(WizardPagesTest, SendingPagesListOnlyTheRecipientsASendLeftWithoutTheFax)
{
    StoredProfile(u"Office"_qs, true);
    // Unlike RecordedSends the services here answer with success. They hold references to this
    // test's locals, so the guard has to put the old ones back however the test ends.
    const mFaxWizard::SendServices saved = mFaxWizard::Services();
    const auto restore = qScopeGuard([&] { mFaxWizard::Services() = saved; });
    int rendered = 0;
    QList<QStringList> handed;
    // The name the engine turns away; while it is empty the engine takes everyone.
    QString refused;
    mFaxWizard::Services().PrintDocuments = [&](FaxJob& job, bool, platform::Hwnd) {
        ++rendered;
        // A render that succeeds leaves its image in the job. The second send finds it there,
        // which is why the counter stays at 1.
        job.PreviewTiff = RootPath(u"FaxPreview.tif"_qs);
        return true;
    };
    // As the engine transport writes down its hand-overs, one a recipient.
    mFaxWizard::Services().SendTelvox = [&](const TelvoxSendJob& job) {
        handed << job.Names.mid(1);
        for (int i = 1; i < job.Numbers.size(); ++i) {
            // Start and end of each hand-over are written down, and the page learns from these
            // records who already has the fax. The loop stops at the refusal: Bob is accepted,
            // Carol refused, and Dan gets no record at all.
            const QString token
                = SpoolJobs::HandOverStarts(SpoolJobs::kEngine, u"outbox/%1.tif"_qs.arg(i), { i });
            const bool refuses = job.Names.value(i) == refused;
            SpoolJobs::HandOverEnds(
                token, refuses ? SpoolJobs::HandOver::Refused : SpoolJobs::HandOver::Accepted);
            if (refuses)
                return false;
        }
        return true;
    };
    const QString e;
    for (const WizardPage which : { WizardPage::Page5b, WizardPage::Page7 }) {
        SCOPED_TRACE(which == WizardPage::Page5b ? "5b" : "7");
        // Reset for each page, as the counters and the refused name are shared by both rounds.
        rendered = 0;
        handed.clear();
        refused = u"Carol"_qs;
        FaxWizardPage& page = SendingPage(which, { e, u"Bob"_qs, u"Carol"_qs, u"Dan"_qs },
            { e, u"5550102"_qs, u"5550103"_qs, u"5550104"_qs });
        ASSERT_TRUE(page.IsVisible());
        // Page 7 would save its settings as a profile too: not this test's matter.
        if (which == WizardPage::Page7)
            page.Control<QCheckBox>(u"chkSave"_qs)->setChecked(false);
        GoOn(page, which);
        const QStringList shown = Shown();
        ASSERT_EQ(shown.size(), 1);
        // The message has to name who already got the fax, so that the user does not send it to
        // Bob again.
        EXPECT_TRUE(shown.first().contains(u"Bob (5550102)"_qs)) << shown.first().toStdString();
        EXPECT_TRUE(page.IsVisible());
        auto* list = page.Control<QTreeWidget>(u"lvRecipients"_qs);
        // Carol, who was refused, and Dan, who was never tried, both still need the fax. The
        // record is expected to hold the same two.
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(0)->text(0), u"Carol"_qs);
        EXPECT_EQ(list->topLevelItem(1)->text(1), u"5550104"_qs);
        EXPECT_EQ(mFaxWizard::State().RecipientNames, (QStringList { e, u"Carol"_qs, u"Dan"_qs }));

        refused.clear();
        GoOn(page, which);
        // The first attempt hands over all three, the second only the two that were left.
        EXPECT_EQ(handed,
            (QList<QStringList> {
                { u"Bob"_qs, u"Carol"_qs, u"Dan"_qs }, { u"Carol"_qs, u"Dan"_qs } }));
        EXPECT_EQ(rendered, 1) << "the images of the first send are the fax the others get";
        EXPECT_FALSE(page.IsLoaded()) << "the send went: the page closed";
        EXPECT_EQ(Shown(), QStringList());
    }
}

// The numbers "sendnow" refuses are refused on every road of the wizard, with a message that
// names the recipient and the number and has a refused document's icon: typed into page 3's or
// page 5b's boxes or into the recipient dialog (page 7's Add, every page's Edit), or handed to
// the wizard by another program. Nothing is rendered or dialled.
TEST_F(WizardPagesTest, EveryPageRefusesTheNumbersSendnowRefuses)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    StoredProfile(u"Office"_qs, true);
    RecordedSends sends;
    const QString e;
    const struct {
        const char* what;
        QString number;
        QString shown; // as the message names it
    } numbers[] = {
        { "letters", u"abc"_qs, u"abc"_qs },
        { "a letter after the digits", u"555-0102J"_qs, u"555-0102J"_qs },
        { "a line feed and a second number", u"555-0102\n999"_qs, u"555-0102\\x0a999"_qs },
        { "an escape sequence", u"\x1b[2J555-0102"_qs, u"\\x1b[2J555-0102"_qs },
        { "a control character", u"555\x01-0102"_qs, u"555\\x01-0102"_qs },
        { "a tab", u"555\t0102"_qs, u"555\\x090102"_qs },
        { "a plus after a pause", u"P+15550102"_qs, u"P+15550102"_qs },
        { "a plus after a wait", u"W+15550102"_qs, u"W+15550102"_qs },
        // Marks that show nothing, or turn the line round, are named as a control character is.
        { "a right-to-left mark", u"555\u200f0102"_qs, u"555\\u200f0102"_qs },
        { "a zero-width space", u"555\u200b-0102"_qs, u"555\\u200b-0102"_qs },
        { "a byte-order mark", u"\ufeff5550102"_qs, u"\\ufeff5550102"_qs },
        { "a soft hyphen", u"555\u00ad0102"_qs, u"555\\u00ad0102"_qs },
        // A long number is shown where it is wrong: a row of a table pasted whole.
        { "a letter after the sixtieth character",
            u"555-0102"_qs + QString(60, u' ') + u"ext. 12"_qs,
            u"..."_qs + QString(53, u' ') + u"ext. 12"_qs },
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.what);
        // Ties the table to the shared check: a number that passed it would not belong here.
        EXPECT_FALSE(mFaxWizard::IsValidFaxNumber(n.number)) << "sendnow refuses it";
        // The same refusal in two forms: a typed recipient is named alone, one from a list with
        // its place in it.
        const QString typed = Refused(u"'Bob'"_qs, n.shown);
        const QString given = Refused(u"'Bob' (recipient 1)"_qs, n.shown);
        // Looks at the last box shown, so it belongs directly after the step that caused the
        // message.
        const auto warned = [this] {
            EXPECT_EQ(m_dialogs->AllShown().last().style, forms::kMbOk | forms::kMbIconExclamation);
        };

        // Typed into the boxes of page 3 and of page 5b.
        for (const WizardPage which : { WizardPage::Page3, WizardPage::Page5b }) {
            const bool page3 = which == WizardPage::Page3;
            SCOPED_TRACE(page3 ? "typed on page 3" : "typed on page 5b");
            // Only the unused entry 0 is given, so the page opens with an empty list and the typed
            // recipient is the only one.
            FaxWizardPage& page = SendingPage(which, { e }, { e });
            ASSERT_TRUE(page.IsVisible());
            page.Control<QLineEdit>(page3 ? u"txtName"_qs : u"txtRecipName"_qs)->setText(u"Bob"_qs);
            page.Control<QLineEdit>(page3 ? u"txtFax"_qs : u"txtRecipFax"_qs)->setText(n.number);
            GoOn(page, which);
            EXPECT_EQ(Shown(), QStringList { typed });
            warned();
            EXPECT_TRUE(page.IsVisible()) << "the page stays for the user to mend";
            // A refused recipient must not get into the list, or the next press would find it
            // there.
            EXPECT_EQ(page.Control<QTreeWidget>(u"lvRecipients"_qs)->topLevelItemCount(), 0);
            page.Unload();
        }

        // Handed to the wizard by another program.
        for (const WizardPage which :
            { WizardPage::Page3, WizardPage::Page5b, WizardPage::Page7 }) {
            SCOPED_TRACE(which == WizardPage::Page3 ? "given, page 3"
                    : which == WizardPage::Page5b   ? "given, page 5b"
                                                    : "given, page 7");
            FaxWizardPage& page = SendingPage(which, { e, u"Bob"_qs }, { e, n.number });
            ASSERT_TRUE(page.IsVisible());
            GoOn(page, which);
            EXPECT_EQ(Shown(), QStringList { given });
            warned();
            EXPECT_TRUE(page.IsVisible());
            page.Unload();
        }

        // Typed into the recipient dialog: OK refuses it, Cancel keeps the recipient.
        QTimer::singleShot(0, [&n] {
            // Queued before EditRecipient is called, because that call returns only when its
            // dialog has closed; this runs inside the dialog's own event loop. The dialog is found
            // by its form name among the loaded forms.
            for (forms::Form* form : forms::Form::LoadedForms()) {
                if (form->Name() != u"frmFaxWizardRecip"_qs)
                    continue;
                form->Control<QLineEdit>(u"txtName"_qs)->setText(u"Bob"_qs);
                form->Control<QLineEdit>(u"txtNumber"_qs)->setText(n.number);
                form->Control<QPushButton>(u"btnOK"_qs)->click();
                // After a refused OK the dialog is still open and has to be cancelled, or
                // EditRecipient would not return.
                if (form->IsVisible())
                    form->Control<QPushButton>(u"btnCancel"_qs)->click();
            }
        });
        QString name = u"Ann"_qs;
        QString number = u"5550102"_qs;
        // The result is false for a cancelled dialog, and the caller's number has to be the old
        // one, not the one typed.
        EXPECT_FALSE(mFaxWizard::EditRecipient(0, name, number));
        EXPECT_EQ(Shown(), QStringList { typed });
        warned();
        EXPECT_EQ(number, u"5550102"_qs);
    }
    EXPECT_EQ(sends.rendered, 0);
    EXPECT_EQ(sends.dialled, QStringList());
}

TEST_F(WizardPagesTest, Page5bNewProfileIsSavedAsTheFirstDefaultAndACancelKeepsTheRecord)
{
    FaxWizardState& state = mFaxWizard::State();
    state.UseProfile = true;
    state.ExitOnClose = true;
    state.RecipientNames = { QString(), u"Bob"_qs };
    state.RecipientNumbers = { QString(), u"5550102"_qs };
    state.Files = { QString(), RootPath(QStringLiteral("a.png")) };
    state.Cover.Subject = u"Hello"_qs;
    // A copy of the whole record. The profile editor runs its pages on the same record, so New has
    // to save the send's values and put them back, whichever way the editor ends.
    const FaxWizardState before = state;
    auto& page = static_cast<frmFaxWizardPage5b&>(mFaxWizard::Page(WizardPage::Page5b));
    page.Load();
    // Fails with the page's name if the road did not lead to the expected page.
    const auto click = [](WizardPage which, const QString& button) {
        FaxWizardPage& form = mFaxWizard::Page(which);
        ASSERT_TRUE(form.IsVisible()) << form.Name().toStdString();
        form.Control<QPushButton>(button)->click();
    };

    // The editor cancelled: nothing stored, the send's record as it was.
    QTimer::singleShot(0, [&] { click(WizardPage::Page1, u"btnCancel"_qs); });
    // The click returns only after the editor has closed, so the answer to it is queued beforehand
    // and runs in the editor's event loop.
    page.Control<QPushButton>(u"btnNewProfile"_qs)->click();
    EXPECT_EQ(state, before);
    EXPECT_EQ(mSendingProfile::GetSendingProfilesCount(), 0);
    EXPECT_TRUE(page.IsLoaded());

    // Finished: the first profile is the default and is selected; the record is restored.
    QTimer::singleShot(0, [&] {
        mFaxWizard::Page(WizardPage::Page1)
            .Control<QRadioButton>(u"optPhoneFax"_qs)
            ->setChecked(true);
        // Each Next shows the following page before it returns, so the whole road can be clicked
        // through in one go. In the editor it leads from page 1 to page 4 directly, as a profile
        // has no recipients.
        click(WizardPage::Page1, u"btnNext"_qs);
        mFaxWizard::Page(WizardPage::Page4)
            .Control<QCheckBox>(u"chkCoverPage"_qs)
            ->setChecked(false);
        click(WizardPage::Page4, u"btnNext"_qs);
        click(WizardPage::Page5, u"btnNext"_qs);
        mFaxWizard::Page(WizardPage::Page6)
            .Control<QLineEdit>(u"txtProfileName"_qs)
            ->setText(u"Desk"_qs);
        click(WizardPage::Page6, u"btnFinish"_qs);
    });
    page.Control<QPushButton>(u"btnNewProfile"_qs)->click();
    EXPECT_EQ(state, before);
    EXPECT_EQ(Shown(), QStringList());
    auto* combo = page.Control<QComboBox>(u"cboProfiles"_qs);
    // The new profile and the step-by-step entry.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), u"Desk (default)"_qs);
    SendingProfile stored;
    ASSERT_TRUE(mSendingProfile::GetDefaultSendingProfile(stored));
    EXPECT_EQ(stored.ProfileName, u"Desk"_qs);
    EXPECT_TRUE(page.Apply(false, false));
    // The new profile is not just displayed: Apply writes its key into the record that was
    // restored a moment before.
    EXPECT_EQ(state.ProfileKey, stored.Key);
}

// The same road as in the test before, but with a return to the event loop after every click, so a
// page that closes or a wait that ends too early between two clicks would show. Here a default
// profile exists already.
TEST_F(WizardPagesTest, Page5bNewProfileClickedPageByPageIsSavedAndSelected)
{
    StoredProfile(u"Office"_qs, true);
    FaxWizardState& state = mFaxWizard::State();
    state.UseProfile = true;
    state.RecipientNames = { QString(), u"Bob"_qs };
    state.RecipientNumbers = { QString(), u"5550102"_qs };
    state.Files = { QString(), RootPath(QStringLiteral("a.png")) };
    const FaxWizardState before = state;
    auto& page = static_cast<frmFaxWizardPage5b&>(mFaxWizard::Page(WizardPage::Page5b));
    page.Show();

    // One click an event, as a person clicks: every page of the editor comes back to the
    // event loop before the next click.
    struct Step {
        // The page that has to be visible when the step's turn comes, and what is clicked on it.
        WizardPage page;
        std::function<void(FaxWizardPage&)> act;
    };
    const QList<Step> steps = {
        { WizardPage::Page1,
            [](FaxWizardPage& p) {
                p.Control<QRadioButton>(u"optPhoneFax"_qs)->setChecked(true);
                p.Control<QPushButton>(u"btnNext"_qs)->click();
            } },
        { WizardPage::Page4,
            [](FaxWizardPage& p) {
                // Documents belong to a send and not to a profile, so the list cannot be used in
                // the editor.
                EXPECT_FALSE(p.Control<QWidget>(u"lvAttaches"_qs)->isEnabled());
                p.Control<QPushButton>(u"btnNext"_qs)->click();
            } },
        { WizardPage::Page5,
            [](FaxWizardPage& p) { p.Control<QPushButton>(u"btnNext"_qs)->click(); } },
        { WizardPage::Page6,
            [](FaxWizardPage& p) {
                p.Control<QLineEdit>(u"txtProfileName"_qs)->setText(u"Desk"_qs);
                p.Control<QPushButton>(u"btnFinish"_qs)->click();
            } },
    };
    // Shared with the steps, which may outlive a failed test's scope.
    struct Run {
        // The steps still to run, the names of the pages they found, and the function that runs
        // step i and queues step i + 1.
        QList<Step> steps;
        QStringList done;
        std::function<void(int)> next;
    };
    auto run = std::make_shared<Run>();
    run->steps = steps;
    // The function is stored inside the Run it works on. A shared pointer captured here would keep
    // the Run alive for good, so it holds a weak one and stops when the Run is gone.
    run->next = [weak = std::weak_ptr<Run>(run)](int i) {
        const auto r = weak.lock();
        if (!r || i >= r->steps.size())
            return;
        FaxWizardPage& shown = mFaxWizard::Page(r->steps[i].page);
        // Without the expected page the chain ends, and the note in the list shows which step it
        // was.
        if (!shown.IsVisible()) {
            r->done << u"not shown: "_qs + shown.Name();
            return;
        }
        r->done << shown.Name();
        r->steps[i].act(shown);
        // A timer of zero runs the next step only after the current click has returned to the
        // event loop.
        QTimer::singleShot(0, [weak, i] {
            if (const auto again = weak.lock())
                again->next(i + 1);
        });
    };
    QTimer::singleShot(0, [run] { run->next(0); });
    page.Control<QPushButton>(u"btnNewProfile"_qs)->click();
    // Copied before anything else runs, so it shows what had happened by the time New returned.
    // Clearing the steps then makes a timer that is still queued do nothing, as its index is past
    // the end.
    const QStringList done = run->done;
    run->steps.clear();
    EXPECT_EQ(done,
        (QStringList { u"frmFaxWizardPage1"_qs, u"frmFaxWizardPage4"_qs, u"frmFaxWizardPage5"_qs,
            u"frmFaxWizardPage6"_qs }))
        << "New returned only when the editor's pages had all closed";
    EXPECT_EQ(state, before);
    EXPECT_EQ(Shown(), QStringList());
    auto* combo = page.Control<QComboBox>(u"cboProfiles"_qs);
    // Without "(default)", because "Office" was there first and stays the default; with both
    // stored the count below is 2.
    EXPECT_EQ(combo->currentText(), u"Desk"_qs) << "the new profile is listed and chosen";
    EXPECT_EQ(mSendingProfile::GetSendingProfilesCount(), 2);
    for (WizardPage other :
        { WizardPage::Page1, WizardPage::Page4, WizardPage::Page5, WizardPage::Page6 })
        EXPECT_FALSE(mFaxWizard::Page(other).IsVisible());
    EXPECT_TRUE(page.IsVisible());
}

} // namespace
