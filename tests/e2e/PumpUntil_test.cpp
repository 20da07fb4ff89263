// The tests' wait for a condition: its answer is the look that ended the wait.
#include "tests/e2e/InstalledRootTest.h"

#include <gtest/gtest.h>

namespace {

using qvil::test::PumpUntil;

TEST(PumpUntilTest, AnswersWithTheLookThatEndedTheWait)
{
    // A state that holds when looked at and changes just after: the wait held.
    int looks = 0;
    EXPECT_TRUE(PumpUntil([&] { return ++looks == 1; }, 30000));
    EXPECT_EQ(looks, 1);

    // A state that never comes: looked at until the bound, and the wait did not hold.
    int counted = 0;
    EXPECT_FALSE(PumpUntil([&] { return ++counted < 0; }, 50));
    EXPECT_GE(counted, 2);
}

} // namespace
