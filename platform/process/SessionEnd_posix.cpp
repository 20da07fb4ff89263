#include "platform/process/SessionEnd.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::process {

namespace {

// The wake-up channel: the signal handler may only write a byte; the event loop reads it.
int g_pair[2] = { -1, -1 };

void OnSignal(int number)
{
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = ::write(g_pair[1], &byte, 1);
    errno = saved;
}

void SetAction(void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : { SIGTERM, SIGHUP })
        ::sigaction(number, &action, nullptr);
}

QPointer<QSocketNotifier>& Notifier()
{
    static QPointer<QSocketNotifier> notifier;
    return notifier;
}

} // namespace

std::expected<void, QString> HandleSessionEnd(
    QObject* context, std::function<void(const SessionEndSignal&)> onEnd)
{
    if (g_pair[0] < 0) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
            return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
        g_pair[0] = pair[0];
        g_pair[1] = pair[1];
    }
    delete Notifier().data();
    auto* notifier = new QSocketNotifier(g_pair[0], QSocketNotifier::Read, context);
    Notifier() = notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onEnd = std::move(onEnd)] {
        // Each byte is one signal: two that came together are two calls.
        char byte = 0;
        while (::read(g_pair[0], &byte, 1) == 1) {
            const int number = static_cast<unsigned char>(byte);
            onEnd({ number,
                number == SIGHUP ? QStringLiteral("SIGHUP") : QStringLiteral("SIGTERM") });
        }
    });
    // Once nobody handles them, the signals end the process again.
    QObject::connect(notifier, &QObject::destroyed, [] { SetAction(SIG_DFL); });
    SetAction(OnSignal);
    return {};
}

} // namespace platform::process
