#include "service_library/frmTelvoxReceive.h"

#include "foundation/CLang.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "import/CBase.h"
#include "import/mFwdRule.h"
#include "import/mImportTelvox.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/windows/WindowTable.h"
#include "service_library/frmAutoimport.h"
#include "service_library/mReceiveSetup.h"
#include "service_library/tests/ReceiveSideTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CupsFilePrinter.h"
#include "tests/support/PrinterSettings.h"
#include "transports/frmTelvox.h"
#include "transports/mTelvox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

class frmTelvoxReceiveTest : public qvil::test::ReceiveSideTest {
protected:
    void SetUp() override
    {
        ReceiveSideTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(UseEngineModems());
    }

    QString Document(int pages = 1)
    {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 300;
        page.bits.fill('\0', page.BytesPerRow() * page.height);
        page.bits[1000] = '\xFF';
        QString error;
        const QString path = RootPath(QStringLiteral("doc.tif"));
        EXPECT_TRUE(
            telvox::WriteFaxPages(path, std::vector<telvox::FaxPage>(size_t(pages), page), &error));
        return path;
    }

    TelvoxSendJob Job()
    {
        TelvoxSendJob job;
        job.Document = Document();
        job.Numbers = { QString(), u"5550102"_qs };
        job.Names = { QString(), u"Bob"_qs };
        job.TSID = u"5550101"_qs;
        return job;
    }

    static std::vector<CBaseItem> Records(std::int32_t folder)
    {
        return BaseItems([folder](const CBaseItem& item) { return item.nFolder == folder; });
    }
};

TEST_F(frmTelvoxReceiveTest, AReceivedFaxIsRecordedOnceFiledForwardedAndTheSentOneFiled)
{
    ASSERT_TRUE(mFwdRule::SaveFwdRules({ [] {
        FwdRule rule;
        rule.Key = u"1"_qs;
        rule.Enabled = true;
        rule.From = { FwdSender { u"Ann"_qs, u"555-0101"_qs, {}, {}, {} } };
        rule.To = { FwdRecipient { u"Boss"_qs, u"boss@example.test"_qs } };
        return rule;
    }() }));
    mFwdRule::SetFwdRulesEnabled(true);
    const QString printer = qvil::test::AddPaperPrinter();
    mConfig::SetAutoprintIncoming(true, printer, false, 1);
    ASSERT_NO_FATAL_FAILURE(StartReceiveSide());
    ASSERT_NE(mReceiveSetup::AutoimportWindow(), nullptr);
    EXPECT_TRUE(mReceiveSetup::AutoimportWindow()->IsLoaded());
    ASSERT_TRUE(mTelvox::SendTelvox(Job()));

    ASSERT_TRUE(WaitUntil([] {
        const auto in = Records(1);
        const auto sent = Records(2);
        return in.size() == 1 && in[0].nChange == 0 && sent.size() == 1;
    })) << "received: "
        << Records(1).size() << ", sent: " << Records(2).size();

    const CBaseItem received = Records(1).front();
    EXPECT_EQ(received.nFixed, 1);
    EXPECT_EQ(received.nSendBy, 2);
    const CBaseItem sent = Records(2).front();
    EXPECT_EQ(sent.nChange, 0);
    EXPECT_EQ(sent.nFixed, -1);

    EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/"_qs + received.ID + u".tif")));
    EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxSent/"_qs + sent.ID + u".tif")));
    EXPECT_EQ(Items(outlook::kFolderInbox, u"TELVOX"_qs + received.ID).size(), 1U);
    EXPECT_EQ(Items(outlook::kFolderSentItems, u"TELVOX"_qs + sent.ID).size(), 1U);
    const auto forwarded = Items(outlook::kFolderOutbox);
    ASSERT_EQ(forwarded.size(), 1U);
    EXPECT_EQ(forwarded[0].Prop(outlook::tags::kDisplayTo),
        platform::com::Variant(u"boss@example.test"_qs));

    // The received image was repaired in place and is still a readable fax.
    auto fax
        = frmTelvox::Instance().ctl()->Call(48, { platform::com::Variant(received.ID.toInt()) });
    ASSERT_TRUE(fax && fax->ToObject());
    const QString file = fax->ToObject()->Get(7)->ToText().value();
    const auto pages = telvox::ReadFaxPages(file);
    EXPECT_TRUE(pages.has_value()) << (pages ? std::string() : pages.error().toStdString());

    // Printed once, limited to one page.
    EXPECT_TRUE(WaitUntil([&] { return qvil::test::JobPages(printer) == QList<int> { 1 }; }))
        << qvil::test::JobPages(printer).size() << " jobs";
}

