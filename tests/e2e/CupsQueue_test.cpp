#include "entry/CupsPrinter.h"
#include "foundation/SpoolJobs.h"
#include "outside/imaging/SpoolRender.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/CupsFilePrinter.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cups/cups.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qvil::test::PagesPdf;

// The CUPS job's state once it has ended; 0 when it did not end in time.
int EndedJobState(int jobId)
{
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        cups_job_t* jobs = nullptr;
        const int count
            = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "QvilOutlook", 0, CUPS_WHICHJOBS_ALL);
        int state = 0;
        for (int i = 0; i < count; ++i)
            if (jobs[i].id == jobId && jobs[i].state >= IPP_JSTATE_CANCELED)
                state = jobs[i].state;
        cupsFreeJobs(count, jobs);
        if (state != 0)
            return state;
        QThread::msleep(50);
    }
    return 0;
}

QString CupsMessageOfJob(int jobId)
{
    // CUPS logs a backend's "ERROR:" lines with the job's number.
    QFile log(u"/var/log/cups/error_log"_qs);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QByteArray tag = "] [Job " + QByteArray::number(jobId) + "] ";
    QString lines;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (line.startsWith("E ") && line.contains(tag))
            lines += QString::fromUtf8(line) + u'\n';
    // CUPS's log escapes quotes.
    return lines.replace(u"\\\""_qs, u"\""_qs).replace(u"\\'"_qs, u"'"_qs);
}

class CupsQueueTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the CUPS queue is installed by an administrator; run as root";
        }
        if (!cupsprinter::CupsRunning()) {
            GTEST_SKIP() << "CUPS is not running here (the test command starts cupsd as root)";
        }
        // The queue is the machine's: its tests (of every checkout) take turns with it.
        m_queueLock = ::open("/tmp/qvil-cups-queue-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(m_queueLock, 0);
        ASSERT_EQ(::flock(m_queueLock, LOCK_EX), 0);
        InstalledRootTest::SetUp();
        UseMachineCups();
        m_spool = RootPath(u"common/Korvane/QvilOffice/QvilSpool"_qs);
    }

    void TearDown() override
    {
        if (m_registered) {
            EXPECT_EQ(RunSetup({ u"--no-cups"_qs }), 0);
        }
        InstalledRootTest::TearDown();
        if (m_queueLock >= 0)
            ::close(m_queueLock);
    }

    int RunSetup(const QStringList& args)
    {
        QProcess setup;
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(platform::InstallDir() + u"/QvilSetup"_qs, args);
        if (!setup.waitForFinished(60000))
            return -1;
        m_setupOutput = QString::fromUtf8(setup.readAll());
        return setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : -1;
    }

    // Prints the file with lp and gives the CUPS job's number.
    static int Lp(const QString& file)
    {
        QProcess lp;
        lp.setProcessChannelMode(QProcess::MergedChannels);
        lp.start(u"lp"_qs, { u"-d"_qs, u"QvilOutlook"_qs, file });
        if (!lp.waitForFinished(30000) || lp.exitCode() != 0)
            return 0;
        static const QRegularExpression id(u"QvilOutlook-(\\d+)"_qs);
        return id.match(QString::fromUtf8(lp.readAll())).captured(1).toInt();
    }

    // The wizard the print watcher started, once it shows.
    static platform::Hwnd Wizard()
    {
        namespace win = platform::windows;
        QDeadlineTimer shown(60000);
        while (!shown.hasExpired()) {
            for (const win::WindowInfo& window : win::EnumWindows())
                if (window.visible && window.caption == u"New Fax Wizard - Cover Page"_qs)
                    return window.handle;
            QThread::msleep(20);
        }
        return 0;
    }

    // Closes the wizard (the close box is Cancel) and waits until its run has ended and its job
    // is gone.
    bool CloseTheWizard(platform::Hwnd wizard) const
    {
        namespace win = platform::windows;
        QStringList claimed;
        for (const QString& home : SpoolJobs::Homes(m_spool))
            if (SpoolJobs::IsClaimed(home))
                claimed << home;
        if (wizard == 0 || claimed.size() != 1 || !win::CloseWindow(wizard))
            return false;
        const auto done
            = [&] { return !win::GetWindowInfo(wizard) && !QFileInfo::exists(claimed.first()); };
        QDeadlineTimer ended(60000);
        while (!done() && !ended.hasExpired())
            QThread::msleep(20);
        return done();
    }

    // The page files that reached the spool folder or a job's home below it.
    QStringList PageFiles() const
    {
        QStringList pages = QDir(m_spool).entryList({ u"*.emf"_qs }, QDir::Files, QDir::Name);
        for (const QString& home : SpoolJobs::Homes(m_spool))
            for (const QString& page : SpoolJobs::PagesOf(home))
                pages << QFileInfo(home).fileName() + u'/' + page;
        return pages;
    }

    QString m_spool;
    QString m_setupOutput;
    bool m_registered = false;
    int m_queueLock = -1;
};

