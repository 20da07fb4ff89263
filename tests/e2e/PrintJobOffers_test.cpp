// How another program's print job is offered, with the real watcher, main program and tray: a
// wizard that cannot open holds nothing back for long and is told where the user looks; a run of
// the main program that goes on is waited for without a box that outlives it; what a killed
// wizard copied goes.
#include "entry/Jobcatch.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WindowDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace win = platform::windows;
using qvil::test::PumpUntil;

constexpr int kOfferBoundMs = 120000;
const QString kOfferCoverPage = QStringLiteral("New Fax Wizard - Cover Page");

// Another run of the main program: a window in the root's window table, shown with the caption
// given, hidden without one; it runs until it is killed.
QVIL_TEST_CHILD(other_run)
{
    win::Window window(
        WmCopyDataCommand::kFormWindowClass, args.value(0), !args.value(0).isEmpty());
    if (window.Handle() == 0)
        return 1;
    return QCoreApplication::exec();
}

class PrintJobOffersTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        if (HasFatalFailure())
            return;
        m_spool = RootPath(u"common/Korvane/QvilOffice/QvilSpool"_qs);
        // The tray records its balloons: no desktop notification service in these tests.
        m_bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void TearDown() override
    {
        for (QProcess* process : { &m_tray, &m_watcher, &m_other, &m_run }) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        if (!m_bus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus);
        InstalledRootTest::TearDown();
    }

    // A job's home as the spool copier makes it, its pages one-page PDFs.
    QString MakeHome(qint64 printerJob, const QString& title, int pages) const
    {
        const QString work = SpoolJobs::BeginHome(m_spool);
        for (int n = 1; n <= pages; ++n)
            qvil::test::WriteFile(work + QStringLiteral("/%1.emf").arg(n, 8, 10, QChar(u'0')),
                qvil::test::PagesPdf(1));
        return SpoolJobs::CommitHome(
            m_spool, work, printerJob, QDateTime::fromMSecsSinceEpoch(1000), title);
    }

    static platform::Hwnd Watcher() { return win::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs); }

    static qint64 WatcherProcess()
    {
        const auto info = win::GetWindowInfo(Watcher());
        return info ? qint64(info->process) : 0;
    }

    static platform::Hwnd Tray()
    {
        return win::FindWindow(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
    }

    void StartTray()
    {
        m_tray.start(platform::InstallDir() + u"/Watchpost"_qs, {});
        ASSERT_TRUE(m_tray.waitForStarted(10000));
        ASSERT_TRUE(PumpUntil([] { return Tray() != 0; }, kOfferBoundMs)) << Logs();
    }

    // A run of the main program beside the one under test: see the child above.
    void StartOtherRun(const QString& caption)
    {
        // Named as the main program, so that the programs of the suite take it for one.
        const QString program = RootPath(u"other/QvilWzrd"_qs);
        QDir().mkpath(QFileInfo(program).path());
        const QString binary = QCoreApplication::applicationFilePath();
        if (!QFileInfo::exists(program)
            && ::link(QFile::encodeName(binary).constData(), QFile::encodeName(program).constData())
                != 0) {
            ASSERT_TRUE(QFile::copy(binary, program));
        }
        QStringList command = qvil::test::ChildCommand(u"other_run"_qs, { caption });
        command.removeFirst();
        m_other.start(program, command);
        ASSERT_TRUE(m_other.waitForStarted(10000));
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const win::WindowInfo& window : win::EnumWindows())
                    if (qint64(window.process) == m_other.processId())
                        return true;
                return false;
            },
            kOfferBoundMs));
    }

    void EndOtherRun()
    {
        m_other.kill();
        ASSERT_TRUE(m_other.waitForFinished(10000));
    }

    static QString ErrorsLog()
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"_qs));
    }

    static QStringList Balloons() { return qvil::test::RecordedBalloons(); }

    // The copies of printed pages in the root's temporary folder.
    static QStringList PageCopies()
    {
        return QDir(mFileUtils::GetTempDir())
            .entryList({ u"QvilPages-*"_qs }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString m_spool;
    QByteArray m_bus;
    QProcess m_tray;
    QProcess m_watcher;
    QProcess m_other;
    QProcess m_run;
};

// The wizard cannot open (the watcher runs without a display): the job is not offered four times
// in a second and then forgotten. The user reads in the tray's balloon why it waits and when it
// comes again, and the next start of the tray (whose watcher replaces the one without a display)
// offers it at once, in a wizard that opens.
TEST_F(PrintJobOffersTest, AJobWhoseWizardCannotOpenIsToldInTheTrayAndOfferedWhenTheTrayStarts)
{
    ASSERT_NO_FATAL_FAILURE(StartTray());
    ASSERT_TRUE(PumpUntil([] { return Watcher() != 0; }, kOfferBoundMs)) << Logs();
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const QString& name : { u"DISPLAY"_qs, u"WAYLAND_DISPLAY"_qs, u"QT_QPA_PLATFORM"_qs })
        noDisplay.remove(name);
    m_watcher.setProcessEnvironment(noDisplay);
    m_watcher.start(platform::InstallDir() + u"/Jobcatch"_qs, {});
    ASSERT_TRUE(m_watcher.waitForStarted(10000));
    // It takes the place of the tray's watcher, whose session is another.
    ASSERT_TRUE(PumpUntil([&] { return WatcherProcess() == m_watcher.processId(); }, kOfferBoundMs))
        << Logs();

    const QString home = MakeHome(3, u"Price list"_qs, 2);
    ASSERT_FALSE(home.isEmpty());
    ASSERT_EQ(win::SendCopyData(Watcher(), 0, Jobcatch::kWmSetText, {}), 0);
    ASSERT_TRUE(PumpUntil([] { return !Balloons().isEmpty(); }, kOfferBoundMs)) << Logs();
    const QString balloon = Balloons().constFirst();
    EXPECT_TRUE(balloon.startsWith(
        u"balloon 2 Printed document waits|The fax wizard could not open for 'Price list': no "
        "display could be opened (DISPLAY is not set). It is offered again at "_qs))
        << balloon.toStdString();
    // One wizard tried, and said why it could not open; reports during the pause try none.
    const auto tries = [] {
        return ErrorsLog().count(u"no display could be opened (DISPLAY is not set); set"_qs);
    };
    EXPECT_EQ(tries(), 1) << ErrorsLog().toStdString();
    // The watcher writes its line once the tray has taken the balloon, so after it.
    EXPECT_TRUE(PumpUntil(
        [] {
            return ErrorsLog().contains(
                u"is held back: no display could be opened (DISPLAY is "
                "not set); it is offered again in 10 s (told in the tray)"_qs);
        },
        kOfferBoundMs))
        << ErrorsLog().toStdString();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(win::SendCopyData(Watcher(), 0, Jobcatch::kWmSetText, {}), 0);
    EXPECT_EQ(tries(), 1);
    EXPECT_EQ(Balloons().size(), 1);

    // The tray starts again: its watcher offers the job, and the wizard opens with it.
    ::kill(pid_t(m_tray.processId()), SIGTERM);
    ASSERT_TRUE(m_tray.waitForFinished(kOfferBoundMs));
    ASSERT_NO_FATAL_FAILURE(StartTray());
    const platform::Hwnd page = win::WaitForWindow(
        u"ThunderRT6FormDC"_qs, kOfferCoverPage, kOfferBoundMs, win::Visibility::Shown);
    ASSERT_NE(page, 0u) << Logs();
    QStringList listed;
    PumpUntil([&] { return !(listed = qvil::test::ListedDocuments(page)).isEmpty(); }, 20000);
    EXPECT_EQ(listed, QStringList { u"Price list (2 pages)"_qs });
    EXPECT_TRUE(
        PumpUntil([&] { return m_watcher.state() == QProcess::NotRunning; }, kOfferBoundMs));
    EXPECT_TRUE(ErrorsLog().contains(u"is ended: another session started its tray"_qs));
    ASSERT_TRUE(win::CloseWindow(page).has_value());
    EXPECT_TRUE(PumpUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }, kOfferBoundMs));
}

