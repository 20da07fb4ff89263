// Another program's print job under kills: while the print watcher runs, another program
// prints a three-page B.pdf to the fax printer. A "sendnow" of a text runs beside its wizard,
// and the sendnow, the wizard showing B, both of them, the watcher or the spool copier is killed
// at one of its moments; or the wizard is killed while it sends B, at the engine's record of a
// recipient's fax and at each later step of the send; in other rounds nothing is. Each round
// ends with B faxed once to each of its recipients, or offered again whole and then cancelled
// by the user: never lost, never split, never mixed with the text's pages, never faxed twice.
//
// Every kind has a table of moments. The test command runs a few rounds of each kind;
// QVIL_KILL_MATRIX=long runs every moment of every table (tools/kill-matrix.sh).
#include "foundation/SpoolJobs.h"
#include "main_services/WmCopyDataCommand.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/EngineRefusal.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace win = platform::windows;
using qvil::test::PumpUntil;

constexpr int kWindowTimeoutMs = 120000;
const QString kCoverPage = QStringLiteral("New Fax Wizard - Cover Page");
const QString kSendPage = QStringLiteral("Send a Fax...");
const QStringList kB { QStringLiteral("B.pdf (3 pages)") };
constexpr int kBPages = 3;

// The places in a kind's table of moments that this run takes: every one in the long matrix
// (QVIL_KILL_MATRIX=long), the one a number names (QVIL_KILL_MATRIX=7: the seventh, to repeat a
// failed round), else the first, the middle and the last, so that the test command still meets
// every kind.
bool LongMatrix()
{
    return qEnvironmentVariable("QVIL_KILL_MATRIX") == u"long"_qs;
}

std::vector<qsizetype> PlacesTaken(qsizetype moments)
{
    const QString matrix = qEnvironmentVariable("QVIL_KILL_MATRIX");
    bool numbered = false;
    const qsizetype only = matrix.toLongLong(&numbered) - 1;
    std::vector<qsizetype> places;
    for (qsizetype i = 0; i < moments; ++i)
        if (numbered ? i == only
                     : matrix == u"long"_qs || i == 0 || i == moments / 2 || i == moments - 1)
            places.push_back(i);
    return places;
}

// A process's state letter from /proc ('R', 'S', 'T' stopped, 'Z' ended...); 0 when there is
// no such process.
char ProcessState(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() ? text.at(close + 2) : 0;
}

// Kills a process that still lives (a zombie has ended already); whether it did.
bool KillLiving(qint64 pid)
{
    const char state = ProcessState(pid);
    return state != 0 && state != 'Z' && ::kill(pid_t(pid), SIGKILL) == 0;
}

// Whether the process stopped itself: it leaves its marker just before it stops, so a loaded
// machine may show it running for a moment after the marker came.
bool StopsItself(qint64 pid)
{
    return PumpUntil([pid] { return ProcessState(pid) == 'T'; }, kWindowTimeoutMs);
}

QString CommandLineOf(qint64 pid)
{
    QFile file(u"/proc/%1/cmdline"_qs.arg(pid));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().replace('\0', ' '))
                                          : QString();
}

