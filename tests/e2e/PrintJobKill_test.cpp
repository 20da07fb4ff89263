// Another program's print job under kills: while the print watcher runs, another program
// prints a three-page B.pdf to the fax printer and a "sendnow" of a text runs beside its wizard.
// The sendnow, the wizard showing B, both of them, the watcher or the spool copier is killed at
// one of ten moments; in twenty more rounds nothing is. Each round ends with B faxed once, or
// offered again whole and then cancelled by the user: never lost, never split, never mixed
// with the text's pages, never faxed twice.
#include "foundation/SpoolJobs.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace win = platform::windows;
using qvil::test::PumpUntil;

constexpr int kWindowTimeoutMs = 120000;
const QString kCoverPage = QStringLiteral("New Fax Wizard - Cover Page");
const QStringList kB { QStringLiteral("B.pdf (3 pages)") };
// B is faxed to a number no modem answers: the fax is queued, nothing more is needed of it.
const QString kBNumber = QStringLiteral("5550199");

enum class Kill { None, SendNow, Wizard, Both, Watcher, Copier };

class PrintJobKillTest : public qvil::test::InstalledRootTest {
protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        if (HasFatalFailure())
            return;
        SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
            platform::ProgramVersionText());
        m_spool = RootPath(u"common/Korvane/QvilOffice/QvilSpool"_qs);
        m_letter = RootPath(u"A.txt"_qs);
        QByteArray text;
        for (int line = 1; line <= 220; ++line)
            text += "Line " + QByteArray::number(line) + " of the letter.\r\n";
        qvil::test::WriteFile(m_letter, text);
        m_report = RootPath(u"B.pdf"_qs);
        qvil::test::WriteFile(m_report, qvil::test::PagesPdf(3));
        m_script = RootPath(u"dialogs"_qs);
        qvil::test::WriteFile(m_script, {});

        // Each fax queued with the engine, by the name it is sent to.
        telvox::RegisterTelvoxClasses();
        auto control = platform::com::CreateObject(u"TelvoxCtrl.Telvox"_qs);
        ASSERT_TRUE(control.has_value());
        m_engine = *control;
        m_engine->Events()->Advise(
            [this](const platform::com::EventInfo& e, std::vector<platform::com::Variant>& a) {
                if (e.position != telvox::kEventFaxLogAdd
                    || a[0].ToInt32().value() != telvox::kAddPending)
                    return;
                auto fax = m_engine->Get(48, { platform::com::Variant(a[1].ToInt32().value()) });
                const auto* record = fax && fax->ToObject()
                    ? dynamic_cast<const telvox::TelvoxFax*>(fax->ToObject().get())
                    : nullptr;
                // A fax waiting for its retry is pending again: each fax counts once.
                if (record && record->Record().value(u"ToName"_qs).toString() == u"Bee"_qs)
                    m_bQueued.insert(a[1].ToInt32().value());
            });
        ASSERT_NO_FATAL_FAILURE(StartWatcher());
    }

    void TearDown() override
    {
        if (m_watcher.state() != QProcess::NotRunning) {
            (void)win::PostMessage(win::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs), 0x0111, 105, 0);
            if (!m_watcher.waitForFinished(20000))
                m_watcher.kill();
        }
        for (const auto& p : RootProcesses())
            if (p.name == u"QvilWzrd"_qs)
                ::kill(pid_t(p.pid), SIGKILL);
        m_engine.reset();
        InstalledRootTest::TearDown();
    }

    void StartWatcher()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QVIL_DIALOG_SCRIPT"_qs, m_script);
        m_watcher.setProcessEnvironment(env);
        m_watcher.start(platform::InstallDir() + u"/Jobcatch"_qs, {});
        ASSERT_TRUE(m_watcher.waitForStarted(10000));
        ASSERT_TRUE(
            PumpUntil([] { return win::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs) != 0; }, 20000));
    }

    void PrintB()
    {
        m_printTo.setProcessChannelMode(QProcess::MergedChannels);
        m_printTo.start(
            platform::InstallDir() + u"/QvilPrintTo"_qs, { m_report, u"QvilOutlook"_qs });
        ASSERT_TRUE(m_printTo.waitForStarted(10000));
    }

    void StartSendNow()
    {
        qvil::test::StartMainProgram(
            m_sendNow, u"sendnow;;Bob#;555-0102#;"_qs + m_letter + u"#"_qs, m_script);
    }

    // The wizard that offers B, with B alone; 0 (and a failure) when none comes.
    platform::Hwnd WizardOfB()
    {
        const platform::Hwnd page = win::WaitForWindow(
            u"ThunderRT6FormDC"_qs, kCoverPage, kWindowTimeoutMs, win::Visibility::Shown);
        EXPECT_NE(page, 0u) << State().toStdString();
        if (page == 0)
            return 0;
        // The list is filled as the page loads: it is read once the page shows.
        QStringList listed;
        PumpUntil([&] { return !(listed = qvil::test::ListedDocuments(page)).isEmpty(); }, 20000);
        EXPECT_EQ(listed, kB) << State().toStdString();
        return listed == kB ? page : 0;
    }

    static qint64 ProcessOf(platform::Hwnd window)
    {
        const auto info = win::GetWindowInfo(window);
        return info ? qint64(info->process) : 0;
    }

    // The user sends B from its wizard: no cover page, a recipient, Finish.
    void SendB(platform::Hwnd page)
    {
        ASSERT_TRUE(win::SetControlCheck(page, u"chkCoverPage"_qs, win::kBstUnchecked));
        ASSERT_TRUE(win::ClickControl(page, u"btnNext"_qs).has_value());
        const platform::Hwnd send = win::WaitForWindow(
            u"ThunderRT6FormDC"_qs, u"Send a Fax..."_qs, kWindowTimeoutMs, win::Visibility::Shown);
        ASSERT_NE(send, 0u);
        ASSERT_TRUE(win::SetControlText(send, u"txtRecipName"_qs, u"Bee"_qs));
        ASSERT_TRUE(win::SetControlText(send, u"txtRecipFax"_qs, kBNumber));
        ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
        ASSERT_TRUE(win::WaitForWindowEnd(send, kWindowTimeoutMs));
        ++m_bSent;
    }

    // The user cancels B's wizard (its close box).
    static void CancelB(platform::Hwnd page)
    {
        ASSERT_TRUE(win::CloseWindow(page).has_value());
        ASSERT_TRUE(win::WaitForWindowEnd(page, kWindowTimeoutMs));
    }

    // The round's end: B's job is done and nothing is left of it, and the next round starts
    // with no run of the main program.
    void EndRound()
    {
        EXPECT_TRUE(PumpUntil(
            [&] {
                for (const auto& p : RootProcesses())
                    if (p.name == u"QvilWzrd"_qs)
                        return false;
                return SpoolJobs::Homes(m_spool).isEmpty();
            },
            kWindowTimeoutMs))
            << State().toStdString();
        if (m_printTo.state() != QProcess::NotRunning) {
            EXPECT_TRUE(m_printTo.waitForFinished(kWindowTimeoutMs));
        }
        EXPECT_EQ(m_printTo.exitCode(), 0) << m_printTo.readAll().toStdString();
        if (m_sendNow.state() != QProcess::NotRunning)
            m_sendNow.waitForFinished(kWindowTimeoutMs);
    }

    // What the spool folder and the homes hold, for the message of a failed round.
    QString State() const
    {
        QStringList lines;
        for (const QString& folder : QStringList { m_spool, m_spool + u"/Jobs"_qs }) {
            const QDir dir(folder);
            for (const QString& name : dir.entryList(
                     QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
                QString line = dir.filePath(name);
                if (QFileInfo(line).isDir())
                    line += u": "_qs + QDir(line).entryList(QDir::Files).join(u' ');
                lines << line;
            }
        }
        for (const win::WindowInfo& window : win::EnumWindows())
            if (window.visible)
                lines << u"window: "_qs + window.caption;
        return lines.join(u'\n');
    }

    // Kills the copier that writes B's home once it has made the count of changes of file
    // names below "Jobs". Whether it was still running then.
    bool KillCopierAt(int changes)
    {
        const QString jobs = SpoolJobs::JobsFolderIn(m_spool);
        QDir().mkpath(jobs);
        const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        constexpr std::uint32_t kNames = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
        ::inotify_add_watch(notify, QFile::encodeName(jobs).constData(), kNames | IN_ONLYDIR);
        bool killed = false;
        qint64 copier = 0;
        int seen = 0;
        const QDeadlineTimer deadline(kWindowTimeoutMs);
        alignas(inotify_event) char buffer[16 * 1024];
        while (!killed && !deadline.hasExpired()) {
            pollfd fd { notify, POLLIN, 0 };
            if (::poll(&fd, 1, 20) > 0) {
                const ssize_t got = ::read(notify, buffer, sizeof buffer);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += ssize_t(sizeof(inotify_event)) + event->len;
                    if ((event->mask & IN_ISDIR) && (event->mask & IN_CREATE))
                        ::inotify_add_watch(notify,
                            QFile::encodeName(jobs + u'/' + QFile::decodeName(event->name))
                                .constData(),
                            kNames | IN_ONLYDIR);
                    ++seen;
                }
            }
            if (copier == 0)
                for (const auto& p : RootProcesses())
                    if (p.name == u"Jobmirror"_qs)
                        copier = p.pid;
            // A copier that ended first (maybe before it was seen) was too quick for this
            // moment: its job has its home.
            if (copier > 0 ? ::kill(pid_t(copier), 0) != 0 : !SpoolJobs::Homes(m_spool).isEmpty())
                break;
            if (copier > 0 && seen >= changes)
                killed = ::kill(pid_t(copier), SIGKILL) == 0;
        }
        ::close(notify);
        return killed;
    }

    // One round: B printed, a sendnow beside its wizard, the kill at a moment, and the end.
    void Round(Kill kill, int moment)
    {
        ASSERT_NO_FATAL_FAILURE(PrintB());
        if (kill == Kill::Watcher) {
            QThread::msleep(moment);
            const QStringList homes = SpoolJobs::Homes(m_spool);
            ++m_atKill[homes.isEmpty()                    ? u"before B had its home"_qs
                    : SpoolJobs::IsClaimed(homes.first()) ? u"B claimed by its wizard"_qs
                                                          : u"B waiting unclaimed"_qs];
            m_watcher.kill();
            ++m_landed;
            ASSERT_TRUE(m_watcher.waitForFinished(20000));
            ASSERT_NO_FATAL_FAILURE(StartWatcher());
        } else if (kill == Kill::Copier) {
            if (KillCopierAt(moment))
                ++m_landed;
        }
        platform::Hwnd page = WizardOfB();
        ASSERT_NE(page, 0u);
        if (kill == Kill::Watcher || kill == Kill::Copier) {
            ASSERT_NO_FATAL_FAILURE(CancelB(page));
            return EndRound();
        }
        ASSERT_NO_FATAL_FAILURE(StartSendNow());
        const qint64 wizard = ProcessOf(page);
        // A moment below 0 is that long after the sendnow ended.
        if (moment < 0) {
            EXPECT_TRUE(m_sendNow.waitForFinished(kWindowTimeoutMs));
        }
        QThread::msleep(std::abs(moment));
        if (kill == Kill::SendNow || kill == Kill::Both) {
            if (m_sendNow.state() != QProcess::NotRunning)
                ++m_landed;
            m_sendNow.kill();
        }
        if (kill == Kill::Wizard || kill == Kill::Both) {
            if (kill == Kill::Wizard)
                ++m_landed;
            ASSERT_EQ(::kill(pid_t(wizard), SIGKILL), 0);
            ASSERT_TRUE(win::WaitForWindowEnd(page, kWindowTimeoutMs));
            // Offered again, whole, once the sendnow's window has gone.
            page = WizardOfB();
            ASSERT_NE(page, 0u);
            ASSERT_NO_FATAL_FAILURE(CancelB(page));
            return EndRound();
        }
        // The wizard lived through it: it still shows B alone, and B is faxed.
        EXPECT_EQ(qvil::test::ListedDocuments(page), kB);
        ASSERT_NO_FATAL_FAILURE(SendB(page));
        EndRound();
    }

    void Rounds(Kill kill, const std::vector<int>& moments)
    {
        for (const int moment : moments) {
            SCOPED_TRACE(moment);
            ASSERT_NO_FATAL_FAILURE(Round(kill, moment));
        }
        // Every B sent was queued once, and none other.
        EXPECT_TRUE(PumpUntil([&] { return m_bQueued.size() >= m_bSent; }, kWindowTimeoutMs));
        EXPECT_EQ(m_bQueued.size(), m_bSent);
        QStringList states;
        for (auto it = m_atKill.cbegin(); it != m_atKill.cend(); ++it)
            states << u"%1: %2"_qs.arg(it.key()).arg(it.value());
        std::printf("[ rounds   ] %zu rounds, %d kills landed in a live process, %d faxes of B "
                    "sent%s\n",
            moments.size(), m_landed, m_bSent,
            qPrintable(states.isEmpty() ? QString() : u" ("_qs + states.join(u", "_qs) + u')'));
    }

    QString m_spool;
    QString m_letter;
    QString m_report;
    QString m_script;
    QProcess m_watcher;
    QProcess m_printTo;
    QProcess m_sendNow;
    platform::com::DispatchPtr m_engine;
    QSet<int> m_bQueued;
    int m_bSent = 0;
    int m_landed = 0;
    QMap<QString, int> m_atKill;
};

