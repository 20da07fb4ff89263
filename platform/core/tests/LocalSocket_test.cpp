/*
 * Checks a client socket against a plain Unix listener run by the same thread. The first test
 * plays both sides: the platform socket connects, the accepted descriptor stands for the peer, and
 * bytes written to it by hand come back as JSON messages gathered in one list. The order of
 * writes, waits and reads matters, because each size check also counts the messages of earlier
 * steps. The second test tries paths where no connection can be made.
 */
#include "platform/core/LocalSocket.h"

#include "platform/core/MessageLines.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using LocalSocketTest = qvil::test::WorldRootTest;

// A listener on a Unix socket path, as a server of the suite makes one.
class Listener {
public:
    explicit Listener(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A failed socket() ends up here too, because bind() refuses descriptor -1, so Ok()
        // answers for all three calls.
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_fd, 4) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Listener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    int Accept() const { return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int m_fd = -1;
};

QByteArray ReadLineFrom(int fd)
{
    QByteArray line;
    char c = 0;
    // One byte at a time, so nothing after the newline is taken from the descriptor. The peer's
    // end or an error also stops it, and returns what came so far.
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// A request and its answer in one line each, an answer that comes in two pieces, a second
// message that arrives with the event loop, and the peer's end, which disconnects the client
// and leaves what came before it readable.
TEST_F(LocalSocketTest, LinesGoBothWaysAndThePeersEndDisconnects)
{
    const QString path = RootPath(QStringLiteral("engine.sock"));
    Listener listener(path);
    ASSERT_TRUE(listener.Ok());
    platform::LocalSocket socket;
    // This can succeed before Accept() runs, because the kernel queues the connection on the
    // listening socket; otherwise one thread could not play both sides.
    ASSERT_TRUE(socket.ConnectTo(path, 5000));
    EXPECT_TRUE(socket.IsConnected());
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);

    platform::WriteMessage(socket, { { QStringLiteral("op"), QStringLiteral("list") } });
    EXPECT_EQ(ReadLineFrom(peer), QByteArray(R"({"op":"list"})"));

    std::vector<QJsonObject> got;
    const auto read
        = [&] { platform::ReadMessages(socket, [&](const QJsonObject& m) { got.push_back(m); }); };
    // Six bytes without a newline, so the socket has data to read but no whole message yet.
    ASSERT_EQ(::write(peer, R"({"seq")", 6), 6);
    ASSERT_TRUE(socket.waitForReadyRead(5000));
    read();
    EXPECT_TRUE(got.empty()) << "half a line waits";
    ASSERT_EQ(::write(peer, ":1}\n", 4), 4);
    ASSERT_TRUE(socket.waitForReadyRead(5000));
    read();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value(QStringLiteral("seq")).toInt(), 1);

    int told = 0;
    // Connected only now, so the count leaves out the two pieces of the first message.
    QObject::connect(&socket, &QIODevice::readyRead, [&] { ++told; });
    ASSERT_EQ(::write(peer, "{\"seq\":2}\n", 10), 10);
    const QDeadlineTimer deadline(5000);
    while (told == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(told, 1);
    read();
    ASSERT_EQ(got.size(), 2u);

    ASSERT_EQ(::write(peer, "{\"seq\":3}\n", 10), 10);
    ::close(peer);
    // The data and the end may arrive together, so the checks below look at the state and the
    // messages, not at this result.
    socket.waitForReadyRead(5000);
    EXPECT_FALSE(socket.IsConnected());
    read();
    ASSERT_EQ(got.size(), 3u) << "what came before the end is read";
    EXPECT_FALSE(socket.waitForReadyRead(10));
}

TEST_F(LocalSocketTest, NothingListeningOrABadPathDoesNotConnect)
{
    const struct {
        const char* name;
        QString path;
    } rows[] = {
        { "no such socket", RootPath(QStringLiteral("missing.sock")) },
        { "a plain file", RootPath(QStringLiteral("plain")) },
        { "empty", QString() },
        { "longer than a socket address holds", RootPath(QString(200, u'x')) },
    };
    // The rows hold only paths, so the plain file must exist before the loop reaches its row.
    qvil::test::WriteFile(RootPath(QStringLiteral("plain")), "x");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::LocalSocket socket;
        EXPECT_FALSE(socket.ConnectTo(row.path, 200));
        EXPECT_FALSE(socket.IsConnected());
        EXPECT_FALSE(socket.waitForReadyRead(0));
    }
}

} // namespace