// A Unix user of the machine for one test, without a world root; removed with this object.
class OtherUser {
public:
    OtherUser()
        : m_name(u"qvilcups%1"_qs.arg(::getpid()))
    {
        m_made = QProcess::execute(u"useradd"_qs, { u"-M"_qs, u"-N"_qs, m_name }) == 0;
    }
    ~OtherUser()
    {
        if (m_made)
            QProcess::execute(u"userdel"_qs, { m_name });
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    bool Made() const { return m_made; }
    const QString& Name() const { return m_name; }

    // Runs the command as this user, without a terminal (a password prompt fails at once);
    // gives its exit code and output.
    int Run(const QString& program, const QStringList& arguments, QString* output) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(u"setsid"_qs,
            QStringList { u"-w"_qs, u"runuser"_qs, u"-u"_qs, m_name, u"--"_qs, program }
                + arguments);
        if (!process.waitForFinished(60000))
            return -1;
        *output = QString::fromUtf8(process.readAll());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private:
    QString m_name;
    bool m_made = false;
};

TEST_F(CupsQueueTest, JobsPrintedToTheQueueReachTheFaxPrinterWholeOrFailInCups)
{
    ASSERT_EQ(RunSetup({ u"--cups"_qs }), 0) << m_setupOutput.toStdString();
    m_registered = true;
    EXPECT_TRUE(m_setupOutput.contains(u"CUPS queue \"QvilOutlook\""_qs))
        << m_setupOutput.toStdString();

    // The print watcher of the user's session starts the main program for each job.
    QProcess watcher;
    watcher.start(platform::InstallDir() + u"/Jobcatch"_qs, {});
    ASSERT_TRUE(watcher.waitForStarted(10000));
    QDeadlineTimer up(20000);
    while (platform::windows::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs) == 0 && !up.hasExpired())
        QThread::msleep(20);

    struct Case {
        const char* name;
        QByteArray pdf;
        int pages; // 0: the job fails in CUPS
    };
    const Case cases[] = {
        { "three pages", PagesPdf(3), 3 },
        { "no page", PagesPdf(0), 0 },
        { "damaged", QByteArray("%PDF-1.4\nnot a document\n"), 0 },
        { "one page", PagesPdf(1), 1 },
    };
    // One wizard after another, each listing its job's pages as one document; closing it
    // (Cancel) ends the job, and the next job's wizard comes.
    const auto wizardOffers = [&](int pages) {
        const platform::Hwnd wizard = Wizard();
        EXPECT_NE(wizard, 0u);
        const QStringList listed = qvil::test::ListedDocuments(wizard);
        EXPECT_EQ(listed.size(), 1) << listed.join(u'|').toStdString();
        EXPECT_TRUE(
            listed.value(0).endsWith(pages == 1 ? u" (1 page)"_qs : u" (%1 pages)"_qs.arg(pages)))
            << listed.join(u'|').toStdString();
        return wizard;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = RootPath(u"temp/printed.pdf"_qs);
        qvil::test::WriteFile(file, c.pdf);
        const int job = Lp(file);
        ASSERT_GT(job, 0);
        const int state = EndedJobState(job);
        if (c.pages > 0) {
            EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << CupsMessageOfJob(job).toStdString();
            // The job is in the user's spooler when CUPS hears of success: the spool copier
            // it started writes its pages, and the wizard starts on them.
            ASSERT_TRUE(CloseTheWizard(wizardOffers(c.pages)));
        } else {
            EXPECT_EQ(state, IPP_JSTATE_ABORTED);
            EXPECT_TRUE(CupsMessageOfJob(job).contains(u"not handed to the fax printer"_qs))
                << CupsMessageOfJob(job).toStdString();
        }
        EXPECT_EQ(PageFiles(), QStringList());
    }

