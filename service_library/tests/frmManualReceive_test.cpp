/*
 * Tests the manual receive window with calls between the engine's modems and with completions
 * fired at the junior control by hand. From a completion the tests follow the fax into the
 * received-fax store, the record base, the disk inbox, the mail store and the printer, and check
 * which of these a failed fax must not reach. The fixture's timer closes the outcome box and notes
 * its file, so a test can wait for the window to close by itself. Further tests cover the port
 * choice, the details box and the time conversion.
 */
#include "service_library/frmManualReceive.h"

#include "foundation/CLang.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "import/CBase.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TelvoxJrControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/forms/Dialogs.h"
#include "platform/print/Spooler.h"
#include "service_library/tests/ReceiveSideTest.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/WindowDriver.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/frmManualReceiveOK.h"
#include "transports/frmTelvox.h"
#include "transports/mTelvox.h"
#include "transports/mTelvoxJr.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <functional>

namespace {

using platform::com::Variant;

// The nSendBy value by which Manual() picks the manually received faxes out of the record base.
constexpr std::int32_t kKindManual = 4;

// Adds the engine's modems and the box closer to the receive side's root. StartReceiveSide is not
// called here, so no watcher process is recorded and the base TearDown has none to signal.
class frmManualReceiveTest : public qvil::test::ReceiveSideTest {
protected:
    void SetUp() override
    {
        ReceiveSideTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so its failure has
        // to be looked up here before anything builds on it.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(UseEngineModems());
        // The outcome box is closed as a person closes it, remembering what it showed.
        m_closer.setInterval(50);
        // The lambda holds this without a context object, which works because the sender m_closer
        // is a member and its connections end with it.
        QObject::connect(&m_closer, &QTimer::timeout, [this] {
            for (platform::forms::Form* form : platform::forms::Form::LoadedForms()) {
                auto* box = dynamic_cast<frmManualReceiveOK*>(form);
                if (!box || !box->IsVisible())
                    continue;
                // Read before the click, since the box may be gone after it. Together with the
                // visibility check above, this counts a box once even if it stays loaded after
                // closing.
                m_boxFile = box->m_sFilename;
                ++m_boxes;
                box->Control<QPushButton>(u"btnClose"_qs)->click();
            }
        });
        m_closer.start();
    }

    void TearDown() override
    {
        // Stopped first, so that the closer does not walk the loaded forms while the base class
        // takes them down.
        m_closer.stop();
        ReceiveSideTest::TearDown();
    }

    // noisyRows: rows of noise at the top of each page, which do not compress and so take the
    // line a while.
    void SendFrom5550101(int pages = 1, int noisyRows = 0)
    {
        std::vector<telvox::FaxPage> content;
        for (int i = 0; i < pages; ++i) {
            telvox::FaxPage page;
            page.width = 1728;
            page.height = 400;
            page.bits.fill('\0', page.BytesPerRow() * page.height);
            // Sets a different byte on each page, so the pages differ even without noise.
            page.bits[2000 + i] = '\xFF';
            // An xorshift generator seeded from the page index alone: every run sends the same
            // noise and so takes the same line time. The seed must not be 0, since xorshift would
            // then yield nothing but zeros.
            quint32 x = 2463534242U + static_cast<quint32>(i);
            for (qsizetype b = 0; b < page.BytesPerRow() * noisyRows; ++b) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                page.bits[b] = static_cast<char>(x & 0xFF);
            }
            content.push_back(page);
        }
        QString error;
        const QString path = RootPath(QStringLiteral("doc.tif"));
        ASSERT_TRUE(telvox::WriteFaxPages(path, content, &error));
        TelvoxSendJob job;
        job.Document = path;
        // Index 0 stays blank in both lists and the recipient stands at index 1, so number and
        // name have to be kept at the same index.
        job.Numbers = { QString(), u"5550102"_qs };
        job.Names = { QString(), u"Bob"_qs };
        // The blanks matter: the first test compares the recorded TSID with the bare 5550101, so
        // they have to be trimmed on the way.
        job.TSID = u"  5550101  "_qs;
        ASSERT_TRUE(mTelvox::SendTelvox(job));
    }

    static std::vector<CBaseItem> Manual()
    {
        return BaseItems([](const CBaseItem& item) { return item.nSendBy == kKindManual; });
    }

