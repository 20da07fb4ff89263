#include "main_services/mMisc.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/wmi/Wmi.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/WorldRootTest.h"

namespace {

using namespace platform::print;

class PrinterSetupTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        platform::wmi::RegisterWmiClasses();
        ASSERT_EQ(platform::wmi::WriteWmiRegistration(), 0);
        ASSERT_EQ(AddPrinter(Changed(QStringLiteral("QvilOutlook"))), 0);
        ASSERT_EQ(AddPrinter(Changed(QStringLiteral("Office printer"))), 0);
    }
    void TearDown() override
    {
        platform::com::ClearFactories();
        WorldRootTest::TearDown();
    }

    static PrinterInfo2 Changed(const QString& name) { return qvil::test::ChangedFaxPrinter(name); }

    static PrinterInfo2 Stored(const QString& name = QStringLiteral("QvilOutlook"))
    {
        return qvil::test::StoredPrinter(name);
    }

    static bool SameSettings(const PrinterInfo2& a, const PrinterInfo2& b)
    {
        return a.attributes == b.attributes && a.datatype == b.datatype
            && a.printProcessor == b.printProcessor && a.priority == b.priority
            && a.defaultPriority == b.defaultPriority;
    }
};

TEST_F(PrinterSetupTest, TheManagementObjectsPutTheFaxPrintersSettingsBack)
{
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(mMisc::SetPrinterWMI(QStringLiteral("QvilOutlook"),
            QStringLiteral("NT EMF 1.008"), QStringLiteral("derazoz")));
        qvil::test::ExpectFaxPrinterSettings(Stored());
    }
    // Only the printer named is touched.
    EXPECT_TRUE(SameSettings(
        Stored(QStringLiteral("Office printer")), Changed(QStringLiteral("Office printer"))));
}

TEST_F(PrinterSetupTest, WithoutThePrinterOrTheObjectsNothingChanges)
{
    EXPECT_FALSE(mMisc::SetPrinterWMI(QStringLiteral("No such printer"),
        QStringLiteral("NT EMF 1.008"), QStringLiteral("derazoz")));
    // A name cannot reach another printer through the object path.
    EXPECT_FALSE(mMisc::SetPrinterWMI(
        QStringLiteral("x' OR '1'='1"), QStringLiteral("NT EMF 1.008"), QStringLiteral("derazoz")));
    // A data type the spooler does not take: the printer is left as it was.
    EXPECT_FALSE(
        mMisc::SetPrinterWMI(QStringLiteral("QvilOutlook"), QString(), QStringLiteral("derazoz")));
    platform::com::ClearFactories();
    EXPECT_FALSE(mMisc::SetPrinterWMI(
        QStringLiteral("QvilOutlook"), QStringLiteral("NT EMF 1.008"), QStringLiteral("derazoz")));
    platform::com::DispatchPtr services;
    EXPECT_FALSE(mMisc::ConnectWMI({}, {}, {}, services));
    EXPECT_FALSE(services);
    for (const char* name : { "QvilOutlook", "Office printer" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(
            SameSettings(Stored(QString::fromLatin1(name)), Changed(QString::fromLatin1(name))));
    }
    EXPECT_EQ(EnumPrinterNames().size(), 2);
}

TEST_F(PrinterSetupTest, ThePrinterSettingsCommandRunsThePrinterProgram)
{
    EXPECT_EQ(mMisc::FaxPrinterSettingsCommand(QStringLiteral("QvilOutlook")),
        u"rundll32 printui.dll,PrintUIEntry /Xs /q /n \"QvilOutlook\" Attributes +Queued  "
        u"DataType \"NT EMF 1.008\" PrintProcessor \"derazoz\"");
    platform::ProcessId pid = 0;
    ASSERT_TRUE(mMisc::StartFaxPrinterSettingsCommand(QStringLiteral("QvilOutlook"), &pid));
    platform::process::ProcessWatch watch(pid);
    ASSERT_EQ(watch.Wait(30000), platform::process::kWaitObject0);
    const PrinterInfo2 info = Stored();
    EXPECT_TRUE(info.attributes & kPrinterAttributeQueued);
    EXPECT_EQ(info.datatype, QStringLiteral("NT EMF 1.008"));
    EXPECT_EQ(info.printProcessor, QStringLiteral("derazoz"));
    // The command sets what it names and nothing else.
    EXPECT_EQ(info.priority, 42u);
    EXPECT_FALSE(info.attributes & kPrinterAttributeDoCompleteFirst);
}

} // namespace