const std::vector<int> kMoments { 100, 400, 700, 1000, 1300, 1600, 1900, 2200, 2500, 3000 };

TEST_F(PrintJobKillTest, NoKillFaxesBOnceEveryTime)
{
    Rounds(Kill::None, std::vector<int>(20, 0));
}

TEST_F(PrintJobKillTest, ASendNowKilledBesideBsWizardLeavesItWhole)
{
    Rounds(Kill::SendNow, kMoments);
}

TEST_F(PrintJobKillTest, BsWizardKilledBesideASendNowHasBOfferedAgain)
{
    Rounds(Kill::Wizard, { 100, 400, 700, 1000, 1500, 2000, 2500, -1, -200, -500 });
}

TEST_F(PrintJobKillTest, BothKilledHaveBOfferedAgain)
{
    Rounds(Kill::Both, kMoments);
}

TEST_F(PrintJobKillTest, AWatcherKilledAnyMomentLeavesBForTheNext)
{
    Rounds(Kill::Watcher, { 50, 100, 150, 200, 300, 400, 600, 800, 1200, 2000 });
}

TEST_F(PrintJobKillTest, ACopierKilledAtAnyStepLeavesBForTheNext)
{
    Rounds(Kill::Copier, { 1, 2, 3, 4, 6, 8, 10, 12, 14, 16 });
}

