#pragma once

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>

namespace qvil::test {

/// A web server on the loopback address, on a thread of its own, so it answers while the test
/// waits in blocking calls: it answers every request with one HTML page. beforeAnswer, when
/// given, runs on the server's thread once a request has arrived and before it is answered.
class LoopbackPageServer : public QThread {
public:
    explicit LoopbackPageServer(QByteArray page, std::function<void()> beforeAnswer = {});
    /// Stops serving and waits for the thread.
    ~LoopbackPageServer() override;

    /// Starts the thread and waits (at most 30 s) until it listens; false when it does not.
    bool Listen();
    quint16 Port() const { return m_port; }
    /// The first line of each request served, in order.
    QStringList Requests() const;

protected:
    void run() override;

private:
    const QByteArray m_page;
    const std::function<void()> m_beforeAnswer;
    std::atomic<bool> m_ready { false };
    std::atomic<bool> m_stop { false };
    std::atomic<quint16> m_port { 0 };
    mutable QMutex m_mutex;
    QStringList m_requests;
};

/// A web server on the loopback address, on a thread of its own, whose page never finishes
/// loading: it answers a request with the start of a page and then one more line a second,
/// until the client hangs up or lines have been sent; then it ends the page and the connection.
class TricklingPageServer : public QThread {
public:
    explicit TricklingPageServer(int lines);
    /// Stops serving and waits for the thread.
    ~TricklingPageServer() override;

    /// Starts the thread and waits (at most 30 s) until it listens; false when it does not.
    bool Listen();
    quint16 Port() const { return m_port; }
    /// Requests whose client hung up before the page had ended.
    int HungUp() const { return m_hungUp; }
    /// Requests answered to the page's end.
    int Served() const { return m_served; }

protected:
    void run() override;

private:
    const int m_lines;
    std::atomic<bool> m_ready { false };
    std::atomic<bool> m_stop { false };
    std::atomic<quint16> m_port { 0 };
    std::atomic<int> m_hungUp { 0 };
    std::atomic<int> m_served { 0 };
};

/// A loopback port that nothing listens on: one a server has just let go.
quint16 ClosedLoopbackPort();

} // namespace qvil::test