    // The pages printed on the paper printer, every job's together.
    static int PrintedPages()
    {
        int pages = 0;
        // A negative page count would lower the sum, so such a job counts as none: 2, -1 and 1
        // give 3.
        for (const int job : qvil::test::JobPages(kPaperPrinter))
            pages += std::max(job, 0);
        return pages;
    }

    // Received faxes are printed automatically on a paper printer, up to maxPages (0: all).
    static void PrintOnPaper(std::int32_t maxPages)
    {
        qvil::test::AddPaperPrinter(kPaperPrinter);
        // The setting takes an all-pages flag and a limit: maxPages 0 is passed as true and 0,
        // maxPages 1 as false and 1.
        mConfig::SetAutoprintIncoming(true, kPaperPrinter, maxPages == 0, maxPages);
    }

    static inline const QString kPaperPrinter = QStringLiteral("Office printer");

    // A completion as the junior control raises it.
    static void Complete(frmManualReceive& form, QJsonObject status)
    {
        // Fires the status straight at the control's event source, so no call is needed. The tests
        // check the outcome right after this returns, and so rely on the window handling the event
        // before Fire comes back.
        std::vector<Variant> args { Variant(platform::com::DispatchPtr(
            std::make_shared<telvox::TelvoxJrStatus>(std::move(status)))) };
        form.ctlTelvoxJr()->Events()->Fire(
            { telvox::kJrEventCompletionStatus, 7, u"CompletionStatus"_qs }, args);
    }

    QTimer m_closer;
    QString m_boxFile;
    int m_boxes = 0;
};

// The whole path with a call on the line: the window holds port 2, whose modem answers to 5550102,
// and 5550101 sends it two pages. The window must then close by itself, and every place a good fax
// goes to is checked against the same record.
TEST_F(frmManualReceiveTest, AFaxFrom5550101ToTheHeldPortIsRecordedImportedAndPrinted)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    PrintOnPaper(1);
    frmManualReceive form;
    form.Load();
    form.Init({ 2 }, { 4 });
    // One port: no choice shown, listening at once.
    EXPECT_FALSE(form.Control<QComboBox>(u"cboModemPort"_qs)->isVisibleTo(form.Window()));
    EXPECT_FALSE(form.Control<QWidget>(u"btnReceive"_qs)->isEnabled());
    // Asserted rather than expected: with no port listening, the wait for the window below would
    // run its full 90 seconds.
    ASSERT_EQ(form.ctlTelvoxJr()->Get(36)->ToInt32().value(), telvox::kJrDeviceListening);
    form.Show();
    ASSERT_NO_FATAL_FAILURE(SendFrom5550101(2));
    ASSERT_TRUE(WaitUntil([&] { return !form.IsLoaded(); })) << "the window did not close";
    EXPECT_EQ(m_boxes, 1);

    CManualReceivedFaxes store;
    ASSERT_TRUE(store.Load());
    ASSERT_EQ(store.Count(), 1);
    // Items count from 1, so the last one is at Count().
    const CManualReceivedFax fax = store.Item(1).value();
    EXPECT_TRUE(fax.Status());
    EXPECT_EQ(fax.TSID(), u"5550101"_qs);
    EXPECT_EQ(fax.Pages(), 2);
    EXPECT_EQ(fax.Port(), 2);
    EXPECT_EQ(fax.CSID(), mTelvox::GetReceiveID());
    EXPECT_EQ(fax.FileName(), m_boxFile);
    EXPECT_TRUE(fax.FileName().startsWith(mTelvox::GetReceivePath()));
    EXPECT_GT(fax.Size(), 0);
    EXPECT_LE(qAbs(fax.ReceiveTime().secsTo(QDateTime::currentDateTime())), 120);

    const auto records = Manual();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].ID, fax.ID());
    // 0 once both the disk copy and the mail item were made; the test whose mail item fails
    // expects 1 here.
    EXPECT_EQ(records[0].nChange, 0);
    EXPECT_EQ(records[0].nFixed, 1);
    EXPECT_EQ(records[0].nFolder, 1);

    // The record's id ties the places together: id 7 gives the disk copy jr7.tif and the mail
    // item's fax id TELVOXJR7.
    const QString disk = RootPath(u"FaxInbox/jr"_qs + fax.ID() + u".tif");
    auto pages = telvox::ReadFaxPages(disk);
    ASSERT_TRUE(pages.has_value()) << disk.toStdString();
    EXPECT_EQ(pages->size(), 2U);
    const auto items = Items(outlook::kFolderInbox, u"TELVOXJR"_qs + fax.ID());
    ASSERT_EQ(items.size(), 1U);
    EXPECT_FALSE(items[0].attachments.empty());
    // Printed at most one page, as the setting says.
    EXPECT_TRUE(WaitUntil([] { return PrintedPages() == 1; })) << PrintedPages() << " pages";

    // The engine did not take the call for itself.
    auto ctl = frmTelvox::Instance().ctl();
    ASSERT_TRUE(ctl->Put(31, std::int16_t { 4 }).has_value());
    EXPECT_EQ(ctl->Get(32)->ToInt32().value(), 0);
}

