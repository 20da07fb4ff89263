/*
 * Feeds hand-built bytes through an in-memory buffer to the message reader and checks what it
 * hands over, what it leaves unread and when it gives up on the sender. Both tests go through one
 * helper, which returns the messages and passes out the reader's verdict separately.
 */
#include "platform/core/MessageLines.h"

#include "tests/support/WorldRootTest.h"

#include <QBuffer>
#include <vector>

namespace {

using MessageLinesTest = qvil::test::WorldRootTest;

std::vector<QJsonObject> ReadAll(QBuffer& buffer, bool* kept, qsizetype maxPending)
{
    std::vector<QJsonObject> got;
    *kept = platform::ReadMessages(
        buffer, [&](const QJsonObject& message) { got.push_back(message); }, maxPending);
    return got;
}

TEST_F(MessageLinesTest, WholeLinesAreReadAndAnUnfinishedOneWaits)
{
    const QJsonObject first { { QStringLiteral("op"), QStringLiteral("list") },
        { QStringLiteral("seq"), 1 } };
    QByteArray wire = platform::MessageLine(first);
    EXPECT_EQ(wire,
        QByteArray(R"({"op":"list","seq":1})"
                   "\n"));
    // A whole line that is no JSON still counts as a message and arrives as an empty object, so
    // two messages come out, and the 13 bytes of the cut line stay in the buffer.
    wire += "not json\n";
    wire += R"({"event":"Rem)";
    QBuffer buffer(&wire);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    bool kept = false;
    const auto got = ReadAll(buffer, &kept, platform::kMaxMessageLineBytes);
    EXPECT_TRUE(kept);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], first);
    EXPECT_TRUE(got[1].isEmpty());
    EXPECT_EQ(buffer.bytesAvailable(), qsizetype(strlen(R"({"event":"Rem)")));
}

TEST_F(MessageLinesTest, AnUnfinishedLineLongerThanTheBoundDropsThePeer)
{
    struct Case {
        const char* name;
        qsizetype pending;
        qsizetype bound;
        bool kept;
    };
    // The bound itself is still allowed: 64 pending bytes pass a bound of 64 and 65 do not. A
    // bound of 0 switches the limit off.
    const Case cases[] = {
        { "at the bound", 64, 64, true },
        { "one byte over", 65, 64, false },
        { "no bound", 4096, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray wire = platform::MessageLine({ { QStringLiteral("seq"), 7 } });
        wire += QByteArray(c.pending, 'x');
        QBuffer buffer(&wire);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        // Starts as the opposite of what is expected, so the check passes only if the reader's
        // verdict was really stored.
        bool kept = !c.kept;
        const auto got = ReadAll(buffer, &kept, c.bound);
        EXPECT_EQ(kept, c.kept);
        // The whole line before the broken tail is still answered.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].value(QStringLiteral("seq")).toInt(), 7);
    }
}

} // namespace
