#include "platform/process/StandardStreams.h"

#include "tests/support/ChildProcess.h"

#include <QProcess>
#include <QtGlobal>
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

// The toolkit's warnings as a program meets them, and whether it writes each.
constexpr struct {
    const char* message;
    bool written;
} kNotices[] = {
    { "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-ann'", false },
    { "This plugin does not support raise()", false },
    { "This plugin does not support propagateSizeHints()", false },
    // A runtime folder set but unfit is a fault of the session worth reading.
    { "QStandardPaths: wrong permissions on runtime directory /run/ann, 0755 instead of 0700",
        true },
    { "the store cannot be read: This plugin does not support raise()", true },
    { "QSocketNotifier: Invalid socket specified", true },
};

QVIL_TEST_CHILD(ToolkitNotices)
{
    platform::process::QuietToolkitNotices();
    platform::process::QuietToolkitNotices();
    for (const auto& notice : kNotices)
        qWarning("%s", notice.message);
    return 0;
}

// Only the toolkit's notices of the session are kept off standard error; every other warning
// is written as the toolkit writes it, once.
TEST(StandardStreamsTest, OnlyTheToolkitsNoticesOfTheSessionAreKeptOffStandardError)
{
    QProcess child;
    const QStringList command = qvil::test::ChildCommand(QStringLiteral("ToolkitNotices"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    child.setProcessEnvironment(env);
    child.start(command.first(), command.mid(1));
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    QByteArray expected;
    for (const auto& notice : kNotices) {
        if (notice.written)
            expected += QByteArray(notice.message) + '\n';
    }
    EXPECT_EQ(child.readAllStandardError().toStdString(), expected.toStdString());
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
