#include "outside/outlook/SmtpClient.h"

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

} // namespace

std::expected<void, StoreError> SendSmtp(const Account& account, const QString& from,
    const QStringList& recipients, const QByteArray& message,
    const std::function<void()>& onAccepted)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (account.smtpHost.isEmpty())
        return std::unexpected(StoreError { QStringLiteral("no outgoing mail server is set") });
    if (recipients.isEmpty())
        return std::unexpected(StoreError { QStringLiteral("the message has no recipient") });
    CURL* curl = curl_easy_init();
    if (!curl)
        return std::unexpected(StoreError { QStringLiteral("cannot start the mail transfer") });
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
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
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
    // The close below may write its own error into the buffer.
    const QString reason = rc == CURLE_OK ? QString()
        : errorText[0]                    ? QString::fromUtf8(errorText)
                                          : QString::fromUtf8(curl_easy_strerror(rc));
    // The server has the message from its answer to the data on: whatever the close does, the
    // caller files it now, or a restart would send it again.
    if (rc == CURLE_OK && onAccepted)
        onAccepted();
    CleanupBounded(curl, closing);
    curl_slist_free_all(rcpt);
    if (rc != CURLE_OK)
        return std::unexpected(StoreError { reason });
    return {};
}

} // namespace outlook
