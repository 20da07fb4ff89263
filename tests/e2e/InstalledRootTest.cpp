#include "tests/e2e/InstalledRootTest.h"

#include "outside/telvox/EngineClient.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"

#include <QProcess>

namespace qvil::test {

void InstalledRootTest::SetUp()
{
    WorldRootTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(RunInstalledSetup());
}

void InstalledRootTest::TearDown()
{
    telvox::StopServer();
    platform::com::ClearFactories();
    WorldRootTest::TearDown();
}

void StartMainProgram(QProcess& program, const QString& commandLine, const QString& dialogScript)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), dialogScript);
    program.setProcessEnvironment(env);
    program.start(platform::InstallDir() + u"/QvilWzrd", { commandLine });
}

} // namespace qvil::test