// A call that breaks off after one whole page must leave a failed record with that page, and
// nothing that would pass for a received fax.
TEST_F(frmManualReceiveTest, ACallCutInTheSecondPageLeavesAFailedRecordAndNoFax)
{
    // Line time: the first page ends before 40 s, the second after 65 s; the line dies between.
    auto config = telvox::ReadModemsConfig();
    ASSERT_TRUE(config.has_value());
    // 52 s lies between the end of the first page and that of the second. Set before the window
    // loads and the fax is sent, so that the fault is in place when the call starts.
    config->faults.cutAfterMs = 52000;
    QString error;
    ASSERT_TRUE(telvox::WriteModemsConfig(*config, &error));
    PrintOnPaper(0);
    platform::forms::ScriptedDialogs dialogs;
    // Scripted ahead, because the message box opens while WaitUntil serves events and nobody could
    // answer it then.
    dialogs.AnswerMessageBox(platform::forms::kIdOk);
    frmManualReceive form;
    form.Load();
    form.Init({ 2 }, { 1 });
    form.Show();
    // The 100 noisy rows give the pages the line times that the cut relies on; another row count
    // needs another cutAfterMs.
    ASSERT_NO_FATAL_FAILURE(SendFrom5550101(3, 100));
    ASSERT_TRUE(WaitUntil([&] { return !form.IsLoaded(); })) << "the window did not close";
    EXPECT_EQ(m_boxes, 0);
    // Has to be fatal, since front() below must not be called on an empty list.
    ASSERT_EQ(dialogs.MessagePrompts().size(), 1);
    EXPECT_TRUE(dialogs.MessagePrompts().front().startsWith(u"Receiving a fax failed - "_qs));

    CManualReceivedFaxes store;
    ASSERT_TRUE(store.Load());
    ASSERT_EQ(store.Count(), 1);
    const CManualReceivedFax fax = store.Item(1).value();
    EXPECT_FALSE(fax.Status());
    EXPECT_FALSE(fax.ErrorDesc().isEmpty());
    // Only the finished page counts, and the file must agree with the record: one page in each,
    // though three were sent.
    EXPECT_EQ(fax.Pages(), 1);
    auto pages = telvox::ReadFaxPages(fax.FileName());
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->size(), 1U);
    // Nothing presents it as a fax: no record base entry, no copy, no item, nothing printed.
    EXPECT_TRUE(Manual().empty());
    // A folder that was never made and an empty one both pass; only a file inside fails the check.
    EXPECT_FALSE(QDir(RootPath(u"FaxInbox"_qs)).exists()
        && !QDir(RootPath(u"FaxInbox"_qs)).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(Items(outlook::kFolderInbox, u"TELVOXJR"_qs + fax.ID()).empty());
    EXPECT_EQ(PrintedPages(), 0);
}

