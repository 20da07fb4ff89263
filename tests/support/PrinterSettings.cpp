#include "tests/support/PrinterSettings.h"

#include "platform/print/SpoolFile.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace qvil::test {

platform::print::PrinterInfo2 ChangedFaxPrinter(const QString& name)
{
    namespace pp = platform::print;
    pp::PrinterInfo2 p;
    p.printerName = name;
    p.portName = QStringLiteral("QVIL:");
    p.driverName = QStringLiteral("QvilOutlook");
    p.comment = QStringLiteral("kept");
    p.printProcessor = QStringLiteral("winprint");
    p.datatype = QStringLiteral("RAW");
    p.attributes = pp::kPrinterAttributeLocal | pp::kPrinterAttributeDirect;
    p.priority = 42;
    p.defaultPriority = 7;
    return p;
}

platform::print::PrinterInfo2 StoredPrinter(const QString& name)
{
    platform::print::PrinterHandle handle = 0;
    platform::print::PrinterInfo2 info;
    EXPECT_EQ(platform::print::OpenPrinter(name, 0, &handle), 0) << name.toStdString();
    EXPECT_EQ(platform::print::GetPrinter(handle, &info), 0) << name.toStdString();
    platform::print::ClosePrinter(handle);
    return info;
}

void ExpectFaxPrinterSettings(const platform::print::PrinterInfo2& info)
{
    namespace pp = platform::print;
    EXPECT_TRUE(info.attributes & pp::kPrinterAttributeQueued);
    EXPECT_TRUE(info.attributes & pp::kPrinterAttributeDoCompleteFirst);
    EXPECT_EQ(info.datatype, QStringLiteral("NT EMF 1.008"));
    EXPECT_EQ(info.printProcessor, QStringLiteral("derazoz"));
    EXPECT_EQ(info.priority, 1u);
    EXPECT_EQ(info.defaultPriority, 0u);
    EXPECT_EQ(info.comment, QStringLiteral("kept"));
}

QString AddPaperPrinter(const QString& name)
{
    platform::print::PrinterInfo2 p;
    p.printerName = name;
    p.portName = QStringLiteral("LPT1:");
    p.driverName = QStringLiteral("Test Driver");
    p.attributes = platform::print::kPrinterAttributeLocal;
    EXPECT_EQ(platform::print::AddPrinter(p), 0) << name.toStdString();
    return name;
}

QList<int> JobPages(const QString& printer)
{
    namespace print = platform::print;
    print::PrinterHandle handle = 0;
    if (print::OpenPrinter(printer, print::kPrinterAccessUse, &handle) != 0)
        return { -1 };
    std::vector<print::JobInfo1> jobs;
    QList<int> pages;
    if (print::EnumJobs(handle, 0, 100, &jobs) == 0) {
        for (const print::JobInfo1& job : jobs) {
            QString path;
            const auto read = print::GetSpoolFilePath(handle, job.jobId, &path) == 0
                ? print::spoolfile::ReadPages(path)
                : std::unexpected(print::spoolfile::ReadError {});
            pages << (read ? int(read->size()) : -1);
        }
    }
    print::ClosePrinter(handle);
    return pages;
}

int SpoolPartOfADocument(const QString& printer, const QString& document, AtInputEnd atEnd)
{
    namespace print = platform::print;
    print::PrinterHandle handle = 0;
    std::uint32_t job = 0;
    if (print::OpenPrinter(printer, print::kPrinterAccessUse, &handle) != 0
        || print::StartDocPrinter(handle, document, {}, &job) != 0
        || print::WritePrinter(handle, "the first page") != 0)
        return 1;
    std::printf("%u\n", job);
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    if (atEnd == AtInputEnd::EndWithout)
        return 0;
    return print::EndDocPrinter(handle) == 0 ? 0 : 1;
}

} // namespace qvil::test
