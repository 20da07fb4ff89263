#include "entry/Jobcatch.h"

#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mLogger.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"
#include "rendering/SpoolPages.h"

#include <QCoreApplication>
#include <QDateTime>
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

constexpr int kHeldJobLookMs = 1000;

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

// Told the id of each wizard the watcher starts.
std::function<void(platform::ProcessId)> g_wizardStarted;

} // namespace

bool StartWizard()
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
    if (started && g_wizardStarted)
        g_wizardStarted(pid);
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

bool SortWaitingPages(const QString& spool, QStringList* records)
{
    if (spool.isEmpty())
        return false;
    bool waiting = false;
    // A run that holds the folder owns what is in it: its pages are not looked at.
    SpoolFolderLock::WhenUnused(spool, [&] {
        SpoolJobs::Settle(spool);
        QSet<QString> claimed;
        for (const QString& record : SpoolJobs::JobRecords(spool)) {
            bool anyPage = false;
            for (const QString& name : SpoolJobs::RecordedPages(record)) {
                if (!QFileInfo::exists(spool + u'/' + name))
                    continue;
                claimed.insert(name.toLower());
                anyPage = true;
            }
            // A wizard that took a job drops its record with its pages; pages gone without
            // their record are told.
            if (anyPage && records)
                *records << record;
            if (!anyPage) {
                mLogger::LogWarning(QStringLiteral("Jobcatch.SortWaitingPages"),
                    QStringLiteral("the pages of the print job recorded in %1 are gone")
                        .arg(record));
                QFile::remove(record);
            }
        }
        QStringList strays;
        for (const QString& name : QDir(spool).entryList(QDir::Files)) {
            if (!SpoolPages::IsPageFileName(name))
                continue;
            if (claimed.contains(name.toLower()))
                waiting = true;
            else
                strays << name;
        }
        if (strays.isEmpty())
            return;
        // Kept for a look rather than deleted: they may be someone's pages.
        const QString aside = spool + QStringLiteral("/Unclaimed");
        QDir().mkpath(aside);
        for (const QString& name : strays)
            QFile::rename(spool + u'/' + name,
                aside + u'/' + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'-' + name);
        mLogger::LogWarning(QStringLiteral("Jobcatch.SortWaitingPages"),
            QStringLiteral("%1 page file(s) of no print job (%2) moved to %3; they are not faxed")
                .arg(strays.size())
                .arg(strays.join(QStringLiteral(", ")), aside));
    });
    return waiting;
}

bool HasHeldJobs(const QString& spool)
{
    return !spool.isEmpty() && !SpoolJobs::HeldJobFolders(spool).isEmpty();
}

bool TakeUpHeldJob(const QString& spool, QString* taken)
{
    if (!HasHeldJobs(spool))
        return false;
    const QString source = QStringLiteral("Jobcatch.TakeUpHeldJob");
    bool moved = false;
    SpoolFolderLock::WhenUnused(spool, [&] {
        SpoolJobs::Settle(spool);
        if (SpoolPages::HighestPageNumber(spool) >= 0)
            return;
        const QStringList heldJobs = SpoolJobs::HeldJobFolders(spool);
        if (heldJobs.isEmpty())
            return;
        const QString folder = heldJobs.constFirst();
        const QDir held(folder);
        QStringList names;
        for (const QString& name : held.entryList(QDir::Files, QDir::Name))
            if (SpoolPages::IsPageFileName(name))
                names << name;
        SpoolJobs::DropJobRecords(spool);
        // Recorded first, naming the held folder: until that folder is gone the job is the
        // folder's, so a watcher that ends half-way leaves it held, whole.
        if (!SpoolJobs::RecordJob(
                spool, held.dirName(), names, SpoolJobs::HeldJobTitle(folder), held.dirName())) {
            mLogger::LogWarning(source,
                QStringLiteral("cannot record the pages of the held job %1; it stays held")
                    .arg(folder));
            return;
        }
        if (!SpoolJobs::LinkFiles(folder, spool, names)) {
            SpoolJobs::DropJobRecords(spool);
            mLogger::LogWarning(source,
                QStringLiteral("the page files of the held job %1 cannot be put into %2; it "
                               "stays held")
                    .arg(folder, spool));
            return;
        }
        // The one step that moves the job.
        SpoolJobs::DropHeldFolder(folder);
        if (QFileInfo::exists(folder)) {
            SpoolJobs::Settle(spool);
            return;
        }
        moved = true;
        if (taken)
            *taken = folder;
    });
    return moved;
}

namespace {

// The held job the watcher took up and started the wizard for on its own. The spool copier's
// report of that job can come after, when the copier could not take the job up itself.
QString g_offeredHeldJob;

void OfferHeldJob(const QString& spool)
{
    QString taken;
    if (TakeUpHeldJob(spool, &taken) && StartWizard())
        g_offeredHeldJob = QFileInfo(taken).fileName();
}

// The wizards the watcher started, to their end. A wizard's run that ends drops the job it took
// with its pages; a wizard that was killed leaves the job waiting, taken by nobody: it is offered
// again as soon as that wizard has gone, not only at the watcher's next start.
class WizardWatch {
public:
    explicit WizardWatch(QString spool)
        : m_spool(std::move(spool))
    {
        // A wizard takes its job at its start: looked for often until then, never after.
        m_look.setInterval(kLookMs);
        QObject::connect(&m_look, &QTimer::timeout, [this] { Look(); });
    }

