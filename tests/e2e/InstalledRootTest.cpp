#include "tests/e2e/InstalledRootTest.h"

#include "foundation/CWinReg.h"
#include "outside/telvox/EngineClient.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"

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

void InstalledRootTest::SetUserValue(
    const QString& path, const QString& name, const QVariant& value)
{
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, path, true));
    if (value.typeId() == QMetaType::Int)
        key.SetLong(name, value.toInt());
    else
        key.SetString(name, value.toString());
}

QString InstalledRootTest::DefaultProfilePath()
{
    const QString profiles = QStringLiteral("Software\\Korvane\\QvilOffice\\SendingProfiles");
    CWinReg key;
    EXPECT_TRUE(key.InitForRead(CWinReg::HKEY_CURRENT_USER, profiles));
    return profiles + u'\\' + key.GetString(QStringLiteral("DefaultProfile"), {});
}

} // namespace qvil::test
