// Another program's print job under kills: while the print watcher runs, another program
// prints a three-page B.pdf to the fax printer and a "sendnow" of a text runs beside its wizard.
// The sendnow, the wizard showing B, both of them, the watcher or the spool copier is killed at
// one of ten moments; in twenty more rounds nothing is. Each round ends with B faxed once, or
// offered again whole and then cancelled by the user: never lost, never split, never mixed
// with the text's pages, never faxed twice.
#include "foundation/SpoolJobs.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <csignal>
#include <cstdlib>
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

} // namespace