// Automatic printing on a printer of the machine: the received fax reaches the CUPS
// destination as one PDF with all its pages.
TEST_F(frmTelvoxReceiveTest, AReceivedFaxIsPrintedAutomaticallyOnAPrinterOfTheMachine)
{
    UseMachineCups();
    if (const QString reason = qvil::test::CupsUnavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    QString error;
    const auto printer = qvil::test::CupsFilePrinter::Add(
        QStringLiteral("QvilTest%1Fax").arg(::getpid()), {}, {}, &error);
    ASSERT_TRUE(printer) << error.toStdString();
    mConfig::SetAutoprintIncoming(true, printer->Name(), true, 0);
    ASSERT_NO_FATAL_FAILURE(StartReceiveSide());
    TelvoxSendJob job = Job();
    job.Document = Document(2);
    ASSERT_TRUE(mTelvox::SendTelvox(job));
    // The receive side's handlers run on this thread's event loop.
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(printer->Output()); }))
        << ErrorsLog().toStdString();
    EXPECT_EQ(printer->WaitForPdfPages(60000), 2) << ErrorsLog().toStdString();
}

TEST_F(frmTelvoxReceiveTest, TheImportRunCompletesWhatNoHostOrAHalfHandlingLeft)
{
    ASSERT_TRUE(mFwdRule::SaveFwdRules({ [] {
        FwdRule rule;
        rule.Key = u"1"_qs;
        rule.Enabled = true;
        rule.FromAll = true;
        rule.To = { FwdRecipient { u"Boss"_qs, u"boss@example.test"_qs } };
        return rule;
    }() }));
    mFwdRule::SetFwdRulesEnabled(true);
    mFwdRule::InstallForwarding();
    // No host holds the receive side: the engine keeps the faxes, nothing records them.
    ASSERT_TRUE(mTelvox::SendTelvox(Job()));
    ASSERT_TRUE(WaitUntil([] {
        auto ctl = frmTelvox::Instance().ctl();
        return ctl->Put(31, std::int16_t { 4 }).has_value()
            && ctl->Get(32)->ToInt32().value_or(0) == 1
            && ctl->Put(31, std::int16_t { 2 }).has_value()
            && ctl->Get(32)->ToInt32().value_or(0) == 1;
    }));
    EXPECT_TRUE(Records(1).empty());

    const auto run = [] {
        CBase base;
        ASSERT_TRUE(base.Init());
        mImportTelvox::UpdateBase_Telvox(base);
        mImportTelvox::ImportBase_Telvox(base, u"Me"_qs, u"5550102"_qs, true);
    };
    const auto expectOneOfEach = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(Records(1).size(), 1U);
        ASSERT_EQ(Records(2).size(), 1U);
        const CBaseItem received = Records(1).front();
        EXPECT_EQ(received.nChange, 0);
        EXPECT_EQ(received.nFixed, 1);
        EXPECT_EQ(Records(2).front().nChange, 0);
        EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/"_qs + received.ID + u".tif")));
        EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxSent/"_qs + Records(2).front().ID + u".tif")));
        EXPECT_EQ(Items(outlook::kFolderInbox, u"TELVOX"_qs + received.ID).size(), 1U);
        EXPECT_EQ(Items(outlook::kFolderSentItems).size(), 1U);
        EXPECT_EQ(Items(outlook::kFolderOutbox).size(), 1U);
    };
    ASSERT_NO_FATAL_FAILURE(run());
    expectOneOfEach("first run");

    // A host that died after filing the fax but before marking it done leaves it changed;
    // the next run finds everything in place and files nothing twice.
    const QString id = Records(1).front().ID;
    ASSERT_TRUE(frmTelvoxReceive::ResetBaseTelvoxFax(id.toInt(), 1, 1, 1));
    ASSERT_NO_FATAL_FAILURE(run());
    expectOneOfEach("after a half handling");
}

class frmAutoimportTest : public qvil::test::WorldRootTest { };