    // Two programs printing at the same moment: both jobs arrive whole, each its own fax.
    qvil::test::WriteFile(RootPath(u"temp/first.pdf"_qs), PagesPdf(3));
    qvil::test::WriteFile(RootPath(u"temp/second.pdf"_qs), PagesPdf(2));
    const int first = Lp(RootPath(u"temp/first.pdf"_qs));
    const int second = Lp(RootPath(u"temp/second.pdf"_qs));
    EXPECT_EQ(EndedJobState(first), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(EndedJobState(second), IPP_JSTATE_COMPLETED);
    ASSERT_TRUE(CloseTheWizard(wizardOffers(3)));
    ASSERT_TRUE(CloseTheWizard(wizardOffers(2)));
    EXPECT_EQ(SpoolJobs::Homes(m_spool), QStringList());

    ASSERT_EQ(platform::windows::PostMessage(
                  platform::windows::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs), 0x0111, 105, 0),
        0);
    EXPECT_TRUE(watcher.waitForFinished(20000));

    // Taken back: the queue is gone.
    ASSERT_EQ(RunSetup({ u"--no-cups"_qs }), 0) << m_setupOutput.toStdString();
    m_registered = false;
    EXPECT_FALSE(QFile::exists(cupsprinter::BackendFolder() + u"/qvilfax"_qs));
    EXPECT_EQ(Lp(RootPath(u"temp/printed.pdf"_qs)), 0);
}

// Another local user prints in the name of the user whose world root the queue serves: CUPS
// verifies who prints, so the job is that other user's (who has no world root) or none, and
// no page reaches the spool folder. A queue that lost its policy takes no job at all.
TEST_F(CupsQueueTest, AJobPrintedInAnotherUsersNameNeverReachesTheirFaxPrinter)
{
    ASSERT_EQ(RunSetup({ u"--cups"_qs }), 0) << m_setupOutput.toStdString();
    m_registered = true;
    // The policy is added to CUPS's settings once.
    QFile settings(u"/etc/cups/cupsd.conf"_qs);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll().count("<Policy qviloffice>"), 1);
    ASSERT_EQ(RunSetup({ u"--cups"_qs }), 0) << m_setupOutput.toStdString();

    const OtherUser other;
    ASSERT_TRUE(other.Made());
    // The other user must be able to read what it prints.
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
    const QString pdf = shared.filePath(u"printed.pdf"_qs);
    qvil::test::WriteFile(pdf, PagesPdf(1));
    ::chmod(QFile::encodeName(pdf).constData(), 0644);
    const QString forged = shared.filePath(u"forged.test"_qs);
    // An IPP client that claims the name both ways CUPS reads one.
    qvil::test::WriteFile(forged,
        "{\n OPERATION Print-Job\n GROUP operation-attributes-tag\n"
        " ATTR charset attributes-charset utf-8\n ATTR language attributes-natural-language en\n"
        " ATTR uri printer-uri $uri\n ATTR name requesting-user-name root\n"
        " ATTR name job-originating-user-name root\n"
        " ATTR mimeMediaType document-format application/pdf\n FILE "
            + pdf.toUtf8() + "\n DISPLAY job-id\n}\n");
    ::chmod(QFile::encodeName(forged).constData(), 0644);

    struct Case {
        const char* name;
        QString program;
        QStringList args;
    };
    const Case cases[] = {
        { "lp -U root", u"lp"_qs, { u"-U"_qs, u"root"_qs, u"-d"_qs, u"QvilOutlook"_qs, pdf } },
        { "IPP request naming root", u"ipptool"_qs,
            { u"-tv"_qs, u"ipp://%2Frun%2Fcups%2Fcups.sock/printers/QvilOutlook"_qs, forged } },
        { "the user's own name", u"lp"_qs, { u"-d"_qs, u"QvilOutlook"_qs, pdf } },
    };
    static const QRegularExpression jobId(u"(?:QvilOutlook-|job-id \\(integer\\) = )(\\d+)"_qs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString output;
        const int exitCode = other.Run(c.program, c.args, &output);
        const int job = jobId.match(output).captured(1).toInt();
        if (job > 0) {
            // CUPS took the job as the other user's, and the backend refused it for them.
            EXPECT_EQ(EndedJobState(job), IPP_JSTATE_ABORTED) << output.toStdString();
            EXPECT_TRUE(CupsMessageOfJob(job).contains(
                u"the user \"%1\" has no QvilOffice world root"_qs.arg(other.Name())))
                << CupsMessageOfJob(job).toStdString();
        } else {
            EXPECT_NE(exitCode, 0) << output.toStdString();
            EXPECT_TRUE(output.contains(u"Unauthorized"_qs) || output.contains(u"Forbidden"_qs))
                << output.toStdString();
        }
        EXPECT_EQ(PageFiles(), QStringList());
    }

    // A queue whose policy was changed cannot tell who printed: its jobs fail with the reason.
    QString changed;
    ASSERT_TRUE(qvil::test::CupsFilePrinter::Run(u"lpadmin"_qs,
        { u"-p"_qs, u"QvilOutlook"_qs, u"-o"_qs, u"printer-op-policy=default"_qs }, &changed))
        << changed.toStdString();
    const int job = Lp(pdf);
    ASSERT_GT(job, 0);
    EXPECT_EQ(EndedJobState(job), IPP_JSTATE_ABORTED);
    EXPECT_TRUE(CupsMessageOfJob(job).contains(
        u"the queue \"QvilOutlook\" does not make CUPS verify who prints (its policy is \"default\""_qs))
        << CupsMessageOfJob(job).toStdString();
    EXPECT_EQ(PageFiles(), QStringList());
}

} // namespace

