#include "platform/core/FileLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

FileLock::FileLock(const QString& path, Mode mode, Wait wait)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    const int operation
        = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | (wait == Wait::DontBlock ? LOCK_NB : 0);
    int rc;
    while ((rc = ::flock(m_fd, operation)) != 0 && errno == EINTR) { }
    m_held = rc == 0;
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace platform
