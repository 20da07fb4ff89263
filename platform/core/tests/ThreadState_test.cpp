#include "platform/core/ThreadState.h"

#include "tests/support/ChildProcess.h"

#include <QProcess>
#include <QString>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

std::atomic<int> g_probesDestroyed { 0 };

struct Probe {
    QString text = QStringLiteral("new");
    ~Probe()
    {
        ++g_probesDestroyed;
        text = QStringLiteral("destroyed");
    }
};

// Made before the state, so exit() destroys it after every thread_local object made later, as
// it does the watch of a program's end, whose steps read the state then.
struct ReaderAtTheEnd {
    ~ReaderAtTheEnd()
    {
        std::printf("%s, %d destroyed\n", qPrintable(platform::ThreadState<Probe>().text),
            g_probesDestroyed.load());
        std::fflush(stdout);
    }
};

// Sets the main thread's state and another thread's, then ends through exit() as a toolkit
// does; says what the main thread's state holds when the reader made first is destroyed.
QVIL_TEST_CHILD(ReadThreadStateAtExit)
{
    thread_local ReaderAtTheEnd reader;
    (void)reader;
    platform::ThreadState<Probe>().text = QStringLiteral("whole");
    std::thread([] { platform::ThreadState<Probe>().text = QStringLiteral("worker's"); }).join();
    std::exit(0);
}

TEST(ThreadStateTest, TheMainThreadsStateOutlivesExitAndAnotherThreadsEndsWithIt)
{
    QProcess child;
    const QStringList command = qvil::test::ChildCommand(u"ReadThreadStateAtExit"_qs);
    child.start(command.first(), command.mid(1));
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(child.readAllStandardOutput().trimmed().toStdString(), "whole, 1 destroyed");
}

} // namespace
