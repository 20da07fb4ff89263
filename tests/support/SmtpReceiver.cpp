#include "tests/support/SmtpReceiver.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qvil::test {

struct SmtpReceiver::Impl {
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stop { false };
    std::atomic<bool> refuse { false };
    std::atomic<AfterData> afterData { AfterData::Answer };
    std::atomic<bool> holdQuit { false };
    std::atomic<bool> holdData { false };
    int heldQuits = 0;
    QByteArray rcptReply; // under lock; empty: accept
    QByteArray dataReply; // under lock; empty: "250 queued"
    std::map<QString, QByteArray> refusedAddresses; // under lock; by the address in lower case
    std::map<QString, int> offers; // under lock; RCPTs by the address in lower case
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::vector<Mail> mails;
    std::thread thread;

    // One line, CR LF removed; false when the peer went away or the receiver stops.
    bool ReadLine(int fd, QByteArray& buffer, QByteArray& line)
    {
        while (!stop) {
            const qsizetype end = buffer.indexOf("\r\n");
            if (end >= 0) {
                line = buffer.left(end);
                buffer.remove(0, end + 2);
                return true;
            }
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, n);
        }
        return false;
    }

    // A held QUIT: nothing is answered until the client goes away or the hold ends.
    void HoldUntilGone(int fd)
    {
        {
            std::lock_guard guard(lock);
            ++heldQuits;
        }
        arrived.notify_all();
        while (!stop && holdQuit) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char chunk[256];
            if (::recv(fd, chunk, sizeof chunk, 0) <= 0)
                return;
        }
        Say(fd, "221 bye\r\n");
    }

    static void Say(int fd, const char* text)
    {
        (void)!::send(fd, text, strlen(text), MSG_NOSIGNAL);
    }

    // A reply of one or more lines, each but the last marked as continued ("550-").
    static void SayReply(int fd, const QByteArray& reply)
    {
        const QList<QByteArray> lines = reply.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (i + 1 < lines.size() && line.size() >= 4 && line[3] == ' ')
                line[3] = '-';
            line += "\r\n";
            Say(fd, line.constData());
        }
    }

    QByteArray Reply(QByteArray Impl::*which) const
    {
        std::lock_guard guard(lock);
        return this->*which;
    }

    QByteArray RefusalOf(const QString& address) const
    {
        std::lock_guard guard(lock);
        const auto it = refusedAddresses.find(address.toLower());
        return it == refusedAddresses.end() ? QByteArray() : it->second;
    }

    void Serve(int fd)
    {
        QByteArray buffer;
        QByteArray line;
        Mail mail;
        Say(fd, "220 loopback ESMTP\r\n");
        while (ReadLine(fd, buffer, line)) {
            const QByteArray verb = line.left(4).toUpper();
            if (verb == "EHLO" || verb == "HELO") {
                Say(fd, "250 loopback\r\n");
            } else if (verb == "MAIL") {
                mail = Mail();
                mail.from = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                mail.from.remove(u'<').remove(u'>');
                Say(fd, "250 OK\r\n");
            } else if (verb == "RCPT") {
                QString to = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                to.remove(u'<').remove(u'>');
                {
                    std::lock_guard guard(lock);
                    ++offers[to.toLower()];
                }
                if (const QByteArray reply = RefusalOf(to); !reply.isEmpty()) {
                    SayReply(fd, reply);
                    continue;
                }
                if (refuse) {
                    Say(fd, "550 mailbox unavailable\r\n");
                    continue;
                }
                if (const QByteArray reply = Reply(&Impl::rcptReply); !reply.isEmpty()) {
                    SayReply(fd, reply);
                    continue;
                }
                mail.recipients << to;
                Say(fd, "250 OK\r\n");
            } else if (verb == "DATA") {
                // As a server does: no data without a recipient it took.
                if (mail.recipients.isEmpty()) {
                    Say(fd, "554 5.5.1 no valid recipients\r\n");
                    continue;
                }
                Say(fd, "354 go on\r\n");
                QByteArray data;
                while (ReadLine(fd, buffer, line) && line != ".")
                    data += (line.startsWith('.') ? line.mid(1) : line) + "\r\n";
                const AfterData after = afterData;
                if (after == AfterData::CloseWithoutAnswer)
                    break;
                const QByteArray reply = Reply(&Impl::dataReply);
                if (!reply.isEmpty() && !reply.startsWith('2')) {
                    SayReply(fd, reply);
                    continue;
                }
                {
                    std::lock_guard guard(lock);
                    mail.data = data;
                    mails.push_back(mail);
                }
                arrived.notify_all();
                while (holdData && !stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                SayReply(fd, reply.isEmpty() ? QByteArray("250 queued") : reply);
                if (after == AfterData::AnswerAndClose)
                    break;
            } else if (verb == "QUIT") {
                if (holdQuit)
                    HoldUntilGone(fd);
                else
                    Say(fd, "221 bye\r\n");
                break;
            } else if (verb == "RSET" || verb == "NOOP") {
                Say(fd, "250 OK\r\n");
            } else {
                Say(fd, "502 not implemented\r\n");
            }
        }
        ::close(fd);
    }
};