// A run's own print job under kills, beside the print watcher: a sendnow of a four-page A (a
// form feed starts each page) whose spool copier is killed after the first, a middle or the last
// page file it made, while it writes them and while it puts them into the spool folder; or a
// sendnow killed as its document starts to spool, and the next sendnow after it. Each round ends
// with the run's fax queued with A's pages once, and no fax waits for a run that has ended.
class RunJobKillTest : public PrintJobKillTest {
protected:
    void SetUp() override
    {
        PrintJobKillTest::SetUp();
        if (HasFatalFailure())
            return;
        m_fourPages = RootPath(u"A4.txt"_qs);
        qvil::test::WriteFile(m_fourPages, "Page one\fPage two\fPage three\fPage four\r\n");
        m_long = RootPath(u"Long.txt"_qs);
        QByteArray text;
        for (int page = 1; page <= 60; ++page)
            text += "Page " + QByteArray::number(page) + " of a long document.\f";
        qvil::test::WriteFile(m_long, text);
        // The pages of each fax queued for Ann.
        m_engine->Events()->Advise(
            [this](const platform::com::EventInfo& e, std::vector<platform::com::Variant>& a) {
                if (e.position != telvox::kEventFaxLogAdd
                    || a[0].ToInt32().value() != telvox::kAddPending)
                    return;
                const int id = a[1].ToInt32().value();
                auto fax = m_engine->Get(48, { platform::com::Variant(id) });
                const auto* record = fax && fax->ToObject()
                    ? dynamic_cast<const telvox::TelvoxFax*>(fax->ToObject().get())
                    : nullptr;
                if (record && record->Record().value(u"ToName"_qs).toString() == u"Ann"_qs)
                    m_annFaxes.insert(id, record->Record().value(u"Pages"_qs).toInt());
            });
    }

