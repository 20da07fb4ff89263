// A run's wait for the fax printer's queue, with the real main program and no print watcher (a
// "sendnow" from a script): it waits for its own job only, and a job its copiers cannot take
// ends the wait at once, in the PDF viewer's print as in the run's own.
#include "foundation/mLogger.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrinterSettings.h"

#include <QProcess>
#include <QScopeGuard>
#include <csignal>
#include <gtest/gtest.h>

namespace {

namespace pp = platform::print;

// Far more than such a run takes; the waits mended here ran two minutes.
constexpr int kQueueWaitBoundMs = 90000;
const QString kQueueWaitPrinter = QStringLiteral("QvilOutlook");

// Another program in the middle of its document on the fax printer: it says the job's id and
// waits (it is stopped by the test, as a program a debugger or the shell's Ctrl+Z holds).
QVIL_TEST_CHILD(printing_program)
{
    return qvil::test::SpoolPartOfADocument(
        kQueueWaitPrinter, u"held.txt"_qs, qvil::test::AtInputEnd::EndWithout);
}

class PrintQueueWaitTest : public qvil::test::InstalledRootTest {
protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
            platform::ProgramVersionText());
        m_letter = RootPath(u"letter.txt"_qs);
        qvil::test::WriteFile(m_letter, "Dear Bob,\r\nhello.\r\n");
        m_pdf = RootPath(u"letter.pdf"_qs);
        qvil::test::WriteFile(m_pdf, qvil::test::PagesPdf(1));
    }

    // A sendnow of the document, its boxes scripted; false when it did not end within the
    // bound (it is killed then).
    bool SendNow(QProcess& run, const QString& document)
    {
        return SendNowToBob(run, document, kQueueWaitBoundMs);
    }

    static QByteArray RunLog()
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/QvilWzrd.log");
    }

    static std::vector<pp::JobInfo2> FaxPrinterJobs()
    {
        std::vector<pp::JobInfo2> jobs;
        pp::PrinterHandle printer = 0;
        if (pp::OpenPrinter(kQueueWaitPrinter, 0, &printer) == 0) {
            (void)pp::EnumJobs(printer, 0, 1000, &jobs);
            pp::ClosePrinter(printer);
        }
        return jobs;
    }

    QString m_letter;
    QString m_pdf;
};

// A program holds its job on the fax printer spooling (alive, but stopped): a sendnow of a text
// or a PDF document waits for its own job only, is sent, and leaves the other job alone.
TEST_F(PrintQueueWaitTest, AJobAnotherProgramHoldsSpoolingHoldsNoRun)
{
    QProcess program;
    QStringList command = qvil::test::ChildCommand(u"printing_program"_qs);
    program.start(command.takeFirst(), command);
    ASSERT_TRUE(program.waitForReadyRead(kQueueWaitBoundMs));
    const std::uint32_t held = program.readLine().trimmed().toUInt();
    ASSERT_NE(held, 0u);
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGSTOP), 0);
    const auto end = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(kQueueWaitBoundMs);
    });

    for (const QString& document : { m_letter, m_pdf }) {
        SCOPED_TRACE(document.toStdString());
        const qsizetype logged = RunLog().size();
        QProcess run;
        ASSERT_TRUE(SendNow(run, document)) << "the run did not end";
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        const QByteArray log = RunLog().mid(logged);
        EXPECT_FALSE(log.contains("did not empty in time")) << log.toStdString();
        const std::vector<pp::JobInfo2> jobs = FaxPrinterJobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs.front().jobId, held);
        EXPECT_TRUE(jobs.front().status & pp::kJobStatusSpooling);
    }
}