TEST_F(frmAutoimportTest, ImportsOnceAnIntervalWhileAnImportIsOn)
{
    // One row a minute after the load's own tick: the settings then, and whether it imports.
    struct Minute {
        int interval;
        bool disk;
        bool outlook;
        bool imports;
    };
    std::vector<Minute> minutes;
    for (int m = 1; m <= 12; ++m)
        minutes.push_back({ 3, true, false, m % 3 == 0 });
    minutes.push_back({ 2, true, false, false }); // a new interval restarts the count
    minutes.push_back({ 2, true, false, false });
    minutes.push_back({ 2, true, false, true });
    for (int m = 0; m < 5; ++m)
        minutes.push_back({ 2, false, false, false }); // both off: the count stands still
    minutes.push_back({ 2, true, false, false });
    minutes.push_back({ 2, true, false, true });

    mConfig::SetImport2DiskEnabled(true);
    mConfig::SetImport2OutlookEnabled(false);
    mConfig::SetAutoImportInterval(3);
    frmAutoimport form;
    int imports = 0;
    form.StartImport = [&] { ++imports; };
    form.Load();
    EXPECT_EQ(imports, 0) << "the load's tick only notes the interval";
    for (std::size_t i = 0; i < minutes.size(); ++i) {
        SCOPED_TRACE(i + 1);
        mConfig::SetAutoImportInterval(minutes[i].interval);
        mConfig::SetImport2DiskEnabled(minutes[i].disk);
        mConfig::SetImport2OutlookEnabled(minutes[i].outlook);
        const int before = imports;
        form.tmr_Timer();
        EXPECT_EQ(imports - before, minutes[i].imports ? 1 : 0);
    }
    form.Unload();
}

TEST_F(frmTelvoxReceiveTest, EventTextsCoverEveryCodeAndState)
{
    struct Case {
        std::int32_t value;
        QString completion;
        QString state;
    };
    const std::vector<Case> cases = {
        { 0, u"Completed"_qs, u"FAXST_ERROR"_qs },
        { 27, u"No Answer"_qs, u"27"_qs },
        { 24, u"Unable to Train with Remote System"_qs, u"FAXST_RX_PAGE_END"_qs },
        { 25, u"Error Opening/Initializing Port"_qs, u"25"_qs },
        { 30, u"Unknown, code=30"_qs, u"30"_qs },
        { -1, u"Unknown, code=-1"_qs, u"-1"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(frmTelvoxReceive::CompletionStatusText(c.value), c.completion);
        EXPECT_EQ(frmTelvoxReceive::FaxStatusText(c.value), c.state);
    }
}

// Releases the receive side from the exit handlers, as a host that holds its Init object in an
// object of static storage does: made before any part of the receive side, so destroyed after
// them.
// The engine control, which the engine window keeps for the whole process, is watched: a release
// through a part already torn down would drop a reference that is not the receive side's.
struct ReceiveSideReleasedAtExit {
    bool armed = false;
    std::weak_ptr<platform::com::Dispatch> control;
    ~ReceiveSideReleasedAtExit()
    {
        if (!armed)
            return;
        mReceiveSetup::Dispose();
        if (control.expired())
            std::_Exit(3);
    }
} g_receiveSideReleasedAtExit;

// Run by the test below: the engine's receive handlers set up, then an exit() from inside the
// program, as the toolkit's at a broken display connection.
QVIL_TEST_CHILD(ReleaseTheReceiveSideAtExit)
{
    telvox::RegisterTelvoxClasses();
    if (!frmTelvoxReceive::Form_Load())
        return 2;
    g_receiveSideReleasedAtExit.control = frmTelvox::Instance().ctl();
    g_receiveSideReleasedAtExit.armed = true;
    std::exit(0);
}

// The receive side released late, from the exit handlers, finds its own parts whole: they are
// not torn down before whoever releases it, and it releases only what is its own.
TEST_F(frmTelvoxReceiveTest, TheReceiveSideReleasedFromTheExitHandlersFindsItsPartsWhole)
{
    EXPECT_EQ(qvil::test::RunChild(u"ReleaseTheReceiveSideAtExit"_qs), 0)
        << "-1: the exit handlers crashed; 3: the engine window's control was released through "
           "the torn-down hook"
        << ErrorsLog().toStdString();
}

} // namespace
