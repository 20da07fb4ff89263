#include "outside/outlook/SmtpClient.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace outlook {

namespace {

struct Upload {
    const QByteArray* data;
    qsizetype offset = 0;
};

size_t ReadChunk(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<Upload*>(user);
    const qsizetype left = up->data->size() - up->offset;
    const qsizetype n = std::min<qsizetype>(left, qsizetype(size * count));
    std::memcpy(buffer, up->data->constData() + up->offset, size_t(n));
    up->offset += n;
    return size_t(n);
}

// The connection's end: whether libcurl closed the socket yet, so it is never shut down after
// its number may have been given to another file.
struct SmtpClosing {
    std::mutex lock;
    std::condition_variable ended;
    curl_socket_t active = CURL_SOCKET_BAD;
    bool activeClosed = false;
    bool done = false;
};

int CloseSmtpSocket(void* user, curl_socket_t fd)
{
    auto* closing = static_cast<SmtpClosing*>(user);
    const std::lock_guard guard(closing->lock);
    if (fd == closing->active)
        closing->activeClosed = true;
    return ::close(fd);
}

// Ends the handle, which says QUIT and waits for its answer: libcurl would wait two minutes
// for a silent server, so past the bound the socket is shut down and the wait ends at once.
void CleanupBounded(CURL* curl, SmtpClosing& closing)
{
    curl_socket_t fd = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK)
        fd = CURL_SOCKET_BAD;
    {
        const std::lock_guard guard(closing.lock);
        closing.active = fd;
    }
    std::thread cleaner([curl, &closing] {
        curl_easy_cleanup(curl);
        const std::lock_guard guard(closing.lock);
        closing.done = true;
        closing.ended.notify_all();
    });
    {
        std::unique_lock guard(closing.lock);
        if (!closing.ended.wait_for(
                guard, std::chrono::milliseconds(kSmtpQuitBoundMs), [&] { return closing.done; })
            && fd != CURL_SOCKET_BAD && !closing.activeClosed) {
            ::shutdown(fd, SHUT_RDWR);
            LogLine(QStringLiteral("SendSmtp"),
                QStringLiteral("the mail server did not end the connection within %1 s; dropped")
                    .arg(kSmtpQuitBoundMs / 1000));
        }
    }
    cleaner.join();
}

// "550 5.1.1 first line second line": the code once, then each line's text.
QString ReplyText(const QList<QByteArray>& reply)
{
    QStringList parts;
    for (qsizetype i = 0; i < reply.size(); ++i) {
        const QByteArray& line = reply[i];
        const QByteArray text = line.size() > 4 ? line.mid(4) : QByteArray();
        parts << QString::fromUtf8(i == 0 ? line.left(3) + ' ' + text : text).trimmed();
    }
    QString out = parts.join(u' ');
    // The words go to the log and the Outbox's list: no control characters.
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return out;
}

// The server's replies as the transfer goes, bounded: the last refusal (a 4xx or 5xx reply) is
// kept whole, so it is reported in the server's own words rather than in the library's. A
// reply that accepts a later command clears it; the answer to QUIT, which the library sends
// after a refusal, does not. The answer to each recipient is kept on its own, in the order the
// recipients were named: the library names them one by one, in the order it was given them.
struct ServerReplies {
    struct Answer {
        int code = 0;
        QList<QByteArray> reply;
    };
    QList<QByteArray> reply; // the reply under way
    QByteArray partial;
    QList<QByteArray> refusal;
    int refusalCode = 0;
    bool quitting = false;
    bool naming = false; // the reply under way answers a recipient
    QList<Answer> recipients;

    void Sent(const char* data, size_t size)
    {
        const QByteArray command = QByteArray(data, qsizetype(std::min<size_t>(size, 8))).toUpper();
        quitting = command.startsWith("QUIT");
        naming = command.startsWith("RCPT");
    }

