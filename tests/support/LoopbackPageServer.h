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

/// A loopback port that nothing listens on: one a server has just let go.
quint16 ClosedLoopbackPort();

} // namespace qvil::test
