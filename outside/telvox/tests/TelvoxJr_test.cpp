#include "SamplePages.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TelvoxJrControl.h"
#include "outside/telvox/TiffPages.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

namespace telvox {
namespace {

using platform::com::Variant;

struct JrEvent {
    int position;
    QJsonObject status;
    int number = 0;
};

QJsonObject StatusOf(const platform::com::DispatchPtr& object)
{
    static const char* const kNames[] = { "RemoteID", "ConnectSpeed", "LastEventType",
        "NegotiatedResolution", "CurrentStatus", "StartTime", "EndTime", "ReceiveFileName", "Pages",
        "ErrorCode", "ErrorDesc", "PagesCompleted", "CurrentStatusDesc" };
    QJsonObject out;
    for (int id = 1; id <= 13; ++id) {
        const Variant v = object->Get(id).value();
        if (auto text = std::get_if<QString>(&v.Raw()))
            out.insert(QLatin1StringView(kNames[id - 1]), *text);
        else
            out.insert(QLatin1StringView(kNames[id - 1]), v.ToInt32().value());
    }
    return out;
}

class TelvoxJrTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ModemsConfig config;
        config.modems = { VirtualModem { 1, QStringLiteral("5550101") },
            VirtualModem { 2, QStringLiteral("5550102") } };
        QString error;
        ASSERT_TRUE(WriteModemsConfig(config, &error)) << error.toStdString();
    }

    void TearDown() override
    {
        m_jr.reset();
        m_engine.reset();
        StopEngineServer();
        WorldRootTest::TearDown();
    }

    TelvoxJrControl& Jr()
    {
        if (!m_jr) {
            m_jr = std::make_shared<TelvoxJrControl>();
            m_jr->Events()->Advise(
                [this](const platform::com::EventInfo& e, std::vector<Variant>& args) {
                    JrEvent event { e.position, {} };
                    if (e.position == kJrEventRing)
                        event.number = args.at(0).ToInt32().value();
                    else if (e.position != kJrEventMessage)
                        event.status = StatusOf(args.at(0).ToObject());
                    m_events.push_back(event);
                });
        }
        return *m_jr;
    }

    TelvoxControl& Engine()
    {
        if (!m_engine)
            m_engine = std::make_shared<TelvoxControl>();
        return *m_engine;
    }

    int Send(const QString& number, const std::vector<int>& kinds)
    {
        std::vector<FaxPage> pages;
        for (int k : kinds)
            pages.push_back(test::SamplePage(k));
        QString error;
        const QString file = RootPath(u"out.tif"_qs);
        EXPECT_TRUE(WriteFaxPages(file, pages, &error));
        TelvoxControl& c = Engine();
        EXPECT_TRUE(c.Put(3, file).has_value());
        EXPECT_TRUE(c.Put(5, number).has_value());
        EXPECT_TRUE(c.Put(8, std::int32_t { 0 }).has_value());
        EXPECT_TRUE(c.Put(22, u"CALLER 1"_qs).has_value());
        auto id = c.Call(42);
        EXPECT_TRUE(id.has_value());
        return id ? id->ToInt32().value() : 0;
    }

    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

    const JrEvent* Completion()
    {
        for (const JrEvent& e : m_events)
            if (e.position == kJrEventCompletionStatus)
                return &e;
        return nullptr;
    }

    void Listen(std::int16_t port)
    {
        TelvoxJrControl& jr = Jr();
        ASSERT_TRUE(jr.Put(13, u"MY STATION"_qs).has_value());
        ASSERT_TRUE(jr.Put(29, RootPath(u"manual"_qs)).has_value());
        ASSERT_TRUE(jr.Put(15, port).has_value());
        ASSERT_TRUE(jr.Put(17, std::int32_t { 1 }).has_value());
        ASSERT_EQ(jr.Get(36).value().ToInt32().value(), kJrDeviceIdle);
        ASSERT_TRUE(jr.Call(30, { Variant(std::int16_t { 0 }) }).has_value());
        ASSERT_EQ(jr.Get(36).value().ToInt32().value(), kJrDeviceListening);
    }

    std::shared_ptr<TelvoxJrControl> m_jr;
    std::shared_ptr<TelvoxControl> m_engine;
    std::vector<JrEvent> m_events;
};

