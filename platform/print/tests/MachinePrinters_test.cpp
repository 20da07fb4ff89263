/*
 * Most of these tests create real CUPS destinations that print into files, act on them through the
 * spooler's functions, and compare the spooler's records with what CUPS's own commands or the
 * written file say. Several tests also change a destination behind the spooler's back, so they
 * depend on the order of that change and the next spooler call. The fixture's m_printers keeps the
 * destinations, and clearing it removes them from CUPS. The last test needs no destination: it
 * writes an old database by hand and lets the spooler open it.
 */
#include "platform/core/WinError.h"
#include "platform/print/PrintDocument.h"
#include "platform/print/Spooler.h"
#include "tests/support/CupsFilePrinter.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QThread>
#include <sqlite3.h>
#include <unistd.h>

namespace {

namespace pp = platform::print;
using qvil::test::CupsFilePrinter;

// The machine's CUPS destinations as printers of the spooler, with the real scheduler of the
// machine and destinations that print into files.
class MachinePrintersTest : public qvil::test::MachineCupsTest {
protected:
    void TearDown() override
    {
        // LPDEST belongs to the whole process, so a value left set would choose the default
        // printer for later tests too.
        qunsetenv("LPDEST");
        MachineCupsTest::TearDown();
    }

    // Returns a default record if the printer can't be opened, so the caller's comparisons report
    // the failure. The handle is closed before returning, and each call therefore takes a new look
    // at the printer.
    static pp::PrinterInfo2 Record(const QString& name)
    {
        pp::PrinterInfo2 info;
        pp::PrinterHandle handle = 0;
        if (pp::OpenPrinter(name, pp::kPrinterAccessUse, &handle) == 0) {
            EXPECT_EQ(pp::GetPrinter(handle, &info), 0);
            pp::ClosePrinter(handle);
        }
        return info;
    }

    // Asks for up to 100 jobs from position 0. The list is empty if the printer can't be opened,
    // so callers check its size before they index it.
    static std::vector<pp::JobInfo2> Jobs(const QString& name)
    {
        std::vector<pp::JobInfo2> jobs;
        pp::PrinterHandle handle = 0;
        if (pp::OpenPrinter(name, pp::kPrinterAccessUse, &handle) == 0) {
            EXPECT_EQ(pp::EnumJobs(handle, 0, 100, &jobs), 0);
            pp::ClosePrinter(handle);
        }
        return jobs;
    }