// No print watcher runs, and every spool copier ends as it starts, without taking a job: a
// sendnow of a PDF document notices it in the PDF viewer's print, starts a copier of its own
// once, and ends at once with the reason, not at the bound of the viewer's wait.
TEST_F(PrintQueueWaitTest, APdfWhoseCopiersEndAsTheyStartEndsTheRunAtOnceWithTheReason)
{
    ASSERT_EQ(pp::AddPrintProcessor(u"endsatonce"_qs, u"/bin/true"_qs), 0);
    pp::PrinterHandle printer = 0;
    ASSERT_EQ(pp::OpenPrinter(kQueueWaitPrinter, pp::kPrinterAllAccess, &printer), 0);
    ASSERT_EQ(pp::UpdatePrinter(
                  printer, [](pp::PrinterInfo2& info) { info.printProcessor = u"endsatonce"_qs; }),
        0);
    pp::ClosePrinter(printer);

    QProcess run;
    ASSERT_TRUE(SendNow(run, m_pdf)) << "the run did not end";
    const QString said = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(u"the spool copier ended without taking the printed pages"_qs))
        << said.toStdString();
    const QByteArray log = RunLog();
    EXPECT_FALSE(log.contains("the printer's queue did not empty in time")) << log.toStdString();
    EXPECT_EQ(log.count("no spool copier runs; one is started"), 1) << log.toStdString();
}

// The spool copier stopped (kill -STOP, a debugger) while it copies another program's job: it
// holds the copiers' turn and lets go of it only once continued. A sendnow, of a text or of a
// PDF document, does not wait for the fax printer's queue to its bound but ends at once naming
// the stopped copier, as a stopped engine is named; once the copier goes on, a sendnow is sent.
TEST_F(PrintQueueWaitTest, ACopierStoppedWhileItCopiesAnotherJobEndsTheRunAtOnceNamingIt)
{
    // The copier that another program's print starts stops itself at its first page file.
    qvil::test::WriteFile(RootPath(u"run/send-step"_qs), "CopierPage 1");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString preloaded = env.value(u"LD_PRELOAD"_qs);
    env.insert(u"LD_PRELOAD"_qs,
        (preloaded.isEmpty() ? QString() : preloaded + u':')
            + QStringLiteral(QVIL_SEND_STEP_PAUSE));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    const QString other = RootPath(u"other.txt"_qs);
    qvil::test::WriteFile(other, "Another program's document.\r\n");
    program.start(platform::InstallDir() + u"/QvilPrintTo"_qs, { other, kQueueWaitPrinter });
    ASSERT_TRUE(program.waitForFinished(kQueueWaitBoundMs));
    ASSERT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    const QString marker = RootPath(u"run/paused-CopierPage"_qs);
    qint64 copier = 0;
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] {
            copier = qvil::test::ReadFile(marker).toLongLong();
            return copier != 0 && platform::process::ProcessStopped(platform::ProcessId(copier));
        },
        kQueueWaitBoundMs))
        << "no copier stopped in its copy";
    QFile::remove(RootPath(u"run/send-step"_qs));
    const auto goOn = qScopeGuard([copier] { ::kill(pid_t(copier), SIGCONT); });

    for (const QString& document : { m_letter, m_pdf }) {
        SCOPED_TRACE(document.toStdString());
        QProcess run;
        ASSERT_TRUE(SendNow(run, document)) << "the run waited for the stopped copier";
        const QString said = QString::fromUtf8(run.readAllStandardError());
        EXPECT_EQ(run.exitCode(), 1) << said.toStdString();
        EXPECT_TRUE(said.contains(
            u"the spool copier does not go on: its process %1 is stopped"_qs.arg(copier)))
            << said.toStdString();
        EXPECT_FALSE(said.contains(u"did not empty"_qs)) << said.toStdString();
    }

    ::kill(pid_t(copier), SIGCONT);
    EXPECT_TRUE(qvil::test::PumpUntil(
        [copier] { return !platform::process::ProcessRuns(platform::ProcessId(copier)); },
        kQueueWaitBoundMs))
        << "the copier did not end once continued";
    QProcess next;
    ASSERT_TRUE(SendNow(next, m_letter)) << "the run did not end";
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
}

} // namespace
