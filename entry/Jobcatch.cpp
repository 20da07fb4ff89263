#include "entry/Jobcatch.h"

#include "entry/Jobmirror.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mLogger.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"
#include "rendering/FaxPrinterBracket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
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

bool StartWizard(platform::ProcessId* startedPid)
{
    if (platform::kernel::NamedEvent::Open(QString::fromUtf16(kFaxPrinterEvent)) != nullptr)
        return false;
    QString install = MachineValue(QStringLiteral("DestDir"));
    if (install.isEmpty())
        return false;
    if (!install.endsWith(u'/') && !install.endsWith(u'\\'))
        install += u'/';
    // The program path is quoted: an install folder with a blank must still start it.
    platform::process::StartOptions options;
    options.workingFolder = install;
    options.creationFlags = 0x00000010; // CREATE_NEW_CONSOLE
    platform::ProcessId pid = 0;
    const bool started = platform::process::StartCommandLine(
                             platform::process::QuoteArgument(install + QStringLiteral("QvilWzrd"))
                                 + QStringLiteral(" new;1;"),
                             options, &pid)
        == 0;
    if (started && startedPid)
        *startedPid = pid;
    return started;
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
// A wizard that has not claimed its job this long after its start is not waited for any more.
constexpr int kClaimWaitMs = 60 * 1000;

// Whether a window of the main program is open: a wizard started now would only bring it to
// the front (it takes no job while another copy runs).
bool MainProgramWindowOpen()
{
    const std::vector<platform::ProcessId> copies
        = platform::process::FindProcessesByName(QStringLiteral("QvilWzrd"));
    if (copies.empty())
        return false;
    for (const platform::windows::WindowInfo& window : platform::windows::EnumWindows())
        if (std::find(copies.begin(), copies.end(), window.process) != copies.end())
            return true;
    return false;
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

} // namespace

struct JobOffers::Impl {
    struct Wizard {
        QString home;
        QDeadlineTimer claimWait;
        std::unique_ptr<platform::process::ProcessWatch> watch;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    QString spool;
    QString spoolFiles;
    std::map<platform::ProcessId, Wizard> wizards;
    QHash<QString, int> offers;
    QSet<QString> toldOverOffered;
    QSet<std::uint32_t> onPrinterLastTime;
    JobOffers* owner = nullptr;

    // A wizard the watcher started that is alive and has not claimed its job yet is on its way.
    bool WizardOnItsWay()
    {
        for (auto& [pid, wizard] : wizards) {
            if (wizard.claimWait.hasExpired())
                continue;
            if (QFileInfo(wizard.home).isDir() && !SpoolJobs::IsClaimed(wizard.home))
                return true;
            // It claimed a job (or its job is gone): no more waiting for it.
            wizard.claimWait = QDeadlineTimer(0);
        }
        return false;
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
                QCoreApplication::instance(), [this, pid] { Ended(pid); }, Qt::QueuedConnection);
        });
        wizards[pid]
            = { home, QDeadlineTimer(kClaimWaitMs), std::move(watch), std::move(notifier) };
    }

    void Ended(platform::ProcessId pid)
    {
        const auto it = wizards.find(pid);
        if (it == wizards.end())
            return;
        const QString home = it->second.home;
        wizards.erase(it);
        if (QFileInfo(home).isDir() && !SpoolJobs::IsClaimed(home))
            mLogger::LogWarning(kOffersSource,
                QStringLiteral("the wizard (process %1) started for the print job in %2 (\"%3\") "
                               "ended without sending or cancelling it; the job waits for the "
                               "next wizard")
                    .arg(pid)
                    .arg(home, SpoolJobs::TitleOf(home)));
        owner->Look();
    }
};

JobOffers::JobOffers(QString spool)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->spool = std::move(spool);
    m_impl->spoolFiles = pp::SpoolFilesFolder();
    m_impl->owner = this;
}

JobOffers::~JobOffers() = default;

