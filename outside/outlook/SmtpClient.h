#pragma once

#include "outside/outlook/MailStore.h"

#include <QByteArray>
#include <QStringList>
#include <expected>

namespace outlook {

/// Hands one message to the account's SMTP server (at most a minute per message). An error
/// with the server's or the connection's reason when it was not accepted; the server then has
/// not taken it for any recipient.
std::expected<void, StoreError> SendSmtp(const Account& account, const QString& from,
    const QStringList& recipients, const QByteArray& message);

} // namespace outlook
