#pragma once

#include "tests/support/WorldRootTest.h"

namespace qvil::test {

/// A world root as an installation leaves it: the real one-time set-up has run in it. An engine
/// server a test started there is shut down afterwards, so no test leaves one running.
class InstalledRootTest : public WorldRootTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace qvil::test
