// The fax service's receive handlers, installed by the receive side's one call, file the faxes
// the real service sends to and receives from the engine's modems over the virtual line.
#include "service_library/CFaxEventHandler.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "import/CBase.h"
#include "import/mFwdRule.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Dialogs.h"
#include "platform/windows/WindowTable.h"
#include "service_library/mCatchUp.h"
#include "service_library/mReceiveSetup.h"
#include "service_library/tests/ReceiveSideTest.h"
#include "tests/support/PrinterSettings.h"
#include "transports/mMSFax.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <functional>
#include <signal.h>

namespace {

class CFaxEventHandlerTest : public qvil::test::ReceiveSideTest {
protected:
    CFaxEventHandlerTest()
        : ReceiveSideTest(QStringLiteral("Watchpost"))
    {
    }

    void SetUp() override
    {
        ReceiveSideTest::SetUp();
        if (HasFatalFailure())
            return;
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(machine.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("MSFAX")));
        msfax::RegisterFaxServiceClasses();
    }

    void StopServers() override { msfax::StopFaxService(); }

    QString Document()
    {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 300;
        page.bits.fill('\x11', page.BytesPerRow() * page.height);
        QString error;
        const QString path = RootPath(QStringLiteral("doc.tif"));
        EXPECT_TRUE(telvox::WriteFaxPages(path, { page, page }, &error));
        return path;
    }
};

TEST_F(CFaxEventHandlerTest, FaxesTheServiceSendsAndReceivesAreFiledForwardedAndPrinted)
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
    const QString printer = qvil::test::AddPaperPrinter();
    mConfig::SetAutoprintIncoming(true, printer, false, 1);
    ASSERT_NO_FATAL_FAILURE(StartReceiveSide());

    // Sent by the service to the engine's modem two.
    MsfaxSendJob job;
    job.BodyTiff = Document();
    job.Numbers = { QString(), u"5550102"_qs };
    job.Names = { QString(), u"Bob"_qs };
    job.Subject = u"Figures"_qs;
    ASSERT_TRUE(mMSFax::SendMsfax(job));
    ASSERT_TRUE(WaitUntil(
        [&] { return QDir(RootPath(u"FaxSent"_qs)).entryList(QDir::Files).size() == 1; }));
    const QString sentFile = QDir(RootPath(u"FaxSent"_qs)).entryList(QDir::Files).front();
    EXPECT_TRUE(sentFile.endsWith(u".tiff"));
    ASSERT_TRUE(WaitUntil([&] { return Items(outlook::kFolderSentItems).size() == 1; }));
    EXPECT_EQ(FaxId(Items(outlook::kFolderSentItems).front()) + u".tiff", sentFile);

    // Received by the service from the engine's modem one.
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    ASSERT_TRUE((*control)->Put(3, Document()).has_value());
    ASSERT_TRUE((*control)->Put(5, u"5550103"_qs).has_value());
    ASSERT_TRUE((*control)->Put(22, u"5550101"_qs).has_value());
    ASSERT_TRUE((*control)->Call(42).has_value());
    ASSERT_TRUE(WaitUntil(
        [&] { return QDir(RootPath(u"FaxInbox"_qs)).entryList(QDir::Files).size() == 1; }));
    const QString inFile = QDir(RootPath(u"FaxInbox"_qs)).entryList(QDir::Files).front();
    auto pages = telvox::ReadFaxPages(RootPath(u"FaxInbox/"_qs + inFile));
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->size(), 2U);
    ASSERT_TRUE(WaitUntil([&] { return Items(outlook::kFolderInbox).size() == 1; }));
    EXPECT_EQ(FaxId(Items(outlook::kFolderInbox).front()) + u".tiff", inFile);
    EXPECT_EQ(Items(outlook::kFolderOutbox).size(), 1U); // forwarded by the rule

    // Printed once, limited to one page; the private copy is gone.
    EXPECT_TRUE(WaitUntil([&] { return qvil::test::JobPages(printer) == QList<int> { 1 }; }))
        << qvil::test::JobPages(printer).size() << " jobs";
    EXPECT_TRUE(QDir(RootPath(u"temp"_qs))
                    .entryList({ u"tmp*"_qs, u"*.tiff"_qs },
                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());

    // Each fax is recorded once, done, so a tray that starts later catches up nothing twice.
    CBase base;
    ASSERT_TRUE(base.Init());
    ASSERT_EQ(base.NewEnum().size(), 2U);
    for (const CBaseItem& record : base.NewEnum()) {
        EXPECT_EQ(record.nSendBy, 0);
        EXPECT_EQ(record.nChange, 0);
        EXPECT_EQ(record.ID + u".tiff", record.nFolder == 1 ? inFile : sentFile);
    }
    EXPECT_EQ(mCatchUp::CatchUp(), 0);
    EXPECT_EQ(Items(outlook::kFolderOutbox).size(), 1U);
    EXPECT_EQ(qvil::test::JobPages(printer), QList<int> { 1 });

    // The periodic import's operations find what the handlers made and make nothing twice.
    const QString inId = inFile.chopped(5);
    EXPECT_TRUE(mMSFax::ImportMsfaxInboxFax2Disk(inId));
    EXPECT_TRUE(mMSFax::ImportMsfaxInboxFax2Outlook(inId, u"Me"_qs, u"5550103"_qs, false));
    EXPECT_EQ(Items(outlook::kFolderInbox).size(), 1U);
    EXPECT_FALSE(mMSFax::ImportMsfaxInboxFax2Disk(u"deadbeef"_qs)); // unknown: false, no line
}

