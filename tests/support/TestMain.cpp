// The main of every test binary: Qt on the offscreen platform unless a display is asked for
// ($QVIL_TEST_DISPLAY=1), the staged install folder as $QVIL_INSTALL_DIR, and child-process
// dispatch for tests that re-run their binary.
#include "tests/support/ChildProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

#if defined(__SANITIZE_ADDRESS__)
int ThreadsOfThisProcess()
{
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return error ? 1 : count;
}

// Qt lets the D-Bus connection's thread go only as the process exits, and its owner's wait
// returns while the thread is still tearing itself down. The sanitizer build's leak check, the
// last thing a process does, stops every thread to scan its memory, and fails ("Tracer caught
// signal 11") on one that is half gone; so the exit waits for such threads to end first. A
// thread still there after the bound is blocked, not ending, and safe to scan.
void WaitForEndingThreads()
{
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ThreadsOfThisProcess() > 1 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
#endif

} // namespace

int main(int argc, char** argv)
{
#if defined(__SANITIZE_ADDRESS__)
    std::atexit(WaitForEndingThreads);
#endif
    // A test may give the offscreen platform its screens ("offscreen:configfile=...").
    if (qEnvironmentVariableIntValue("QVIL_TEST_DISPLAY") == 0
        && !qgetenv("QT_QPA_PLATFORM").startsWith("offscreen:"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QVIL_INSTALL_DIR"))
        qputenv("QVIL_INSTALL_DIR", QVIL_STAGE_DIR);
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = QDir::tempPath().toUtf8() + "/qvil-test-runtime";
        QDir().mkpath(QString::fromUtf8(runtime));
        QFile::setPermissions(QString::fromUtf8(runtime),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    // Tests never play into the developer's sound server; the one that plays starts its own.
    const QByteArray noServer = qgetenv("XDG_RUNTIME_DIR") + "/no-sound-server";
    qputenv("PULSE_SERVER", "unix:" + noServer);
    qputenv("PIPEWIRE_REMOTE", noServer);
    QApplication app(argc, argv);
    int exitCode = 0;
    if (qvil::test::RunChildIfAsked(argc, argv, &exitCode))
        return exitCode;
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