// A fax handed over while another run of the main program goes on: the box says what runs (its
// window, or a fax made without one), never a wizard that is not there, and it goes by itself
// when that run ends: the wizard opens with the fax without a click.
TEST_F(PrintJobOffersTest, AFaxHandedOverWhileAnotherRunGoesOnSaysWhatRunsAndGoesOnWhenItEnds)
{
    const QString letter = RootPath(u"letter.txt"_qs);
    qvil::test::WriteFile(letter, "Dear Bob\r\n");
    struct Case {
        QString otherWindow;
        QString told;
    };
    const Case cases[] = {
        { QString(),
            u"QvilOffice is making another fax (printing, converting or sending it). This fax "
            "waits until that is done, then the wizard opens with it."_qs },
        { u"Options"_qs,
            u"QvilOffice shows 'Options' in another run. This fax waits until that window is "
            "closed, then the wizard opens with it."_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.otherWindow.toStdString());
        ASSERT_NO_FATAL_FAILURE(StartOtherRun(c.otherWindow));
        // Real message boxes: no dialog script answers this run's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"QVIL_DIALOG_SCRIPT"_qs);
        m_run.setProcessEnvironment(environment);
        m_run.start(platform::InstallDir() + u"/QvilWzrd"_qs,
            { u"new;;Bob#;5550102#;"_qs + letter + u'#' });
        platform::Hwnd box = 0;
        QString told;
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const win::WindowInfo& window : win::EnumWindows())
                    if (window.visible && qint64(window.process) == m_run.processId())
                        if (const auto text
                            = win::GetControlText(window.handle, u"lblMessage"_qs)) {
                            box = window.handle;
                            told = *text;
                        }
                return box != 0 || m_run.state() == QProcess::NotRunning;
            },
            kOfferBoundMs))
            << Logs();
        ASSERT_NE(box, 0u);
        EXPECT_TRUE(told.startsWith(c.told)) << told.toStdString();
        // The other run ends: the box goes, and the wizard shows the fax, nobody clicking.
        ASSERT_NO_FATAL_FAILURE(EndOtherRun());
        const platform::Hwnd page
            = qvil::test::WaitForShownForm(kOfferCoverPage, m_run, kOfferBoundMs);
        ASSERT_NE(page, 0u) << Logs();
        EXPECT_FALSE(win::GetWindowInfo(box).has_value());
        EXPECT_EQ(qvil::test::ListedDocuments(page), QStringList { letter });
        ASSERT_TRUE(win::ClickControl(page, u"btnCancel"_qs).has_value());
        ASSERT_TRUE(m_run.waitForFinished(kOfferBoundMs));
        EXPECT_EQ(m_run.exitCode(), 0);
    }
}