    void StartRun(QProcess& run, const QString& document)
    {
        run.setProcessChannelMode(QProcess::MergedChannels);
        qvil::test::StartMainProgram(
            run, u"sendnow;;Ann#;5550199#;"_qs + document + u"#"_qs, m_script);
    }

    // The processes of the test's root that run the program.
    static std::vector<platform::ProcessId> RootProcessesNamed(const QString& name)
    {
        const QString root = QDir::cleanPath(platform::WorldRoot());
        std::vector<platform::ProcessId> found;
        for (const platform::ProcessId pid : platform::process::FindProcessesByName(name))
            if (platform::process::ProcessWorldRoot(pid) == root)
                found.push_back(pid);
        return found;
    }

    static std::vector<platform::print::JobInfo2> FaxPrinterJobs()
    {
        namespace pp = platform::print;
        std::vector<pp::JobInfo2> jobs;
        pp::PrinterHandle printer = 0;
        if (pp::OpenPrinter(u"QvilOutlook"_qs, 0, &printer) == 0) {
            (void)pp::EnumJobs(printer, 0, 1000, &jobs);
            pp::ClosePrinter(printer);
        }
        return jobs;
    }

    // Kills the spool copier of the run's job at once after the page file count-th to appear
    // below the spool folder (its own work folder's included). Whether the kill landed: the
    // copier was still at work, and the job stayed on the fax printer.
    bool KillRunsCopierAfterPage(int count)
    {
        const QString jobs = SpoolJobs::JobsFolderIn(m_spool);
        QDir().mkpath(jobs);
        const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        constexpr std::uint32_t kNames = IN_CREATE | IN_MOVED_TO;
        static const QRegularExpression page(
            u"^\\d{8}\\.emf$"_qs, QRegularExpression::CaseInsensitiveOption);
        // The page files seen, by their paths: a folder the copier makes is watched from when
        // its making is told, and what it holds by then is counted at once.
        QSet<QString> seen;
        std::map<int, QString> watched;
        const auto watch = [&](const QString& folder) {
            watched[::inotify_add_watch(
                notify, QFile::encodeName(folder).constData(), kNames | IN_ONLYDIR)]
                = folder;
            for (const QString& name : QDir(folder).entryList(QDir::Files))
                if (page.match(name).hasMatch())
                    seen.insert(folder + u'/' + name);
        };
        watch(jobs);
        watch(m_spool);
        // The run's pages of earlier rounds are gone; none of this round's is there yet.
        seen.clear();
        platform::ProcessId copier = 0;
        bool killed = false;
        const QDeadlineTimer deadline(kWindowTimeoutMs);
        alignas(inotify_event) char buffer[16 * 1024];
        while (!killed && !deadline.hasExpired()) {
            pollfd fd { notify, POLLIN, 0 };
            if (::poll(&fd, 1, copier == 0 ? 5 : 50) > 0) {
                const ssize_t got = ::read(notify, buffer, sizeof buffer);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += ssize_t(sizeof(inotify_event)) + event->len;
                    const QString name = QFile::decodeName(event->name);
                    const QString folder = watched[event->wd];
                    if ((event->mask & IN_ISDIR) && (event->mask & IN_CREATE))
                        watch(folder + u'/' + name);
                    else if (page.match(name).hasMatch())
                        seen.insert(folder + u'/' + name);
                }
            }
            if (copier == 0) {
                const auto copiers = RootProcessesNamed(u"Jobmirror"_qs);
                copier = copiers.empty() ? 0 : copiers.front();
            }
            // A copier that ended first (maybe before it was seen) was too quick for this
            // moment.
            if (copier == 0 ? seen.size() >= count && FaxPrinterJobs().empty()
                            : platform::process::ProcessHasEnded(copier))
                break;
            if (copier != 0 && seen.size() >= count)
                killed = ::kill(pid_t(copier), SIGKILL) == 0;
        }
        ::close(notify);
        if (!killed)
            return false;
        // Landed when the job is still there to be taken.
        for (const auto& job : FaxPrinterJobs())
            if (!job.printedFor.isEmpty())
                return true;
        return false;
    }

    // The end of a round: the run ended as a fax sent, queued once with its pages (as many as
    // the first round's), and nothing of its job is left.
    void ExpectOneFaxOfPages(QProcess& run, int round)
    {
        ASSERT_TRUE(run.waitForFinished(kWindowTimeoutMs)) << State().toStdString();
        EXPECT_EQ(run.exitCode(), 0) << run.readAll().toStdString();
        EXPECT_TRUE(PumpUntil([&] { return m_annFaxes.size() >= round; }, kWindowTimeoutMs));
        ASSERT_EQ(m_annFaxes.size(), round) << "the run's fax was not queued once";
        if (m_pages == 0)
            m_pages = m_annFaxes.last();
        // A's four pages, with the cover page a sending profile may add.
        ASSERT_GE(m_pages, 4);
        EXPECT_EQ(m_annFaxes.last(), m_pages) << "the run's fax has not its pages once";
        EXPECT_TRUE(FaxPrinterJobs().empty());
        const QStringList left = QDir(SpoolJobs::JobsFolderIn(m_spool))
                                     .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, QStringList()) << State().toStdString();
    }

    QString m_fourPages;
    QString m_long;
    QProcess m_run;
    QMap<int, int> m_annFaxes;
    int m_pages = 0;
};

