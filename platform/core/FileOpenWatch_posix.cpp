#include "platform/core/FileOpenWatch.h"

#include <QFile>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

FileOpenWatch::FileOpenWatch(const QString& path)
    : m_notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    if (m_notify >= 0
        && ::inotify_add_watch(m_notify, QFile::encodeName(path).constData(), IN_OPEN) < 0) {
        ::close(m_notify);
        m_notify = -1;
    }
}

FileOpenWatch::~FileOpenWatch()
{
    if (m_notify >= 0)
        ::close(m_notify);
}

std::optional<bool> FileOpenWatch::Opened()
{
    if (m_notify < 0)
        return std::nullopt;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(m_notify, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Only opens are watched: a queue that overflowed held opens too.
            if (event->mask & (IN_OPEN | IN_Q_OVERFLOW))
                m_opened = true;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return m_opened;
}

} // namespace platform