SmtpReceiver::SmtpReceiver(int port)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof addr;
    // A server that comes back on its port takes it again at once.
    const int reuse = 1;
    if (d.listenFd >= 0)
        ::setsockopt(d.listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (d.listenFd < 0 || ::bind(d.listenFd, reinterpret_cast<sockaddr*>(&addr), len) != 0
        || ::listen(d.listenFd, 8) != 0
        || ::getsockname(d.listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    d.port = ntohs(addr.sin_port);
    d.thread = std::thread([&d] {
        while (!d.stop) {
            pollfd p { d.listenFd, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int fd = ::accept(d.listenFd, nullptr, nullptr);
            if (fd >= 0)
                d.Serve(fd);
        }
    });
}

SmtpReceiver::~SmtpReceiver()
{
    m_impl->stop = true;
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    if (m_impl->listenFd >= 0)
        ::close(m_impl->listenFd);
}

int SmtpReceiver::Port() const
{
    return m_impl->port;
}

void SmtpReceiver::RefuseRecipients(bool refuse)
{
    m_impl->refuse = refuse;
}

void SmtpReceiver::RefuseRecipientsWith(const QByteArray& reply)
{
    std::lock_guard guard(m_impl->lock);
    m_impl->rcptReply = reply;
}

void SmtpReceiver::RefuseRecipient(const QString& address, const QByteArray& reply)
{
    std::lock_guard guard(m_impl->lock);
    if (reply.isEmpty())
        m_impl->refusedAddresses.erase(address.toLower());
    else
        m_impl->refusedAddresses[address.toLower()] = reply;
}

void SmtpReceiver::AnswerDataWith(const QByteArray& reply)
{
    std::lock_guard guard(m_impl->lock);
    m_impl->dataReply = reply;
}

void SmtpReceiver::SetAfterData(AfterData after)
{
    m_impl->afterData = after;
}

void SmtpReceiver::HoldDataAnswer(bool hold)
{
    m_impl->holdData = hold;
}

void SmtpReceiver::HoldQuit(bool hold)
{
    m_impl->holdQuit = hold;
}

bool SmtpReceiver::WaitForHeldQuits(int count, int timeoutMs) const
{
    std::unique_lock guard(m_impl->lock);
    return m_impl->arrived.wait_for(
        guard, std::chrono::milliseconds(timeoutMs), [&] { return m_impl->heldQuits >= count; });
}

std::vector<SmtpReceiver::Mail> SmtpReceiver::Mails() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->mails;
}

int SmtpReceiver::Offers(const QString& address) const
{
    std::lock_guard guard(m_impl->lock);
    const auto it = m_impl->offers.find(address.toLower());
    return it == m_impl->offers.end() ? 0 : it->second;
}

bool SmtpReceiver::WaitForMails(std::size_t count, int timeoutMs) const
{
    std::unique_lock guard(m_impl->lock);
    return m_impl->arrived.wait_for(
        guard, std::chrono::milliseconds(timeoutMs), [&] { return m_impl->mails.size() >= count; });
}

} // namespace qvil::test
