#include "platform/core/ListeningSocketWatch.h"

#include "platform/core/ChangeWatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <sys/stat.h>

namespace platform {

namespace {

// How often a socket whose folder cannot be watched is looked at.
constexpr int kUnwatchedSocketLookMs = 5000;

} // namespace

struct ListeningSocketWatch::Impl {
    QByteArray path;
    dev_t device = 0;
    ino_t inode = 0;
    std::function<void()> gone;
    ChangeWatch watch;
    // The receiver of the notifier's and the timer's signals: it goes with the watch.
    QObject context;
    // What is told comes from the event loop, where the watch may be gone by then.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> look;
    bool told = false;

    // Whether the path leads to the socket it named when the watch began.
    bool StillThere() const
    {
        struct stat now { };
        return ::stat(path.constData(), &now) == 0 && S_ISSOCK(now.st_mode) && now.st_dev == device
            && now.st_ino == inode;
    }

    void Look()
    {
        watch.Drain();
        if (told || StillThere())
            return;
        told = true;
        if (notifier)
            notifier->setEnabled(false);
        if (look)
            look->stop();
        // Told from the event loop, not from inside the watch's own handler, so that the server
        // may destroy the watch there.
        QTimer::singleShot(
            0, QCoreApplication::instance(), [call = gone, watched = std::weak_ptr<bool>(alive)] {
                if (!watched.expired())
                    call();
            });
    }
};

ListeningSocketWatch::ListeningSocketWatch(const QString& path, std::function<void()> gone)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->path = QFile::encodeName(path);
    m_impl->gone = std::move(gone);
    struct stat bound { };
    if (::stat(m_impl->path.constData(), &bound) == 0) {
        m_impl->device = bound.st_dev;
        m_impl->inode = bound.st_ino;
    }
    if (!QCoreApplication::instance())
        return;
    if (m_impl->watch.AddFolderRemovals(QFileInfo(path).path())) {
        m_impl->notifier = std::make_unique<QSocketNotifier>(
            qintptr(m_impl->watch.Descriptor()), QSocketNotifier::Read);
        QObject::connect(m_impl->notifier.get(), &QSocketNotifier::activated, &m_impl->context,
            [impl = m_impl.get()] { impl->Look(); });
    } else {
        m_impl->look = std::make_unique<QTimer>();
        QObject::connect(m_impl->look.get(), &QTimer::timeout, &m_impl->context,
            [impl = m_impl.get()] { impl->Look(); });
        m_impl->look->start(kUnwatchedSocketLookMs);
    }
    // Gone between the bind and the watch: nothing in the folder would tell any more.
    m_impl->Look();
}

ListeningSocketWatch::~ListeningSocketWatch()
{
    // Handed to deleteLater, which without an application leaves them to the end of the process
    // instead of touching a gone event dispatcher (a watch of a static object).
    if (QSocketNotifier* notifier = m_impl->notifier.release()) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    if (QTimer* look = m_impl->look.release()) {
        look->stop();
        look->deleteLater();
    }
}

} // namespace platform
