/*
 * Runs real child processes through SuperShell to check its result, the process id it hands back,
 * and whether it waits. The children are this same test program started with a --qvil-child
 * argument, and a named event called "go" lets a test decide when a child may end. The long
 * timeout only bounds a hang; a passing run does not use it up.
 */
#include "foundation/mCreateProcess.h"

#include "foundation/mLogger.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/process/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

using mCreateProcessTest = qvil::test::WorldRootTest;
constexpr int kTimeoutMs = 20000;

// Exits with 0 only if the event could be opened and was signalled in time. It opens and does not
// create the event, so the test must create it before starting the child.
QVIL_TEST_CHILD(WaitForGo)
{
    auto go = platform::kernel::NamedEvent::Open(QStringLiteral("go"));
    return go && go->Wait(kTimeoutMs) == platform::kernel::kWaitObject0 ? 0 : 1;
}

QVIL_TEST_CHILD(EndAtOnce)
{
    return 0;
}

QString SelfCommand(const QString& child)
{
    // The program path is quoted because it may contain spaces, which would otherwise split it
    // into several arguments.
    return platform::process::QuoteArgument(QCoreApplication::applicationFilePath())
        + QStringLiteral(" --qvil-child ") + child;
}

TEST_F(mCreateProcessTest, MissingProgramFailsWithOneErrorLine)
{
    bool apply = true, pump = true, wait = true;
    // Starts as 123 to show that a failed start resets the id to 0.
    std::uint32_t pid = 123;
    const QString command = RootPath(QStringLiteral("console.exe")) + u" /convert \"x y\"";
    EXPECT_FALSE(mCreateProcess::SuperShell(command, Root(), 100, 1, 0x20, apply, pump, wait, pid));
    EXPECT_EQ(pid, 0u);
    QList<QByteArray> lines;
    for (const QByteArray& line :
        qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").split('\n')) {
        if (line.contains("mCreateProcess"))
            lines << line;
    }
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].trimmed().endsWith(("CreateProcess failed, sCmdLine=" + command).toUtf8()))
        << lines[0].toStdString();
}

TEST_F(mCreateProcessTest, WithoutWaitReturnsAtOnceWithTheProcessId)
{
    auto go = platform::kernel::NamedEvent::Create(
        QStringLiteral("go"), platform::kernel::EventReset::Manual, false);
    bool apply = true, pump = true, wait = false;
    std::uint32_t pid = 0;
    ASSERT_TRUE(mCreateProcess::SuperShell(
        SelfCommand(QStringLiteral("WaitForGo")), Root(), 100, 1, 0x20, apply, pump, wait, pid));
    ASSERT_NE(pid, 0u);
    platform::process::ProcessWatch watch(pid);
    // A wait of zero only polls, so a timeout here means the child is alive after SuperShell
    // returned.
    EXPECT_EQ(watch.Wait(0), platform::process::kWaitTimeout) << "still running: nobody waited";
    go->Set();
    EXPECT_EQ(watch.Wait(kTimeoutMs), platform::process::kWaitObject0);
}

TEST_F(mCreateProcessTest, WaitWithASliceOfZeroPumpsEventsUntilTheEnd)
{
    auto go = platform::kernel::NamedEvent::Create(
        QStringLiteral("go"), platform::kernel::EventReset::Manual, false);
    // Only this timer ends the child, and it fires only while the wait handles events.
    QTimer::singleShot(50, [&] { go->Set(); });
    bool apply = true, pump = true, wait = true;
    std::uint32_t pid = 0;
    EXPECT_TRUE(mCreateProcess::SuperShell(
        SelfCommand(QStringLiteral("WaitForGo")), Root(), 0, 0, 0x20, apply, pump, wait, pid));
    EXPECT_NE(pid, 0u);
    EXPECT_TRUE(go->IsSignalled());

    wait = true;
    pump = false;
    // Covers a negative slice with event handling switched off; the child needs no signal, so
    // nothing has to be pumped.
    EXPECT_TRUE(mCreateProcess::SuperShell(
        SelfCommand(QStringLiteral("EndAtOnce")), Root(), -5, 1, 0x80, apply, pump, wait, pid));
}

} // namespace
