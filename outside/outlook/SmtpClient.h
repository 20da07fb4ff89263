#pragma once

#include "outside/outlook/MailStore.h"

#include <QByteArray>
#include <QStringList>
#include <expected>
#include <functional>

namespace outlook {

/// How long a server that accepted a message may keep its answer to QUIT before the
/// connection is dropped.
inline constexpr int kSmtpQuitBoundMs = 10000;

/// Hands one message to the account's SMTP server (at most a minute per message). An error
/// with the server's or the connection's reason when it was not accepted; the server then has
/// not taken it for any recipient. onAccepted runs as soon as the server accepted the message,
/// before the connection is closed, so the caller can file it even if the close never ends
/// (the close is bounded by kSmtpQuitBoundMs, with one log line when it was cut).
std::expected<void, StoreError> SendSmtp(const Account& account, const QString& from,
    const QStringList& recipients, const QByteArray& message,
    const std::function<void()>& onAccepted = {});

} // namespace outlook
