// The catch-up a host runs at its start, for faxes received by hand while no host ran: the
// manual-receive store's faxes that the record base does not know. Its line says why nobody
// had handled them.
#include "service_library/mCatchUp.h"

#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/mFwdRule.h"
#include "main_services/WmCopyDataCommand.h"
#include "outside/outlook/MailStore.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/WindowTable.h"
#include "service_library/tests/ReceiveSideTest.h"
#include "tests/support/PrinterSettings.h"
#include "transports/CManualReceivedFaxes.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace {

class mCatchUpTest : public qvil::test::ReceiveSideTest {
protected:
    void SetUp() override
    {
        ReceiveSideTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(UseEngineModems());
    }

    // A one-page fax received by hand that the window of "recv" stored and died before it
    // filed; its record, or nothing (a failure of the test) when it cannot be made.
    std::optional<CManualReceivedFax> StoreReceivedByHand(const QString& name = u"JR1.tif"_qs)
    {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 200;
        page.bits.fill('\x0F', page.BytesPerRow() * page.height);
        QString error;
        const QString file = RootPath(name);
        EXPECT_TRUE(telvox::WriteFaxPages(file, { page }, &error)) << error.toStdString();
        CManualReceivedFaxes store;
        store.Load();
        auto fax = store.Add(
            QDateTime::currentDateTime(), 5, u"5550101"_qs, 1, true, {}, file, {}, 2, 1, 9600);
        EXPECT_TRUE(fax.has_value());
        EXPECT_TRUE(store.Save());
        if (!fax)
            return std::nullopt;
        return *fax;
    }
};

TEST_F(mCatchUpTest, AFaxReceivedByHandWhileNoHostRanIsFiledForwardedPrintedAndAnnouncedOnce)
{
    FwdRule rule;
    rule.Key = u"1"_qs;
    rule.Enabled = true;
    rule.FromAll = true;
    rule.To = { FwdRecipient { u"Boss"_qs, u"boss@example.test"_qs } };
    ASSERT_TRUE(mFwdRule::SaveFwdRules({ rule }));
    mFwdRule::SetFwdRulesEnabled(true);
    mFwdRule::InstallForwarding();
    const QString printer = qvil::test::AddPaperPrinter();
    mConfig::SetAutoprintIncoming(true, printer, true, 0);
    QStringList commands;
    platform::windows::Window tray(
        WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
    tray.SetCopyDataHandler([&](platform::Hwnd, std::uint32_t dwData, const QByteArray& data) {
        const auto fields = WmCopyDataCommand::ReceiveCommand(dwData, data, u"test"_qs);
        // The console's refresh notice is not an announcement.
        if (fields && fields->first() != WmCopyDataCommand::kNewPhoneFaxesDetected)
            commands << fields->join(u',');
        return std::intptr_t(1);
    });

    // The window of "recv" stored the call and died before it filed it; a failed call too.
    const std::optional<CManualReceivedFax> good = StoreReceivedByHand();
    ASSERT_TRUE(good);
    CManualReceivedFaxes store;
    store.Load();
    ASSERT_TRUE(
        store.Add(QDateTime::currentDateTime(), 1, {}, 0, false, u"cut"_qs, {}, {}, 2, 1, 9600));
    ASSERT_TRUE(store.Save());

    for (const int expected : { 1, 0 }) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(mCatchUp::CatchUp(), expected) << ErrorsLog().toStdString();
        const auto records = BaseItems([](const CBaseItem& r) { return r.nSendBy == 4; });
        ASSERT_EQ(records.size(), 2U);
        for (const CBaseItem& r : records)
            EXPECT_EQ(r.nChange, 0) << r.ID.toStdString();
        EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/jr"_qs + good->ID() + u".tif")));
        EXPECT_EQ(Items(outlook::kFolderInbox, u"TELVOXJR"_qs + good->ID()).size(), 1U);
        EXPECT_EQ(Items(outlook::kFolderOutbox).size(), 1U);
        EXPECT_EQ(
            commands, QStringList { WmCopyDataCommand::kOnDerOroualReceived + u',' + good->ID() });
        EXPECT_TRUE(WaitUntil([&] { return qvil::test::JobPages(printer) == QList<int> { 1 }; }))
            << qvil::test::JobPages(printer).size() << " jobs";
    }
}

// What the catch-up's line says is what happened: at a host's start, that no host had handled
// the faxes (none ran, or one ran that did not hear them); when the host hears the engine
// again, that it did not hear it meanwhile.
TEST_F(mCatchUpTest, ItsLineSaysWhyNoHostHadHandledTheFaxes)
{
    struct Row {
        mCatchUp::Occasion occasion;
        const char* file;
        const char* line;
    };
    const Row rows[] = {
        { mCatchUp::Occasion::HostStarts, "JR1.tif",
            "mCatchUp.CatchUp: 1 fax(es) received that no host had handled: none ran, or it did "
            "not hear them\r\n" },
        { mCatchUp::Occasion::EngineHeardAgain, "JR2.tif",
            "mCatchUp.CatchUp: 1 fax(es) received that this host had not heard of: it did not "
            "hear the fax engine meanwhile (it had ended, or did not take this host's "
            "subscription); 1 of them by hand, which no host had filed\r\n" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        ASSERT_TRUE(StoreReceivedByHand(QString::fromLatin1(row.file)));
        EXPECT_EQ(mCatchUp::CatchUp(row.occasion), 1) << ErrorsLog().toStdString();
        const QByteArray log = qvil::test::ReadFile(
            mLogger::GetLogFolder() + u'/' + platform::ProgramName() + u".log");
        EXPECT_TRUE(log.contains(row.line)) << log.toStdString();
    }
}

// A fax printer stored for the automatic printing before the options offered only paper
// printers: a received fax is filed all the same, and printing it is refused with a log line
// instead of a job that nothing prints.
TEST_F(mCatchUpTest, AReceivedFaxIsNeverPrintedOnAFaxPrinter)
{
    mConfig::SetAutoprintIncoming(true, u"QvilOutlook"_qs, true, 0);
    const std::optional<CManualReceivedFax> fax = StoreReceivedByHand();
    ASSERT_TRUE(fax);

    EXPECT_EQ(mCatchUp::CatchUp(), 1) << ErrorsLog().toStdString();
    EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/jr"_qs + fax->ID() + u".tif")));
    EXPECT_TRUE(ErrorsLog().contains(
        "the printer \"QvilOutlook\" does not print on paper: the received fax is not printed"))
        << ErrorsLog().toStdString();
    EXPECT_TRUE(QDir(RootPath(u"common/Korvane/QvilOffice/QvilSpool"_qs))
                    .entryList({ u"*.emf"_qs }, QDir::Files)
                    .isEmpty());
}

} // namespace
