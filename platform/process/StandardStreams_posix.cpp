#include "platform/process/StandardStreams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::process {

bool KeepStandardStreamsOpen()
{
    bool ok = true;
    // In order: open() takes the lowest free descriptor, so a closed 0 is filled before 1 is
    // looked at, and no null device lands above 2.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) {
            ok = false;
            continue;
        }
        if (opened != fd) {
            ok = ::dup2(opened, fd) == fd && ok;
            ::close(opened);
        }
    }
    return ok;
}

} // namespace platform::process
