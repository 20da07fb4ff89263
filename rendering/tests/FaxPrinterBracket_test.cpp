#include "rendering/FaxPrinterBracket.h"

#include "foundation/mLogger.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/DevMode.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

namespace pp = platform::print;

pp::PrinterInfo2 BracketTestPrinter(const QString& name)
{
    pp::PrinterInfo2 p;
    p.printerName = name;
    p.portName = QStringLiteral("LPT1:");
    p.driverName = QStringLiteral("Test Driver");
    p.attributes = pp::kPrinterAttributeLocal;
    p.devMode = pp::FaxDevMode(name.toUtf8()).ToBytes();
    return p;
}

class FaxPrinterBracketTest : public qvil::test::WorldRootTest {
protected:
    // Prints "letter.txt" to the fax printer, as a print helper would; its job, 0 when it could
    // not be printed.
    static std::uint32_t PrintLetter()
    {
        pp::PrinterHandle h = 0;
        if (pp::OpenPrinter(FaxPrinterBracket::kFaxPrinter, 0, &h) != 0)
            return 0;
        std::uint32_t job = 0;
        const bool printed = pp::StartDocPrinter(h, u"letter.txt"_qs, QString(), &job) == 0
            && pp::WritePrinter(h, "page") == 0 && pp::EndDocPrinter(h) == 0;
        pp::ClosePrinter(h);
        return printed ? job : 0;
    }
};

// A print helper in the middle of its document: it starts the document on the fax printer,
// writes part of it, says the job's id and waits to be killed (args: the document's name).
QVIL_TEST_CHILD(spooling_helper)
{
    return qvil::test::SpoolPartOfADocument(
        FaxPrinterBracket::kFaxPrinter, args.value(0), qvil::test::AtInputEnd::EndWithout);
}

// The fax printer's print processor in place of the spool copier: it writes down its start (a
// line in the first argument's file) and, from the start the second argument counts (0: none),
// takes the oldest job off the fax printer as a copier does once the job's pages are in place;
// before that it ends without taking anything, as a copier killed before it took the job.
QVIL_TEST_CHILD(copier_stand_in)
{
    QFile starts(args.value(0));
    if (!starts.open(QIODevice::Append) || starts.write("start\n") != 6)
        return 1;
    starts.close();
    const qsizetype started = qvil::test::ReadFile(args.value(0)).count('\n');
    const int takesFrom = args.value(1).toInt();
    if (takesFrom == 0 || started < takesFrom)
        return 0;
    pp::PrinterHandle h = 0;
    if (pp::OpenPrinter(FaxPrinterBracket::kFaxPrinter, 0, &h) != 0)
        return 1;
    std::vector<pp::JobInfo1> jobs;
    const bool taken = pp::EnumJobs(h, 0, 1, &jobs) == 0 && !jobs.empty()
        && pp::SetJob(h, jobs.front().jobId, 0, nullptr, pp::kJobControlDelete) == 0;
    pp::ClosePrinter(h);
    return taken ? 0 : 1;
}

