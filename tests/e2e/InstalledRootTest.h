#pragma once

#include "tests/support/WorldRootTest.h"

class QProcess;

namespace qvil::test {

/// A world root as an installation leaves it: the real one-time set-up has run in it. An engine
/// server a test started there is shut down afterwards, so no test leaves one running.
class InstalledRootTest : public WorldRootTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

/// Starts the install folder's main program with a command line, its message boxes scripted
/// by the file dialogScript ($QVIL_DIALOG_SCRIPT: answers in, "<file>.shown" out).
void StartMainProgram(QProcess& program, const QString& commandLine, const QString& dialogScript);

} // namespace qvil::test
