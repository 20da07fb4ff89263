#include "outside/outlook/MailStoreProgram.h"

#include "outside/outlook/MailStore.h"
#include "platform/core/FileLock.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"

#include <QCoreApplication>
#include <QTimer>
#include <memory>

namespace outlook {

namespace {

// How long a second start waits for the running copy's window, which that copy makes just after
// taking its lock.
constexpr int kRunningCopyWaitMs = 10000;

enum class Asked { Done, Failed, NoneRuns };

// A second start asks the running copy to send and receive now, as its window's command does.
Asked AskRunningCopy(const QString& lockPath)
{
    const QString source = QStringLiteral("MailStore");
    bool lockCameFree = false;
    const platform::Hwnd window = platform::windows::WaitForWindow(kMailStoreWindowClass,
        kMailStoreCaption, kRunningCopyWaitMs, platform::windows::Visibility::Any, [&] {
            lockCameFree = platform::FileLock(
                lockPath, platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::DontBlock)
                               .IsHeld();
            return lockCameFree;
        });
    if (window == 0) {
        if (lockCameFree)
            return Asked::NoneRuns;
        LogLine(source, QStringLiteral("another copy runs, but its window did not come"));
        return Asked::Failed;
    }
    std::intptr_t answer = 0;
    const std::int32_t error = platform::windows::SendCopyData(
        window, 0, 0, kSendReceiveCommand.toUtf8() + '\0', &answer);
    if (error != 0 || answer != -1) {
        LogLine(source,
            QStringLiteral("cannot ask the running copy to send and receive (error %1)")
                .arg(error));
        return Asked::Failed;
    }
    return Asked::Done;
}

} // namespace

int RunMailStoreProgram(const QStringList& arguments)
{
    const QString source = QStringLiteral("MailStore");
    auto opened = MailStore::Open();
    if (!opened) {
        LogLine(source, u"cannot open the mail store: " + opened.error().text);
        return 1;
    }
    const std::shared_ptr<MailStore> store = *opened;
    if (arguments.contains(kSendOnceArgument)) {
        QStringList askedFor;
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments.at(i) == kSendAgainArgument)
                askedFor << arguments.at(i + 1);
        }
        // Another sender may have looked at the Outbox before this mail came: this one waits
        // for its turn and then sends what still waits.
        // Each message that stays has its own line already.
        (void)store->SendAndReceive(MailStore::SenderTurn::Wait, askedFor);
        return 0;
    }
    const QString lockPath = store->Dir() + QStringLiteral("/program.lock");
    std::unique_ptr<platform::FileLock> single;
    for (;;) {
        single = std::make_unique<platform::FileLock>(
            lockPath, platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::DontBlock);
        if (single->IsHeld())
            break;
        // The copy that held the lock ended while this one looked for it: this one runs.
        const Asked asked = AskRunningCopy(lockPath);
        if (asked != Asked::NoneRuns)
            return asked == Asked::Done ? 0 : 1;
    }

    QTimer interval;
    interval.setSingleShot(true);
    // Another sender on its turn may have looked at the Outbox before the mail this request is
    // for came: the request is run again once that turn is over, never dropped.
    QTimer nextTurn;
    nextTurn.setSingleShot(true);
    bool running = false;
    bool again = false;
    // A request that comes while a run is going makes one more run after it: mail that came
    // into the Outbox meanwhile goes too.
    std::function<void()> run = [&] {
        if (running) {
            again = true;
            return;
        }
        running = true;
        do {
            again = false;
            const SendReport report = store->SendAndReceive(MailStore::SenderTurn::GiveWay);
            if (report.busy)
                nextTurn.start(1000);
            if (report.failed > 0)
                LogLine(
                    source, QStringLiteral("%1 message(s) stay in the Outbox").arg(report.failed));
        } while (again && !nextTurn.isActive());
        running = false;
        const int minutes = store->ReadAccount().sendReceiveMinutes;
        if (minutes > 0)
            interval.start(minutes * 60 * 1000);
    };
    QObject::connect(&interval, &QTimer::timeout, run);
    QObject::connect(&nextTurn, &QTimer::timeout, run);

    platform::windows::Window window(kMailStoreWindowClass, kMailStoreCaption);
    window.SetCopyDataHandler([&](platform::Hwnd, std::uint32_t,
                                  const QByteArray& data) -> std::intptr_t {
        const QString command = QString::fromUtf8(data).section(QChar(u'\0'), 0, 0);
        if (command.section(u',', 0, 0).trimmed().compare(kSendReceiveCommand, Qt::CaseInsensitive)
            != 0)
            return 0;
        // Answered at once; the run goes on in the event loop, so the sender is not held up.
        QTimer::singleShot(0, run);
        return -1;
    });
    QTimer::singleShot(0, run);
    return QCoreApplication::exec();
}

bool SendQueuedMail(const MailStore& store, const QStringList& askedFor)
{
    if (store.ReadAccount().smtpHost.isEmpty())
        return true;
    platform::ProcessId pid = 0;
    const QString program = platform::InstallDir() + u'/' + kMailStoreProgram;
    QStringList arguments { kSendOnceArgument };
    for (const QString& id : askedFor)
        arguments << kSendAgainArgument << id;
    const std::int32_t error = platform::process::StartProcess(program, arguments, {}, &pid);
    if (error != 0) {
        LogLine(QStringLiteral("MailStore.SendQueuedMail"),
            QStringLiteral("cannot start %1 (error %2); the mail waits in the Outbox")
                .arg(program)
                .arg(error));
        return false;
    }
    return true;
}

} // namespace outlook
