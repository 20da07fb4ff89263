#pragma once

#include "outside/outlook/MailStore.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace outlook {

/// How long a server that accepted a message may keep its answer to QUIT before the
/// connection is dropped.
inline constexpr int kSmtpQuitBoundMs = 10000;

/// Why the server did not take a message: its own reply when it refused it ("550 5.1.1 ..."),
/// else the connection's reason.
struct SmtpFailure {
    QString reason;
    int replyCode = 0; ///< the code of the server's refusal; 0 when it gave none
    /// The server refuses the message for good (a 5xx reply): sending it again as it is cannot
    /// help.
    bool Permanent() const { return replyCode >= 500 && replyCode <= 599; }
};

/// What became of one message for each of its recipients. The server answers each recipient on
/// its own, so one it refuses costs the others nothing.
struct SmtpDelivery {
    QStringList accepted; ///< the server took the message for them
    /// Those it did not take it for, in the recipients' order, each with its own reason: the
    /// server's answer to that recipient, else its answer to the message, else the connection's
    /// reason.
    std::vector<std::pair<QString, SmtpFailure>> refused;
};

/// Hands one message to the account's SMTP server (at most a minute per message), once for
/// all its recipients. onAccepted runs as soon as the server accepted the message (with those
/// it took it for), before the connection is closed, so the caller can file it even if the
/// close never ends (the close is bounded by kSmtpQuitBoundMs, with one log line when it was
/// cut).
SmtpDelivery SendSmtp(const Account& account, const QString& from, const QStringList& recipients,
    const QByteArray& message,
    const std::function<void(const QStringList& accepted)>& onAccepted = {});

} // namespace outlook
