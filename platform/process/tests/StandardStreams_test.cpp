#include "platform/process/StandardStreams.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a child found, one bit each: 1 the call failed, 2 a closed stream is not the null
// device, 4 a stream left open was changed, 8 the next file opened took a standard stream.
int CheckInChild(const bool closed[3])
{
    struct stat before[3] = {};
    for (int fd = 0; fd <= 2; ++fd) {
        if (!closed[fd])
            ::fstat(fd, &before[fd]);
    }
    for (int fd = 0; fd <= 2; ++fd) {
        if (closed[fd])
            ::close(fd);
    }
    int found = platform::process::KeepStandardStreamsOpen() ? 0 : 1;
    struct stat null = {};
    ::stat("/dev/null", &null);
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat now = {};
        if (::fstat(fd, &now) != 0) {
            found |= 2;
            continue;
        }
        if (closed[fd] && now.st_rdev != null.st_rdev)
            found |= 2;
        if (!closed[fd] && (now.st_dev != before[fd].st_dev || now.st_ino != before[fd].st_ino))
            found |= 4;
    }
    const int next = ::open("/dev/zero", O_RDONLY);
    if (next >= 0 && next <= 2)
        found |= 8;
    return found;
}

// Only calls that are safe after a fork in a process with threads run in the child.
TEST(StandardStreamsTest, ClosedStreamsGetTheNullDeviceAndOpenOnesStay)
{
    struct Case {
        bool closed[3];
    };
    const Case cases[] = {
        { { true, false, false } },
        { { false, true, false } },
        { { false, false, true } },
        { { true, false, true } },
        { { true, true, true } },
        { { false, false, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "closed: " << c.closed[0] << c.closed[1] << c.closed[2]);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            ::_exit(CheckInChild(c.closed));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A line said on standard error is known as the last one said, so that a closing reason that
// says the same (a capital or a full stop aside), or the reason the line gave after what failed,
// is not said again, and one that says more, or only a part of the reason, is.
TEST(StandardStreamsTest, TheLastLineSaidIsKnownByItsWords)
{
    platform::process::SayOnStandardError(
        QStringLiteral("The fax was not made:\n No space left on device."));
    const struct {
        const char* text;
        bool same;
    } cases[] = {
        { "The fax was not made: No space left on device.", true },
        { "the fax was not made: No space left on device", true },
        { "The fax was not made: No space left on device. Try again.", false },
        { "The fax was not made", false },
        { "no space left on device.", true },
        { "left on device", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::process::SaidLastOnStandardError(QString::fromUtf8(c.text)), c.same);
    }
    platform::process::SayOnStandardError(QStringLiteral("Another line"));
    EXPECT_FALSE(platform::process::SaidLastOnStandardError(
        QStringLiteral("The fax was not made: No space left on device.")));
}

} // namespace