bool JobOffers::Look()
{
    Impl& d = *m_impl;
    if (d.spool.isEmpty())
        return false;
    // Asked every second: with no job waiting, one look at a folder is all it costs.
    const QStringList homes = SpoolJobs::Homes(d.spool);
    if (homes.isEmpty())
        return false;
    SpoolJobs::Tidy(d.spool);
    if (d.wizards.size() > 0 && d.WizardOnItsWay())
        return false;
    QStringList waiting;
    for (const QString& home : homes)
        if (!SpoolJobs::IsClaimed(home) && !SpoolJobs::PagesOf(home).isEmpty())
            waiting << home;
    if (waiting.isEmpty())
        return false;
    // A home whose job is still on the fax printer was made by a copier that did not end its
    // work: the copier that takes the job again finishes it, and the job is offered then.
    QSet<qint64> onPrinter;
    for (const pp::JobInfo2& job : FaxPrinterJobs())
        onPrinter.insert(job.jobId);
    QString home;
    for (const QString& candidate : std::as_const(waiting)) {
        if (onPrinter.contains(SpoolJobs::PrinterJobOf(candidate)))
            continue;
        if (d.offers.value(candidate) < kMaxOffers) {
            home = candidate;
            break;
        }
        if (!d.toldOverOffered.contains(candidate)) {
            d.toldOverOffered.insert(candidate);
            mLogger::LogWarning(kOffersSource,
                QStringLiteral("the print job in %1 (\"%2\") was offered %3 times and not sent; "
                               "it waits until the print watcher starts again")
                    .arg(candidate, SpoolJobs::TitleOf(candidate))
                    .arg(kMaxOffers));
        }
    }
    if (home.isEmpty() || MainProgramWindowOpen())
        return false;
    platform::ProcessId pid = 0;
    if (!StartWizard(&pid))
        return false;
    const int offered = ++d.offers[home];
    if (offered > 1)
        mLogger::LogWarning(kOffersSource,
            QStringLiteral("the print job in %1 (\"%2\") is offered again (%3 of %4)")
                .arg(home, SpoolJobs::TitleOf(home))
                .arg(offered)
                .arg(kMaxOffers));
    else
        mLogger::LogInfo(kOffersSource,
            QStringLiteral("the wizard (process %1) is started for the print job in %2")
                .arg(pid)
                .arg(home));
    d.Watch(pid, home);
    return true;
}

bool JobOffers::TakeStrandedJobs()
{
    Impl& d = *m_impl;
    // Asked every second: the spooler's database is read only while some job is spooled.
    if (QDir(d.spoolFiles).isEmpty(QDir::Files | QDir::Hidden)) {
        d.onPrinterLastTime.clear();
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
    mLogger::LogWarning(kOffersSource,
        QStringLiteral("job(s) %1 stay on the fax printer and no spool copier runs; one is "
                       "started")
            .arg(ids.join(QStringLiteral(", "))));
    d.onPrinterLastTime.clear();
    return true;
}

QString DetectingFolderIn(const QString& spool, bool create)
{
    if (spool.isEmpty())
        return {};
    const QString folder = spool + QStringLiteral("/DetectingDirectory");
    if (create)
        QDir().mkpath(folder);
    return folder;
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
    for (;;) {
        const QString folder = GetDetectingDirectory(true);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            break;
        const int watch
            = ::inotify_add_watch(notify, QFile::encodeName(folder).constData(), kNameChanges);
        if (watch < 0)
            break;
        announce();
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

int Run()
{
    namespace win = platform::windows;
    if (win::FindWindow(QString::fromUtf16(kWindowClass), QString()) != 0)
        return 0;
    // Two watchers started at the same moment would both miss each other's window.
    std::int32_t error = 0;
    const auto once
        = platform::kernel::NamedMutex::Create(QStringLiteral("Jobcatch"), true, &error);
    if (once == nullptr || error == 183)
        return 0;

    SetupFaxPrinter();

    const QString spool = GetQvilSpoolDir();
    JobOffers offers(spool);
    // Wizards are started on the window's thread, one after another, as for the message. The
    // folder is watched before the window appears, so no job reported after that is missed.
    FolderWatcher watcher([&offers] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&offers] { offers.Look(); }, Qt::QueuedConnection);
    });
    win::Window window(QString::fromUtf16(kWindowClass), QString::fromUtf16(kWindowTitle));
    if (window.Handle() == 0)
        return 0;
    window.SetCopyDataHandler([&offers](platform::Hwnd, std::uint32_t dwData, const QByteArray&) {
        if (dwData == kWmSetText)
            offers.Look();
        return std::intptr_t(0);
    });
    // Jobs an older version left waiting in the spool folder get homes of their own, when no
    // run holds the folder; then the jobs printed while no watcher ran are offered.
    if (!spool.isEmpty())
        SpoolFolderLock::WhenUnused(spool, [&] { (void)SpoolJobs::Settle(spool); });
    offers.Look();
    // A job waits while a window of the main program is open or the main program prints; the
    // look at the jobs and the fax printer is a few file names a second.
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