TEST_F(TelvoxJrTest, AnswersTheCallToItsPortAndWritesTheFaxIntoItsFolder)
{
    Listen(2);
    // A second control cannot take the port while it is held.
    TelvoxJrControl other;
    ASSERT_TRUE(other.Put(15, std::int16_t { 2 }).has_value());
    EXPECT_EQ(other.Get(36).value().ToInt32().value(), kJrDeviceInUse);
    EXPECT_FALSE(other.Call(30, { Variant(std::int16_t { 0 }) }).has_value());

    const int id = Send(u"5550102"_qs, { 0, 1 });
    ASSERT_TRUE(WaitFor([&] { return Completion() != nullptr; }));
    const QJsonObject done = Completion()->status;
    EXPECT_EQ(done.value(u"ErrorCode"_qs).toInt(), 0);
    EXPECT_EQ(done.value(u"Pages"_qs).toInt(), 2);
    EXPECT_EQ(done.value(u"RemoteID"_qs).toString().trimmed(), u"CALLER 1"_qs);
    EXPECT_EQ(done.value(u"NegotiatedResolution"_qs).toInt(), 1);
    EXPECT_GT(done.value(u"ConnectSpeed"_qs).toInt(), 0);
    EXPECT_GT(done.value(u"StartTime"_qs).toInt(), 0);
    EXPECT_GE(done.value(u"EndTime"_qs).toInt(), done.value(u"StartTime"_qs).toInt());
    const QString file = done.value(u"ReceiveFileName"_qs).toString();
    EXPECT_TRUE(file.startsWith(RootPath(u"manual/"_qs))) << file.toStdString();
    auto pages = ReadDocumentPages(file);
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->size(), 2U);
    EXPECT_EQ(Jr().Get(36).value().ToInt32().value(), kJrDeviceIdle);

    // The events came in the order of a call, and the fax is not one of the engine's.
    std::vector<int> order;
    for (const JrEvent& e : m_events)
        if (order.empty() || order.back() != e.position)
            order.push_back(e.position);
    // Before the call: the control's message and the status "Waiting for a call".
    const auto ring = std::find(order.begin(), order.end(), int(kJrEventRing));
    ASSERT_NE(ring, order.end());
    EXPECT_EQ(std::count(order.begin(), ring, int(kJrEventMessage)), 1);
    EXPECT_EQ(std::count(order.begin(), ring, int(kJrEventStatus)), 1);
    EXPECT_EQ(m_events.front().position == kJrEventStatus
            ? m_events.front().status.value(u"CurrentStatusDesc"_qs).toString()
            : m_events[1].status.value(u"CurrentStatusDesc"_qs).toString(),
        u"Waiting for a call"_qs);
    order.erase(order.begin(), ring);
    ASSERT_GE(order.size(), 5U);
    EXPECT_EQ(order[1], kJrEventStartTime);
    EXPECT_NE(std::find(order.begin(), order.end(), kJrEventNegotiatedParms), order.end());
    EXPECT_NE(std::find(order.begin(), order.end(), kJrEventPages), order.end());
    EXPECT_EQ(order[order.size() - 3], kJrEventEndTime);
    EXPECT_EQ(order[order.size() - 2], kJrEventReceiveFileName);
    EXPECT_EQ(order.back(), kJrEventCompletionStatus);
    EXPECT_TRUE(Engine().Put(31, std::int16_t { 4 }).has_value());
    EXPECT_EQ(Engine().Get(32).value().ToInt32().value(), 0);
    ASSERT_TRUE(WaitFor([&] {
        auto fax = Engine().Get(48, { Variant(std::int32_t { id }) }).value().ToObject();
        return fax && fax->Get(27).value().ToInt32().value() == kLogSent;
    }));
}

TEST_F(TelvoxJrTest, CancelWhileListeningEndsTheReceptionAndFreesThePort)
{
    Listen(2);
    ASSERT_TRUE(Jr().Call(28).has_value());
    ASSERT_TRUE(WaitFor([&] { return Completion() != nullptr; }));
    EXPECT_EQ(Completion()->status.value(u"ErrorCode"_qs).toInt(), kUserCancelled);
    EXPECT_TRUE(Completion()->status.value(u"ReceiveFileName"_qs).toString().isEmpty());
    EXPECT_EQ(Jr().Get(36).value().ToInt32().value(), kJrDeviceIdle);
}

TEST_F(TelvoxJrTest, ACallCutInAPageGivesAFailureWithOnlyWholePages)
{
    // Line time: the first page ends before 20 s, the second after 30 s.
    struct Case {
        int cutAfterMs;
        int pages;
    };
    for (const Case& c : { Case { 9000, 0 }, Case { 25000, 1 } }) {
        SCOPED_TRACE(c.cutAfterMs);
        m_events.clear();
        ModemsConfig config = ReadModemsConfig().value();
        config.faults.cutAfterMs = c.cutAfterMs;
        QString error;
        ASSERT_TRUE(WriteModemsConfig(config, &error));
        ASSERT_NO_FATAL_FAILURE(Listen(2));
        Send(u"5550102"_qs, { 0, 1, 2 });
        ASSERT_TRUE(WaitFor([&] { return Completion() != nullptr; }, 120000));
        const QJsonObject done = Completion()->status;
        EXPECT_NE(done.value(u"ErrorCode"_qs).toInt(), 0);
        EXPECT_FALSE(done.value(u"ErrorDesc"_qs).toString().isEmpty());
        EXPECT_EQ(done.value(u"Pages"_qs).toInt(), c.pages);
        const QString file = done.value(u"ReceiveFileName"_qs).toString();
        EXPECT_EQ(file.isEmpty(), c.pages == 0);
        if (!file.isEmpty()) {
            auto pages = ReadDocumentPages(file);
            ASSERT_TRUE(pages.has_value());
            EXPECT_EQ(static_cast<int>(pages->size()), c.pages);
        }
        EXPECT_TRUE(
            QDir(RootPath(u"manual"_qs)).entryList({ u"*.part"_qs }, QDir::Files).isEmpty());
    }
}

TEST_F(TelvoxJrTest, WithAutomaticAnsweringOffTheEngineLeavesCallsUnanswered)
{
    ASSERT_TRUE(Engine().Put(16, u"AutoReceive"_qs).has_value());
    ASSERT_TRUE(Engine().Put(39, u"OFF"_qs).has_value());
    std::vector<int> added;
    Engine().Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>& a) {
        if (e.position == kEventFaxLogAdd)
            added.push_back(a[0].ToInt32().value());
    });
    Send(u"5550102"_qs, { 0 });
    ASSERT_TRUE(WaitFor(
        [&] { return std::find(added.begin(), added.end(), int(kAddSendFailed)) != added.end(); }));
    EXPECT_EQ(std::count(added.begin(), added.end(), int(kAddReceived)), 0);
}

} // namespace
} // namespace telvox