// No print watcher runs. The copier the spooler starts for a run's job ends without taking it
// (killed before it took the pages): the run's wait does not last to its bound. It starts
// another copier, which takes the job; when the copier it started ends without taking any job
// too, the wait ends at once and says why.
TEST_F(FaxPrinterBracketTest, AJobWhoseCopierEndedWithoutItGetsAnotherOrEndsTheWaitWithWhy)
{
    FaxPrinterBracket::SetQueueTimeoutMs(60000);
    const auto restore = qScopeGuard([] { FaxPrinterBracket::SetQueueTimeoutMs(2 * 60 * 1000); });
    const QString logPath = mLogger::GetLogFolder() + u'/' + platform::ProgramName() + u".log";
    const struct {
        const char* name;
        int takesFrom; // the copier start that takes the job, 0: none
    } rows[] = { { "the copier started again takes it", 2 }, { "no copier takes it", 0 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString starts = RootPath(u"starts-%1.txt"_qs.arg(row.takesFrom));
        QStringList command = qvil::test::ChildCommand(
            u"copier_stand_in"_qs, { starts, QString::number(row.takesFrom) });
        for (QString& word : command)
            word = platform::process::QuoteArgument(word);
        ASSERT_EQ(pp::AddPrintProcessor(u"capture"_qs, command.join(u' ')), 0);
        (void)pp::DeletePrinter(FaxPrinterBracket::kFaxPrinter);
        pp::PrinterInfo2 printer = BracketTestPrinter(FaxPrinterBracket::kFaxPrinter);
        printer.printProcessor = u"capture"_qs;
        ASSERT_EQ(pp::AddPrinter(printer), 0);
        const QByteArray logBefore = qvil::test::ReadFile(logPath);

        FaxPrinterBracket bracket;
        bracket.Open();
        const std::uint32_t job = PrintLetter();
        ASSERT_NE(job, 0u);
        const bool taken = bracket.Close();

        const QByteArray log = qvil::test::ReadFile(logPath).mid(logBefore.size());
        EXPECT_EQ(taken, row.takesFrom != 0) << log.toStdString();
        // The spooler's copier, then the one the wait started: no more.
        EXPECT_EQ(qvil::test::ReadFile(starts).count('\n'), 2);
        EXPECT_EQ(log.count("stay on the fax printer and no spool copier runs; one is started"), 1)
            << log.toStdString();
        EXPECT_FALSE(log.contains("did not empty in time")) << log.toStdString();
        if (row.takesFrom != 0) {
            EXPECT_EQ(FaxPrinterBracket::PendingJobs(), 0);
            EXPECT_EQ(bracket.Failure(), QString());
        } else {
            EXPECT_TRUE(bracket.Failure().contains(
                u"the spool copier ended without taking the printed pages (job %1"_qs.arg(job)))
                << bracket.Failure().toStdString();
            EXPECT_EQ(FaxPrinterBracket::PendingJobs(), 1);
        }
    }
}

// The spool copier is stopped while it copies (another program's job): it holds the copiers'
// turn until it is continued, so no copier takes the run's job meanwhile. The run's wait does
// not last to its bound but ends at once and names the stopped copier, as a stopped engine is
// named; the job stays on the fax printer.
TEST_F(FaxPrinterBracketTest, AStoppedCopierEndsTheWaitAtOnceNamingIt)
{
    ASSERT_EQ(pp::AddPrinter(BracketTestPrinter(FaxPrinterBracket::kFaxPrinter)), 0);
    qvil::test::StoreHolder copier;
    QString why;
    ASSERT_TRUE(copier.Hold(
        qvil::test::StoreHolder::Kind::StoppedInItsTurn, FaxPrinterBracket::CopierLockPath(), &why))
        << why.toStdString();
    const qint64 pid = copier.Pid();
    const std::uint32_t job = PrintLetter();
    ASSERT_NE(job, 0u);

    // Far above the time the wait takes: a wait that ran to it gave up for no reason it can
    // name.
    QString failure;
    EXPECT_FALSE(FaxPrinterBracket::WaitForQueue(90000, {}, &failure));
    EXPECT_TRUE(
        failure.contains(u"the spool copier does not go on: its process %1 is stopped"_qs.arg(pid)))
        << failure.toStdString();
    EXPECT_TRUE(failure.contains(u"job %1"_qs.arg(job))) << failure.toStdString();
    EXPECT_EQ(FaxPrinterBracket::PendingJobs(), 1);
}

// A job that a program killed while it printed left spooling on the fax printer (a run killed
// with its print helper) can never be taken: the next bracket takes it off the fax printer with
// its spool file and a log line, and does not wait for it.
TEST_F(FaxPrinterBracketTest, AJobLeftSpoolingByAnEndedProgramHoldsNoFax)
{
    ASSERT_EQ(pp::AddPrinter(BracketTestPrinter(FaxPrinterBracket::kFaxPrinter)), 0);
    QProcess helper;
    QStringList command
        = qvil::test::ChildCommand(QStringLiteral("spooling_helper"), { u"letter.txt"_qs });
    helper.start(command.takeFirst(), command);
    ASSERT_TRUE(helper.waitForReadyRead(60000));
    const std::uint32_t job = helper.readLine().trimmed().toUInt();
    ASSERT_NE(job, 0u);
    pp::PrinterHandle h = 0;
    ASSERT_EQ(pp::OpenPrinter(FaxPrinterBracket::kFaxPrinter, 0, &h), 0);
    QString spoolFile;
    ASSERT_EQ(pp::GetSpoolFilePath(h, job, &spoolFile), 0);
    pp::ClosePrinter(h);
    // While its program lives the job is one the fax printer's capture may still take.
    EXPECT_EQ(FaxPrinterBracket::PendingJobs(), 1);
    helper.kill();
    ASSERT_TRUE(helper.waitForFinished(30000));
    ASSERT_TRUE(QFileInfo::exists(spoolFile));

    // A minute: a bracket that waited for the job would give up and say so.
    FaxPrinterBracket::SetQueueTimeoutMs(60000);
    const auto restore = qScopeGuard([] { FaxPrinterBracket::SetQueueTimeoutMs(2 * 60 * 1000); });
    FaxPrinterBracket bracket;
    bracket.Open();
    EXPECT_TRUE(bracket.Close());
    EXPECT_EQ(FaxPrinterBracket::PendingJobs(), 0);
    EXPECT_FALSE(QFileInfo::exists(spoolFile));
    const QByteArray log
        = qvil::test::ReadFile(mLogger::GetLogFolder() + u'/' + platform::ProgramName() + u".log");
    EXPECT_EQ(log.count("was left spooling by a program that has ended"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("job %1 (\"letter.txt\")").arg(job).toUtf8()))
        << log.toStdString();
    EXPECT_FALSE(log.contains("did not empty in time")) << log.toStdString();
}

// While open the fax printer is the default; closed, the default is what the user had chosen
// before, and without a choice none is left behind (the fax printer must not stay the default
// for every other program's printing).
TEST_F(FaxPrinterBracketTest, ClosingGivesBackTheUsersChoiceOrNone)
{
    ASSERT_EQ(pp::AddPrinter(BracketTestPrinter(FaxPrinterBracket::kFaxPrinter)), 0);
    ASSERT_EQ(pp::AddPrinter(BracketTestPrinter(QStringLiteral("Office"))), 0);
    const struct {
        const char* name;
        QString chosen;
    } rows[] = {
        { "no choice", QString() },
        { "the office printer chosen", QStringLiteral("Office") },
        { "the fax printer chosen", FaxPrinterBracket::kFaxPrinter },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.chosen.isEmpty())
            ASSERT_EQ(pp::ClearDefaultPrinter(), 0);
        else
            ASSERT_EQ(pp::SetDefaultPrinter(row.chosen), 0);
        FaxPrinterBracket bracket;
        bracket.Open();
        QString name;
        ASSERT_EQ(pp::GetChosenDefaultPrinter(&name), 0);
        EXPECT_EQ(name, FaxPrinterBracket::kFaxPrinter);
        EXPECT_TRUE(bracket.Close());
        name.clear();
        const std::int32_t chosen = pp::GetChosenDefaultPrinter(&name);
        if (row.chosen.isEmpty()) {
            EXPECT_EQ(chosen, platform::kErrorFileNotFound) << name.toStdString();
        } else {
            EXPECT_EQ(chosen, 0);
            EXPECT_EQ(name, row.chosen);
        }
    }
}

} // namespace
