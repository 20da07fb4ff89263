#include "desktop/CPleaseWait.h"

#include "desktop/CLang.h"
#include "desktop/tests/SkinTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace {

using desktop::test::SkinTest;

class PleaseWaitTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        ASSERT_TRUE(desktop::DesktopLang().LoadFile(
            WriteLanguageFile(RootPath(u"t.lng"_qs), "LID_PLEASE_WAIT = One moment...\r\n"),
            u"QvilDesktop"_qs));
        m_owner.setGeometry(100, 120, 400, 300);
        m_owner.show();
    }
    void TearDown() override
    {
        desktop::DesktopLang().Clear();
        SkinTest::TearDown();
    }

    // Runs the event loop for a while, as the desktop window does while it waits.
    static void RunFor(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Runs the event loop until the box is shown (or the bound passed).
    static bool RunUntilShown(const desktop::CPleaseWait& wait, int boundMs)
    {
        const QDeadlineTimer deadline(boundMs);
        while (!(wait.Box() && wait.Box()->isVisible()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return wait.Box() && wait.Box()->isVisible();
    }

    QWidget m_owner;
};

TEST_F(PleaseWaitTest, AWaitWithinTheDelayNeverShowsTheBox)
{
    desktop::CPleaseWait wait;
    ASSERT_TRUE(wait.Start(&m_owner, 300));
    RunFor(50);
    EXPECT_EQ(wait.Box(), nullptr);
    wait.Stop();
    RunFor(400);
    EXPECT_EQ(wait.Box(), nullptr) << "stopped within the delay, the box never comes";
    EXPECT_TRUE(m_owner.findChildren<QDialog*>().isEmpty());
}

TEST_F(PleaseWaitTest, ALongerWaitShowsTheBoxCentredWithItsTextAndEscDoesNothing)
{
    desktop::CPleaseWait wait;
    int ownerTicks = 0;
    QTimer ownerTimer;
    QObject::connect(&ownerTimer, &QTimer::timeout, [&] { ++ownerTicks; });
    ownerTimer.start(10);
    ASSERT_TRUE(wait.Start(&m_owner, 100));
    EXPECT_EQ(wait.Box(), nullptr) << "not at once: its delay's timer shows it";
    ASSERT_TRUE(RunUntilShown(wait, 30000));
    QDialog* box = wait.Box();
    EXPECT_EQ(box->findChild<QLabel*>(u"lblPleaseWait"_qs)->text(), u"One moment...");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    const QRect owner = m_owner.frameGeometry();
    EXPECT_EQ(box->x(), owner.x() + (owner.width() - box->width()) / 2);
    EXPECT_EQ(box->y(), owner.y() + (owner.height() - box->height()) / 2);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &escape);
    RunFor(50);
    EXPECT_TRUE(box->isVisible()) << "Esc leaves the box up";
    const int ticksWhileShown = ownerTicks;
    RunFor(60);
    EXPECT_GT(ownerTicks, ticksWhileShown) << "the owner's timers go on under the box";

    const int ticksBeforeStop = ownerTicks;
    wait.Stop();
    EXPECT_EQ(ownerTicks, ticksBeforeStop) << "Stop waits for nothing: it runs no event loop";
    EXPECT_EQ(wait.Box(), nullptr);
    EXPECT_FALSE(box->isVisible());
    wait.Stop(); // with nothing running
    EXPECT_TRUE(NewErrors().isEmpty());
}

TEST_F(PleaseWaitTest, StartingAgainEndsTheShownBoxAndStartsANewDelay)
{
    desktop::CPleaseWait wait;
    ASSERT_TRUE(wait.Start(&m_owner, 0));
    ASSERT_TRUE(RunUntilShown(wait, 30000));
    ASSERT_TRUE(wait.Start(&m_owner, 10000));
    EXPECT_EQ(wait.Box(), nullptr);
    RunFor(50);
    EXPECT_EQ(wait.Box(), nullptr);
    EXPECT_FALSE(wait.Start(nullptr, 0));
}

} // namespace
