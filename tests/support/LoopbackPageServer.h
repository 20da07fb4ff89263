#pragma once

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>

class QTcpSocket;

namespace qvil::test {

/// A web server on the loopback address, on a thread of its own, so it answers while the test
/// waits in blocking calls. A kind of server says how it answers a request.
class LoopbackServer : public QThread {
public:
    /// Starts the thread and waits (at most 30 s) until it listens; false when it does not.
    bool Listen();
    quint16 Port() const { return m_port; }

protected:
    /// Stops serving and waits for the thread; each kind calls it first in its destructor, so
    /// no answer runs on a half-destroyed server.
    void Stop();
    bool Stopping() const { return m_stop; }
    /// Answers one request (its head read) on the server's thread.
    virtual void Answer(QTcpSocket& socket, const QByteArray& head) = 0;

private:
    void run() override;

    std::atomic<bool> m_ready { false };
    std::atomic<bool> m_stop { false };
    std::atomic<quint16> m_port { 0 };
};

/// Answers every request with one HTML page. beforeAnswer, when given, runs on the server's
/// thread once a request has arrived and before it is answered.
class LoopbackPageServer : public LoopbackServer {
public:
    explicit LoopbackPageServer(QByteArray page, std::function<void()> beforeAnswer = {});
    ~LoopbackPageServer() override;

    /// The first line of each request served, in order.
    QStringList Requests() const;

protected:
    void Answer(QTcpSocket& socket, const QByteArray& head) override;

private:
    const QByteArray m_page;
    const std::function<void()> m_beforeAnswer;
    mutable QMutex m_mutex;
    QStringList m_requests;
};

/// A page that never finishes loading: the answer is the start of a page and then one more line
/// a second, until the client hangs up or lines have been sent; then the page and the
/// connection end.
class TricklingPageServer : public LoopbackServer {
public:
    explicit TricklingPageServer(int lines);
    ~TricklingPageServer() override;

    /// Requests whose client hung up before the page had ended.
    int HungUp() const { return m_hungUp; }
    /// Requests answered to the page's end.
    int Served() const { return m_served; }

protected:
    void Answer(QTcpSocket& socket, const QByteArray& head) override;

private:
    const int m_lines;
    std::atomic<int> m_hungUp { 0 };
    std::atomic<int> m_served { 0 };
};

/// Answers every request with a redirect ("302 Found") to one address, as a server does for a
/// page that has moved.
class RedirectingServer : public LoopbackServer {
public:
    explicit RedirectingServer(QByteArray location);
    ~RedirectingServer() override;

protected:
    void Answer(QTcpSocket& socket, const QByteArray& head) override;

private:
    const QByteArray m_location;
};

/// A loopback port that nothing listens on: one a server has just let go.
quint16 ClosedLoopbackPort();

} // namespace qvil::test
