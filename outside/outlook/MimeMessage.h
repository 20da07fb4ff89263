#pragma once

#include "outside/outlook/MailStore.h"

#include <QByteArray>
#include <QString>
#include <expected>

namespace outlook {

/// Writes a message as MIME: the HTML body with the attachments that it shows by content id
/// in a multipart/related part (beside the text body in a multipart/alternative part when the
/// message has both), the other attachments after it, each attachment carrying its
/// position so that reading keeps the order. fromAddress heads the From line.
QByteArray BuildMime(const MessageData& message, const QString& fromAddress);

/// What a message file holds: the bodies and the attachments in their order.
struct ParsedMime {
    QString htmlBody;
    QString plainBody;
    QString subject;
    std::vector<AttachmentData> attachments;
};

/// Reads a message file; an error for bytes that are not a MIME message.
std::expected<ParsedMime, StoreError> ParseMime(const QByteArray& bytes);

/// The addresses of a recipient line ("a@b.c; Name <d@e.f>"); parts without "@" are names
/// without an address and are left out.
QStringList RecipientAddresses(const QString& line);

} // namespace outlook