// Each case ends in one message box, no outcome box and no record base entry. Without an error
// code the window supplies the reason itself; with one it shows the completion's own description.
// Only the third case, an error after a call had begun, adds a failed record to the store.
TEST_F(frmManualReceiveTest, CompletionsWithoutAnImageAreToldAsFailures)
{
    struct Case {
        const char* name;
        int errorCode;
        const char* errorDesc;
        // True passes the path of a file of no bytes; false passes an empty file name.
        bool emptyFile;
        // 0 stands for a completion before any call, which must leave no record even though it
        // carries an error.
        int startTime;
        // How many entries this case adds to the received-fax store.
        int records;
        const char* box;
    };
    const std::vector<Case> cases = {
        { "no file, no error", 0, "", false, 1700000000, 0,
            "Receiving a fax failed - no fax image was received" },
        { "empty file, no error", 0, "", true, 1700000000, 0,
            "Receiving a fax failed - no fax image was received" },
        { "cut before a page", 16, "Bad or missing FHNG", false, 1700000000, 1,
            "Receiving a fax failed - Bad or missing FHNG" },
        { "cancelled before a call", 14, "User Cancelled", false, 0, 0,
            "Receiving a fax failed - User Cancelled" },
    };
    // The cases share one root, so the store keeps its entries from case to case: the expected
    // counts run 0, 0, 1, 1.
    int expectedRecords = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that MessagePrompts() holds this case's box alone.
        platform::forms::ScriptedDialogs dialogs;
        dialogs.AnswerMessageBox(platform::forms::kIdOk);
        QString file;
        if (c.emptyFile) {
            file = RootPath(u"empty.tif"_qs);
            qvil::test::WriteFile(file, {});
        }
        frmManualReceive form;
        form.Load();
        form.Init({ 1, 2 }, { 1, 1 });
        form.Show();
        Complete(form,
            { { u"ErrorCode"_qs, c.errorCode },
                { u"ErrorDesc"_qs, QString::fromLatin1(c.errorDesc) },
                { u"ReceiveFileName"_qs, file }, { u"RemoteID"_qs, u"   "_qs },
                { u"StartTime"_qs, c.startTime } });
        EXPECT_EQ(dialogs.MessagePrompts(), QStringList { QString::fromLatin1(c.box) });
        EXPECT_EQ(m_boxes, 0);
        EXPECT_FALSE(form.IsLoaded());
        expectedRecords += c.records;
        CManualReceivedFaxes store;
        // The result is not asserted, because Load is false as long as no fax was ever recorded;
        // the count below decides.
        store.Load();
        ASSERT_EQ(store.Count(), expectedRecords);
        if (c.records) {
            const CManualReceivedFax fax = store.Item(store.Count()).value();
            EXPECT_FALSE(fax.Status());
            EXPECT_EQ(fax.ErrorDesc(), QString::fromLatin1(c.errorDesc));
            // The remote id was three blanks, which must be stored as no id at all.
            EXPECT_TRUE(fax.TSID().isEmpty());
        }
        EXPECT_TRUE(Manual().empty());
    }
}

// Filing to the mail store fails here while the disk copy and the print must still happen. The
// entry keeps its mark as new, which shows that the import is not complete.
TEST_F(frmManualReceiveTest, AFaxWhoseMailItemFailedIsStillPrintedAndStaysNew)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    PrintOnPaper(0);
    // No mail store classes: the mail item cannot be made.
    platform::com::ClearFactories();
    // ClearFactories drops the engine's classes along with the mail store's, and the window needs
    // the engine's, so these alone are registered again.
    telvox::RegisterTelvoxClasses();
    // A session still held from before could serve the import without the factories; releasing it
    // forces a new one, which cannot be made.
    mMailFuncs::ReleaseRDOSession();
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 300;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    QString error;
    const QString file = RootPath(u"received.tif"_qs);
    ASSERT_TRUE(telvox::WriteFaxPages(file, { page }, &error));
    frmManualReceive form;
    form.Load();
    form.Init({ 1, 2 }, { 1, 1 });
    form.Show();
    Complete(form,
        { { u"ErrorCode"_qs, 0 }, { u"ReceiveFileName"_qs, file }, { u"Pages"_qs, 1 },
            { u"StartTime"_qs, 1700000000 }, { u"EndTime"_qs, 1700000062 } });
    // Checked without a wait: the closer's timer has to run while the completion is still being
    // handled, so the box must serve events until it is closed.
    EXPECT_EQ(m_boxes, 1);
    const auto records = Manual();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].nChange, 1);
    EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/jr"_qs + records[0].ID + u".tif")));
    CManualReceivedFaxes store;
    ASSERT_TRUE(store.Load());
    // End less start time: 1700000062 - 1700000000 = 62 seconds.
    EXPECT_EQ(store.Item(1)->Duration(), 62);
    EXPECT_EQ(store.Item(1)->ReceiveTime(), QDateTime::fromSecsSinceEpoch(1700000000));
    EXPECT_TRUE(WaitUntil([] { return PrintedPages() == 1; })) << PrintedPages() << " pages";
}

