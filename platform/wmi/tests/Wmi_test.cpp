#include "platform/wmi/Wmi.h"

#include "platform/print/Spooler.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/WorldRootTest.h"

namespace {

using namespace platform;
using com::DispatchPtr;
using com::InvokeKind;
using com::Variant;

class WmiTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        wmi::RegisterWmiClasses();
        ASSERT_EQ(wmi::WriteWmiRegistration(), 0);
        ASSERT_EQ(print::AddPrinter(Changed(QStringLiteral("QvilOutlook"))), 0);
    }
    void TearDown() override
    {
        com::ClearFactories();
        WorldRootTest::TearDown();
    }

    static print::PrinterInfo2 Changed(const QString& name)
    {
        return qvil::test::ChangedFaxPrinter(name);
    }

    static print::PrinterInfo2 Stored(const QString& name = QStringLiteral("QvilOutlook"))
    {
        return qvil::test::StoredPrinter(name);
    }

    static com::InvokeResult Call(const DispatchPtr& object, const char* member,
        std::vector<Variant> args = {}, InvokeKind kind = InvokeKind::Method)
    {
        return object->InvokeByName(QString::fromLatin1(member), kind, args);
    }

    static DispatchPtr Services()
    {
        auto locator = com::CreateObject(QString::fromLatin1(wmi::kLocatorProgId));
        EXPECT_TRUE(locator.has_value());
        if (!locator)
            return nullptr;
        auto services
            = Call(*locator, "ConnectServer", { "", "root\\cimv2", QString(), QString() });
        EXPECT_TRUE(services.has_value());
        return services ? services->ToObject() : nullptr;
    }

    static DispatchPtr Printer(const DispatchPtr& services, const QString& path)
    {
        auto printer = Call(services, "Get", { path });
        EXPECT_TRUE(printer.has_value()) << path.toStdString();
        return printer ? printer->ToObject() : nullptr;
    }
};

TEST_F(WmiTest, APrinterObjectWritesWhatWasPutOnIt)
{
    const DispatchPtr services = Services();
    ASSERT_TRUE(services);
    // The connection's security settings are accepted.
    auto security = Call(services, "Security_", {}, InvokeKind::PropertyGet);
    ASSERT_TRUE(security.has_value());
    EXPECT_TRUE(Call(security->ToObject(), "impersonationlevel", { 3 }, InvokeKind::PropertyPut));
    auto privileges = Call(security->ToObject(), "Privileges", {}, InvokeKind::PropertyGet);
    ASSERT_TRUE(privileges.has_value());
    EXPECT_TRUE(Call(privileges->ToObject(), "AddAsString", { "SeLoadDriverPrivilege" }));

    const DispatchPtr printer = Printer(services, QStringLiteral("Win32_Printer='QvilOutlook'"));
    ASSERT_TRUE(printer);
    EXPECT_EQ(*Call(printer, "PrintJobDataType", {}, InvokeKind::PropertyGet), Variant("RAW"));
    EXPECT_EQ(*Call(printer, "Queued", {}, InvokeKind::PropertyGet), Variant(false));
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, Variant>> {
             { "PrintJobDataType", "NT EMF 1.008" }, { "Priority", 1 }, { "DefaultPriority", 0 },
             { "PrintProcessor", "derazoz" }, { "Queued", true }, { "DoCompleteFirst", true } }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Call(printer, name, { value }, InvokeKind::PropertyPut).has_value());
    }
    // Nothing is written before Put_.
    EXPECT_EQ(Stored().datatype, QStringLiteral("RAW"));
    ASSERT_TRUE(Call(printer, "Put_", { wmi::kWbemChangeFlagUpdateOnly }).has_value());

    const print::PrinterInfo2 info = Stored();
    EXPECT_EQ(info.datatype, QStringLiteral("NT EMF 1.008"));
    EXPECT_EQ(info.printProcessor, QStringLiteral("derazoz"));
    EXPECT_EQ(info.priority, 1u);
    EXPECT_EQ(info.defaultPriority, 0u);
    EXPECT_EQ(info.attributes,
        print::kPrinterAttributeLocal | print::kPrinterAttributeDirect
            | print::kPrinterAttributeQueued | print::kPrinterAttributeDoCompleteFirst);
    EXPECT_EQ(info.comment, QStringLiteral("kept"));

    // A fresh object reads what was written; the name is the key and cannot be changed.
    const DispatchPtr again
        = Printer(services, QStringLiteral("Win32_Printer.DeviceID=\"qviloutlook\""));
    ASSERT_TRUE(again);
    EXPECT_EQ(*Call(again, "Name", {}, InvokeKind::PropertyGet), Variant("QvilOutlook"));
    EXPECT_EQ(*Call(again, "DoCompleteFirst", {}, InvokeKind::PropertyGet), Variant(true));
    EXPECT_FALSE(Call(again, "Name", { "Other" }, InvokeKind::PropertyPut).has_value());
}

