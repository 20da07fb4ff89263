#include "platform/print/PrintUi.h"

#include "platform/print/Spooler.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/WorldRootTest.h"

namespace {

using namespace platform::print;
using PrintUiTest = qvil::test::WorldRootTest;

PrinterInfo2 Stored()
{
    return qvil::test::StoredPrinter(QStringLiteral("QvilOutlook"));
}

QStringList Words(const char* text)
{
    return QString::fromUtf8(text).split(u'|');
}

TEST_F(PrintUiTest, SettingsAreAppliedTogetherAndOtherFieldsStay)
{
    ASSERT_EQ(AddPrinter(qvil::test::ChangedFaxPrinter(QStringLiteral("QvilOutlook"))), 0);
    const PrintUiResult result
        = PrintUIEntry(Words("/Xs|/q|/n|QvilOutlook|Attributes|+Queued|"
                             "DataType|NT EMF 1.008|PrintProcessor|derazoz"));
    EXPECT_EQ(result.error, 0) << result.message.toStdString();
    EXPECT_TRUE(result.quiet);
    PrinterInfo2 info = Stored();
    EXPECT_EQ(info.attributes,
        kPrinterAttributeLocal | kPrinterAttributeDirect | kPrinterAttributeQueued);
    EXPECT_EQ(info.datatype, QStringLiteral("NT EMF 1.008"));
    EXPECT_EQ(info.printProcessor, QStringLiteral("derazoz"));
    EXPECT_EQ(info.priority, 42u);
    EXPECT_EQ(info.defaultPriority, 7u);
    EXPECT_EQ(info.comment, QStringLiteral("kept"));

    // Flags are switched off as well, in any letter case, and the last word for a flag wins.
    ASSERT_EQ(
        PrintUIEntry(Words("/n|qviloutlook|/Xs|attributes|+queued|-QUEUED|+DoCompleteFirst")).error,
        0);
    info = Stored();
    EXPECT_EQ(info.attributes,
        kPrinterAttributeLocal | kPrinterAttributeDirect | kPrinterAttributeDoCompleteFirst);
}

TEST_F(PrintUiTest, ArgumentsItDoesNotUnderstandChangeNothing)
{
    ASSERT_EQ(AddPrinter(qvil::test::ChangedFaxPrinter(QStringLiteral("QvilOutlook"))), 0);
    struct Case {
        const char* arguments;
        std::int32_t error;
        bool quiet;
    };
    const Case cases[] = {
        { "/Xg|/n|QvilOutlook", 87, false }, // reading settings is not offered
        { "/n|QvilOutlook|DataType|RAW", 87, false }, // no /Xs
        { "/Xs|/q|DataType|RAW", 87, true }, // no printer
        { "/Xs|/n", 87, false }, // /n without its name
        { "/Xs|/n|QvilOutlook|DataType|NT EMF 1.008|Color|1", 87, false },
        { "/Xs|/n|QvilOutlook|PrintProcessor|derazoz|DataType", 87, false },
        { "/Xs|/n|QvilOutlook|DataType||PrintProcessor|derazoz", 87, false },
        { "/Xs|/n|QvilOutlook|Attributes|+Queued|+Shared", 87, false },
        { "/Xs|/n|QvilOutlook|Attributes|DataType|RAW", 87, false },
        { "/Xs|/q|/n|Missing printer|DataType|NT EMF 1.008", 1801, true },
    };
    const PrinterInfo2 before = Stored();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const PrintUiResult result = PrintUIEntry(Words(c.arguments));
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.quiet, c.quiet);
        EXPECT_FALSE(result.message.isEmpty());
        const PrinterInfo2 after = Stored();
        EXPECT_EQ(after.attributes, before.attributes);
        EXPECT_EQ(after.datatype, before.datatype);
        EXPECT_EQ(after.printProcessor, before.printProcessor);
    }
    EXPECT_EQ(EnumPrinterNames(), QStringList { QStringLiteral("QvilOutlook") });
}

} // namespace
