// The end of the session reaches a program as events of its loop, one for each signal, and
// ends the program again once nobody handles it.
#include "platform/process/SessionEnd.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

void (*HandlerOf(int number))(int)
{
    struct sigaction now { };
    ::sigaction(number, nullptr, &now);
    return now.sa_handler;
}

TEST(SessionEndTest, EachSignalIsOneCallInTheEventLoopUntilTheHandlerGoes)
{
    auto context = std::make_unique<QObject>();
    QStringList heard;
    ASSERT_TRUE(platform::process::HandleSessionEnd(
        context.get(), [&](const platform::process::SessionEndSignal& s) {
            heard << s.name;
        }).has_value());
    // Raised by the process itself: were the handler not in place, the test would end here.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGHUP), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(heard.isEmpty()) << "heard inside the signal handler, not in the event loop";
    const QDeadlineTimer deadline(30000);
    while (heard.size() < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(heard, (QStringList { u"SIGTERM"_qs, u"SIGHUP"_qs, u"SIGTERM"_qs }));

    context.reset();
    EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_DFL);
}

} // namespace