// The wizard the watcher starts for a print job while another run of the main program goes on
// shows no box that would hold the job: it lets the job go, whole, and tells the watcher that it
// waits for that run (no offer of the user's spent).
TEST_F(PrintJobOffersTest, AWizardForAPrintJobLetsItGoWithoutABoxWhileAnotherRunGoesOn)
{
    QStringList reports;
    win::Window watcher(u"JOBCATCH"_qs, u"Jobcatch"_qs);
    ASSERT_NE(watcher.Handle(), 0u);
    watcher.SetCopyDataHandler(
        [&reports](platform::Hwnd, std::uint32_t dwData, const QByteArray& data) {
            if (dwData == Jobcatch::kWizardReport)
                reports << QString::fromUtf8(data);
            return std::intptr_t(0);
        });
    ASSERT_NO_FATAL_FAILURE(StartOtherRun(QString()));
    const QString home = MakeHome(3, u"Price list"_qs, 1);
    ASSERT_FALSE(home.isEmpty());
    const QString script = RootPath(u"dialogs"_qs);
    qvil::test::WriteFile(script, {});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QVIL_DIALOG_SCRIPT"_qs, script);
    environment.insert(
        QString::fromLatin1(Jobcatch::kPrintJobVariable), QFileInfo(home).fileName());
    m_run.setProcessEnvironment(environment);
    m_run.start(platform::InstallDir() + u"/QvilWzrd"_qs, { u"new;1;"_qs });
    ASSERT_TRUE(m_run.waitForStarted(10000));
    const qint64 pid = m_run.processId();
    ASSERT_TRUE(PumpUntil([&] { return m_run.state() == QProcess::NotRunning; }, kOfferBoundMs));
    EXPECT_EQ(m_run.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(script + u".shown"_qs))
        << qvil::test::ReadFile(script + u".shown"_qs).toStdString();
    EXPECT_EQ(reports,
        QStringList { u"waits\n"_qs + QString::number(pid)
            + u"\nanother run of the main program goes on"_qs });
    EXPECT_EQ(SpoolJobs::Homes(m_spool), QStringList { home });
    EXPECT_FALSE(SpoolJobs::IsClaimed(home));
    EXPECT_EQ(SpoolJobs::PagesOf(home).size(), 1);
}