qint64 ParentOf(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

enum class Kill { None, SendNow, Wizard, Both, Watcher, Copier };

// The moments of a send at which the wizard sending B is killed.
enum class SendStep {
    // At the engine's record of the fax to the recipient (its event), after a delay.
    EngineRecord,
    // The engine answered the recipient's submit; the wizard has not written down the
    // acceptance yet.
    Answered,
    // While the copy printed after sending is printed (the wizard waits for the imaging
    // program, which waits for the spooler another program holds).
    PrintCopy,
    // While the tray handles the fax's notification (the wizard waits for its answer).
    TrayNotice,
    // At the steps after a successful send (last fax, cover reset, desktop reset, scan folder).
    AfterSend,
    // At the run's end (exitApp).
    ExitApp,
};

struct SendMoment {
    SendStep step;
    int recipients = 1; // B is sent to this many
    int recipient = 1; // the recipient whose fax the step is about (EngineRecord, Answered)
    int delayMs = 0; // EngineRecord: after the record
};

QString StepName(SendStep step)
{
    static const QMap<SendStep, QString> kNames { { SendStep::EngineRecord, u"engine's record"_qs },
        { SendStep::Answered, u"engine's answer"_qs }, { SendStep::PrintCopy, u"copy printed"_qs },
        { SendStep::TrayNotice, u"tray's notification"_qs },
        { SendStep::AfterSend, u"after the send"_qs }, { SendStep::ExitApp, u"run's end"_qs } };
    return kNames.value(step);
}

QString Describe(const SendMoment& m)
{
    switch (m.step) {
    case SendStep::EngineRecord:
        return u"the engine's record of recipient %1 of %2, +%3 ms"_qs.arg(m.recipient)
            .arg(m.recipients)
            .arg(m.delayMs);
    case SendStep::Answered:
        return u"the engine's answer for recipient %1 of %2"_qs.arg(m.recipient).arg(m.recipients);
    case SendStep::PrintCopy:
        return u"the copy printed after sending (%1 recipient(s))"_qs.arg(m.recipients);
    case SendStep::TrayNotice:
        return u"the tray's notification (%1 recipient(s))"_qs.arg(m.recipients);
    case SendStep::AfterSend:
        return u"the steps after the send (%1 recipient(s))"_qs.arg(m.recipients);
    case SendStep::ExitApp:
        return u"the run's end (%1 recipient(s))"_qs.arg(m.recipients);
    }
    return {};
}

// The hook step at which the preloaded library stops the wizard; "" for steps watched from
// outside.
QString HookStep(SendStep step)
{
    switch (step) {
    case SendStep::Answered:
        return u"Submitted"_qs;
    case SendStep::AfterSend:
        return u"AfterSend"_qs;
    case SendStep::ExitApp:
        return u"ExitApp"_qs;
    default:
        return {};
    }
}

struct Recipient {
    QString name;
    QString number;
};

// Holds the spooler's database as another program's write would: every print waits.
class SpoolerHold {
public:
    explicit SpoolerHold(const QString& database)
    {
        if (sqlite3_open(QFile::encodeName(database).constData(), &m_db) == SQLITE_OK)
            m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~SpoolerHold()
    {
        if (m_held)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    SpoolerHold(const SpoolerHold&) = delete;
    SpoolerHold& operator=(const SpoolerHold&) = delete;
    bool Held() const { return m_held; }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

class PrintJobKillTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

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
        qvil::test::WriteFile(m_report, qvil::test::PagesPdf(kBPages));
        m_script = RootPath(u"dialogs"_qs);
        qvil::test::WriteFile(m_script, {});

        // Each fax the engine records, told as it records it (by its id, which grows).
        telvox::RegisterTelvoxClasses();
        auto control = platform::com::CreateObject(u"TelvoxCtrl.Telvox"_qs);
        ASSERT_TRUE(control.has_value());
        m_engine = *control;
        m_engine->Events()->Advise(
            [this](const platform::com::EventInfo& e, std::vector<platform::com::Variant>& a) {
                if (e.position != telvox::kEventFaxLogAdd
                    || a[0].ToInt32().value() != telvox::kAddPending)
                    return;
                const int id = a[1].ToInt32().value();
                // A fax waiting for its retry is pending again: each counts once, when new.
                if (id <= m_lastFax)
                    return;
                m_lastFax = id;
                if (m_onFax)
                    m_onFax();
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
        // The wizards it starts stop at a step of their send when a round asks for it (see
        // ArmStep); otherwise the library does nothing.
        m_watcher.setProcessEnvironment(qvil::test::SendStepPauseEnvironment(m_script));
        m_watcher.start(platform::InstallDir() + u"/Jobcatch"_qs, {});
        ASSERT_TRUE(m_watcher.waitForStarted(10000));
        ASSERT_TRUE(
            PumpUntil([] { return win::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs) != 0; }, 20000));
    }

    // ---- The rounds of a kind ----

    // Runs the rounds of a kind that the matrix takes (PlacesTaken), each under a trace that
    // names its round and moment, and prints the kind's counts in one line. A round that cannot
    // go on ends the kind.
    void RunRounds(
        const QString& kind, const QStringList& moments, const std::function<void(int)>& round)
    {
        const std::vector<qsizetype> places = PlacesTaken(moments.size());
        for (const qsizetype place : places) {
            ++m_round;
            SCOPED_TRACE(u"%1, round %2 (moment %3 of %4: %5)"_qs.arg(kind)
                             .arg(m_round)
                             .arg(place + 1)
                             .arg(moments.size())
                             .arg(moments.at(place))
                             .toStdString());
            ASSERT_NO_FATAL_FAILURE(round(int(place)));
        }
        QStringList states;
        for (auto it = m_atKill.cbegin(); it != m_atKill.cend(); ++it)
            states << u"%1: %2"_qs.arg(it.key()).arg(it.value());
        std::printf("[ rounds   ] %s: %zu rounds, %d kills landed in a live process at their "
                    "moment, %d faxes of B%s\n",
            qPrintable(kind), places.size(), m_landed, m_bFaxes,
            qPrintable(states.isEmpty() ? QString() : u" ("_qs + states.join(u", "_qs) + u')'));
    }

    // The round's recipients of B: names of their own in each round, so that each round's
    // faxes are counted apart, and numbers no modem answers: a fax is queued, nothing more is
    // needed of it.
    QList<Recipient> RoundRecipients(int count) const
    {
        static const QStringList kNames { u"Bee"_qs, u"Cee"_qs, u"Dee"_qs, u"Eve"_qs };
        QList<Recipient> recipients;
        for (int i = 0; i < count; ++i)
            recipients << Recipient { u"%1 %2"_qs.arg(kNames.value(i, u"Bee"_qs)).arg(m_round),
                u"55501%1"_qs.arg(99 - i) };
        return recipients;
    }

    // Each recipient of the round has B exactly `times` times, with B's pages.
    void ExpectBFaxedTo(const QList<Recipient>& recipients, int times)
    {
        QMap<QString, QList<int>> faxes;
        // The engine has answered every submit before its wizard ended; a fax that should be
        // there is waited for, an extra one would be there already.
        PumpUntil(
            [&] {
                faxes = qvil::test::EngineFaxesByName();
                for (const Recipient& r : recipients)
                    if (faxes.value(r.name).size() < times)
                        return false;
                return true;
            },
            times > 0 ? kWindowTimeoutMs : 0);
        for (const Recipient& r : recipients) {
            EXPECT_EQ(faxes.value(r.name).size(), times)
                << "faxes of B to " << r.name.toStdString() << "; the engine's faxes are to "
                << faxes.keys().join(u", "_qs).toStdString();
            for (const int pages : faxes.value(r.name))
                EXPECT_EQ(pages, kBPages) << "a fax of B to " << r.name.toStdString();
            m_bFaxes += int(faxes.value(r.name).size());
        }
    }

    // ---- B, its wizard and the sendnow ----

    void PrintB(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        m_printTo.setProcessEnvironment(env);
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

    // The user goes from B's wizard to its send page (no cover page); the send page.
    static platform::Hwnd ToSendPage(platform::Hwnd page)
    {
        EXPECT_TRUE(win::SetControlCheck(page, u"chkCoverPage"_qs, win::kBstUnchecked));
        EXPECT_TRUE(win::ClickControl(page, u"btnNext"_qs).has_value());
        return win::WaitForWindow(
            u"ThunderRT6FormDC"_qs, kSendPage, kWindowTimeoutMs, win::Visibility::Shown);
    }

    // The user adds recipients on the send page and sends.
    static void AddAndSend(platform::Hwnd send, const QList<Recipient>& recipients)
    {
        for (const Recipient& r : recipients)
            ASSERT_TRUE(qvil::test::AddRecipient(send, r.name, r.number, kWindowTimeoutMs));
        ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
    }

    // The user sends B from its wizard: no cover page, the round's recipient, Finish.
    void SendB(platform::Hwnd page)
    {
        const platform::Hwnd send = ToSendPage(page);
        ASSERT_NE(send, 0u);
        ASSERT_NO_FATAL_FAILURE(AddAndSend(send, RoundRecipients(1)));
        ASSERT_TRUE(win::WaitForWindowEnd(send, kWindowTimeoutMs));
        ++m_bSentThisRound;
    }

    // The user cancels B's wizard (its close box).
    static void CancelB(platform::Hwnd page)
    {
        ASSERT_TRUE(win::CloseWindow(page).has_value());
        ASSERT_TRUE(win::WaitForWindowEnd(page, kWindowTimeoutMs));
    }

    bool MainProgramRuns() const
    {
        for (const auto& p : RootProcesses())
            if (p.name == u"QvilWzrd"_qs)
                return true;
        return false;
    }

    // The round's end: B's job is done and nothing is left of it, the next round starts with no
    // run of the main program, and B was faxed to the round's recipient as often as it was sent.
    void EndRound() { FinishRound(RoundRecipients(1), std::exchange(m_bSentThisRound, 0)); }

    // A round's end: B's job is done and nothing is left of it, the next round starts with no
    // run of the main program, and B was faxed `times` times to each of its recipients.
    void FinishRound(const QList<Recipient>& recipients, int times)
    {
        EXPECT_TRUE(
            PumpUntil([&] { return !MainProgramRuns() && SpoolJobs::Homes(m_spool).isEmpty(); },
                kWindowTimeoutMs))
            << State().toStdString();
        if (m_printTo.state() != QProcess::NotRunning) {
            EXPECT_TRUE(m_printTo.waitForFinished(kWindowTimeoutMs));
        }
        EXPECT_EQ(m_printTo.exitCode(), 0) << m_printTo.readAll().toStdString();
        if (m_sendNow.state() != QProcess::NotRunning)
            m_sendNow.waitForFinished(kWindowTimeoutMs);
        ExpectBFaxedTo(recipients, times);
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
                if (QFileInfo(line).isDir()) {
                    line += u": "_qs + QDir(line).entryList(QDir::Files).join(u' ');
                    QFile sends(dir.filePath(name) + u"/Sends.txt"_qs);
                    if (sends.open(QIODevice::ReadOnly))
                        line += u"\n"_qs + QString::fromUtf8(sends.readAll());
                }
                lines << line;
            }
        }
        for (const win::WindowInfo& window : win::EnumWindows())
            if (window.visible)
                lines << u"window: "_qs + window.caption;
        return lines.join(u'\n');
    }

    // ---- The old kinds: a sendnow beside B's wizard, the watcher, the copier ----

    // Prints B and kills the copier that writes its home once it has made the count of changes
    // of file names below "Jobs": the copier waits at each change until it is counted, so the
    // kill lands at that step. Whether it was killed there, alive.
    bool PrintBAndKillItsCopierAt(int changes)
    {
        const QString jobs = SpoolJobs::JobsFolderIn(m_spool);
        QDir().mkpath(jobs);
        qvil::test::NameChangeKill steps({ jobs });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        EXPECT_TRUE(steps.Prepare(env, u"Jobmirror"_qs));
        PrintB(env);
        // A copier that ended first (maybe before it was seen) was too quick for this moment:
        // its job has its home.
        return steps.KillAt(
            changes,
            [this](qint64 copier) {
                return copier > 0 ? ::kill(pid_t(copier), 0) != 0
                                  : !SpoolJobs::Homes(m_spool).isEmpty();
            },
            kWindowTimeoutMs);
    }

    // One round: B printed, a sendnow beside its wizard, the kill at a moment, and the end.
    void Round(Kill kill, int moment)
    {
        if (kill == Kill::Copier) {
            const bool landed = PrintBAndKillItsCopierAt(moment);
            EXPECT_TRUE(landed) << "the copier ended before its kill";
            m_landed += landed ? 1 : 0;
        } else {
            ASSERT_NO_FATAL_FAILURE(PrintB());
        }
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
            // The sendnow waits for B's wizard to close: it lives at every moment of the kind.
            const bool landed = m_sendNow.state() != QProcess::NotRunning;
            EXPECT_TRUE(landed) << "the sendnow had ended before its kill";
            m_landed += landed ? 1 : 0;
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
        static const QMap<Kill, QString> kKinds { { Kill::None, u"no kill"_qs },
            { Kill::SendNow, u"the sendnow killed, ms after its start"_qs },
            { Kill::Wizard, u"B's wizard killed beside the sendnow, ms"_qs },
            { Kill::Both, u"both killed, ms after the sendnow's start"_qs },
            { Kill::Watcher, u"the watcher killed, ms after B's print"_qs },
            { Kill::Copier, u"the copier killed after changes below Jobs"_qs } };
        QStringList names;
        for (const int moment : moments)
            names << QString::number(moment);
        RunRounds(kKinds.value(kill), names, [&](int place) { Round(kill, moments.at(place)); });
    }

    // ---- The wizard killed while it sends B ----

    // Arms the preloaded library: the first process that reaches the step for the arrival's
    // time stops there.
    void ArmStep(const QString& step, int arrival)
    {
        QFile::remove(RootPath(u"run/paused-"_qs + step));
        qvil::test::WriteFile(
            RootPath(u"run/send-step"_qs), (step + u' ' + QString::number(arrival)).toUtf8());
    }

    void DisarmStep(const QString& step)
    {
        QFile::remove(RootPath(u"run/send-step"_qs));
        QFile::remove(RootPath(u"run/paused-"_qs + step));
    }

    // The processes of the root with their parents and command lines, for a failure's message.
    QString Processes() const
    {
        QStringList lines;
        for (const auto& p : RootProcesses())
            lines << u"%1 (parent %2): %3"_qs.arg(p.pid)
                         .arg(ParentOf(p.pid))
                         .arg(CommandLineOf(p.pid));
        return lines.join(u'\n');
    }

    // The imaging program printing a fax's copy, when one runs (programs are started on their
    // own, not as children: the round's one wizard is the only one that prints a copy).
    qint64 CopyPrinter() const
    {
        for (const auto& p : RootProcesses())
            if (p.name == u"console"_qs && CommandLineOf(p.pid).contains(u" /pt "_qs))
                return p.pid;
        return 0;
    }

    // Kills the wizard at the moment; whether the kill landed in it, alive, at that moment.
    bool KillWizardAt(const SendMoment& moment, qint64 wizard, const QList<Recipient>& recipients)
    {
        const QString hook = HookStep(moment.step);
        bool landed = false;
        bool tried = false;
        if (!hook.isEmpty()) {
            // The wizard stopped itself there and said so.
            const QString marker = RootPath(u"run/paused-"_qs + hook);
            EXPECT_TRUE(PumpUntil([&] { return QFileInfo::exists(marker); }, kWindowTimeoutMs))
                << "the wizard did not reach " << hook.toStdString();
            QFile file(marker);
            const qint64 stopped = file.open(QIODevice::ReadOnly) ? file.readAll().toLongLong() : 0;
            EXPECT_EQ(stopped, wizard) << "another process stopped at " << hook.toStdString();
            landed = stopped == wizard && StopsItself(wizard) && KillLiving(wizard);
            tried = true;
        } else if (moment.step == SendStep::EngineRecord || moment.step == SendStep::PrintCopy) {
            // At the engine's record of the recipient's fax: its event, then the delay. The
            // wizard may get on meanwhile (to the next recipients' records), but not past the
            // tray's notification, which a tray window of the test's own holds until the kill
            // came: the kill lands in the living wizard after the record, before its send ends.
            // For the copy printed after sending, the spooler is held from the last record on,
            // so the wizard waits for the imaging program while the kill comes.
            const int at
                = moment.step == SendStep::PrintCopy ? int(recipients.size()) : moment.recipient;
            std::unique_ptr<SpoolerHold> hold;
            std::unique_ptr<win::Window> tray;
            if (moment.step == SendStep::EngineRecord) {
                tray = std::make_unique<win::Window>(
                    WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
                tray->SetCopyDataHandler([&](platform::Hwnd, std::uint32_t, const QByteArray&) {
                    PumpUntil([&] { return tried; }, kWindowTimeoutMs);
                    return std::intptr_t(0);
                });
            }
            // The round's faxes are the only ones the engine records meanwhile, one a recipient
            // in their order: the kill comes at the record itself, with no question asked.
            int records = 0;
            m_onFax = [&] {
                if (++records != at)
                    return;
                if (moment.step == SendStep::PrintCopy) {
                    hold = std::make_unique<SpoolerHold>(RootPath(u"spool/spooler.db"_qs));
                    tried = true;
                } else if (moment.delayMs == 0) {
                    landed = KillLiving(wizard);
                    tried = true;
                } else {
                    QTimer::singleShot(moment.delayMs, [&] {
                        landed = KillLiving(wizard);
                        tried = true;
                    });
                }
            };
            EXPECT_TRUE(PumpUntil([&] { return tried; }, kWindowTimeoutMs))
                << "no record of the fax to " << recipients.at(at - 1).name.toStdString();
            m_onFax = nullptr;
            if (moment.step == SendStep::EngineRecord && landed) {
                // How far the wizard got: the records of the send the engine had.
                PumpUntil([&] { return ProcessState(wizard) == 0 || ProcessState(wizard) == 'Z'; },
                    kWindowTimeoutMs);
                ++m_atKill[u"the engine's record of %1 of %2 with %3 recorded at the kill"_qs
                               .arg(moment.recipient)
                               .arg(recipients.size())
                               .arg(Having(recipients).size())];
            }
            if (moment.step == SendStep::PrintCopy) {
                EXPECT_TRUE(hold && hold->Held()) << "the spooler cannot be held";
                qint64 printer = 0;
                EXPECT_TRUE(PumpUntil([&] { return (printer = CopyPrinter()) != 0; }, 60000))
                    << "no copy printed after sending; processes:\n"
                    << Processes().toStdString();
                // The wizard waits for the imaging program, which waits for the spooler.
                landed = printer != 0 && ProcessState(printer) != 'Z' && KillLiving(wizard);
                hold.reset();
            }
        } else if (moment.step == SendStep::TrayNotice) {
            // A tray window of the test's own: the wizard waits for its answer to the
            // notification, and the kill comes while it waits.
            win::Window tray(WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
            tray.SetCopyDataHandler([&](platform::Hwnd, std::uint32_t, const QByteArray&) {
                if (!tried) {
                    landed = KillLiving(wizard);
                    tried = true;
                }
                return std::intptr_t(0);
            });
            EXPECT_TRUE(PumpUntil([&] { return tried; }, kWindowTimeoutMs))
                << "no notification of the tray";
        }
        EXPECT_TRUE(landed) << "the kill did not land in the living wizard";
        if (landed)
            ++m_landed;
        ++m_atKill[u"killed at the "_qs + StepName(moment.step)];
        return landed;
    }

    // The round's recipients the engine holds a fax of B for.
    QStringList Having(const QList<Recipient>& recipients) const
    {
        const QMap<QString, QList<int>> faxes = qvil::test::EngineFaxesByName();
        QStringList having;
        for (const Recipient& r : recipients)
            if (faxes.contains(r.name))
                having << r.name;
        return having;
    }

    QString ShownSoFar() const
    {
        QFile shown(m_script + u".shown"_qs);
        return shown.open(QIODevice::ReadOnly) ? QString::fromUtf8(shown.readAll()) : QString();
    }

    // After the kill, as a user: an offer of B is sent to the recipients it names, or, when it
    // names none, to all the round's recipients (a user who does not know who has the fax sends
    // it to all). Each offer names exactly the recipients the engine holds no fax of B for, and
    // the user is told, before it opens, that the others have it (in what was shown from
    // shownFrom on, the length of what was shown before the kill: the watcher may offer B, and
    // its box be answered, before this is called). How many offers came.
    int SendOffers(const QList<Recipient>& all, qsizetype shownFrom)
    {
        int offers = 0;
        for (qsizetype shownBefore = shownFrom; offers < 3; ++offers) {
            bool offered = false;
            EXPECT_TRUE(PumpUntil(
                [&] {
                    for (const win::WindowInfo& w : win::EnumWindows())
                        if (w.visible && w.caption == kCoverPage)
                            return offered = true;
                    return !MainProgramRuns() && SpoolJobs::Homes(m_spool).isEmpty();
                },
                kWindowTimeoutMs))
                << State().toStdString();
            if (!offered)
                break;
            const platform::Hwnd page = WizardOfB();
            if (page == 0)
                break;
            const QStringList having = Having(all);
            EXPECT_LT(having.size(), all.size()) << "B offered again though every recipient has it";
            const QString told = ShownSoFar().mid(shownBefore);
            for (const QString& name : having)
                EXPECT_TRUE(told.contains(name))
                    << "the user is not told that " << name.toStdString()
                    << " has B: " << told.toStdString();
            const platform::Hwnd send = ToSendPage(page);
            EXPECT_NE(send, 0u);
            if (send == 0)
                break;
            const QStringList named = qvil::test::ListedRecipients(send);
            QStringList lacking;
            for (const Recipient& r : all)
                if (!having.contains(r.name))
                    lacking << r.name;
            if (!having.isEmpty()) {
                EXPECT_EQ(named, lacking) << "the offer names the recipients without B\n"
                                          << State().toStdString();
            }
            ++m_atKill[u"offered again to %1 of %2"_qs.arg(named.size()).arg(all.size())];
            shownBefore = ShownSoFar().size();
            AddAndSend(send, named.isEmpty() ? all : QList<Recipient> {});
            EXPECT_TRUE(win::WaitForWindowEnd(send, kWindowTimeoutMs));
        }
        return offers;
    }

    // One round: B printed, its wizard sends it to the moment's recipients and is killed at the
    // moment; then whatever is offered is sent as a user would. B reaches each recipient once.
    void SendRound(const SendMoment& moment)
    {
        const QList<Recipient> recipients = RoundRecipients(moment.recipients);
        const QString hook = HookStep(moment.step);
        // The engine answers once for each recipient; the other steps come once.
        if (!hook.isEmpty())
            ArmStep(hook, moment.step == SendStep::Answered ? moment.recipient : 1);
        if (moment.step == SendStep::PrintCopy) {
            SetUserValue(DefaultProfilePath(), u"PrintOutcomes"_qs, 1);
            SetUserValue(DefaultProfilePath(), u"PrinterName"_qs, m_paperPrinter);
            SetUserValue(DefaultProfilePath(), u"UlimitedPages"_qs, 1);
        }
        ASSERT_NO_FATAL_FAILURE(PrintB());
        const platform::Hwnd page = WizardOfB();
        ASSERT_NE(page, 0u);
        const qint64 wizard = ProcessOf(page);
        const platform::Hwnd send = ToSendPage(page);
        ASSERT_NE(send, 0u);
        const qsizetype shownAtKill = ShownSoFar().size();
        ASSERT_NO_FATAL_FAILURE(AddAndSend(send, recipients));
        const bool landed = KillWizardAt(moment, wizard, recipients);
        if (!hook.isEmpty())
            DisarmStep(hook);
        if (moment.step == SendStep::PrintCopy)
            SetUserValue(DefaultProfilePath(), u"PrintOutcomes"_qs, 0);
        EXPECT_TRUE(PumpUntil(
            [&] {
                const char state = ProcessState(wizard);
                return state == 0 || state == 'Z';
            },
            kWindowTimeoutMs));

        const int offers = SendOffers(recipients, shownAtKill);
        // A kill after the engine's record of the last recipient, or stopped before the next
        // submission, leaves nothing to offer, or the others once.
        const bool beforeLast
            = (moment.step == SendStep::EngineRecord || moment.step == SendStep::Answered)
            && moment.recipient < moment.recipients;
        if (landed && !beforeLast) {
            EXPECT_EQ(offers, 0) << "B was offered again after the engine took it for every "
                                    "recipient";
        } else if (landed && moment.step == SendStep::Answered) {
            EXPECT_EQ(offers, 1) << "B is offered once more, to the others";
        }
        FinishRound(recipients, 1);
    }

    void SendRounds(const QString& kind, const std::vector<SendMoment>& moments)
    {
        m_paperPrinter = qvil::test::AddPaperPrinter();
        QStringList names;
        for (const SendMoment& moment : moments)
            names << Describe(moment);
        RunRounds(kind, names, [&](int place) { SendRound(moments.at(size_t(place))); });
    }

    // ---- A send the engine refuses for B's second recipient ----

    // When B's wizard is killed in a round whose send the engine refused for the second of three
    // recipients: not at all (the user sends again), once the wizard has told the failure, or
    // as it sends again to the two left (send: the moment; Answered counts the engine's answers
    // of the run, the first send's two included).
    struct PartMoment {
        enum class Kill { None, AfterFailure, SendingAgain } kill;
        SendMoment send {};
        int arrival = 0; // Answered: the engine's answer at which the wizard stops
    };

    static QString DescribePart(const PartMoment& m)
    {
        switch (m.kill) {
        case PartMoment::Kill::None:
            return u"no kill: sent again"_qs;
        case PartMoment::Kill::AfterFailure:
            return u"killed once the failure is told"_qs;
        case PartMoment::Kill::SendingAgain:
            break;
        }
        if (m.send.step == SendStep::Answered)
            return u"killed as it sends again: the engine's answer %1 of the run"_qs.arg(m.arrival);
        return u"killed as it sends again: "_qs + Describe(m.send);
    }

    // One round: B printed, its wizard sends it to three recipients, the engine refuses the
    // second. The user is told who has B, the page lists the two others, and the kill comes at
    // the moment; then whatever is offered is sent as a user would. B reaches each recipient
    // once, and an offer names only those without it.
    void PartSendRound(const PartMoment& moment)
    {
        const QList<Recipient> recipients = RoundRecipients(3);
        const QString hook = HookStep(moment.send.step);
        if (moment.kill == PartMoment::Kill::SendingAgain && !hook.isEmpty())
            ArmStep(hook, moment.send.step == SendStep::Answered ? moment.arrival : 1);
        ASSERT_NO_FATAL_FAILURE(PrintB());
        const platform::Hwnd page = WizardOfB();
        ASSERT_NE(page, 0u);
        const qint64 wizard = ProcessOf(page);
        const platform::Hwnd send = ToSendPage(page);
        ASSERT_NE(send, 0u);
        const qsizetype shownBefore = ShownSoFar().size();
        qvil::test::EngineRefusal refusal(1);
        ASSERT_TRUE(refusal.Armed());
        ASSERT_NO_FATAL_FAILURE(AddAndSend(send, recipients));
        // The failure is told, with who has B; the page lists the others.
        const QStringList left { recipients.at(1).name, recipients.at(2).name };
        EXPECT_TRUE(PumpUntil([&] { return ShownSoFar().size() > shownBefore; }, kWindowTimeoutMs))
            << State().toStdString();
        const QString told = ShownSoFar().mid(shownBefore);
        EXPECT_TRUE(told.contains(recipients.at(0).name)) << told.toStdString();
        EXPECT_TRUE(told.contains(u"the fax cannot be stored"_qs)) << told.toStdString();
        EXPECT_TRUE(
            PumpUntil([&] { return qvil::test::ListedRecipients(send) == left; }, kWindowTimeoutMs))
            << qvil::test::ListedRecipients(send).join(u", "_qs).toStdString();
        refusal.Lift();
        const qsizetype shownAtKill = ShownSoFar().size();
        bool landed = false;
        if (moment.kill == PartMoment::Kill::AfterFailure) {
            landed = KillLiving(wizard);
            EXPECT_TRUE(landed);
            ++m_landed;
            ++m_atKill[u"killed once the failure was told"_qs];
        } else {
            ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
            if (moment.kill == PartMoment::Kill::None) {
                EXPECT_TRUE(win::WaitForWindowEnd(send, kWindowTimeoutMs));
                ++m_atKill[u"sent again"_qs];
            } else {
                landed = KillWizardAt(moment.send, wizard, recipients.mid(1));
            }
        }
        if (!hook.isEmpty())
            DisarmStep(hook);
        EXPECT_TRUE(PumpUntil(
            [&] {
                const char state = ProcessState(wizard);
                return state == 0 || state == 'Z';
            },
            kWindowTimeoutMs));
        const int offers = SendOffers(recipients, shownAtKill);
        if (moment.kill == PartMoment::Kill::None) {
            EXPECT_EQ(offers, 0) << "B was offered again after it was sent to every recipient";
        } else if (landed && moment.kill == PartMoment::Kill::AfterFailure) {
            EXPECT_EQ(offers, 1) << "B is offered once more, to the others";
        }
        FinishRound(recipients, 1);
    }

    void PartSendRounds(const QString& kind, const std::vector<PartMoment>& moments)
    {
        QStringList names;
        for (const PartMoment& moment : moments)
            names << DescribePart(moment);
        RunRounds(kind, names, [&](int place) { PartSendRound(moments.at(size_t(place))); });
    }

    QString m_spool;
    QString m_letter;
    QString m_report;
    QString m_script;
    QString m_paperPrinter;
    QProcess m_watcher;
    QProcess m_printTo;
    QProcess m_sendNow;
    platform::com::DispatchPtr m_engine;
    // Told of each fax the engine records, as it records it.
    std::function<void()> m_onFax;
    int m_lastFax = 0;
    int m_round = 0;
    int m_bSentThisRound = 0;
    int m_bFaxes = 0;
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

// The copier of B makes fifteen changes of names below "Jobs"; the last makes its home whole.
TEST_F(PrintJobKillTest, ACopierKilledAtAnyStepLeavesBForTheNext)
{
    Rounds(Kill::Copier, { 1, 2, 3, 4, 6, 8, 10, 12, 14, 15 });
}

// B's wizard killed once the engine has B's fax, or at a later step of its send: B is never
// offered again and reaches its recipient once. (The test command runs the first, the middle
// and the last moment.)
TEST_F(PrintJobKillTest, AWizardKilledAfterTheEngineTookBNeverOffersItAgain)
{
    using enum SendStep;
    SendRounds(u"B's wizard killed as it sends B to one recipient"_qs,
        { { EngineRecord, 1, 1, 0 }, { Answered }, { EngineRecord, 1, 1, 1 }, { TrayNotice },
            { EngineRecord, 1, 1, 2 }, { AfterSend }, { EngineRecord, 1, 1, 5 }, { ExitApp },
            { EngineRecord, 1, 1, 10 }, { PrintCopy }, { Answered }, { EngineRecord, 1, 1, 20 },
            { TrayNotice }, { EngineRecord, 1, 1, 0 }, { AfterSend }, { EngineRecord, 1, 1, 50 },
            { ExitApp }, { EngineRecord, 1, 1, 3 }, { EngineRecord, 1, 1, 0 }, { PrintCopy } });
}

// B's wizard killed between its submissions to three recipients, or after them: those the
// engine took are never offered B again; the others are, and the user is told who has it.
TEST_F(PrintJobKillTest, AWizardKilledBetweenRecipientsOffersBToTheOthersOnly)
{
    using enum SendStep;
    SendRounds(u"B's wizard killed as it sends B to three recipients"_qs,
        { { EngineRecord, 3, 1, 0 }, { Answered, 3, 1 }, { EngineRecord, 3, 2, 0 },
            { PrintCopy, 3 }, { EngineRecord, 3, 3, 0 }, { TrayNotice, 3 }, { Answered, 3, 3 },
            { EngineRecord, 3, 1, 1 }, { AfterSend, 3 }, { EngineRecord, 3, 2, 1 },
            { Answered, 3, 2 }, { ExitApp, 3 }, { EngineRecord, 3, 3, 1 }, { Answered, 3, 1 },
            { PrintCopy, 3 }, { Answered, 3, 3 }, { TrayNotice, 3 }, { Answered, 3, 2 },
            { ExitApp, 3 }, { AfterSend, 3 } });
}

// B's wizard sends B to three recipients and the engine refuses to store the second's fax: the
// user is told who has B and who has not, and a Send again, or the offer that follows a kill of
// the wizard after the failure or while it sends again, goes only to those without B. Nobody
// gets B twice. (The test command runs the first, the middle and the last moment.)
TEST_F(PrintJobKillTest, APartFailedSendNeverFaxesARecipientTwice)
{
    using enum SendStep;
    using Kill = PartMoment::Kill;
    PartSendRounds(u"B's send refused for the second of three recipients"_qs,
        { { Kill::AfterFailure }, { Kill::SendingAgain, { EngineRecord, 2, 1, 0 } },
            { Kill::SendingAgain, { Answered }, 3 },
            { Kill::SendingAgain, { EngineRecord, 2, 2, 0 } }, { Kill::None },
            { Kill::SendingAgain, { AfterSend } },
            { Kill::SendingAgain, { EngineRecord, 2, 1, 5 } }, { Kill::SendingAgain, { ExitApp } },
            { Kill::SendingAgain, { Answered }, 4 } });
}

// A run's own print job under kills, beside the print watcher: a sendnow of a four-page A (a
// form feed starts each page) whose spool copier is killed after the first, a middle or the last
// page file it made, while it writes them and while it puts them into the spool folder; or a
// sendnow killed as its document starts to spool, and the next sendnow after it; or, with no
// watcher running, a sendnow whose copier is killed before it committed the pages, and the next
// sendnows after it. Each round ends with the run's fax queued with A's pages once, or the run
// ended at once with its reason, and no fax waits for a run that has ended.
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

    // A sendnow of the document to Ann. The spool copiers it starts stop at a page file when a
    // round asks for it (see ArmStep and the preloaded library).
    void StartRun(QProcess& run, const QString& document)
    {
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.setProcessEnvironment(qvil::test::SendStepPauseEnvironment(m_script));
        run.start(platform::InstallDir() + u"/QvilWzrd"_qs,
            { u"sendnow;;Ann#;5550199#;"_qs + document + u"#"_qs });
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

    // The spool copier that stopped itself at its page file that ArmStep("CopierPage", n)
    // named, once it is there: its process id (0, and a failure, when none came).
    qint64 StoppedCopier(qint64 before = 0)
    {
        const QString marker = RootPath(u"run/paused-CopierPage"_qs);
        qint64 pid = 0;
        EXPECT_TRUE(PumpUntil(
            [&] {
                QFile file(marker);
                pid = file.open(QIODevice::ReadOnly) ? file.readAll().toLongLong() : 0;
                return pid != 0 && pid != before;
            },
            kWindowTimeoutMs))
            << "no copier stopped at its page file; processes:\n"
            << Processes().toStdString();
        return pid != before ? pid : 0;
    }

    // Kills the stopped copier; whether the kill landed: it was the copier, stopped at its page
    // file, and its run's job stayed on the fax printer for the next one to take.
    bool KillStoppedCopier(qint64 copier)
    {
        const bool landed = copier != 0 && CommandLineOf(copier).contains(u"Jobmirror"_qs)
            && StopsItself(copier) && KillLiving(copier);
        EXPECT_TRUE(
            PumpUntil([&] { return ProcessState(copier) == 0 || ProcessState(copier) == 'Z'; },
                kWindowTimeoutMs));
        for (const auto& job : FaxPrinterJobs())
            if (landed && !job.printedFor.isEmpty())
                return true;
        return false;
    }

    QString RunLog() const
    {
        return QString::fromUtf8(
            qvil::test::ReadFile(RootPath(u"appdata/Korvane/QvilOffice/Logs/QvilWzrd.log"_qs)));
    }

    QString CopierLog() const
    {
        return QString::fromUtf8(
            qvil::test::ReadFile(RootPath(u"common/Korvane/QvilOffice/Logs/Jobmirror.log"_qs)));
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
// and after it only puts the committed pages in place. Each kill lands: the copier stops itself
// at its page file and is killed there.
TEST_F(RunJobKillTest, ARunsCopierKilledAfterAnyPageFileLeavesEachPageOnce)
{
    // The pages of A's fax as a run with nothing killed makes it.
    StartRun(m_run, m_fourPages);
    ASSERT_NO_FATAL_FAILURE(ExpectOneFaxOfPages(m_run, 1));
    const auto placedOnly = [&] { return int(CopierLog().count(u"none written again"_qs)); };
    // After the first, a middle and the last page file of the copier's work, then of the pages
    // it puts into the spool folder: each moment twice in the long matrix, else the first, a
    // middle and the last once.
    const std::vector<int> all { 1, 2, 4, 5, 6, 8 };
    QStringList names;
    for (const int moment : all)
        names << (moment <= 4 ? u"work page %1 of 4"_qs.arg(moment)
                              : u"spool folder page %1 of 4"_qs.arg(moment - 4));
    const int kTimes = LongMatrix() ? 2 : 1;
    int round = 1;
    RunRounds(u"a run's copier killed after a page file"_qs, names, [&](int place) {
        const int moment = all.at(size_t(place));
        for (int time = 0; time < kTimes; ++time) {
            const int placedBefore = placedOnly();
            ArmStep(u"CopierPage"_qs, moment);
            StartRun(m_run, m_fourPages);
            const bool landed = KillStoppedCopier(StoppedCopier());
            DisarmStep(u"CopierPage"_qs);
            EXPECT_TRUE(landed) << "the kill did not land in the stopped copier";
            if (landed)
                ++m_landed;
            ASSERT_NO_FATAL_FAILURE(ExpectOneFaxOfPages(m_run, ++round));
            // A page file in the spool folder comes after the commit: the next copier only put
            // the pages in place. One in the work folder came before it: the next copier wrote
            // the job afresh.
            EXPECT_EQ(placedOnly(), placedBefore + (moment > 4 ? 1 : 0))
                << CopierLog().toStdString();
        }
    });
}

// No print watcher runs (a sendnow from a script, no tray). A run's copier is killed before it
// committed the run's pages, at its second page file: the run starts another copier, which
// takes the job, and its fax is made; the copier it started killed too, the run ends at once
// with its reason; the run killed with its copier leaves its job on the fax printer. Whatever
// the round left, the next sendnows of the root each get their own fax, and no wait runs to its
// bound.
TEST_F(RunJobKillTest, ARunsCopierKilledWithoutAWatcherCostsNoLaterFax)
{
    (void)win::PostMessage(win::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs), 0x0111, 105, 0);
    ASSERT_TRUE(m_watcher.waitForFinished(20000));
    StartRun(m_run, m_fourPages);
    ASSERT_NO_FATAL_FAILURE(ExpectOneFaxOfPages(m_run, 1));
    enum class Then { AnotherTakesIt, AnotherKilledToo, RunKilledToo };
    const std::vector<Then> moments { Then::AnotherTakesIt, Then::AnotherKilledToo,
        Then::RunKilledToo };
    const QStringList names { u"the copier the run starts takes the job"_qs,
        u"the copier the run starts killed too"_qs, u"the run killed with its copier"_qs };
    const int kNextRuns = LongMatrix() ? 2 : 1;
    int faxes = 1;
    const auto count = [](const QString& log, const char* what) {
        return int(log.count(QString::fromLatin1(what)));
    };
    RunRounds(u"a run's copier killed, no watcher"_qs, names, [&](int place) {
        const Then then = moments.at(size_t(place));
        const int startedBefore = count(RunLog(), "no spool copier runs; one is started");
        const int droppedBefore = count(CopierLog(), "printed by a run that has ended");
        const int timeOutsBefore = count(RunLog(), "did not empty in time");
        ArmStep(u"CopierPage"_qs, 2);
        StartRun(m_run, m_fourPages);
        const qint64 copier = StoppedCopier();
        if (then == Then::AnotherKilledToo) {
            // The next copier stops at the same page file: the marker goes, the step stays.
            QFile::remove(RootPath(u"run/paused-CopierPage"_qs));
        } else if (then == Then::RunKilledToo) {
            m_run.kill();
            ASSERT_TRUE(m_run.waitForFinished(kWindowTimeoutMs));
        }
        bool landed = KillStoppedCopier(copier);
        if (then == Then::AnotherKilledToo) {
            const qint64 another = StoppedCopier(copier);
            landed = KillStoppedCopier(another) && landed;
        }
        DisarmStep(u"CopierPage"_qs);
        EXPECT_TRUE(landed) << "the kill did not land in the stopped copier";
        if (landed)
            ++m_landed;
        if (then == Then::AnotherTakesIt) {
            ASSERT_NO_FATAL_FAILURE(ExpectOneFaxOfPages(m_run, ++faxes));
            EXPECT_EQ(count(RunLog(), "no spool copier runs; one is started"), startedBefore + 1)
                << RunLog().toStdString();
        } else if (then == Then::AnotherKilledToo) {
            ASSERT_TRUE(m_run.waitForFinished(kWindowTimeoutMs));
            const QString output = QString::fromUtf8(m_run.readAll());
            EXPECT_NE(m_run.exitCode(), 0) << output.toStdString();
            EXPECT_TRUE(
                output.contains(u"the spool copier ended without taking the printed pages"_qs))
                << output.toStdString();
            EXPECT_EQ(m_annFaxes.size(), faxes) << "a fax of the run that failed";
        }
        ++m_atKill[names.at(place)];
        EXPECT_EQ(count(RunLog(), "did not empty in time"), timeOutsBefore)
            << RunLog().toStdString();
        for (int next = 0; next < kNextRuns; ++next) {
            StartRun(m_run, m_fourPages);
            ASSERT_NO_FATAL_FAILURE(ExpectOneFaxOfPages(m_run, ++faxes));
        }
        // A job left on the fax printer by a run that ended was dropped by the next copier.
        EXPECT_EQ(count(CopierLog(), "printed by a run that has ended"),
            droppedBefore + (then == Then::AnotherTakesIt ? 0 : 1))
            << CopierLog().toStdString();
        EXPECT_EQ(count(RunLog(), "did not empty in time"), timeOutsBefore)
            << RunLog().toStdString();
    });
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
    const int kLanded = LongMatrix() ? 10 : 2;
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