    void Take(const char* data, size_t size)
    {
        constexpr qsizetype kMaxLines = 20;
        constexpr qsizetype kMaxLine = 512;
        partial.append(data, qsizetype(std::min<size_t>(size, 4096)));
        qsizetype end = 0;
        while ((end = partial.indexOf('\n')) >= 0) {
            QByteArray line = partial.left(end);
            partial.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            if (reply.size() < kMaxLines)
                reply << line.left(kMaxLine);
            if (line.size() >= 4 && line[3] == '-')
                continue;
            // The reply is complete.
            bool ok = false;
            const int code = line.left(3).toInt(&ok);
            if (!quitting) {
                if (ok && code >= 400 && code <= 599) {
                    refusal = reply;
                    refusalCode = code;
                } else {
                    refusal.clear();
                    refusalCode = 0;
                }
                if (naming)
                    recipients << Answer { ok ? code : 0, reply };
                naming = false;
            }
            reply.clear();
        }
        if (partial.size() > kMaxLine)
            partial.clear();
    }
};

int TakeServerReply(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* replies = static_cast<ServerReplies*>(user);
    if (type == CURLINFO_HEADER_IN)
        replies->Take(data, size);
    else if (type == CURLINFO_HEADER_OUT)
        replies->Sent(data, size);
    return 0;
}

} // namespace

SmtpDelivery SendSmtp(const Account& account, const QString& from, const QStringList& recipients,
    const QByteArray& message, const std::function<void(const QStringList& accepted)>& onAccepted)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const auto everyone = [&recipients](const SmtpFailure& failure) {
        SmtpDelivery delivery;
        for (const QString& r : recipients)
            delivery.refused.emplace_back(r, failure);
        return delivery;
    };
    if (account.smtpHost.isEmpty())
        return everyone(SmtpFailure { QStringLiteral("no outgoing mail server is set") });
    CURL* curl = curl_easy_init();
    if (!curl)
        return everyone(SmtpFailure { QStringLiteral("cannot start the mail transfer") });
    const bool implicitTls = account.tls == Account::Tls::Implicit;
    const QByteArray url = QStringLiteral("%1://%2:%3")
                               .arg(implicitTls ? u"smtps" : u"smtp", account.smtpHost)
                               .arg(account.smtpPort)
                               .toUtf8();
    const QByteArray fromAddr = ('<' + from + '>').toUtf8();
    const QByteArray user = account.user.toUtf8();
    const QByteArray password = account.password.toUtf8();
    curl_slist* rcpt = nullptr;
    for (const QString& r : recipients)
        rcpt = curl_slist_append(rcpt, ('<' + r + '>').toUtf8().constData());
    // SMTP wants CR LF; the store's files have LF, and files of earlier stores CR LF.
    QByteArray wire = message;
    wire.replace("\r\n", "\n");
    wire.replace("\n", "\r\n");
    Upload upload { &wire };
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, fromAddr.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    // One message for all: the image goes up once, and a recipient the server refuses leaves
    // the message to the others instead of ending the transfer for everyone.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    ServerReplies replies;
    // The library hands the server's replies only to a debug reader, and only when verbose.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, TakeServerReply);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &replies);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    SmtpClosing closing;
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, CloseSmtpSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &closing);
    if (account.tls == Account::Tls::StartTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!account.user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode rc = curl_easy_perform(curl);
    // The close below may write its own error into the buffer, and its QUIT's answer would
    // replace the refusal.
    SmtpFailure failure;
    if (rc != CURLE_OK) {
        if (replies.refusalCode != 0)
            failure = SmtpFailure { ReplyText(replies.refusal), replies.refusalCode };
        else
            failure.reason = errorText[0] ? QString::fromUtf8(errorText)
                                          : QString::fromUtf8(curl_easy_strerror(rc));
    }
    // Each recipient's fate: the server's answer to it when it refused it, else that of the
    // message as a whole.
    SmtpDelivery delivery;
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        const ServerReplies::Answer* answer
            = i < replies.recipients.size() ? &replies.recipients[i] : nullptr;
        if (answer && answer->code / 100 != 2)
            delivery.refused.emplace_back(
                recipients[i], SmtpFailure { ReplyText(answer->reply), answer->code });
        else if (rc == CURLE_OK)
            delivery.accepted << recipients[i];
        else
            delivery.refused.emplace_back(recipients[i], failure);
    }
    // The server has the message from its answer to the data on: whatever the close does, the
    // caller files it now, or a restart would send it again.
    if (rc == CURLE_OK && onAccepted && !delivery.accepted.isEmpty())
        onAccepted(delivery.accepted);
    CleanupBounded(curl, closing);
    curl_slist_free_all(rcpt);
    return delivery;
}

} // namespace outlook