// A run of the main program that goes on (one whose box waits for a click nobody gives, or one
// that makes a fax) holds the print jobs back: each job is told, in the log at once with what
// that run shows or does, and in the tray's balloon once it has waited (at the next look here:
// the wait before the balloon is set to none), once however many looks come; once the run is
// over the job is offered.
TEST_F(PrintJobOffersTest, AJobHeldForAnotherRunIsToldWhatItWaitsFor)
{
    ASSERT_NO_FATAL_FAILURE(StartTray());
    // The looks here are this test's: the watcher the tray started would look at the jobs at its
    // own times too, and tell of a wait a second time.
    ASSERT_TRUE(PumpUntil([] { return Watcher() != 0; }, kOfferBoundMs)) << Logs();
    const qint64 trayWatcher = WatcherProcess();
    platform::process::ProcessWatch watcherEnd { platform::ProcessId(trayWatcher) };
    ASSERT_EQ(::kill(pid_t(trayWatcher), SIGKILL), 0);
    ASSERT_EQ(watcherEnd.Wait(kOfferBoundMs), platform::process::kWaitObject0);
    const struct {
        QString caption;
        QString reason;
    } rows[] = {
        { u"TIF generation failed"_qs, u"shows \"TIF generation failed\""_qs },
        { QString(), u"is making a fax (printing, converting or sending it)"_qs },
    };
    qint64 printerJob = 3;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason.toStdString());
        ASSERT_NO_FATAL_FAILURE(StartOtherRun(row.caption));
        const QString home = MakeHome(printerJob++, u"Price list"_qs, 1);
        ASSERT_FALSE(home.isEmpty());
        const QString reason
            = u"a run of QvilOffice (process %1) "_qs.arg(m_other.processId()) + row.reason;
        Jobcatch::JobOffers offers(m_spool);
        offers.SetRunWaitToldAfterMs(0);
        const qsizetype balloons = Balloons().size();
        const QString waits = u"the print job in "_qs + home + u" (\"Price list\") waits: "_qs
            + reason + u"; it is offered once that run is over"_qs;

        EXPECT_FALSE(offers.Look());
        EXPECT_EQ(ErrorsLog().count(waits), 1) << ErrorsLog().toStdString();
        EXPECT_EQ(Balloons().size(), balloons);
        for (int look = 0; look < 3; ++look)
            EXPECT_FALSE(offers.Look());
        ASSERT_TRUE(PumpUntil([&] { return Balloons().size() > balloons; }, kOfferBoundMs))
            << Logs();
        EXPECT_EQ(Balloons().mid(balloons),
            QStringList { u"balloon 2 Printed document waits|'Price list' waits: "_qs + reason
                + u". It is offered as soon as that run is over."_qs });
        EXPECT_EQ(ErrorsLog().count(waits), 1) << ErrorsLog().toStdString();

        ASSERT_NO_FATAL_FAILURE(EndOtherRun());
        EXPECT_TRUE(offers.Look());
        const platform::Hwnd page = win::WaitForWindow(
            u"ThunderRT6FormDC"_qs, kOfferCoverPage, kOfferBoundMs, win::Visibility::Shown);
        ASSERT_NE(page, 0u) << Logs();
        QStringList listed;
        PumpUntil([&] { return !(listed = qvil::test::ListedDocuments(page)).isEmpty(); }, 20000);
        EXPECT_EQ(listed, QStringList { u"Price list (1 page)"_qs });
        ASSERT_TRUE(win::CloseWindow(page).has_value());
        EXPECT_TRUE(PumpUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }, kOfferBoundMs));
    }
}

