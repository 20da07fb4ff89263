#include "entry/Jobcatch.h"

#include "entry/Jobmirror.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mLogger.h"
#include "main_services/PrintedPages.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/core/LocalSocket.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"
#include "platform/windows/WindowTable.h"
#include "rendering/FaxPrinterBracket.h"
#include "transports/mFaxWizard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace pp = platform::print;

namespace Jobcatch {

namespace {

constexpr int kLookMs = 1000;

QString MachineValue(const QString& name)
{
    CWinReg key;
    if (!key.InitForRead(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice")))
        return {};
    return key.GetString(name, {});
}

QString GetQvilSpoolDir()
{
    QString folder = MachineValue(QStringLiteral("QvilSpool")).left(1023);
    if (folder.isEmpty())
        return {};
    if (folder.endsWith(u'\\') || folder.endsWith(u'/'))
        folder.chop(1);
    QDir().mkpath(folder);
    return folder;
}

} // namespace

WizardStart StartWizard(const QString& job, platform::ProcessId* startedPid, QString* why)
{
    if (platform::kernel::NamedEvent::Open(QString::fromUtf16(kFaxPrinterEvent)) != nullptr)
        return WizardStart::Printing;
    QString install = MachineValue(QStringLiteral("DestDir"));
    if (install.isEmpty()) {
        if (why)
            *why = QStringLiteral("no install folder is set (\"DestDir\")");
        return WizardStart::Failed;
    }
    if (!install.endsWith(u'/') && !install.endsWith(u'\\'))
        install += u'/';
    // The program path is quoted: an install folder with a blank must still start it.
    platform::process::StartOptions options;
    options.creationFlags = 0x00000010; // CREATE_NEW_CONSOLE
    if (!job.isEmpty())
        options.environment << QString::fromLatin1(kPrintJobVariable) + u'=' + job;
    platform::ProcessId pid = 0;
    const std::int32_t error = platform::process::StartCommandLine(
        platform::process::QuoteArgument(install + QStringLiteral("QvilWzrd"))
            + QStringLiteral(" new;1;"),
        options, &pid);
    if (error != 0) {
        if (why)
            *why = QStringLiteral("the main program cannot be started from %1 (error %2)")
                       .arg(install)
                       .arg(error);
        return WizardStart::Failed;
    }
    if (startedPid)
        *startedPid = pid;
    return WizardStart::Started;
}

bool SetupFaxPrinter()
{
    pp::PrinterHandle printer = 0;
    if (pp::OpenPrinter(QStringLiteral("QvilOutlook"), pp::kPrinterAccessAdminister, &printer) != 0)
        return false;
    pp::PrinterInfo2 info;
    const bool read = pp::GetPrinter(printer, &info) == 0;
    if (read) {
        info.printProcessor = QString::fromUtf16(kPrintProcessor);
        info.datatype = QString::fromUtf16(kDatatype);
        (void)pp::SetPrinter(printer, 2, &info, 0);
    }
    pp::ClosePrinter(printer);
    return read;
}

namespace {

const QString kOffersSource = QStringLiteral("Jobcatch.JobOffers");
// A wizard that has not shown its job this long after its start is not waited for any more.
constexpr int kShowWaitMs = 60 * 1000;
// A wizard that let its job go for another run: the job is looked at again after this, and
// offered once that run is over.
constexpr int kWaitsPauseMs = 2000;

// A run of the main program that goes on in this root, as the user knows it: a window of it is
// open (a wizard started now would only bring that window to the front), or it prints, renders
// or sends a fax without one (a wizard started now would only wait for it). Nothing when none
// goes on.
std::optional<QString> RunThatGoesOn()
{
    const QString root = QDir::cleanPath(platform::WorldRoot());
    std::vector<platform::ProcessId> runs;
    for (const platform::ProcessId pid :
        platform::process::FindProcessesByName(QStringLiteral("QvilWzrd")))
        if (platform::process::ProcessWorldRoot(pid) == root)
            runs.push_back(pid);
    if (runs.empty())
        return std::nullopt;
    for (const platform::windows::WindowInfo& window : platform::windows::EnumWindows())
        if (window.visible && !window.caption.isEmpty()
            && std::find(runs.begin(), runs.end(), window.process) != runs.end())
            return QStringLiteral("a run of QvilOffice (process %1) shows \"%2\"")
                .arg(window.process)
                .arg(OneLineOf(window.caption));
    return QStringLiteral("a run of QvilOffice (process %1) is making a fax (printing, converting "
                          "or sending it)")
        .arg(runs.front());
}

// The ids of the fax printer's jobs; nothing when it cannot be read.
std::vector<pp::JobInfo2> FaxPrinterJobs()
{
    std::vector<pp::JobInfo2> jobs;
    pp::PrinterHandle printer = 0;
    if (pp::OpenPrinter(QStringLiteral("QvilOutlook"), pp::kPrinterAccessUse, &printer) != 0)
        return jobs;
    if (pp::EnumJobs(printer, 0, 0xFFFFFFFF, &jobs) != 0)
        jobs.clear();
    pp::ClosePrinter(printer);
    return jobs;
}

using Environment = QHash<QByteArray, QByteArray>;

// What says where a session's windows go: two watchers whose values differ serve different
// sessions.
constexpr const char* kSessionVariables[]
    = { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_ID" };

Environment OwnEnvironment()
{
    Environment environment;
    for (const char* name : kSessionVariables)
        if (qEnvironmentVariableIsSet(name))
            environment.insert(name, qgetenv(name));
    environment.insert("XDG_RUNTIME_DIR", qgetenv("XDG_RUNTIME_DIR"));
    return environment;
}

// The display a session's windows open on, by the environment's names, when it no longer
// answers: its name; "" when it answers, when the platform named needs none (offscreen), when
// none is named, or when it is not local (a remote display cannot be looked at cheaply).
QString GoneDisplay(const Environment& environment)
{
    const QByteArray platformName = environment.value("QT_QPA_PLATFORM").split(':').value(0);
    if (!platformName.isEmpty() && platformName != "xcb" && !platformName.startsWith("wayland"))
        return {};
    const QByteArray wayland = environment.value("WAYLAND_DISPLAY");
    const QByteArray x = environment.value("DISPLAY");
    if (!wayland.isEmpty() && platformName != "xcb") {
        const QByteArray path = wayland.startsWith('/')
            ? wayland
            : environment.value("XDG_RUNTIME_DIR") + '/' + wayland;
        if (platform::LocalSocket::Answers(path))
            return {};
        if (x.isEmpty() || platformName.startsWith("wayland"))
            return QString::fromLocal8Bit(wayland);
    }
    if (x.isEmpty())
        return {};
    // "[host]:<number>[.<screen>]": only a display of this machine has a socket to look at.
    const qsizetype colon = x.lastIndexOf(':');
    const QByteArray host = colon < 0 ? QByteArray("?") : x.left(colon);
    bool number = false;
    const int display = x.mid(colon + 1).split('.').value(0).toInt(&number);
    if (!number || (!host.isEmpty() && host != "unix"))
        return {};
    const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(display);
    if (platform::LocalSocket::Answers(socket) || platform::LocalSocket::Answers(socket, true))
        return {};
    return QString::fromLocal8Bit(x);
}

// Why a wizard of this session could not open a window, as far as the session tells.
QString NoDisplayReason()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("no display could be opened (DISPLAY is not set)");
    return {};
}

// "10 s", "2 min": a pause as the log and the user read it.
QString PauseText(int seconds)
{
    return seconds < 60 || seconds % 60 != 0 ? QStringLiteral("%1 s").arg(seconds)
                                             : QStringLiteral("%1 min").arg(seconds / 60);
}

} // namespace

bool SameReason(const QString& one, const QString& other)
{
    // A process id and a folder's name change from one try to the next; what the user is told
    // does not. A folder name runs from its "/" up to ": ", a quote, a bracket or the end.
    static const QRegularExpression process(QStringLiteral("\\b(process(?:es)?|pid)\\s+\\d+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression folder(
        QStringLiteral("(?<=^|[\\s\"'(])/.*?(?=: |[\"')]| \\(|, |; |$)"));
    const auto key = [](QString reason) {
        return reason.replace(process, QStringLiteral("\\1 #"))
            .replace(folder, QStringLiteral("<folder>"));
    };
    return key(one) == key(other);
}

struct JobOffers::Impl {
    // What the watcher knows of one waiting job, by its home.
    struct Job {
        int shownEnds = 0; // wizards that showed it and ended without the user's decision
        int failures = 0; // wizards in a row that did not show it
        QDeadlineTimer notBefore; // expired: it may be offered
        QString told; // the reason last told to the user
        QElapsedTimer runWait; // valid while it waits for a run of the main program
        QString runLogged; // what it waits for, as the log said it last
        bool runTold = false; // the tray was told of this wait
    };
    struct Wizard {
        QString home;
        QDeadlineTimer showWait;
        std::optional<WizardOutcome> outcome;
        QString detail;
        std::unique_ptr<platform::process::ProcessWatch> watch;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    QString spool;
    QString spoolFiles;
    std::map<platform::ProcessId, Wizard> wizards;
    QHash<QString, Job> jobs;
    QSet<std::uint32_t> onPrinterLastTime;
    QSet<std::uint32_t> toldStranded;
    QString copyFailure;
    int runWaitToldAfterMs = kRunWaitToldAfterS * 1000;
    std::function<void(const QString&)> displayGone;
    QTimer pauseEnd;
    JobOffers* owner = nullptr;
    // The context of the calls posted for later: they go with the offers, never reaching
    // offers that are gone (a test's offers end while a wizard's end is posted).
    QObject posted;

    // A wizard the watcher started that is alive and has not shown its job or let it go yet is
    // on its way: a second one started now would find it running and take nothing.
    bool WizardOnItsWay() const
    {
        return std::any_of(wizards.begin(), wizards.end(), [](const auto& entry) {
            return !entry.second.outcome && !entry.second.showWait.hasExpired();
        });
    }

    void Watch(platform::ProcessId pid, const QString& home)
    {
        auto watch = std::make_unique<platform::process::ProcessWatch>(pid);
        if (watch->Descriptor() < 0)
            return;
        auto notifier
            = std::make_unique<QSocketNotifier>(watch->Descriptor(), QSocketNotifier::Read);
        QSocketNotifier* ended = notifier.get();
        // Handled after the notifier's own signal: the handling deletes it.
        QObject::connect(ended, &QSocketNotifier::activated, ended, [this, ended, pid] {
            ended->setEnabled(false);
            QMetaObject::invokeMethod(
                &posted, [this, pid] { Ended(pid); }, Qt::QueuedConnection);
        });
        wizards[pid] = { home, QDeadlineTimer(kShowWaitMs), std::nullopt, QString(),
            std::move(watch), std::move(notifier) };
    }

    // The next look once the shortest pause is over (the look of every second finds it too).
    void LookAfter(int ms)
    {
        if (!pauseEnd.isActive() || pauseEnd.remainingTime() > ms)
            pauseEnd.start(ms);
    }

    // Held back: the user hears why, once for each reason, where they look.
    void Hold(const QString& home, const QString& reason, int pauseS)
    {
        Job& job = jobs[home];
        const QString title = SpoolJobs::TitleOf(home);
        const bool news = job.told.isEmpty() || !SameReason(job.told, reason);
        const QString when = pauseS > 0
            ? QStringLiteral("it is offered again in %1").arg(PauseText(pauseS))
            : QStringLiteral("it waits until the tray starts again");
        bool told = false;
        if (news) {
            job.told = reason;
            told = TellTray(WmCopyDataCommand::kPrintJobHeld + u',' + QString::number(pauseS) + u','
                + title + u'\n' + reason);
        }
        const QString line = QStringLiteral("the print job in %1 (\"%2\") is held back: %3; %4")
                                 .arg(home, title, reason, when);
        if (!news)
            mLogger::LogInfo(kOffersSource, line);
        else if (told)
            mLogger::LogWarning(kOffersSource, line + QStringLiteral(" (told in the tray)"));
        else
            mLogger::LogWarning(kOffersSource,
                line + QStringLiteral(" (no tray runs to tell it: this line is all that does)"));
    }

    // Waits for a run of the main program that goes on: the log says so at once (and again when
    // what runs changes), the tray once the job has waited a while (once a wait: a user who goes
    // through a wizard's pages meanwhile gets no balloon at each). A run that hangs, or waits for
    // a click nobody gives, would otherwise hold it with no word.
    void WaitForRun(const QString& home, const QString& reason)
    {
        Job& job = jobs[home];
        const QString title = SpoolJobs::TitleOf(home);
        const bool begins = !job.runWait.isValid();
        if (begins)
            job.runWait.start();
        if (job.runLogged.isEmpty() || !SameReason(job.runLogged, reason)) {
            job.runLogged = reason;
            mLogger::LogWarning(kOffersSource,
                QStringLiteral("the print job in %1 (\"%2\") waits: %3; it is offered once that "
                               "run is over")
                    .arg(home, title, reason));
        }
        if (begins || job.runTold || job.runWait.elapsed() < runWaitToldAfterMs)
            return;
        job.runTold = true;
        const bool told = TellTray(
            WmCopyDataCommand::kPrintJobHeld + QStringLiteral(",-1,") + title + u'\n' + reason);
        mLogger::LogWarning(kOffersSource,
            QStringLiteral("the print job in %1 (\"%2\") has waited %3 s: %4 (%5)")
                .arg(home, title)
                .arg(job.runWait.elapsed() / 1000)
                .arg(reason,
                    told ? QStringLiteral("told in the tray")
                         : QStringLiteral("no tray runs to tell it: the log is all that does")));
    }

    // A copier's failure leaves its job on the fax printer: once no job is left there for a
    // copier (taken, dropped with the run that printed it, cancelled), the failure told is over
    // and the next is news, whether or not a copier said "copied" (its report may not have
    // come: a job dropped is no copy).
    void CopyFailureOver()
    {
        if (copyFailure.isEmpty())
            return;
        mLogger::LogInfo(kOffersSource,
            QStringLiteral("no job is left on the fax printer that a copier could not take (%1)")
                .arg(std::exchange(copyFailure, QString())));
    }

    // No run holds the jobs back (any more): a later wait is a new one.
    void RunsOver()
    {
        for (Job& job : jobs) {
            job.runWait.invalidate();
            job.runLogged.clear();
            job.runTold = false;
        }
    }

    void Ended(platform::ProcessId pid)
    {
        const auto it = wizards.find(pid);
        if (it == wizards.end())
            return;
        const Wizard wizard = std::move(it->second);
        wizards.erase(it);
        // Its copies of the pages, and those of wizards killed before it, go now.
        PrintedPages::RemoveLeftBehind();
        // A wizard killed after a transport took the fax leaves a job that is done.
        SpoolJobs::FinishHandedOverJobs(spool, mFaxWizard::WasHandedOver);
        const QString& home = wizard.home;
        // Sent or cancelled (the home is gone), or in another wizard's hands: nothing to do.
        if (!QFileInfo(home).isDir() || SpoolJobs::IsClaimed(home)) {
            jobs.remove(home);
            owner->Look();
            return;
        }
        Job& job = jobs[home];
        const QString title = SpoolJobs::TitleOf(home);
        if (wizard.outcome == WizardOutcome::Shown) {
            job.failures = 0;
            job.told.clear();
            ++job.shownEnds;
            const QString handedOver = SpoolJobs::HandOverSummary(home);
            mLogger::LogWarning(kOffersSource,
                QStringLiteral("the wizard (process %1) that showed the print job in %2 (\"%3\") "
                               "ended %4")
                    .arg(pid)
                    .arg(home, title,
                        handedOver.isEmpty() ? QStringLiteral("without sending or cancelling it")
                                             : u"before its send was done: " + handedOver));
            if (job.shownEnds >= kMaxOffers)
                Hold(home,
                    QStringLiteral("the fax wizard showed it %1 times and ended each time without "
                                   "sending or cancelling it")
                        .arg(job.shownEnds),
                    0);
            else
                mLogger::LogInfo(kOffersSource,
                    QStringLiteral("the print job in %1 is offered again (%2 of %3)")
                        .arg(home)
                        .arg(job.shownEnds + 1)
                        .arg(kMaxOffers));
        } else if (wizard.outcome == WizardOutcome::Waits) {
            job.notBefore = QDeadlineTimer(kWaitsPauseMs);
            LookAfter(kWaitsPauseMs);
            mLogger::LogInfo(kOffersSource,
                QStringLiteral("the print job in %1 waits: %2")
                    .arg(home,
                        wizard.detail.isEmpty() ? QStringLiteral("another run") : wizard.detail));
        } else {
            QString reason = wizard.detail;
            if (reason.isEmpty()) {
                // It ended before any word of its own: the display its window was to open on
                // is gone, or there was none, or it was killed.
                if (const QString display = GoneDisplay(OwnEnvironment()); !display.isEmpty()) {
                    mLogger::LogWarning(kOffersSource,
                        QStringLiteral("the wizard (process %1) for the print job in %2 did not "
                                       "open: the display %3 is gone")
                            .arg(pid)
                            .arg(home, display));
                    if (displayGone)
                        displayGone(display);
                    return;
                }
                reason = NoDisplayReason();
                if (reason.isEmpty())
                    reason = QStringLiteral("the fax wizard (process %1) ended before it showed it")
                                 .arg(pid);
            }
            const int pauseS = kPausesS[std::min<qsizetype>(job.failures, std::size(kPausesS) - 1)];
            ++job.failures;
            job.notBefore = QDeadlineTimer(pauseS * 1000LL);
            LookAfter(pauseS * 1000);
            Hold(home, reason, pauseS);
        }
        owner->Look();
    }
};

JobOffers::JobOffers(QString spool)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->spool = std::move(spool);
    m_impl->spoolFiles = pp::SpoolFilesFolder();
    m_impl->owner = this;
    m_impl->pauseEnd.setSingleShot(true);
    QObject::connect(&m_impl->pauseEnd, &QTimer::timeout, [this] { Look(); });
}

JobOffers::~JobOffers() = default;

void JobOffers::SetRunWaitToldAfterMs(int ms)
{
    m_impl->runWaitToldAfterMs = ms;
}

void JobOffers::SetDisplayGoneHandler(std::function<void(const QString& display)> handler)
{
    m_impl->displayGone = std::move(handler);
}

bool JobOffers::Look()
{
    Impl& d = *m_impl;
    if (d.spool.isEmpty())
        return false;
    // What ended processes left in "Jobs" goes at every look, whether or not a job waits.
    SpoolJobs::Tidy(d.spool);
    // Asked every second: with no job waiting, a look at a folder is all it costs.
    const QStringList homes = SpoolJobs::Homes(d.spool);
    if (homes.isEmpty()) {
        d.jobs.clear();
        return false;
    }
    if (d.WizardOnItsWay())
        return false;
    // What a transport took is never offered again, even when its wizard did not live to say so.
    SpoolJobs::FinishHandedOverJobs(d.spool, mFaxWizard::WasHandedOver);
    QStringList waiting;
    for (const QString& home : homes)
        if (!SpoolJobs::IsClaimed(home) && !SpoolJobs::PagesOf(home).isEmpty())
            waiting << home;
    // What the watcher knew of jobs that are gone is forgotten.
    d.jobs.removeIf([&homes](const auto& job) { return !homes.contains(job.key()); });
    if (waiting.isEmpty())
        return false;
    // A home whose job is still on the fax printer was made by a copier that did not end its
    // work: the copier that takes the job again finishes it, and the job is offered then.
    QSet<qint64> onPrinter;
    for (const pp::JobInfo2& job : FaxPrinterJobs())
        onPrinter.insert(job.jobId);
    QStringList offerable;
    for (const QString& candidate : std::as_const(waiting)) {
        if (onPrinter.contains(SpoolJobs::PrinterJobOf(candidate)))
            continue;
        const Impl::Job job = d.jobs.value(candidate);
        if (job.shownEnds < kMaxOffers && job.notBefore.hasExpired())
            offerable << candidate;
    }
    if (offerable.isEmpty())
        return false;
    if (const std::optional<QString> run = RunThatGoesOn()) {
        for (const QString& candidate : std::as_const(offerable))
            d.WaitForRun(candidate, *run);
        return false;
    }
    d.RunsOver();
    const QString home = offerable.first();
    platform::ProcessId pid = 0;
    QString why;
    const WizardStart started = StartWizard(QFileInfo(home).fileName(), &pid, &why);
    if (started == WizardStart::Printing)
        return false;
    Impl::Job& job = d.jobs[home];
    if (started == WizardStart::Failed) {
        const int pauseS = kPausesS[std::min<qsizetype>(job.failures, std::size(kPausesS) - 1)];
        ++job.failures;
        job.notBefore = QDeadlineTimer(pauseS * 1000LL);
        d.LookAfter(pauseS * 1000);
        d.Hold(home, why, pauseS);
        return false;
    }
    mLogger::LogInfo(kOffersSource,
        QStringLiteral("the wizard (process %1) is started for the print job in %2 (\"%3\")")
            .arg(pid)
            .arg(home, SpoolJobs::TitleOf(home)));
    d.Watch(pid, home);
    return true;
}

bool JobOffers::Report(const QByteArray& text)
{
    Impl& d = *m_impl;
    const QList<QByteArray> fields = text.split('\n');
    if (fields.size() < 3)
        return false;
    bool number = false;
    const auto pid = platform::ProcessId(fields.at(1).toLongLong(&number));
    const auto it = d.wizards.find(pid);
    // A run the watcher did not start (a user's own) is none of its business.
    if (!number || it == d.wizards.end())
        return false;
    const QByteArray& name = fields.at(0);
    Impl::Wizard& wizard = it->second;
    if (name == "shown")
        wizard.outcome = WizardOutcome::Shown;
    else if (name == "waits")
        wizard.outcome = WizardOutcome::Waits;
    else if (name == "failed")
        wizard.outcome = WizardOutcome::Failed;
    else
        return false;
    wizard.detail = OneLineOf(QString::fromUtf8(fields.mid(2).join('\n')));
    if (wizard.outcome == WizardOutcome::Shown) {
        Impl::Job& job = d.jobs[wizard.home];
        job.failures = 0;
        job.told.clear();
    }
    return true;
}

void JobOffers::OfferAgain()
{
    Impl& d = *m_impl;
    if (!d.jobs.isEmpty())
        mLogger::LogInfo(kOffersSource,
            QStringLiteral("the tray started: the print jobs that wait are offered again"));
    d.jobs.clear();
    Look();
}

bool JobOffers::CopyReport(const QByteArray& text)
{
    Impl& d = *m_impl;
    const qsizetype end = text.indexOf('\n');
    const QByteArray name = text.left(end);
    if (name == "copied")
        return !std::exchange(d.copyFailure, QString()).isEmpty();
    if (name != "failed" || end < 0)
        return false;
    const QString reason = OneLineOf(QString::fromUtf8(text.mid(end + 1)));
    return std::exchange(d.copyFailure, reason) != reason;
}

bool JobOffers::TakeStrandedJobs()
{
    Impl& d = *m_impl;
    // Asked every second: the spooler's database is read only while some job is spooled.
    if (QDir(d.spoolFiles).isEmpty(QDir::Files | QDir::Hidden)) {
        d.onPrinterLastTime.clear();
        d.CopyFailureOver();
        return false;
    }
    // A job whose program ended while it spooled would hold every run's wait for the queue.
    FaxPrinterBracket::RemoveAbandonedJobs();
    QSet<std::uint32_t> onPrinter;
    QSet<std::uint32_t> stranded;
    for (const pp::JobInfo2& job : FaxPrinterJobs()) {
        if (job.status & (pp::kJobStatusSpooling | pp::kJobStatusDeleting))
            continue;
        if (job.statusText == QString::fromUtf16(Jobmirror::kBadSpoolFileStatus))
            continue;
        onPrinter.insert(job.jobId);
        if (d.onPrinterLastTime.contains(job.jobId))
            stranded.insert(job.jobId);
    }
    d.onPrinterLastTime = onPrinter;
    if (onPrinter.isEmpty())
        d.CopyFailureOver();
    if (stranded.isEmpty() || Jobmirror::CopierRuns())
        return false;
    QString command;
    if (pp::GetPrintProcessorCommand(QString::fromUtf16(kPrintProcessor), &command) != 0
        || command.isEmpty())
        return false;
    platform::process::StartOptions options;
    options.endWithRun = false;
    if (platform::process::StartCommandLine(command, options, nullptr) != 0)
        return false;
    QStringList ids;
    for (const std::uint32_t id : std::as_const(stranded))
        ids << QString::number(id);
    const QString line = QStringLiteral("job(s) %1 stay on the fax printer and no spool copier "
                                        "runs; one is started")
                             .arg(ids.join(QStringLiteral(", ")));
    // A copier that cannot take the job (a full disk) is started again every other second: the
    // warning is for jobs not told before, and the copier says why once.
    d.toldStranded.intersect(onPrinter);
    if (d.toldStranded.contains(stranded)) {
        mLogger::LogInfo(kOffersSource, line);
    } else {
        d.toldStranded.unite(stranded);
        mLogger::LogWarning(kOffersSource, line);
    }
    d.onPrinterLastTime.clear();
    return true;
}

QString GetDetectingDirectory(bool create)
{
    return DetectingFolderIn(GetQvilSpoolDir(), create);
}

FolderWatcher::FolderWatcher(std::function<void()> onChange)
    : m_onChange(std::move(onChange))
{
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        m_watching = false;
        return;
    }
    std::future<void> started = m_started.get_future();
    m_thread = std::thread([this] { Run(); });
    started.wait();
}

FolderWatcher::~FolderWatcher()
{
    if (m_stopPipe[1] >= 0) {
        const char stop = 1;
        (void)!::write(m_stopPipe[1], &stop, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : m_stopPipe)
        if (fd >= 0)
            ::close(fd);
}

void FolderWatcher::Run()
{
    bool announced = false;
    const auto announce = [&] {
        if (!std::exchange(announced, true))
            m_started.set_value();
    };
    const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify < 0) {
        m_watching = false;
        announce();
        return;
    }
    constexpr std::uint32_t kNameChanges
        = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
    constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
    alignas(inotify_event) char buffer[16 * 1024];
    for (bool remade = false;; remade = true) {
        const QString folder = GetDetectingDirectory(true);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            break;
        const int watch
            = ::inotify_add_watch(notify, QFile::encodeName(folder).constData(), kNameChanges);
        if (watch < 0)
            break;
        announce();
        // A marker written between the folder's making and its watch was not seen.
        if (remade && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            m_onChange();
        bool gone = false;
        bool stop = false;
        while (!gone && !stop) {
            pollfd fds[2] = { { notify, POLLIN, 0 }, { m_stopPipe[0], POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                stop = true;
                break;
            }
            if (fds[1].revents != 0) {
                stop = true;
                break;
            }
            const ssize_t got = ::read(notify, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            // One wizard start for each name change; the change that removed the folder
            // itself starts none.
            int changes = 0;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & kFolderGone)
                    gone = true;
                else if (event->mask & (kNameChanges & ~IN_ONLYDIR))
                    ++changes;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
            if (gone || !QFileInfo(folder).isDir()) {
                gone = true;
                continue;
            }
            for (int i = 0; i < changes; ++i)
                m_onChange();
        }
        (void)::inotify_rm_watch(notify, watch);
        if (stop)
            break;
    }
    ::close(notify);
    m_watching = false;
    announce();
}

namespace {

// "DISPLAY=:1, XDG_SESSION_ID=4": what the log says of a session.
QString SessionText(const Environment& environment)
{
    QStringList parts;
    for (const char* name : kSessionVariables)
        if (environment.contains(name))
            parts << QString::fromLatin1(name) + u'='
                    + QString::fromLocal8Bit(environment.value(name));
    return parts.isEmpty() ? QStringLiteral("no display") : parts.join(QStringLiteral(", "));
}

bool SameSession(const Environment& mine, const Environment& theirs)
{
    return std::all_of(std::begin(kSessionVariables), std::end(kSessionVariables),
        [&](const char* name) { return mine.value(name) == theirs.value(name); });
}

// A watcher runs already (its window is there). One of this session is told that the tray
// started, and this copy ends; one of another session, or whose display is gone, is ended, and
// this copy takes its place. Returns whether this copy goes on.
bool TakeOverFrom(platform::Hwnd window)
{
    namespace win = platform::windows;
    const std::optional<win::WindowInfo> info = win::GetWindowInfo(window);
    if (!info)
        return true;
    const platform::ProcessId pid = info->process;
    const std::optional<Environment> read = platform::process::ProcessEnvironment(pid);
    // Its environment cannot be read when it has just ended: its mutex tells.
    if (!read)
        return true;
    Environment theirs;
    for (const char* name : kSessionVariables)
        if (read->contains(name))
            theirs.insert(name, read->value(name));
    theirs.insert("XDG_RUNTIME_DIR", read->value("XDG_RUNTIME_DIR"));
    const Environment mine = OwnEnvironment();
    const QString gone = GoneDisplay(theirs);
    if (SameSession(mine, theirs) && gone.isEmpty()) {
        (void)win::SendCopyData(window, 0, kOfferAgain, {}, nullptr, kReportTimeoutMs);
        return false;
    }
    mLogger::LogWarning(kOffersSource,
        QStringLiteral("the print watcher (process %1) of %2 is ended: %3; this one (%4) takes "
                       "its place")
            .arg(pid)
            .arg(SessionText(theirs),
                gone.isEmpty() ? QStringLiteral("another session started its tray")
                               : QStringLiteral("its display %1 is gone").arg(gone),
                SessionText(mine)));
    platform::process::ProcessWatch watch(pid);
    (void)win::PostMessage(window, kWmCommand, kCommandExit, 0);
    // One that does not answer (a hung one) is ended the way the session's end would, while its
    // window says the process is still that watcher.
    if (watch.Wait(10000) != platform::process::kWaitObject0) {
        const std::optional<win::WindowInfo> still = win::GetWindowInfo(window);
        if (still && still->process == pid)
            ::kill(pid_t(pid), SIGTERM);
        if (watch.Wait(10000) != platform::process::kWaitObject0) {
            mLogger::LogError(0,
                QStringLiteral("the print watcher (process %1) of %2 does not end; this one "
                               "ends")
                    .arg(pid)
                    .arg(SessionText(theirs)),
                kOffersSource);
            return false;
        }
    }
    return true;
}

} // namespace

int Run()
{
    namespace win = platform::windows;
    if (const platform::Hwnd running = win::FindWindow(QString::fromUtf16(kWindowClass), QString());
        running != 0 && !TakeOverFrom(running))
        return 0;
    // Two watchers started at the same moment would both miss each other's window.
    std::int32_t error = 0;
    const auto once
        = platform::kernel::NamedMutex::Create(QStringLiteral("Jobcatch"), true, &error);
    if (error == platform::kErrorAlreadyExists)
        return 0;
    // A watcher that cannot run says why, also to a script that started it.
    const auto failed = [](const QString& why) {
        mLogger::LogError(0, why, kOffersSource);
        platform::process::SayOnStandardError(why);
        return 1;
    };
    if (once == nullptr)
        return failed(u"the print watcher cannot start: its mutex cannot be made: "_qs
            + platform::kernel::CreateFailureText(error));

    SetupFaxPrinter();

    const QString spool = GetQvilSpoolDir();
    JobOffers offers(spool);
    // A watcher whose display is gone serves a session that is over: the next session's tray
    // starts the watcher of its own, which offers what waits.
    offers.SetDisplayGoneHandler([](const QString& display) {
        mLogger::LogWarning(kOffersSource,
            QStringLiteral("the display %1 of this print watcher is gone: it ends, and the print "
                           "jobs wait for the watcher the next session's tray starts")
                .arg(display));
        QCoreApplication::quit();
    });
    // Wizards are started on the window's thread, one after another, as for the message. The
    // folder is watched before the window appears, so no job reported after that is missed.
    FolderWatcher watcher([&offers] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&offers] { offers.Look(); }, Qt::QueuedConnection);
    });
    win::Window window(QString::fromUtf16(kWindowClass), QString::fromUtf16(kWindowTitle));
    if (window.Handle() == 0)
        return failed(QStringLiteral("the print watcher cannot start: its window cannot be "
                                     "registered"));
    const auto later = [](std::function<void()> step) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
    };
    window.SetCopyDataHandler(
        [&offers, later](platform::Hwnd, std::uint32_t dwData, const QByteArray& data) {
            // A wizard's report is taken before the sender goes on (so before its end is seen);
            // the tray's start is answered first and acted on after.
            if (dwData == kWmSetText)
                offers.Look();
            else if (dwData == kWizardReport)
                offers.Report(data);
            else if (dwData == kOfferAgain)
                later([&offers] { offers.OfferAgain(); });
            else if (dwData == kCopyReport)
                return std::intptr_t(offers.CopyReport(data) ? 1 : 0);
            return std::intptr_t(0);
        });
    // Jobs an older version left waiting in the spool folder get homes of their own, when no
    // run holds the folder; then the jobs printed while no watcher ran are offered, and the
    // copies of pages that killed wizards left go.
    if (!spool.isEmpty())
        SpoolFolderLock::WhenUnused(spool, [&] { (void)SpoolJobs::Settle(spool); });
    PrintedPages::RemoveLeftBehind();
    offers.Look();
    // A job waits while a run of the main program goes on; the look at the jobs and the fax
    // printer is a few file names a second.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&offers] {
        offers.TakeStrandedJobs();
        offers.Look();
    });
    look.start(kLookMs);
    window.SetMessageHandler(
        [&offers](std::uint32_t message, std::uintptr_t wParam, std::intptr_t, const QByteArray&) {
            if (message == kWmSetText)
                offers.Look();
            else if (message == kWmCommand && (wParam & 0xFFFF) == kCommandExit)
                QCoreApplication::quit();
        });
    QCoreApplication::exec();
    return 0;
}

} // namespace Jobcatch