namespace {

// The rows of the wizard's document list, read through the window as a user sees them.
QStringList WizardDocuments(platform::Hwnd page)
{
    namespace win = platform::windows;
    QStringList rows;
    for (int row = 0; win::SelectControlItem(page, u"lvAttaches"_qs, row).has_value(); ++row)
        rows << win::GetControlText(page, u"lvAttaches"_qs).value_or(QString());
    return rows;
}

// A job printed through the queue while the print watcher is off waits in a home of its own.
// A "sendnow" of another document takes the spool folder over without reaching it, and its fax
// has its own page only. The watcher's
// start then offers the job alone, whole. The job reaches the fax printer as the backend hands
// it over, through the print helper as the printing user (CUPS need not run).
class CupsHandOverTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;
};

TEST_F(CupsHandOverTest, AJobPrintedWhileTheWatcherIsOffSurvivesTheNextSendNow)
{
    namespace win = platform::windows;
    SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
        platform::ProgramVersionText());
    const QString spool = RootPath(u"common/Korvane/QvilOffice/QvilSpool"_qs);
    const auto pageFiles = [](const QString& folder) {
        return QDir(folder).entryList({ u"*.emf"_qs }, QDir::Files, QDir::Name);
    };

    // Printed while no watcher runs: the job's three pages wait in a home of its own.
    const QString report = RootPath(u"temp/report.pdf"_qs);
    qvil::test::WriteFile(report, PagesPdf(3));
    QProcess printTo;
    printTo.setProcessChannelMode(QProcess::MergedChannels);
    printTo.start(platform::InstallDir() + u"/QvilPrintTo"_qs, { report, u"QvilOutlook"_qs });
    ASSERT_TRUE(printTo.waitForFinished(120000));
    ASSERT_EQ(printTo.exitCode(), 0) << printTo.readAll().toStdString();
    ASSERT_TRUE(qvil::test::PumpUntil([&] { return SpoolJobs::Homes(spool).size() == 1; }, 60000));

    // Another document is sent now: its fax reaches the other modem with its one page.
    telvox::RegisterTelvoxClasses();
    auto control = platform::com::CreateObject(u"TelvoxCtrl.Telvox"_qs);
    ASSERT_TRUE(control.has_value());
    int receivedId = 0;
    (*control)->Events()->Advise([&](const platform::com::EventInfo& e,
                                     std::vector<platform::com::Variant>& a) {
        if (e.position == telvox::kEventFaxLogAdd && a[0].ToInt32().value() == telvox::kAddReceived)
            receivedId = a[1].ToInt32().value();
    });
    const QString letter = RootPath(u"letter.txt"_qs);
    qvil::test::WriteFile(letter, "Dear Bob,\r\nhello.\r\n");
    const QString script = RootPath(u"dialogs"_qs);
    qvil::test::WriteFile(script, {});
    QProcess sendNow;
    qvil::test::StartMainProgram(
        sendNow, u"sendnow;;Bob#;555-0102#;"_qs + letter + u"#"_qs, script);
    ASSERT_TRUE(
        qvil::test::PumpUntil([&] { return sendNow.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(sendNow.exitCode(), 0) << qvil::test::ReadFile(script + u".shown"_qs).toStdString();
    ASSERT_TRUE(qvil::test::PumpUntil([&] { return receivedId != 0; }, 60000));
    auto fax = (*control)->Get(48, { platform::com::Variant(std::int32_t { receivedId }) });
    ASSERT_TRUE(fax.has_value() && fax->ToObject());
    const auto received = telvox::ReadFaxPages(fax->ToObject()->Get(7).value().ToText().value());
    ASSERT_TRUE(received.has_value()) << received.error().toStdString();
    EXPECT_EQ(received->size(), 1u);

    // The printed job waits whole in its home for the watcher.
    const QStringList held = QDir(spool + u"/Jobs"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(held.size(), 1) << held.join(u' ').toStdString();
    EXPECT_EQ(pageFiles(spool + u"/Jobs/"_qs + held.first()).size(), 3);
    EXPECT_EQ(pageFiles(spool), QStringList());

    // The watcher starts: the job's wizard opens with the job's pages, and only them.
    QProcess watcher;
    watcher.start(platform::InstallDir() + u"/Jobcatch"_qs, {});
    ASSERT_TRUE(watcher.waitForStarted(10000));
    const platform::Hwnd page = win::WaitForWindow(
        u"ThunderRT6FormDC"_qs, u"New Fax Wizard - Cover Page"_qs, 60000, win::Visibility::Shown);
    ASSERT_NE(page, 0u);
    const QStringList folders
        = QDir(RootPath(u"temp"_qs)).entryList({ u"QvilPages-*"_qs }, QDir::Dirs);
    ASSERT_EQ(folders.size(), 1) << folders.join(u' ').toStdString();
    EXPECT_EQ(pageFiles(RootPath(u"temp/"_qs) + folders.first()).size(), 3);
    EXPECT_EQ(WizardDocuments(page), QStringList { u"report.pdf (3 pages)"_qs });
    EXPECT_FALSE(qvil::test::ReadFile(RootPath(u"appdata/Korvane/QvilOffice/Logs/Errors.log"_qs))
                     .contains("are gone"));

    // The wizard's close box ends its run and the job (the user cancelled it).
    ASSERT_TRUE(win::CloseWindow(page).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(page, 60000));
    EXPECT_TRUE(qvil::test::PumpUntil(
        [&] {
            return pageFiles(spool).isEmpty()
                && QDir(spool + u"/Jobs"_qs)
                       .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)
                       .isEmpty();
        },
        60000));
    ASSERT_EQ(win::PostMessage(win::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs), 0x0111, 105, 0), 0);
    EXPECT_TRUE(watcher.waitForFinished(20000));
}

// The box around a fax page's black pixels; an empty box for a white page.
QRect BlackBox(const telvox::FaxPage& page)
{
    QRect box;
    for (int y = 0; y < page.height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(page.bits.constData())
            + y * page.BytesPerRow();
        for (int x = 0; x < page.width; ++x)
            if (row[x / 8] & (0x80 >> (x % 8)))
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

// Text printed from another program through the queue: CUPS's text filter lays it out inside
// the printable area the queue's printer description declares, and the fax image keeps that
// margin on every side, so no word is cut at the page's edge.
TEST_F(CupsHandOverTest, TextPrintedThroughTheQueueKeepsItsMarginsInTheFaxImage)
{
    const QString cupsfilter = u"/usr/sbin/cupsfilter"_qs;
    if (!QFileInfo(cupsfilter).isExecutable())
        QVIL_SKIP_OR_FAIL("CUPS's cupsfilter is not installed");
    // Lines longer than a page is wide, and more of them than a page holds.
    QByteArray words;
    for (int line = 0; line < 80; ++line)
        words += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                 "incididunt ut labore et dolore magna aliqua, line "
            + QByteArray::number(line) + "\n";
    const QString text = RootPath(u"temp/words.txt"_qs);
    qvil::test::WriteFile(text, words);
    // What CUPS's filters make of the text for the queue, as the backend receives it.
    const QString pdf = RootPath(u"temp/words.pdf"_qs);
    QProcess filter;
    filter.setStandardOutputFile(pdf);
    filter.start(cupsfilter,
        { u"-p"_qs, platform::InstallDir() + u"/QvilOutlook.ppd"_qs, u"-m"_qs,
            u"application/pdf"_qs, text });
    ASSERT_TRUE(filter.waitForFinished(60000));
    ASSERT_EQ(filter.exitCode(), 0) << filter.readAllStandardError().toStdString();

    QProcess printTo;
    printTo.setProcessChannelMode(QProcess::MergedChannels);
    printTo.start(platform::InstallDir() + u"/QvilPrintTo"_qs, { pdf, u"QvilOutlook"_qs });
    ASSERT_TRUE(printTo.waitForFinished(120000));
    ASSERT_EQ(printTo.exitCode(), 0) << printTo.readAll().toStdString();
    const QString spool = RootPath(u"common/Korvane/QvilOffice/QvilSpool"_qs);
    ASSERT_TRUE(qvil::test::PumpUntil([&] { return SpoolJobs::Homes(spool).size() == 1; }, 60000));
    const QString home = SpoolJobs::Homes(spool).constFirst();
    const auto rendered = imaging::RenderSpool(home, { .keep = true, .silent = true });
    ASSERT_TRUE(rendered.has_value()) << rendered.error().toStdString();
    ASSERT_GE(rendered->documentPages, 1);
    const auto pages = telvox::ReadFaxPages(home + u"/Fax.tif"_qs);
    ASSERT_TRUE(pages.has_value()) << pages.error().toStdString();
    const telvox::FaxPage& page = pages->front();
    const QRect box = BlackBox(page);
    ASSERT_FALSE(box.isEmpty());
    // At least 5 mm of white on every side of the text.
    const int marginX = int(5 / 25.4 * page.xDpi);
    const int marginY = int(5 / 25.4 * page.yDpi);
    EXPECT_GE(box.left(), marginX);
    EXPECT_GE(page.width - 1 - box.right(), marginX);
    EXPECT_GE(box.top(), marginY);
    EXPECT_GE(page.height - 1 - box.bottom(), marginY);
}

} // namespace

namespace {

// The backend as CUPS starts it, without the scheduler: what it answers and what CUPS's log
// would get.
TEST(CupsBackendTest, JobsItCannotPlaceFailWithAReason)
{
    const QString file = QDir::temp().filePath(u"qvil-backend-test.pdf"_qs);
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* output;
    };
    const Case cases[] = {
        { "device listing", {}, 0, "direct qvilfax " },
        { "unknown user", { u"7"_qs, u"no-such-user-qvil"_qs, u"t"_qs, u"1"_qs, u""_qs, file }, 1,
            "ERROR: the user \"no-such-user-qvil\" is not known on this machine" },
        { "user without a world root", { u"7"_qs, u"nobody"_qs, u"t"_qs, u"1"_qs, u""_qs, file }, 1,
            "ERROR: the user \"nobody\" has no QvilOffice world root" },
        { "wrong arguments", { u"7"_qs, u"nobody"_qs }, 1, "ERROR: usage:" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess backend;
        backend.setProcessChannelMode(QProcess::MergedChannels);
        backend.start(platform::InstallDir() + u"/QvilCupsBackend"_qs, c.args);
        ASSERT_TRUE(backend.waitForFinished(30000));
        EXPECT_EQ(backend.exitCode(), c.exitCode);
        const QByteArray output = backend.readAll();
        EXPECT_TRUE(output.contains(c.output)) << output.toStdString();
    }
}

} // namespace
