#pragma once

#include "outside/imaging/PdfViewer.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

namespace imaging::test {

/// A world root prepared by the real set-up: the fax printer "QvilOutlook" with its spool
/// copier, the spool folder and the "printto" associations of the install folder's helpers.
class FaxPrinterTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        m_spool = RootPath(QStringLiteral("common/Korvane/QvilOffice/QvilSpool/"));
        ASSERT_TRUE(QDir(m_spool).exists()) << m_spool.toStdString();
    }

    // The PDF viewer keeps running after a print, as a viewer does: close it.
    void TearDown() override
    {
        namespace win = platform::windows;
        QDeadlineTimer deadline(10000);
        while (const platform::Hwnd viewer = win::FindWindow(kPdfViewerClass, QString())) {
            ASSERT_FALSE(deadline.hasExpired());
            (void)win::SendCopyData(viewer, 0, kWmClose, {}, nullptr, 1000);
            QThread::msleep(10);
        }
        WorldRootTest::TearDown();
    }

    // Documents printed while the main program makes a fax of them (by the programs its run
    // starts while it prints) join its pages in the spool folder; a job printed by anyone else is
    // a fax of its own.
    static std::unique_ptr<platform::print::PrintingRun> PrintForTheMainProgram()
    {
        return std::make_unique<platform::print::PrintingRun>();
    }

    static int FaxPrinterJobs()
    {
        namespace pp = platform::print;
        pp::PrinterHandle handle = 0;
        if (pp::OpenPrinter(QStringLiteral("QvilOutlook"), pp::kPrinterAccessUse, &handle) != 0)
            return -1;
        pp::PrinterInfo2 info;
        const std::int32_t error = pp::GetPrinter(handle, &info);
        pp::ClosePrinter(handle);
        return error == 0 ? static_cast<int>(info.jobs) : -1;
    }

    // Waits for the started program, then for the spool copier to empty the fax printer's
    // queue, as the pipeline does. The queue is polled: the spooler offers no change event.
    static void WaitForPrint(platform::ProcessId pid, int timeoutMs = 60000)
    {
        platform::process::ProcessWatch watch(pid);
        ASSERT_EQ(watch.Wait(timeoutMs), platform::process::kWaitObject0);
        QDeadlineTimer deadline(30000);
        while (FaxPrinterJobs() != 0 && !deadline.hasExpired())
            QThread::msleep(10);
        ASSERT_EQ(FaxPrinterJobs(), 0);
    }

    static platform::ProcessId PrintTo(const QString& file)
    {
        platform::ProcessId pid = 0;
        std::int32_t error = 0;
        EXPECT_TRUE(platform::shell::ShellExecuteEx(0, QStringLiteral("printto"), file,
            QStringLiteral("\"QvilOutlook\""), QString(), 0, &pid, &error))
            << error;
        EXPECT_NE(pid, 0);
        return pid;
    }

    // The page files the fax printer's jobs reached: the spool folder's (a run's own), and those
    // of the homes that another program's jobs get in its "Jobs" folder.
    QStringList PageFiles() const
    {
        QStringList pages = QDir(m_spool).entryList(
            { QStringLiteral("*.emf") }, QDir::Files, QDir::Name | QDir::IgnoreCase);
        const QDir jobs(m_spool + QStringLiteral("Jobs"));
        for (const QString& home :
            jobs.entryList({ QStringLiteral("[0-9]*") }, QDir::Dirs, QDir::Name))
            for (const QString& page :
                QDir(jobs.filePath(home))
                    .entryList({ QStringLiteral("*.emf") }, QDir::Files, QDir::Name))
                pages << home + u'/' + page;
        return pages;
    }

    QByteArray ErrorLog() const
    {
        return qvil::test::ReadFile(
            RootPath(QStringLiteral("appdata/Korvane/QvilOffice/Logs/Errors.log")));
    }

    QString m_spool;
};

} // namespace imaging::test