// A fax the service received while no host ran is filed, forwarded and printed once when a host
// starts and catches up; a second catch-up finds nothing left.
TEST_F(CFaxEventHandlerTest, AFaxTheServiceReceivedWhileNoHostRanIsCaughtUpOnce)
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
    const QString printer = qvil::test::AddPaperPrinter();
    mConfig::SetAutoprintIncoming(true, printer, true, 0);
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    ASSERT_TRUE((*control)->Put(3, Document()).has_value());
    ASSERT_TRUE((*control)->Put(5, u"5550103"_qs).has_value());
    ASSERT_TRUE((*control)->Put(22, u"5550101"_qs).has_value());
    ASSERT_TRUE((*control)->Call(42).has_value());
    QStringList archived;
    ASSERT_TRUE(WaitUntil([&] {
        archived = mMSFax::ArchiveMessageIds(mMSFax::Archive::Incoming).value_or(QStringList());
        return archived.size() == 1;
    }));
    EXPECT_TRUE(Items(outlook::kFolderInbox).empty());

    for (const int expected : { 1, 0 }) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(mCatchUp::CatchUp(), expected);
        const auto records = BaseItems([](const CBaseItem& r) { return r.nFolder == 1; });
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].ID, archived.front());
        EXPECT_EQ(records[0].nSendBy, 0);
        EXPECT_EQ(records[0].nChange, 0);
        EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/"_qs + archived.front() + u".tiff")));
        EXPECT_EQ(Items(outlook::kFolderInbox, archived.front()).size(), 1U);
        EXPECT_EQ(Items(outlook::kFolderOutbox).size(), 1U);
        EXPECT_TRUE(WaitUntil([&] { return qvil::test::JobPages(printer) == QList<int> { 2 }; }))
            << qvil::test::JobPages(printer).size() << " jobs";
    }
}

TEST_F(CFaxEventHandlerTest, AServiceThatCannotBeReachedIsToldOnceAndHandlesNothing)
{
    const QString script = RootPath(u"dialogs.txt"_qs);
    qvil::test::WriteFile(script, "");
    platform::forms::DialogScript dialogs(script);
    platform::forms::SetDialogService(&dialogs);
    const auto restore = qScopeGuard([] { platform::forms::SetDialogService(nullptr); });
    const QByteArray install = qgetenv("QVIL_INSTALL_DIR");
    qputenv("QVIL_INSTALL_DIR", Root().toUtf8()); // the service's program is not there
    CFaxEventHandler handler;
    qputenv("QVIL_INSTALL_DIR", install);
    EXPECT_FALSE(handler.IsConnected());
    const QString shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"));
    EXPECT_EQ(shown.count(u"The fax service cannot be reached."), 1) << shown.toStdString();
}

} // namespace
