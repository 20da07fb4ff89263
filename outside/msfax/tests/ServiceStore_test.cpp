// The server's store as it reads it back: a damaged or hostile store never makes a new job
// take the place of a stored one, and never lets the ids overflow.
#include "outside/msfax/ServiceStore.h"

#include "outside/msfax/FaxServiceProtocol.h"
#include "tests/support/WorldRootTest.h"

namespace {

using ServiceStoreTest = qvil::test::WorldRootTest;

TEST_F(ServiceStoreTest, NextIdLiesAboveEveryStoredRecordAndBelowTheLimit)
{
    struct Case {
        QString json;
        qint64 nextId;
        std::size_t records;
    };
    const qint64 first = msfax::kFirstServiceId;
    const Case cases[] = {
        { QString(), first, 0 },
        { QStringLiteral("not json"), first, 0 },
        { QStringLiteral(R"({"nextId": 5})"), first, 0 },
        // A store whose counter fell behind its records (an old copy put back, a hand edit).
        { QStringLiteral(R"({"nextId": %1, "sent": [{"id": %2}], "inbox": [{"id": 7}]})")
                .arg(first)
                .arg(first + 5),
            first + 6, 2 },
        { QStringLiteral(R"({"nextId": 9223372036854775807, "outgoing": [
            {"id": 9223372036854775807}, {"id": %1}, {"id": %2}, {"id": -1}, {}]})")
                .arg(msfax::kServiceIdLimit - 2)
                .arg(msfax::kServiceIdLimit - 3),
            msfax::kServiceIdLimit - 1, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.json));
        const msfax::ServiceStore store = msfax::ParseServiceStore(c.json.toUtf8());
        EXPECT_EQ(store.nextId, c.nextId);
        EXPECT_EQ(store.outgoing.size() + store.inbox.size() + store.sent.size(), c.records);
    }
}

TEST_F(ServiceStoreTest, JobOnTheLineIsPendingAgainAndDeviceGetsItsDefaults)
{
    const msfax::ServiceStore store = msfax::ParseServiceStore(
        R"({"queuePaused": true, "device": {"number": "777"},
            "outgoing": [{"id": 4294977026, "status": 2}, {"id": 4294977027, "status": 16}]})");
    EXPECT_TRUE(store.queuePaused);
    EXPECT_EQ(
        store.outgoing.at(4294977026).value(QStringLiteral("status")).toInt(), msfax::kJobPending);
    EXPECT_EQ(
        store.outgoing.at(4294977027).value(QStringLiteral("status")).toInt(), msfax::kJobPaused);
    EXPECT_EQ(store.device.value(QStringLiteral("csid")).toString(), QStringLiteral("777"));
    EXPECT_EQ(store.device.value(QStringLiteral("rings")).toInt(), 1);
}

} // namespace
