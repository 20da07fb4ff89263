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
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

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

// Whether another thread of this process is on a CPU or waiting for one (state R): a thread
// that ends is, until it is gone; a thread that waits for good sleeps.
bool AnotherThreadRuns()
{
    const std::string self = std::to_string(::gettid());
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename() == self)
            continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R')
            return true;
    }
    return false;
}

// Qt lets the D-Bus connection's thread go only as the process exits, and its owner's wait
// returns while the thread is still tearing itself down. The sanitizer build's leak check, the
// last thing a process does, stops every thread to scan its memory, and fails ("Tracer caught
// signal 11") on one that is half gone; so the exit waits until no other thread has run for a
// while (a thread that ends runs until it is gone; one that stays sleeps and is safe to scan).
// On a loaded machine an ending thread may wait long for a CPU, hence the wide bound.
void WaitForEndingThreads()
{
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < bound) {
        const auto now = std::chrono::steady_clock::now();
        if (ThreadsOfThisProcess() == 1)
            return;
        if (AnotherThreadRuns())
            quietSince = now;
        else if (now - quietSince >= std::chrono::milliseconds(200))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
