#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace qvil::test {

/// A small SMTP server on loopback for tests: it accepts every message (or refuses every
/// recipient, or some of them, when told to) and keeps what it received, for the recipients it
/// accepted. It serves on a thread of its own, so
/// the code under test may send from the test's thread and block while it does.
class SmtpReceiver {
public:
    struct Mail {
        QString from;
        QStringList recipients;
        QByteArray data; ///< the message as sent, dot-stuffing undone, CR LF line ends
    };

    /// Listens on the loopback port given (0: one the system picks).
    explicit SmtpReceiver(int port = 0);
    ~SmtpReceiver();
    SmtpReceiver(const SmtpReceiver&) = delete;
    SmtpReceiver& operator=(const SmtpReceiver&) = delete;

    /// The loopback port it listens on; 0 when it could not listen.
    int Port() const;
    /// Answers RCPT with 550 from now on (a server that refuses the mail).
    void RefuseRecipients(bool refuse);
    /// Answers RCPT with reply from now on (one or more lines without their CR LF, joined by
    /// LF); empty: accepts them again.
    void RefuseRecipientsWith(const QByteArray& reply);
    /// Answers RCPT for this one address (case ignored) with reply from now on, whatever the
    /// others get; empty: as the others again.
    void RefuseRecipient(const QString& address, const QByteArray& reply);
    /// Answers the end of a message's data with reply from now on, and keeps the message only
    /// when reply begins with "2"; empty: "250 queued" again.
    void AnswerDataWith(const QByteArray& reply);
    /// What the server does once it has a message's data: answer 250 and go on, answer and
    /// close the connection, or close without an answer (the message is then not received).
    enum class AfterData { Answer, AnswerAndClose, CloseWithoutAnswer };
    void SetAfterData(AfterData after);
    /// From now on keeps the answer to a message's data (once it is received) until the hold
    /// is switched off: what a client does between the data and the server's answer can be
    /// set up meanwhile.
    void HoldDataAnswer(bool hold);
    /// From now on never answers QUIT: the connection stays open until the client drops it
    /// (or hold is switched off, which answers it). Connections wait their turn meanwhile.
    void HoldQuit(bool hold);
    /// Waits until count QUITs were held so far, at most timeoutMs; false on time-out.
    bool WaitForHeldQuits(int count, int timeoutMs) const;
    /// The mails received so far.
    std::vector<Mail> Mails() const;
    /// How often a client named the address (case ignored) as a recipient so far, taken or
    /// refused: how often the mail was offered to it.
    int Offers(const QString& address) const;
    /// Waits until at least count mails came, at most timeoutMs; false on time-out.
    bool WaitForMails(std::size_t count, int timeoutMs) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qvil::test
