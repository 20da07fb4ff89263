/*
 * Checks CPrinterInfo, which describes one printer, and CPrinters, the collection of them. The
 * tests register printers with AddPrinter, select one by name with SetDeviceName or take it from
 * the collection, and compare texts, flags, jobs and the default printer. When a printer is
 * deleted through the spooler, Refresh is called before the object or the collection is expected
 * to show it.
 */
#include "rendering/CPrinters.h"

#include "platform/print/Spooler.h"
#include "rendering/tests/PrinterTestSupport.h"

#include <QSignalSpy>

namespace {

namespace pp = platform::print;
using CPrintersTest = qvil::test::PrinterTest;

TEST_F(CPrintersTest, StatusTextsOfWholeValues)
{
    struct Case {
        std::uint32_t status;
        QString expected;
    };
    // A status is matched as a whole value and not bit by bit: 0x600 has no text of its own and is
    // shown as its hexadecimal digits.
    const Case cases[] = {
        { 0, u"Ready"_qs },
        { 0x1, u"Paused"_qs },
        { 0x8000, u"Initializing"_qs },
        { 0x1000000, u"Power save"_qs },
        { 0x600, u"600"_qs },
        { 0x2000000, u"2000000"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Gives each case its own printer, named with the decimal status: 0x8000 becomes P32768.
        const QString name = u"P"_qs + QString::number(c.status);
        AddPrinter(name, 0, {}, c.status);
        CPrinterInfo printer;
        printer.SetDeviceName(name);
        EXPECT_EQ(printer.StatusText(), c.expected);
        EXPECT_EQ(printer.IsPaused(), (c.status & 1) != 0);
    }
}

TEST_F(CPrintersTest, AnUnknownPrinterIsEmptyAndReady)
{
    CPrinterInfo printer;
    printer.SetDeviceName(u"No such printer"_qs);
    EXPECT_EQ(printer.GetPrinterError(), 0);
    EXPECT_EQ(printer.StatusText(), u"Ready");
    EXPECT_TRUE(printer.PrinterName().isEmpty());
    EXPECT_TRUE(printer.DriverName().isEmpty());
    EXPECT_EQ(printer.Attributes(), 0);
    // DevMode gives a usable object even without a printer, and its numbers read zero.
    EXPECT_EQ(printer.DevMode()->PaperSize(), 0);
    // The display name falls back on the name that was asked for, while PrinterName stays empty.
    EXPECT_EQ(printer.DisplayName(), u"No such printer");
    EXPECT_FALSE(printer.CanAdminister());
    EXPECT_FALSE(printer.ControlPause());
    EXPECT_EQ(printer.Jobs().Count(), 0);
}

TEST_F(CPrintersTest, APrinterThatGoesEmptiesTheObjectAndKeepsTheEarlierError)
{
    AddPrinter(u"Doomed"_qs);
    Spool(u"Doomed"_qs, u"a"_qs);
    CPrinterInfo printer;
    printer.SetDeviceName(u"Doomed"_qs);
    EXPECT_EQ(printer.PrinterName(), u"Doomed");
    // Reads the job list while the printer still exists, so that the Refresh below has something
    // to empty.
    EXPECT_EQ(printer.Jobs().NewEnum().size(), 1u);
    ASSERT_EQ(pp::DeletePrinter(u"Doomed"_qs), 0);
    printer.Refresh();
    EXPECT_EQ(printer.GetPrinterError(), 0);
    EXPECT_TRUE(printer.PrinterName().isEmpty());
    EXPECT_EQ(printer.DevMode()->PaperSize(), 0);
    EXPECT_TRUE(printer.Jobs().NewEnum().empty());
    EXPECT_EQ(printer.StatusText(), u"Ready");
}

TEST_F(CPrintersTest, FlagsAndNetworkDisplayNames)
{
    AddPrinter(u"\\\\server\\queue"_qs, pp::kPrinterAttributeNetwork, u"\\\\server"_qs);
    AddPrinter(
        u"File"_qs, pp::kPrinterAttributeLocal | pp::kPrinterAttributeShared, {}, 0, u"FILE:"_qs);
    AddPrinter(u"Lower"_qs, 0, {}, 0, u"file:"_qs);
    CPrinterInfo network;
    network.SetDeviceName(u"\\\\server\\queue"_qs);
    // The server prefix moves behind the queue name and loses its backslashes.
    EXPECT_EQ(network.DisplayName(), u"queue on server");
    EXPECT_TRUE(network.IsNetwork());
    EXPECT_FALSE(network.IsLocal());
    CPrinterInfo file;
    // Printers are found regardless of case. The display name keeps the spelling asked for, while
    // PrinterName and the device mode give the registered one.
    file.SetDeviceName(u"file"_qs);
    EXPECT_TRUE(file.IsToFile());
    EXPECT_TRUE(file.IsLocal());
    EXPECT_TRUE(file.IsShared());
    EXPECT_EQ(file.DisplayName(), u"file");
    EXPECT_EQ(file.PrinterName(), u"File");
    EXPECT_EQ(file.DevMode()->DeviceName(), u"File");
    CPrinterInfo lower;
    lower.SetDeviceName(u"Lower"_qs);
    // Unlike the printer's name, "FILE:" is compared with case, so "file:" does not count as
    // printing to a file.
    EXPECT_FALSE(lower.IsToFile());
}

TEST_F(CPrintersTest, PrinterCommands)
{
    AddPrinter(u"Queue"_qs);
    Spool(u"Queue"_qs, u"a"_qs);
    Spool(u"Queue"_qs, u"b"_qs);
    CPrinterInfo printer;
    printer.SetDeviceName(u"Queue"_qs);
    ASSERT_EQ(printer.Jobs().Count(), 2);
    struct Case {
        const char* name;
        bool (CPrinterInfo::*command)();
        bool paused;
        int jobs;
    };
    // The rows run in this order on one printer: resume undoes the pause, and purge then removes
    // both jobs. No Refresh is called in between, so the paused state and the job list must be
    // current once a command returns.
    const Case cases[] = {
        { "pause", &CPrinterInfo::ControlPause, true, 2 },
        { "resume", &CPrinterInfo::ControlResume, false, 2 },
        { "purge", &CPrinterInfo::ControlPurge, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE((printer.*c.command)());
        EXPECT_EQ(printer.IsPaused(), c.paused);
        EXPECT_EQ(int(printer.Jobs().NewEnum().size()), c.jobs);
    }
    EXPECT_TRUE(printer.CanAdminister());
}

TEST_F(CPrintersTest, DefaultPrinterOnEveryWindowsFamily)
{
    AddPrinter(u"First"_qs);
    AddPrinter(u"QvilOutlook"_qs);
    const QByteArray previous = qgetenv("QVIL_WINVER");
    for (const char* version : { "6.0.6002.2", "4.0.1381.2", "4.10.2222.1" }) {
        SCOPED_TRACE(version);
        qputenv("QVIL_WINVER", version);
        // Makes the other printer the default again on each pass; otherwise the one set by the
        // previous pass would fail the first check.
        ASSERT_EQ(pp::SetDefaultPrinter(u"First"_qs), 0);
        CPrinterInfo fax;
        fax.SetDeviceName(u"qviloutlook"_qs);
        EXPECT_FALSE(fax.IsDefault());
        // Clearing the flag on a printer that is not the default leaves it so.
        fax.SetIsDefault(false);
        EXPECT_FALSE(fax.IsDefault());
        fax.SetIsDefault(true);
        EXPECT_TRUE(fax.IsDefault());
        QString name;
        ASSERT_EQ(pp::GetDefaultPrinter(&name), 0);
        // The default is reported under its registered spelling, though it was set through a
        // lower-case name.
        EXPECT_EQ(name, u"QvilOutlook");
    }
    qputenv("QVIL_WINVER", previous);
}

TEST_F(CPrintersTest, TheCollection)
{
    {
        CPrinters none;
        EXPECT_EQ(none.Count(), 0);
        EXPECT_FALSE(none.PrintersCollectionBad());
    }
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        names.append(
            u"Printer with a long name, number "_qs.replace(u',', u' ') + QString::number(i));
        AddPrinter(names.last());
    }
    Spool(names[4], u"job"_qs);
    CPrinters printers;
    ASSERT_EQ(printers.Count(), 30);
    EXPECT_TRUE(printers.PrintersCollectionBad());
    // The collection lists the printers in the order they were added.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(printers.NewEnum()[size_t(i)]->DeviceName(), names[i]);
    ASSERT_NE(printers.Item(names[4].toUpper()), nullptr);
    EXPECT_EQ(printers.Item(names[4].toUpper())->Jobs().NewEnum().size(), 1u);
    EXPECT_EQ(printers.Item(u"missing"_qs), nullptr);

    // Attached after the collection was first read, so it counts only the signals of the Refresh
    // below.
    QSignalSpy added(&printers, &CPrinters::PrinterAdded);
    const auto held = printers.Item(names[0]);
    pp::DeletePrinter(names[0]);
    printers.Refresh();
    // Refresh signals each printer it lists and not just new ones: 30 less the deleted one makes
    // 29, starting with the second name.
    EXPECT_EQ(added.count(), 29);
    EXPECT_EQ(added.first().first().toString(), names[1]);
    EXPECT_EQ(printers.Item(names[0]), nullptr);
    // An object taken before the deletion stays valid and keeps its values, though the collection
    // no longer finds it.
    EXPECT_EQ(held->PrinterName(), names[0]);
}

} // namespace
