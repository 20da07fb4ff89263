#include "platform/core/ChangeWatch.h"

#include "platform/process/Process.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using ChangeWatchTest = qvil::test::WorldRootTest;

// Generous against a loaded machine, yet far below the bound a missed change would wait for.
constexpr int kBoundMs = 60000;
constexpr qint64 kSeenWithinMs = 20000;

void Touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("x");
}

TEST_F(ChangeWatchTest, AChangeInAWatchedFolderIsSeenAtOnce)
{
    const QString folder = Root() + QStringLiteral("/watched");
    QDir().mkpath(folder);
    Touch(folder + QStringLiteral("/existing"));
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool()> done;
    };
    const QString made = folder + QStringLiteral("/made");
    const QString moved = folder + QStringLiteral("/moved");
    const QString existing = folder + QStringLiteral("/existing");
    const Case cases[] = {
        { "a file is created", [&] { Touch(made); }, [&] { return QFile::exists(made); } },
        { "a file is renamed into it",
            [&] {
                Touch(Root() + QStringLiteral("/outside"));
                QFile::rename(Root() + QStringLiteral("/outside"), moved);
            },
            [&] { return QFile::exists(moved); } },
        { "a file is written", [&] { Touch(existing); },
            [&] { return QFile(existing).size() > 1; } },
        { "a file is deleted", [&] { QFile::remove(made); }, [&] { return !QFile::exists(made); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ChangeWatch watch;
        ASSERT_TRUE(watch.AddFolder(folder));
        std::thread changer([&c] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            c.change();
        });
        QElapsedTimer waited;
        waited.start();
        const bool seen = watch.WaitUntil(c.done, kBoundMs);
        changer.join();
        EXPECT_TRUE(seen);
        EXPECT_LT(waited.elapsed(), kSeenWithinMs);
    }
}

TEST_F(ChangeWatchTest, ANoticeThatNeverComesEndsAtItsBoundWithoutLookingInBetween)
{
    platform::ChangeWatch watch;
    ASSERT_TRUE(watch.AddFolder(Root() + QStringLiteral("/quiet")));
    int looks = 0;
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(watch.WaitUntil(
        [&looks] {
            ++looks;
            return false;
        },
        300));
    EXPECT_GE(waited.elapsed(), 300);
    // Told, not polled: one look before the wait and one at its end.
    EXPECT_LE(looks, 3);
}

TEST_F(ChangeWatchTest, AProcessEndWakesTheWaitOnce)
{
    platform::ProcessId pid = 0;
    ASSERT_EQ(platform::process::StartProcess(
                  QStandardPaths::findExecutable(QStringLiteral("sleep")), { "0.2" }, {}, &pid),
        0);
    const int pidFd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    ASSERT_GE(pidFd, 0);
    platform::ChangeWatch watch;
    watch.AddDescriptor(pidFd);
    int looks = 0;
    QElapsedTimer waited;
    waited.start();
    // The ended process's descriptor stays readable: it wakes the wait once, not again and
    // again until the bound.
    EXPECT_FALSE(watch.WaitUntil(
        [&looks] {
            ++looks;
            return false;
        },
        1500));
    EXPECT_GE(waited.elapsed(), 1500);
    EXPECT_LE(looks, 4);
    ::close(pidFd);
    int status = 0;
    ::waitpid(pid_t(pid), &status, 0);
}

TEST_F(ChangeWatchTest, APumpsEventsAreReasonsToLookAgain)
{
    platform::ChangeWatch watch;
    ASSERT_TRUE(watch.AddFolder(Root() + QStringLiteral("/quiet")));
    // The pump stands for the caller's event loop: each of its events is a reason to look.
    int pumped = 0;
    EXPECT_TRUE(watch.WaitUntil([&pumped] { return pumped >= 3; }, kBoundMs,
        [&pumped](const std::vector<int>&, int) { ++pumped; }));
}

// A holder that lets go of a lock file (closes what it had open for writing, by its end too)
// wakes a watch that asked for closes; a read-only look does not, so a looker cannot wake
// itself.
TEST_F(ChangeWatchTest, ALockFileLetGoWakesAWatchOfClosesAndALookDoesNot)
{
    const QString folder = Root() + QStringLiteral("/locks");
    QDir().mkpath(folder);
    const QString lock = folder + QStringLiteral("/held.lock");
    Touch(lock);
    const QByteArray path = QFile::encodeName(lock);
    const int held = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    {
        platform::ChangeWatch watch;
        ASSERT_TRUE(watch.AddFolderWithCloses(folder));
        const int look = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(look, 0);
        ::close(look);
        EXPECT_FALSE(watch.WaitForChange(300));
    }
    platform::ChangeWatch watch;
    ASSERT_TRUE(watch.AddFolderWithCloses(folder));
    bool closed = false;
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(held);
        closed = true;
    });
    QElapsedTimer waited;
    waited.start();
    const bool seen = watch.WaitForChange(kBoundMs);
    holder.join();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(closed);
    EXPECT_LT(waited.elapsed(), kSeenWithinMs);
}

} // namespace