    void Started(platform::ProcessId pid)
    {
        auto watch = std::make_unique<platform::process::ProcessWatch>(pid);
        if (watch->Descriptor() < 0 || m_spool.isEmpty())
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
        m_wizards[pid] = { std::move(watch), std::move(notifier) };
        m_look.start();
    }

private:
    struct Wizard {
        std::unique_ptr<platform::process::ProcessWatch> watch;
        std::unique_ptr<QSocketNotifier> notifier;
    };
    static constexpr int kLookMs = 100;
    // A wizard that dies each time it has taken a job does not get it for ever.
    static constexpr int kMaxOffersAgain = 3;

    void Look()
    {
        for (const QString& record : SpoolJobs::JobRecords(m_spool)) {
            if (m_taken.contains(record) || !SpoolJobs::IsTaken(record))
                continue;
            m_taken.insert(record);
            m_look.stop();
            mLogger::LogInfo(QStringLiteral("Jobcatch.WizardWatch"),
                QStringLiteral("a wizard took the print job of %1").arg(record));
        }
    }

    void Ended(platform::ProcessId pid)
    {
        if (m_wizards.erase(pid) == 0)
            return;
        if (m_wizards.empty())
            m_look.stop();
        QStringList left;
        for (const QString& record : std::as_const(m_taken))
            if (!QFileInfo::exists(record) || !SpoolJobs::IsTaken(record))
                left << record;
        for (const QString& record : std::as_const(left))
            m_taken.remove(record);
        QStringList waiting;
        if (left.isEmpty() || !SortWaitingPages(m_spool, &waiting))
            return;
        for (const QString& record : std::as_const(left)) {
            if (!waiting.contains(record) || ++m_offeredAgain[record] > kMaxOffersAgain)
                continue;
            mLogger::LogWarning(QStringLiteral("Jobcatch.WizardWatch"),
                QStringLiteral("the wizard (process %1) that took the print job of %2 ended "
                               "and left it waiting; the job is offered again")
                    .arg(pid)
                    .arg(record));
            StartWizard();
            return;
        }
    }

    QString m_spool;
    QTimer m_look;
    std::map<platform::ProcessId, Wizard> m_wizards;
    QSet<QString> m_taken;
    QHash<QString, int> m_offeredAgain;
};

} // namespace

bool OfferWaitingJob(const QString& spool)
{
    const QString offered = std::exchange(g_offeredHeldJob, QString());
    QStringList records;
    const bool waiting = SortWaitingPages(spool, &records);
    // A report while another job is held is that job's: the waiting pages are offered again.
    if (waiting && !offered.isEmpty() && records.size() == 1 && !HasHeldJobs(spool)
        && QFileInfo(SpoolJobs::RecordedHeldFolder(records.constFirst())).fileName() == offered) {
        mLogger::LogInfo(QStringLiteral("Jobcatch.OfferWaitingJob"),
            QStringLiteral("the wizard was started for the pages of the held job %1 when it was "
                           "taken up; a report now starts no second one")
                .arg(offered));
        return false;
    }
    if (!waiting && HasHeldJobs(spool))
        return TakeUpHeldJob(spool) && StartWizard();
    return StartWizard();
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

    // Wizards are started on the window's thread, one after another, as for the message. The
    // folder is watched before the window appears, so no job reported after that is missed.
    FolderWatcher watcher([] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { OfferWaitingJob(GetQvilSpoolDir()); },
            Qt::QueuedConnection);
    });
    win::Window window(QString::fromUtf16(kWindowClass), QString::fromUtf16(kWindowTitle));
    if (window.Handle() == 0)
        return 0;
    window.SetCopyDataHandler([](platform::Hwnd, std::uint32_t dwData, const QByteArray&) {
        if (dwData == kWmSetText)
            OfferWaitingJob(GetQvilSpoolDir());
        return std::intptr_t(0);
    });
    WizardWatch wizards(GetQvilSpoolDir());
    g_wizardStarted = [&wizards](platform::ProcessId pid) { wizards.Started(pid); };
    // A job reported while no watcher ran waits in the spool folder: it is its own fax, offered
    // now, before any later job's pages can join it.
    if (SortWaitingPages(GetQvilSpoolDir()) || TakeUpHeldJob(GetQvilSpoolDir()))
        StartWizard();
    // A held job is taken up once the wizard's run that holds the folder has ended and emptied
    // it; the look is a few file names a second, and only while a job is held.
    QTimer heldJobs;
    QObject::connect(
        &heldJobs, &QTimer::timeout, [spool = GetQvilSpoolDir()] { OfferHeldJob(spool); });
    heldJobs.start(kHeldJobLookMs);
    window.SetMessageHandler(
        [](std::uint32_t message, std::uintptr_t wParam, std::intptr_t, const QByteArray&) {
            if (message == kWmSetText)
                OfferWaitingJob(GetQvilSpoolDir());
            else if (message == kWmCommand && (wParam & 0xFFFF) == kCommandExit)
                QCoreApplication::quit();
        });
    QCoreApplication::exec();
    g_wizardStarted = nullptr;
    return 0;
}

} // namespace Jobcatch