// Both the printer's name and the file's name hold blanks, and the printer's holds quotes as well,
// so the job arrives only if both names come through the printing path whole.
TEST_F(frmManualReceiveTest, AReceivedFaxIsPrintedOnAPrinterWithQuotesAndBlanksInItsName)
{
    const QString printer = u"Office \"A\" Printer"_qs;
    platform::print::PrinterInfo2 info;
    info.printerName = printer;
    info.portName = u"LPT1:"_qs;
    info.driverName = u"Generic"_qs;
    ASSERT_EQ(platform::print::AddPrinter(info), 0);
    mConfig::SetAutoprintIncoming(true, printer, true, 0);
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 300;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    QString error;
    const QString file = RootPath(u"received fax.tif"_qs);
    ASSERT_TRUE(telvox::WriteFaxPages(file, { page }, &error));
    frmManualReceive form;
    form.Load();
    form.Init({ 1, 2 }, { 1, 1 });
    form.Show();
    Complete(form,
        { { u"ErrorCode"_qs, 0 }, { u"ReceiveFileName"_qs, file }, { u"Pages"_qs, 1 },
            { u"StartTime"_qs, 1700000000 }, { u"EndTime"_qs, 1700000010 } });
    // Counts the jobs queued on the printer. One that does not open counts as having none, so the
    // wait goes on polling, and the handle is closed on every poll because there may be many.
    const auto jobs = [&printer] {
        platform::print::PrinterHandle handle = 0;
        std::vector<platform::print::JobInfo1> found;
        if (platform::print::OpenPrinter(printer, 0, &handle) == 0) {
            (void)platform::print::EnumJobs(handle, 0, 10, &found);
            platform::print::ClosePrinter(handle);
        }
        return found.size();
    };
    EXPECT_TRUE(WaitUntil([&] { return jobs() == 1; })) << ErrorsLog().toStdString();
}

TEST_F(frmManualReceiveTest, TheDiskCopyCountsOnlyWhenItIsThere)
{
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 100;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    QString error;
    const QString file = RootPath(u"in.tif"_qs);
    ASSERT_TRUE(telvox::WriteFaxPages(file, { page }, &error));
    CManualReceivedFaxes store;
    const CManualReceivedFax good
        = store.Add(QDateTime::currentDateTime(), 1, {}, 1, true, {}, file, {}, 2, 1, 9600).value();
    // Differs from good only in its status and error text and names the same readable file, so a
    // refusal can only come from the status.
    const CManualReceivedFax failed
        = store.Add(QDateTime::currentDateTime(), 1, {}, 1, false, u"x"_qs, file, {}, 2, 1, 9600)
              .value();
    EXPECT_FALSE(mTelvoxJr::ImportTelvoxJrFax2Disk(failed));
    // An inbox that cannot hold the copy: no success without the file.
    qvil::test::WriteFile(RootPath(u"blocked"_qs), "not a folder");
    mConfig::SetFaxInboxPath(RootPath(u"blocked"_qs));
    EXPECT_FALSE(mTelvoxJr::ImportTelvoxJrFax2Disk(good));
    mConfig::SetFaxInboxPath(RootPath(u"FaxInbox"_qs));
    EXPECT_TRUE(mTelvoxJr::ImportTelvoxJrFax2Disk(good));
    // Importing the same fax again succeeds as well, and the listing below still shows one file,
    // so a repeat makes no second copy.
    EXPECT_TRUE(mTelvoxJr::ImportTelvoxJrFax2Disk(good));
    EXPECT_EQ(QDir(RootPath(u"FaxInbox"_qs)).entryList(QDir::Files),
        QStringList { u"jr"_qs + good.ID() + u".tif" });
    EXPECT_EQ(mTelvoxJr::TelvoxJrFaxKey(u"7"_qs), u"TELVOXJR7"_qs);
}

