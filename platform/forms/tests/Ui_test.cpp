/*
 * Checks the helpers that form code leans on: unit conversion, event pumping, the wait cursor and
 * a guard against re-entry. The last three depend on nesting, so their tests call or construct
 * them inside themselves and then check that the outer state returns.
 */
#include "platform/forms/Ui.h"

#include "tests/support/WorldRootTest.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

namespace {

using namespace platform::forms;
using UiTest = qvil::test::WorldRootTest;

TEST_F(UiTest, TwipsConvertAtFifteenAPixel)
{
    struct Case {
        int twips;
        int pixels;
    };
    // Values round to the nearest pixel: 7 / 15 is 0.47 and gives 0, 8 / 15 is 0.53 and gives 1.
    const Case cases[]
        = { { 0, 0 }, { 15, 1 }, { 4260, 284 }, { 885, 59 }, { 7, 0 }, { 8, 1 }, { -15, -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.twips);
        EXPECT_EQ(TwipsToPixels(c.twips), c.pixels);
    }
    EXPECT_EQ(PixelsToTwips(284), 4260);
    EXPECT_EQ(TwipsRect(120, 120, 3975, 615), QRect(8, 8, 265, 41));
}

TEST_F(UiTest, DoEventsRunsPendingEventsButDoesNotNest)
{
    int ran = 0;
    // Starts as true, so only the refused inner call can make it false.
    bool nestedResult = true;
    QTimer::singleShot(0, [&] {
        ++ran;
        nestedResult = DoEvents();
    });
    QMetaObject::invokeMethod(
        qApp, [&] { ++ran; }, Qt::QueuedConnection);
    EXPECT_FALSE(InDoEvents());
    // The two events may need separate passes; the limit of 50 stops a lost one from hanging the
    // test.
    for (int i = 0; i < 50 && ran < 2; ++i)
        EXPECT_TRUE(DoEvents());
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(nestedResult);
    EXPECT_FALSE(InDoEvents());
}

TEST_F(UiTest, HourGlassNestsAndRestores)
{
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        HourGlass outer;
        {
            HourGlass inner;
            ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(UiTest, ReentryGuardLetsOnlyTheOuterCallIn)
{
    bool busy = false;
    int entered = 0;
    std::function<void(int)> handler = [&](int depth) {
        ReentryGuard guard(busy);
        if (!guard.Entered())
            return;
        ++entered;
        // The depth limit ends the recursion even if the guard admits every call; entered would
        // then be 4.
        if (depth < 3)
            handler(depth + 1);
    };
    handler(0);
    EXPECT_EQ(entered, 1);
    EXPECT_FALSE(busy);
}

} // namespace