// A wizard killed while it shows a job leaves its copies of the pages: they go at the watcher's
// next look (only those of processes that ended), the job is offered again, and the wizard that
// ends it takes its own copies with it.
TEST_F(PrintJobOffersTest, TheCopiesOfAKilledWizardGoAtTheNextLook)
{
    // Copies of a process that ended, of one that runs (this one), and a folder of another kind.
    QProcess ended;
    ended.start(u"/bin/true"_qs, {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QString temp = mFileUtils::GetTempDir();
    const QString gone = QStringLiteral("QvilPages-%1-Old letter-abc123").arg(endedPid);
    const QString live = QStringLiteral("QvilPages-%1-Open letter-abc123").arg(::getpid());
    for (const QString& name : { gone, live, u"QvilPages-of something else"_qs })
        qvil::test::WriteFile(temp + u'/' + name + u"/00000001.emf"_qs, "page");

    m_watcher.start(platform::InstallDir() + u"/Jobcatch"_qs, {});
    ASSERT_TRUE(m_watcher.waitForStarted(10000));
    ASSERT_TRUE(PumpUntil([] { return Watcher() != 0; }, kOfferBoundMs));
    ASSERT_FALSE(MakeHome(3, u"Price list"_qs, 1).isEmpty());
    const auto shownPage = [] {
        return win::WaitForWindow(
            u"ThunderRT6FormDC"_qs, kOfferCoverPage, kOfferBoundMs, win::Visibility::Shown);
    };
    const platform::Hwnd page = shownPage();
    ASSERT_NE(page, 0u) << Logs();
    const auto info = win::GetWindowInfo(page);
    ASSERT_TRUE(info.has_value());
    const QString mine = QStringLiteral("QvilPages-%1-Price list-").arg(info->process);
    const auto copiesOfKilled = [&] { return PageCopies().filter(mine); };
    EXPECT_EQ(copiesOfKilled().size(), 1) << PageCopies().join(u' ').toStdString();
    platform::process::ProcessWatch end(info->process);
    ASSERT_EQ(::kill(pid_t(info->process), SIGKILL), 0);
    ASSERT_EQ(end.Wait(kOfferBoundMs), platform::process::kWaitObject0);

    // Offered again at once: the copies of the killed wizard, and the old ones, are gone.
    const platform::Hwnd again = shownPage();
    ASSERT_NE(again, 0u) << Logs();
    EXPECT_TRUE(copiesOfKilled().isEmpty()) << PageCopies().join(u' ').toStdString();
    EXPECT_FALSE(PageCopies().contains(gone));
    ASSERT_TRUE(win::CloseWindow(again).has_value());
    EXPECT_TRUE(PumpUntil([&] { return SpoolJobs::Homes(m_spool).isEmpty(); }, kOfferBoundMs));
    EXPECT_TRUE(PumpUntil(
        [&] {
            return PageCopies() == QStringList { live, u"QvilPages-of something else"_qs };
        },
        kOfferBoundMs))
        << PageCopies().join(u' ').toStdString();
}

} // namespace