// The same box is checked empty, with short lines and with one line of more than 200 characters;
// only the last may bring up the horizontal bar.
TEST_F(frmManualReceiveTest, TheDetailsScrollSidewaysOnlyForALineTooLongForTheBox)
{
    frmManualReceive form;
    form.Load();
    form.Init({ 1, 2 }, { 1, 1 });
    form.Show();
    auto* details = form.Control<QPlainTextEdit>(u"txtDetails"_qs);
    QScrollBar* bar = details->horizontalScrollBar();
    // The layout is brought up to date by events, so without this the check would see the bar's
    // state from before the change.
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible()) << "an empty box before the first call";
    details->setPlainText(u"Pages Completed:\t\t2\r\nSpeed:\t\t\t14400"_qs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible()) << "short lines fit";
    // The path is text only; no such file is made.
    details->setPlainText(u"File:\t\t\t"_qs + RootPath(QString(200, u'f') + u".tif"));
    EXPECT_TRUE(WaitUntil([bar] { return bar->isVisible(); }, 10000)) << "a long file name";
    form.Unload();
}

// With several ports the window stays idle until the user starts it, preselects the saved port and
// saves the choice on closing. The second half covers closing while it listens.
TEST_F(frmManualReceiveTest, SeveralPortsWaitForAChoiceAndClosingSavesIt)
{
    mTelvox::SetManualReceiveDefaultPort(2);
    frmManualReceive form;
    form.Load();
    // The lists run in parallel, one entry a port. The third port, whose second value is 0, is
    // still offered.
    form.Init({ 1, 2, 3 }, { 1, 4, 0 });
    auto* ports = form.Control<QComboBox>(u"cboModemPort"_qs);
    EXPECT_TRUE(ports->isEnabled());
    EXPECT_EQ(ports->currentText(), u"2"_qs);
    EXPECT_EQ(form.ctlTelvoxJr()->Get(36)->ToInt32().value(), telvox::kJrDeviceIdle);
    // Index 2 is the third entry, port 3, and so the default port expected after the window
    // closes.
    ports->setCurrentIndex(2);
    QStringList entries;
    for (int i = 0; i < ports->count(); ++i)
        entries << ports->itemText(i);
    EXPECT_EQ(entries, (QStringList { u"1"_qs, u"2"_qs, u"3"_qs })) << "no names: the numbers";
    form.Show();
    EXPECT_TRUE(form.Unload());
    EXPECT_EQ(mTelvox::GetManualReceiveDefaultPort(), 3);

    // Listening, the user is asked before the window closes; No keeps it open.
    frmManualReceive again;
    again.Load();
    again.Init({ 1, 2 }, { 1, 1 });
    again.Show();
    again.Control<QPushButton>(u"btnReceive"_qs)->click();
    ASSERT_EQ(again.ctlTelvoxJr()->Get(36)->ToInt32().value(), telvox::kJrDeviceListening);
    platform::forms::ScriptedDialogs dialogs;
    // The answers are given one at a time: No makes Unload return false and leaves the window
    // loaded, so the same window can be closed again with Yes.
    dialogs.AnswerMessageBox(platform::forms::kIdNo);
    EXPECT_FALSE(again.Unload(platform::forms::Form::UnloadMode::UserClose));
    dialogs.AnswerMessageBox(platform::forms::kIdYes);
    EXPECT_TRUE(again.Unload(platform::forms::Form::UnloadMode::UserClose));
    EXPECT_EQ(dialogs.MessagePrompts(),
        (QStringList { u"Cancel receiving a fax?"_qs, u"Cancel receiving a fax?"_qs }));
    CManualReceivedFaxes store;
    // No fax was recorded by either window, and the store then has nothing to load: cancelling
    // while listening leaves no failed entry.
    EXPECT_FALSE(store.Load());
}

