// The main of every test binary: Qt on the offscreen platform unless a display is asked for
// ($QVIL_TEST_DISPLAY=1), and child-process dispatch for tests that re-run their binary.
#include "tests/support/ChildProcess.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIntValue("QVIL_TEST_DISPLAY") == 0)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int exitCode = 0;
    if (qvil::test::RunChildIfAsked(argc, argv, &exitCode))
        return exitCode;
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