    // Prints pages with their number on them; the end's result.
    static std::int32_t Print(const QString& printer, int pages)
    {
        pp::PrintDocument document;
        if (const std::int32_t error = document.StartDoc(printer, QStringLiteral("Fax 7")))
            return error;
        // The count starts at 0 but the text at 1, so three pages read "page 1", "page 2" and
        // "page 3".
        for (int i = 0; i < pages; ++i) {
            QPainter* painter = document.StartPage();
            if (!painter)
                return -1;
            painter->drawText(QPointF(300, 300), QStringLiteral("page %1").arg(i + 1));
            if (const std::int32_t error = document.EndPage())
                return error;
        }
        return document.EndDoc();
    }
};

TEST_F(MachinePrintersTest, DestinationsAreListedBesideTheSuitesOwnPrintersAsCupsHasThem)
{
    pp::PrinterInfo2 own;
    // The process id keeps this name apart from those of other test runs, which matters because a
    // destination of the same name is added to the machine's CUPS below.
    own.printerName = QStringLiteral("QvilTest%1Own").arg(::getpid());
    own.portName = QStringLiteral("QVILFAX:");
    ASSERT_EQ(pp::AddPrinter(own), 0);
    CupsFilePrinter* desk = AddDestination(u"Desk"_qs, u"Front desk printer"_qs, u"Room 2"_qs);
    ASSERT_NE(desk, nullptr);
    // A destination named as one of the suite's printers is that printer, listed once.
    QString error;
    auto twin = CupsFilePrinter::Add(own.printerName, {}, {}, &error);
    ASSERT_TRUE(twin) << error.toStdString();

    QStringList names = pp::EnumPrinterNames();
    EXPECT_EQ(names.count(own.printerName), 1) << names.join(u", ").toStdString();
    EXPECT_TRUE(names.contains(desk->Name())) << names.join(u", ").toStdString();
    // The port tells the two apart: the twin prints to a file, so QVILFAX: shows that the suite's
    // own record won.
    EXPECT_EQ(Record(own.printerName).portName, u"QVILFAX:"_qs);

    const pp::PrinterInfo2 record = Record(desk->Name());
    EXPECT_EQ(record.printerName, desk->Name());
    EXPECT_EQ(record.portName, u"file:" + desk->Output());
    EXPECT_EQ(record.comment, u"Front desk printer"_qs);
    EXPECT_EQ(record.location, u"Room 2"_qs);
    // Both bits are in the mask, so this demands that local is set and network is clear, whatever
    // other attributes there are.
    EXPECT_EQ(record.attributes & (pp::kPrinterAttributeLocal | pp::kPrinterAttributeNetwork),
        pp::kPrinterAttributeLocal);
    EXPECT_EQ(record.status, 0u);

    // Stopped in CUPS: paused here, at the next look.
    ASSERT_TRUE(CupsFilePrinter::Run(u"cupsdisable"_qs, { desk->Name() }));
    EXPECT_EQ(Record(desk->Name()).status & pp::kPrinterStatusPaused, pp::kPrinterStatusPaused);

    // The machine's default is the suite's until the user chooses one.
    qputenv("LPDEST", desk->Name().toUtf8());
    QString name;
    ASSERT_EQ(pp::GetDefaultPrinter(&name), 0);
    EXPECT_EQ(name, desk->Name());
    ASSERT_EQ(pp::SetDefaultPrinter(own.printerName), 0);
    ASSERT_EQ(pp::GetDefaultPrinter(&name), 0);
    EXPECT_EQ(name, own.printerName);

    // Removed from CUPS: gone at the next enumeration.
    const QString gone = desk->Name();
    m_printers.clear();
    names = pp::EnumPrinterNames();
    EXPECT_FALSE(names.contains(gone)) << names.join(u", ").toStdString();
    pp::PrinterHandle handle = 0;
    EXPECT_EQ(pp::OpenPrinter(gone, pp::kPrinterAccessUse, &handle), pp::kErrorInvalidPrinterName);
}

TEST_F(MachinePrintersTest, PausingAMachinesPrinterPausesItInCups)
{
    CupsFilePrinter* desk = AddDestination(u"Pause"_qs);
    ASSERT_NE(desk, nullptr);
    // CUPS's own word on the destination: "disabled" when stopped.
    const auto stoppedInCups = [desk] {
        QString out;
        EXPECT_TRUE(CupsFilePrinter::Run(u"lpstat"_qs, { u"-p"_qs, desk->Name() }, &out))
            << out.toStdString();
        return out.contains(u"disabled"_qs);
    };
    ASSERT_FALSE(stoppedInCups());
    // Pausing has to come first: the destination was just seen running, and the second turn
    // resumes what the first one stopped. Each turn thus makes a real change of state.
    for (const bool pause : { true, false }) {
        SCOPED_TRACE(pause ? "pause" : "resume");
        pp::PrinterHandle handle = 0;
        ASSERT_EQ(pp::OpenPrinter(
                      desk->Name(), pp::kPrinterAccessAdminister | pp::kPrinterAccessUse, &handle),
            0);
        // With level 0 and no record, the call carries only the control command and no new printer
        // settings.
        EXPECT_EQ(pp::SetPrinter(handle, 0, nullptr,
                      pause ? pp::kPrinterControlPause : pp::kPrinterControlResume),
            0);
        pp::ClosePrinter(handle);
        EXPECT_EQ(stoppedInCups(), pause);
        // And so the record says at every later look, which CUPS answers.
        EXPECT_EQ((Record(desk->Name()).status & pp::kPrinterStatusPaused) != 0, pause);
    }
    // A destination CUPS no longer has cannot be paused, and the caller is told.
    const QString gone = desk->Name();
    pp::PrinterHandle handle = 0;
    // The handle is opened while the destination still exists, since opening a removed one fails
    // by name. The failure then has to come from SetPrinter itself.
    ASSERT_EQ(
        pp::OpenPrinter(gone, pp::kPrinterAccessAdminister | pp::kPrinterAccessUse, &handle), 0);
    m_printers.clear();
    EXPECT_NE(pp::SetPrinter(handle, 0, nullptr, pp::kPrinterControlPause), 0);
    pp::ClosePrinter(handle);
}

TEST_F(MachinePrintersTest, AJobArrivesAtTheDestinationAsOnePdfAndIsPrintedOnlyOnceCupsSaysSo)
{
    CupsFilePrinter* desk = AddDestination(u"Pdf"_qs);
    ASSERT_NE(desk, nullptr);
    ASSERT_EQ(Print(desk->Name(), 3), 0);
    std::vector<pp::JobInfo2> jobs = Jobs(desk->Name());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].document, u"Fax 7"_qs);
    EXPECT_EQ(jobs[0].totalPages, 3u);
    // Printed is not expected yet, as CUPS may still be working. Only an error or unfinished
    // spooling would be wrong at this point.
    EXPECT_EQ(jobs[0].status & (pp::kJobStatusError | pp::kJobStatusSpooling), 0u)
        << jobs[0].statusText.toStdString();
    // The destination is a raw queue: the file is the document the spooler handed over.
    EXPECT_EQ(desk->WaitForPdfPages(60000), 3);

    QDeadlineTimer deadline(60000);
    // Every pass opens the printer and lists its jobs afresh. The deadline only ends the loop, and
    // the checks after it decide whether the job was printed.
    while (!(Jobs(desk->Name()).at(0).status & pp::kJobStatusPrinted) && !deadline.hasExpired())
        QThread::msleep(100);
    jobs = Jobs(desk->Name());
    ASSERT_EQ(jobs.size(), 1u);
    // The whole status is compared, so no other bit may remain beside printed.
    EXPECT_EQ(jobs[0].status, pp::kJobStatusPrinted) << jobs[0].statusText.toStdString();
    EXPECT_EQ(jobs[0].pagesPrinted, 3u);
}