TEST_F(WmiTest, TwoCopiesOfAPrinterDoNotUndoEachOther)
{
    const DispatchPtr services = Services();
    ASSERT_TRUE(services);
    const QString path = QStringLiteral("Win32_Printer='QvilOutlook'");
    const DispatchPtr first = Printer(services, path);
    const DispatchPtr second = Printer(services, path);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(Call(first, "Priority", { 5 }, InvokeKind::PropertyPut));
    ASSERT_TRUE(Call(second, "PrintJobDataType", { "TEXT" }, InvokeKind::PropertyPut));
    ASSERT_TRUE(Call(first, "Put_", { 1 }));
    ASSERT_TRUE(Call(second, "Put_", { 1 }));
    const print::PrinterInfo2 info = Stored();
    EXPECT_EQ(info.priority, 5u);
    EXPECT_EQ(info.datatype, QStringLiteral("TEXT"));
}

TEST_F(WmiTest, FailuresAreReportedAndChangeNothing)
{
    auto locator = com::CreateObject(QString::fromLatin1(wmi::kLocatorProgId));
    ASSERT_TRUE(locator.has_value());
    struct Connect {
        std::vector<Variant> args;
        com::HResult code;
    };
    const Connect connects[] = {
        { { "far-away-server", "root\\cimv2" }, wmi::kRpcServerUnavailable },
        { { "", "root\\default" }, wmi::kWbemEInvalidNamespace },
        { { "", "root\\cimv2", "someone", "secret" }, wmi::kWbemELocalCredentials },
    };
    for (const Connect& c : connects) {
        SCOPED_TRACE(c.code);
        auto result = Call(*locator, "ConnectServer", c.args);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code);
    }

    ASSERT_EQ(print::AddPrinter(Changed(QStringLiteral("Bob's fax"))), 0);
    const DispatchPtr services = Services();
    ASSERT_TRUE(services);
    struct Get {
        const char* path;
        com::HResult code; // 0: found
    };
    const Get gets[] = {
        { "Win32_Printer='Bob\\'s fax'", 0 },
        { "Win32_Printer='Bob's fax'", wmi::kWbemEInvalidObjectPath },
        { "Win32_Printer", wmi::kWbemEInvalidObjectPath },
        { "Win32_Printer=QvilOutlook", wmi::kWbemEInvalidObjectPath },
        { "Win32_Printer='QvilOutlook", wmi::kWbemEInvalidObjectPath },
        { "Win32_Printer=''", wmi::kWbemEInvalidObjectPath },
        { "Win32_Printer.Name='QvilOutlook'", wmi::kWbemEInvalidObjectPath },
        { "Win32_Service='QvilOutlook'", wmi::kWbemEInvalidClass },
        { "Win32_Printer='Missing'", wmi::kWbemENotFound },
    };
    for (const Get& g : gets) {
        SCOPED_TRACE(g.path);
        auto result = Call(services, "Get", { QString::fromUtf8(g.path) });
        EXPECT_EQ(result.has_value(), g.code == 0);
        if (!result) {
            EXPECT_EQ(result.error().code, g.code);
        }
    }

    // Values the spooler does not take, and creating what exists, are refused before anything
    // is written.
    const DispatchPtr printer = Printer(services, QStringLiteral("Win32_Printer='QvilOutlook'"));
    ASSERT_TRUE(printer);
    ASSERT_TRUE(Call(printer, "PrintJobDataType", { "TEXT" }, InvokeKind::PropertyPut));
    ASSERT_TRUE(Call(printer, "Priority", { 0 }, InvokeKind::PropertyPut));
    EXPECT_EQ(Call(printer, "Put_", { 1 }).error().code, wmi::kWbemEInvalidParameter);
    ASSERT_TRUE(Call(printer, "Priority", { 1 }, InvokeKind::PropertyPut));
    EXPECT_EQ(Call(printer, "Put_", { 2 }).error().code, wmi::kWbemEAlreadyExists);
    EXPECT_EQ(Call(printer, "Priority", { "high" }, InvokeKind::PropertyPut).error().code,
        wmi::kWbemETypeMismatch);
    EXPECT_EQ(Stored().datatype, QStringLiteral("RAW"));
    EXPECT_EQ(Stored().priority, 42u);

    // A printer deleted after it was got cannot be written.
    ASSERT_EQ(print::DeletePrinter(QStringLiteral("QvilOutlook")), 0);
    EXPECT_EQ(Call(printer, "Put_", { 1 }).error().code, wmi::kWbemENotFound);
    EXPECT_EQ(print::EnumPrinterNames(), QStringList { QStringLiteral("Bob's fax") });
}

} // namespace
