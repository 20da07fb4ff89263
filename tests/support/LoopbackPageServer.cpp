/*
 * Serves canned HTTP answers from a background thread for tests that block. Listen starts the
 * thread and waits for its port; run then takes one connection at a time, reads the request head
 * and passes it to the subclass's Answer. The test and the thread share atomics and a
 * mutex-guarded request list.
 */
#include "tests/support/LoopbackPageServer.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <utility>

namespace qvil::test {

bool LoopbackServer::Listen()
{
    start();
    const QDeadlineTimer deadline(30000);
    while (!m_ready && !deadline.hasExpired())
        QThread::msleep(10);
    // The port is still 0 when listening failed or the wait ran out.
    return m_port != 0;
}

void LoopbackServer::Stop()
{
    m_stop = true;
    wait();
}

void LoopbackServer::run()
{
    // Created here so that the server and its sockets belong to this thread.
    QTcpServer server;
    if (server.listen(QHostAddress::LocalHost, 0))
        m_port = server.serverPort();
    // Set after the port, so whoever sees m_ready also sees the final port.
    m_ready = true;
    while (!m_stop && server.isListening()) {
        // The short wait lets the loop notice m_stop within about 100 ms while idle.
        if (!server.waitForNewConnection(100))
            continue;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        QByteArray head;
        // A client that sends nothing for 5 s, or hangs up, ends the loop, and Answer then gets an
        // incomplete head.
        while (!head.contains("\r\n\r\n") && socket->waitForReadyRead(5000))
            head += socket->readAll();
        Answer(*socket, head);
    }
}

LoopbackPageServer::LoopbackPageServer(QByteArray page, std::function<void()> beforeAnswer)
    : m_page(std::move(page))
    , m_beforeAnswer(std::move(beforeAnswer))
{
}

LoopbackPageServer::~LoopbackPageServer()
{
    Stop();
}

QStringList LoopbackPageServer::Requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void LoopbackPageServer::Answer(QTcpSocket& socket, const QByteArray& head)
{
    {
        // The lock is released before m_beforeAnswer runs, so that callback may call Requests
        // without a deadlock.
        QMutexLocker lock(&m_mutex);
        m_requests << QString::fromUtf8(head.left(head.indexOf("\r\n")));
    }
    if (m_beforeAnswer)
        m_beforeAnswer();
    socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                 "Connection: close\r\nContent-Length: "
        + QByteArray::number(m_page.size()) + "\r\n\r\n" + m_page);
    socket.waitForBytesWritten(5000);
    socket.disconnectFromHost();
}

RedirectingServer::RedirectingServer(QByteArray location)
    : m_location(std::move(location))
{
}

RedirectingServer::~RedirectingServer()
{
    Stop();
}

void RedirectingServer::Answer(QTcpSocket& socket, const QByteArray&)
{
    socket.write("HTTP/1.1 302 Found\r\nLocation: " + m_location
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket.waitForBytesWritten(5000);
    socket.disconnectFromHost();
}

TricklingPageServer::TricklingPageServer(int lines)
    : m_lines(lines)
{
}

TricklingPageServer::~TricklingPageServer()
{
    Stop();
}

void TricklingPageServer::Answer(QTcpSocket& socket, const QByteArray&)
{
    // No length: the page ends when the connection does.
    socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                 "Connection: close\r\n\r\n<html><body>\n");
    bool hungUp = false;
    // Stopping is checked between lines, so Stop may have to wait out the one-second pause.
    for (int line = 1; line <= m_lines && !Stopping() && !hungUp; ++line) {
        socket.write("<p>Line " + QByteArray::number(line) + "</p>\n");
        socket.waitForBytesWritten(5000);
        // A second between lines, unless the client goes meanwhile.
        hungUp
            = socket.state() != QAbstractSocket::ConnectedState || socket.waitForDisconnected(1000);
    }
    // A client that leaves after the last line but before the closing tags still counts as hung
    // up. A stop by the test counts as neither hung up nor served.
    if (hungUp) {
        ++m_hungUp;
        return;
    }
    if (Stopping())
        return;
    socket.write("</body></html>\n");
    socket.waitForBytesWritten(5000);
    socket.disconnectFromHost();
    ++m_served;
}

quint16 ClosedLoopbackPort()
{
    QTcpServer closed;
    // The port is read before the server's destructor releases it; 0 means none could be had.
    return closed.listen(QHostAddress::LocalHost, 0) ? closed.serverPort() : 0;
}

} // namespace qvil::test