// CUPS printed the job, then its destination was removed and added again before the spooler
// looked: CUPS no longer knows the job, and never said it failed. It is not recorded as failed.
TEST_F(MachinePrintersTest, AJobCupsPrintedAndThenForgotIsNotRecordedAsFailed)
{
    CupsFilePrinter* desk = AddDestination(u"Forgot"_qs);
    ASSERT_NE(desk, nullptr);
    const QString name = desk->Name();
    ASSERT_EQ(Print(name, 2), 0);
    EXPECT_EQ(desk->WaitForPdfPages(60000), 2);
    // CUPS counts the job completed (not only written) before it forgets it with its printer.
    QString completed;
    QDeadlineTimer deadline(60000);
    // CUPS lists a job as the destination's name and a number, so finding the name among completed
    // jobs is enough. The spooler is deliberately not asked here: a call to Jobs could let it see
    // the completion for itself, and the forgotten job would go untested.
    while (!(CupsFilePrinter::Run(
                 u"lpstat"_qs, { u"-W"_qs, u"completed"_qs, u"-o"_qs, name }, &completed)
               && completed.contains(name))
        && !deadline.hasExpired())
        QThread::msleep(100);
    ASSERT_TRUE(completed.contains(name)) << completed.toStdString();
    m_printers.clear();
    // The same label is used again so that the lookup by the saved name finds a destination in
    // CUPS, but one without the old job.
    ASSERT_NE(AddDestination(u"Forgot"_qs), nullptr);

    const std::vector<pp::JobInfo2> jobs = Jobs(name);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].status & pp::kJobStatusError, 0u) << jobs[0].statusText.toStdString();
    EXPECT_EQ(jobs[0].status, pp::kJobStatusPrinted) << jobs[0].statusText.toStdString();
}

TEST_F(MachinePrintersTest, ADestinationThatCannotPrintFailsTheJobAndKeepsIt)
{
    // One way to make a destination unusable, with the error that EndDoc must then return.
    struct Case {
        const char* name;
        std::function<void(CupsFilePrinter&)> spoil; // after the document started
        std::int32_t error;
    };
    const Case cases[] = {
        { "stopped",
            [](CupsFilePrinter& p) { CupsFilePrinter::Run(u"cupsdisable"_qs, { p.Name() }); },
            pp::kErrorInvalidPrinterState },
        { "refusing jobs",
            [](CupsFilePrinter& p) { CupsFilePrinter::Run(u"cupsreject"_qs, { p.Name() }); },
            pp::kErrorInvalidPrinterState },
        { "removed",
            [](CupsFilePrinter& p) {
                // This removes the destination directly in CUPS while the fixture still holds its
                // object, so the printer's name can still be read afterwards.
                CupsFilePrinter::Run(u"lpadmin"_qs, { u"-x"_qs, p.Name() });
            },
            pp::kErrorPrinterDeleted },
        { "CUPS not answering",
            [this](CupsFilePrinter&) {
                // The variable stays set after this turn's spoil function returns, so the job list
                // below is also read while CUPS can't be reached.
                qputenv("CUPS_SERVER", QFile::encodeName(RootPath(u"run/gone.sock"_qs)));
            },
            1722 },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseMachineCups();
        // Every case gets a new destination, Fail1 to Fail4, so no turn inherits a spoiled one and
        // each job list holds exactly one job.
        CupsFilePrinter* printer = AddDestination(QStringLiteral("Fail%1").arg(++n));
        ASSERT_NE(printer, nullptr);
        pp::PrintDocument document;
        // Starting must succeed while the destination still works. The spoiling comes after the
        // page is drawn, so the error has to surface at EndDoc.
        ASSERT_EQ(document.StartDoc(printer->Name(), QStringLiteral("Fax 8")), 0);
        QPainter* painter = document.StartPage();
        ASSERT_NE(painter, nullptr);
        painter->drawText(QPointF(300, 300), QStringLiteral("page"));
        c.spoil(*printer);
        EXPECT_EQ(document.EndDoc(), c.error);

        const std::vector<pp::JobInfo2> jobs = Jobs(printer->Name());
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].status, pp::kJobStatusError);
        // Only the start is compared, which leaves room for details after the system's message.
        // Trimming drops any line break at its end.
        EXPECT_TRUE(jobs[0].statusText.startsWith(pp::SystemMessage(c.error).trimmed()))
            << jobs[0].statusText.toStdString();
        // A result of -1 means that no document arrived. The wait is short because nothing is
        // expected.
        EXPECT_EQ(printer->WaitForPdfPages(1500), -1);
    }
}

} // namespace