// A start time of 0 means that no call has begun and must not be shown as a date.
TEST_F(frmManualReceiveTest, BeforeTheCallTheDetailsShowNoTimeAndTheWindowItsOwnCaption)
{
    frmManualReceive form;
    form.Load();
    form.Init({ 1, 2 }, { 1, 1 });
    EXPECT_EQ(form.Window()->windowTitle(), u"Receive a Fax"_qs);
    struct Row {
        std::int32_t startTime;
        bool timeShown;
    };
    const Row rows[] = { { 0, false }, { 1719835200, true } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.startTime);
        std::vector<Variant> args { Variant(
            platform::com::DispatchPtr(std::make_shared<telvox::TelvoxJrStatus>(
                QJsonObject { { u"StartTime"_qs, row.startTime },
                    { u"CurrentStatusDesc"_qs, u"Waiting for a call"_qs } }))) };
        // A status event rather than a completion, so the window stays open and the same details
        // box serves both rows.
        form.ctlTelvoxJr()->Events()->Fire({ telvox::kJrEventStatus, 1, u"Status"_qs }, args);
        const QString details = form.Control<QPlainTextEdit>(u"txtDetails"_qs)->toPlainText();
        // For start time 0 the label has to stand alone. If the line were missing, value(0) would
        // give an empty string, which is not the label either, so that row would fail as well.
        const QString timeLine = details.split(u'\n').filter(u"Time:"_qs).value(0);
        // Second 0 falls on 1 January 1970, so this year in the text means that an unset time was
        // converted.
        EXPECT_FALSE(details.contains(u"1970"_qs)) << details.toStdString();
        EXPECT_EQ(timeLine.trimmed() != u"Time:"_qs, row.timeShown) << timeLine.toStdString();
    }
    form.Unload();
}

// Checks the names the engine gives and then how the window shows them: a name is followed by its
// port in brackets, an empty name leaves the bare number.
TEST_F(frmManualReceiveTest, PortsAreNamedByTheirModemWhereTheEngineNamesIt)
{
    // The engine names each modem with its number on the line.
    auto engine = platform::com::CreateObject(u"TelvoxCtrl.Telvox"_qs);
    // Creation can fail with an error or give a null object, so both are checked before the call
    // below.
    ASSERT_TRUE(engine && *engine);
    QStringList engineNames;
    // Devices count from 0 and ports from 1: device 0 is the modem shown as port 1. A name that
    // cannot be read becomes an empty string and shows up as a mismatch in the comparison.
    for (std::int16_t device : { 0, 1 })
        engineNames << (*engine)
                           ->Get(92, { Variant(device) })
                           .value_or(Variant())
                           .ToText()
                           .value_or(QString());
    EXPECT_EQ(engineNames,
        (QStringList { u"Virtual fax modem 5550101"_qs, u"Virtual fax modem 5550102"_qs }));

    frmManualReceive form;
    form.Load();
    form.Init({ 1, 2 }, { 1, 1 }, { engineNames.value(0), QString() });
    auto* ports = form.Control<QComboBox>(u"cboModemPort"_qs);
    ASSERT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->itemText(0), u"Virtual fax modem 5550101 (port 1)"_qs);
    EXPECT_EQ(ports->itemText(1), u"2"_qs) << "a modem without a name keeps its number";
    form.Unload();
}

// Needs no fixture, as the conversion is static and touches neither a window nor the root.
TEST(frmManualReceiveTimeTest, ControlTimesFollowTheZoneRulesOfTheirInstant)
{
    // TZ holds for the whole process, so it is put back at the end. The checks between are EXPECT,
    // because a fatal one would return before that.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    struct Case {
        std::int64_t seconds;
        QDateTime local;
    };
    // The first two instants are both noon UTC, half a year apart, so one fixed offset for both
    // would get one of them wrong.
    const std::vector<Case> cases = {
        { 1719835200, QDateTime(QDate(2024, 7, 1), QTime(14, 0)) }, // summer: UTC+2
        { 1704110400, QDateTime(QDate(2024, 1, 1), QTime(13, 0)) }, // winter: UTC+1
        { 0, QDateTime(QDate(1970, 1, 1), QTime(1, 0)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const QDateTime got = frmManualReceive::TelvoxJrTime2Date(c.seconds);
        // Date and time are compared apart, so it is the wall clock reading that counts; comparing
        // whole QDateTime values would compare instants.
        EXPECT_EQ(got.date(), c.local.date());
        EXPECT_EQ(got.time(), c.local.time());
    }
    // A TZ that was unset or empty before ends up unset; tzset then makes the C library take up
    // the restored zone.
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

} // namespace