// A run's own job joins its fax whole and once, whatever step its copier was killed at: the
// copier the watcher starts next writes the job afresh when the kill came before the commit,
// and after it only puts the committed pages in place.
TEST_F(RunJobKillTest, ARunsCopierKilledAfterAnyPageFileLeavesEachPageOnce)
{
    // The pages of A's fax as a run with nothing killed makes it.
    StartRun(m_run, m_fourPages);
    ASSERT_NO_FATAL_FAILURE(ExpectOneFaxOfPages(m_run, 1));
    const QString copierLog = RootPath(u"common/Korvane/QvilOffice/Logs/Jobmirror.log"_qs);
    const auto placedOnly
        = [&] { return int(qvil::test::ReadFile(copierLog).count("none written again")); };
    // After the first, a middle and the last page file of the copier's work, then of the pages
    // it puts into the spool folder; each moment twice.
    constexpr int kTimes = 2;
    QMap<int, int> landed;
    int round = 1;
    for (const int moment : { 1, 2, 4, 5, 6, 8 }) {
        SCOPED_TRACE(moment);
        // A kill that came after the copier's end is tried again.
        for (int attempt = 0; attempt < 3 * kTimes && landed.value(moment) < kTimes; ++attempt) {
            const int placedBefore = placedOnly();
            StartRun(m_run, m_fourPages);
            const bool killed = KillRunsCopierAfterPage(moment);
            ASSERT_NO_FATAL_FAILURE(ExpectOneFaxOfPages(m_run, ++round));
            if (!killed)
                continue;
            ++landed[moment];
            // A page file in the spool folder comes after the commit: the next copier only put
            // the pages in place. (Before, the kill may still have come after the commit.)
            if (moment > 4) {
                EXPECT_EQ(placedOnly(), placedBefore + 1)
                    << qvil::test::ReadFile(copierLog).toStdString();
            }
        }
    }
    QStringList moments;
    for (auto it = landed.cbegin(); it != landed.cend(); ++it)
        moments << u"%1 (%2 times)"_qs.arg(it.key()).arg(it.value());
    EXPECT_EQ(landed,
        (QMap<int, int> { { 1, kTimes }, { 2, kTimes }, { 4, kTimes }, { 5, kTimes }, { 6, kTimes },
            { 8, kTimes } }))
        << "kills landed after page files " << moments.join(u", "_qs).toStdString();
    std::printf("[ rounds   ] %d runs, kills landed after page files %s, each fax of %d pages\n",
        round, qPrintable(moments.join(u", "_qs)), m_pages);
}