namespace {

class SpoolerLayoutTest : public qvil::test::WorldRootTest { };

// A spool folder written before the machine's printers were known keeps its printers and jobs.
TEST_F(SpoolerLayoutTest, AnOlderSpoolerDatabaseIsMigratedOnOpen)
{
    // The folder and database must be in place before the first spooler call, which is what opens
    // them.
    const QString folder = RootPath(u"spool"_qs);
    ASSERT_TRUE(QDir().mkpath(folder));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(folder + u"/spooler.db").constData(), &db), SQLITE_OK);
    // Running stops at the first failing statement, so SQLITE_OK means both tables and both rows
    // exist. The job's second value, 1, ties it to the printer with id 1.
    ASSERT_EQ(sqlite3_exec(db, R"sql(
CREATE TABLE printers(id INTEGER PRIMARY KEY, name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE,
    server TEXT NOT NULL, share TEXT NOT NULL, port TEXT NOT NULL, driver TEXT NOT NULL,
    comment TEXT NOT NULL, location TEXT NOT NULL, devmode BLOB NOT NULL, sepfile TEXT NOT NULL,
    processor TEXT NOT NULL, datatype TEXT NOT NULL, parameters TEXT NOT NULL,
    attributes INTEGER NOT NULL, priority INTEGER NOT NULL, defpriority INTEGER NOT NULL,
    starttime INTEGER NOT NULL, untiltime INTEGER NOT NULL, status INTEGER NOT NULL,
    ppm INTEGER NOT NULL);
CREATE TABLE jobs(id INTEGER PRIMARY KEY AUTOINCREMENT, printer INTEGER NOT NULL,
    position INTEGER NOT NULL, machine TEXT NOT NULL, user TEXT NOT NULL, document TEXT NOT NULL,
    notify TEXT NOT NULL, datatype TEXT NOT NULL, processor TEXT NOT NULL,
    parameters TEXT NOT NULL, driver TEXT NOT NULL, devmode BLOB NOT NULL,
    statustext TEXT NOT NULL, status INTEGER NOT NULL, priority INTEGER NOT NULL,
    starttime INTEGER NOT NULL, untiltime INTEGER NOT NULL, pages INTEGER NOT NULL,
    size INTEGER NOT NULL, submitted INTEGER NOT NULL, printed INTEGER NOT NULL,
    spool TEXT NOT NULL);
INSERT INTO printers VALUES(1, 'Old fax', 'OLD FAX', '', '', 'QVILFAX:', '', '', '', x'', '',
    'winprint', 'NT EMF 1.008', '', 64, 1, 1, 0, 0, 0, 0);
INSERT INTO jobs VALUES(1, 1, 1, '', 'user', 'Kept', '', 'NT EMF 1.008', 'winprint', '', '',
    x'', '', 0, 1, 0, 0, 1, 10, 0, 0, '');
)sql",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    // Closing here leaves no second connection to the file when the spooler opens and changes it.
    sqlite3_close(db);

    // The full list is compared, so the old printer must survive and nothing else may appear
    // beside it.
    EXPECT_EQ(pp::EnumPrinterNames(), QStringList { u"Old fax"_qs });
    pp::PrinterHandle handle = 0;
    ASSERT_EQ(pp::OpenPrinter(u"Old fax"_qs, pp::kPrinterAccessUse, &handle), 0);
    std::vector<pp::JobInfo2> jobs;
    EXPECT_EQ(pp::EnumJobs(handle, 0, 10, &jobs), 0);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].document, u"Kept"_qs);
    // Starting and ending a new document shows that the migrated tables also accept new jobs, not
    // just that old rows can be read.
    std::uint32_t job = 0;
    EXPECT_EQ(pp::StartDocPrinter(handle, u"New"_qs, {}, &job), 0);
    EXPECT_EQ(pp::EndDocPrinter(handle), 0);
    pp::ClosePrinter(handle);
}

} // namespace
