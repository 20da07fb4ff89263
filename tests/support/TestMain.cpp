// The main of every test binary: Qt on the offscreen platform unless a display is asked for
// ($QVIL_TEST_DISPLAY=1), the staged install folder as $QVIL_INSTALL_DIR, and child-process
// dispatch for tests that re-run their binary.
#include "tests/support/ChildProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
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
