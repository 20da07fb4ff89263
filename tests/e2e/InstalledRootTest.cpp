#include "tests/e2e/InstalledRootTest.h"

#include "outside/telvox/EngineClient.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"

namespace qvil::test {

void InstalledRootTest::SetUp()
{
    WorldRootTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(RunInstalledSetup());
}

void InstalledRootTest::TearDown()
{
    telvox::StopEngineServer();
    platform::com::ClearFactories();
    WorldRootTest::TearDown();
}

} // namespace qvil::test
