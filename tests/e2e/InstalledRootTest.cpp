#include "tests/e2e/InstalledRootTest.h"

#include "outside/telvox/EngineClient.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"

#include <QProcess>
#include <signal.h>

namespace qvil::test {

void InstalledRootTest::SetUp()
{
    WorldRootTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(RunInstalledSetup());
}

void InstalledRootTest::TearDown()
{
    telvox::EngineClient client;
    if (client.Connect(telvox::EngineClient::StartServer::No, 1000)) {
        auto ping = client.Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
        const auto pid = static_cast<platform::ProcessId>(
            ping ? ping->value(QStringLiteral("pid")).toInteger() : 0);
        platform::process::ProcessWatch watch(pid);
        (void)client.Request({ { QStringLiteral("op"), QStringLiteral("shutdown") } });
        if (pid && watch.Wait(10000) != platform::process::kWaitObject0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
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
