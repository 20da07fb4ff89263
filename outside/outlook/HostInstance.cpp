#include "outside/outlook/HostInstance.h"

#include "outside/outlook/MailStore.h"
#include "platform/core/FileLock.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace outlook {

namespace {

// How long a later start waits for the running program's window while that program holds the
// lock: it makes the window once its own start (the store, the add-ins, the windows) is over.
constexpr int kRunningHostWaitMs = 60000;
// The requests, as the copy data's dwData; an attach request's data is the file's path.
constexpr std::uint32_t kHostShowRequest = 1;
constexpr std::uint32_t kHostAttachRequest = 2;

const QString kHostSource = QStringLiteral("OutlookHost");

} // namespace

struct HostInstance::Impl {
    Role role = Role::First;
    QString why;
    std::unique_ptr<platform::FileLock> lock;
    std::unique_ptr<platform::windows::Window> window;
};

HostInstance::HostInstance(const HostRequest& request)
    : m_impl(std::make_unique<Impl>())
{
    const QString dir = MailStore::DefaultDir();
    const QString lockPath = dir + QStringLiteral("/host.lock");
    (void)QDir().mkpath(dir);
    for (;;) {
        auto lock = std::make_unique<platform::FileLock>(
            lockPath, platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::DontBlock);
        if (lock->IsHeld()) {
            m_impl->lock = std::move(lock);
            return;
        }
        // A lock file that cannot be made belongs to no other program: the user's mail program
        // is not refused for it.
        if (!QFileInfo::exists(lockPath)) {
            LogLine(kHostSource,
                u"cannot make " + lockPath
                    + u": another start of the mail program would run beside this one");
            return;
        }
        bool lockCameFree = false;
        const platform::Hwnd window = platform::windows::WaitForWindow(kOutlookHostWindowClass,
            kOutlookHostWindowClass, kRunningHostWaitMs, platform::windows::Visibility::Any, [&] {
                lockCameFree = platform::FileLock(lockPath, platform::FileLock::Mode::Exclusive,
                    platform::FileLock::Wait::DontBlock)
                                   .IsHeld();
                return lockCameFree;
            });
        // The program that held the lock ended meanwhile: this one runs.
        if (window == 0 && lockCameFree)
            continue;
        if (window == 0) {
            m_impl->role = Role::Failed;
            m_impl->why = QStringLiteral(
                "The mail program runs already, but does not answer. Close it and start it again.");
            LogLine(kHostSource, QStringLiteral("another copy runs, but its window did not come"));
            return;
        }
        std::intptr_t answer = 0;
        const std::int32_t error = platform::windows::SendCopyData(window, 0,
            request.attach.isEmpty() ? kHostShowRequest : kHostAttachRequest,
            request.attach.toUtf8(), &answer);
        // It ended between the look and the request: look again.
        if (error == platform::windows::kErrorInvalidWindowHandle)
            continue;
        if (error != 0 || answer != -1) {
            m_impl->role = Role::Failed;
            m_impl->why = QStringLiteral(
                "The mail program runs already, but does not answer. Close it and start it again.");
            LogLine(kHostSource,
                QStringLiteral("cannot hand the start to the running copy (error %1, answer %2)")
                    .arg(error)
                    .arg(answer));
            return;
        }
        m_impl->role = Role::HandedOver;
        LogLine(kHostSource,
            request.attach.isEmpty()
                ? QStringLiteral("runs already: its explorer was asked to the front")
                : u"runs already: it was asked for a new mail with " + request.attach);
        return;
    }
}

HostInstance::~HostInstance() = default;

HostInstance::Role HostInstance::GetRole() const
{
    return m_impl->role;
}

QString HostInstance::Why() const
{
    return m_impl->why;
}

bool HostInstance::Listen(std::function<void(const HostRequest& request)> handler)
{
    if (m_impl->role != Role::First || m_impl->window)
        return false;
    m_impl->window = std::make_unique<platform::windows::Window>(
        kOutlookHostWindowClass, kOutlookHostWindowClass);
    if (m_impl->window->Handle() == 0) {
        LogLine(kHostSource, QStringLiteral("cannot make the window later starts hand over to"));
        m_impl->window.reset();
        return false;
    }
    m_impl->window->SetCopyDataHandler(
        [handler = std::move(handler)](
            platform::Hwnd, std::uint32_t dwData, const QByteArray& data) -> std::intptr_t {
            HostRequest request;
            if (dwData == kHostAttachRequest)
                request.attach = QString::fromUtf8(data);
            if ((dwData != kHostShowRequest && dwData != kHostAttachRequest)
                || (dwData == kHostAttachRequest && request.attach.isEmpty()))
                return 0;
            // Answered at once; the windows open from the event loop, not inside the request.
            QTimer::singleShot(
                0, QCoreApplication::instance(), [handler, request] { handler(request); });
            return -1;
        });
    return true;
}

} // namespace outlook