// A run killed while its job spools leaves nothing that holds the next run: the next run's wait
// for the fax printer's queue takes the dead run's job off it and does not run to its bound.
TEST_F(RunJobKillTest, ARunKilledWhileItsJobSpoolsHoldsNoLaterFax)
{
    // The next run's own bracket is what finds the job: no watcher looks meanwhile.
    (void)win::PostMessage(win::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs), 0x0111, 105, 0);
    ASSERT_TRUE(m_watcher.waitForFinished(20000));
    const QString spoolFiles = platform::print::SpoolFilesFolder();
    StartRun(m_run, m_fourPages);
    ASSERT_NO_FATAL_FAILURE(ExpectOneFaxOfPages(m_run, 1));
    int landed = 0;
    int round = 1;
    constexpr int kLanded = 6;
    for (int attempt = 0; attempt < 2 * kLanded && landed < kLanded; ++attempt) {
        SCOPED_TRACE(attempt);
        const QString runLog = RootPath(u"appdata/Korvane/QvilOffice/Logs/QvilWzrd.log"_qs);
        const auto count
            = [&runLog](const char* what) { return int(qvil::test::ReadFile(runLog).count(what)); };
        const int removedBefore = count("was left spooling by a program that has ended");
        const int timeOutsBefore = count("did not empty in time");
        // Killed the moment the spooler shows its document's job spooling.
        platform::ChangeWatch watch;
        ASSERT_TRUE(platform::print::WatchJobs(watch));
        StartRun(m_run, m_long);
        EXPECT_TRUE(watch.WaitUntil(
            [&] {
                for (const auto& job : FaxPrinterJobs())
                    if ((job.status & platform::print::kJobStatusSpooling)
                        && !job.printedFor.isEmpty())
                        return true;
                return false;
            },
            kWindowTimeoutMs));
        m_run.kill();
        ASSERT_TRUE(m_run.waitForFinished(kWindowTimeoutMs));
        // Its helpers end with it.
        EXPECT_TRUE(PumpUntil(
            [&] {
                return RootProcessesNamed(u"QvilPrintTo"_qs).empty()
                    && RootProcessesNamed(u"QvilWzrd"_qs).empty();
            },
            kWindowTimeoutMs));
        // The kill landed when the job was left spooling; a helper that had finished it first
        // left a job the copier drops.
        bool spooling = false;
        for (const auto& job : FaxPrinterJobs())
            spooling = spooling || (job.status & platform::print::kJobStatusSpooling);

        StartRun(m_run, m_fourPages);
        ASSERT_NO_FATAL_FAILURE(ExpectOneFaxOfPages(m_run, ++round));
        const QString logs = QString::fromUtf8(qvil::test::ReadFile(runLog));
        EXPECT_EQ(count("did not empty in time"), timeOutsBefore) << logs.toStdString();
        if (!spooling)
            continue;
        ++landed;
        // The cause: the run's bracket took the dead run's job off the fax printer.
        EXPECT_EQ(count("was left spooling by a program that has ended"), removedBefore + 1)
            << logs.toStdString();
        EXPECT_TRUE(QDir(spoolFiles).entryList(QDir::Files).isEmpty());
    }
    EXPECT_EQ(landed, kLanded) << "the runs were not killed while their jobs spooled";
    std::printf(
        "[ rounds   ] %d runs killed, %d of them while their job spooled\n", round - 1, landed);
}

} // namespace
