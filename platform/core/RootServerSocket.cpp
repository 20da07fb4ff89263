/*
 * Binds a QLocalServer to a name in the current socket folder and pairs each successful listen
 * with a ListeningSocketWatch on the new path. When the watch reports the path gone, ListenAgain
 * runs the same Listen, which asks for the folder anew, so the path may differ afterwards. The
 * server is only referenced and must outlive this object.
 */
#include "platform/core/RootServerSocket.h"

#include "platform/core/ListeningSocketWatch.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"

#include <QLocalServer>

namespace platform {

struct RootServerSocket::Impl {
    QLocalServer& server;
    QString name;
    QString source;
    QString path;
    std::unique_ptr<ListeningSocketWatch> watch;

    void ListenAgain()
    {
        // Listen overwrites path when it succeeds, and both log lines name the old one.
        const QString before = path;
        // A cleaner still at work may take the folder away again between its making and the
        // listen: each try makes it anew.
        constexpr int kTries = 5;
        std::expected<void, QString> listened;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            listened = Listen();
            if (listened)
                break;
        }
        if (!listened) {
            platform::log::Write(platform::log::Kind::Error, 0, source,
                u"the socket "_qs + before + u" was removed, and the server cannot listen again: "
                    + listened.error());
            return;
        }
        platform::log::Write(platform::log::Kind::Warning, 0, source,
            u"the socket "_qs + before + u" was removed (its folder cleaned up?); the server "
                + u"listens again at " + path);
    }

    std::expected<void, QString> Listen()
    {
        // The old watch ends before the socket file is removed below; otherwise this removal would
        // itself be reported as a loss.
        watch.reset();
        const auto folder = SocketFolder();
        if (!folder)
            return std::unexpected(folder.error());
        server.close();
        const QString socket = *folder + u'/' + name;
        QLocalServer::removeServer(socket);
        // The option takes effect when the socket is created, so it has to be set before listen.
        server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server.listen(socket))
            return std::unexpected(server.errorString());
        path = socket;
        // Capturing this is sound because Impl owns the watch and stays at one heap address;
        // destroying the watch cancels a call still waiting in the event loop.
        watch = std::make_unique<ListeningSocketWatch>(path, [this] { ListenAgain(); });
        return {};
    }
};

RootServerSocket::RootServerSocket(QLocalServer& server, QString name, QString source)
    : m_impl(std::make_unique<Impl>(Impl { server, std::move(name), std::move(source), {}, {} }))
{
}

RootServerSocket::~RootServerSocket() = default;

std::expected<void, QString> RootServerSocket::Listen()
{
    return m_impl->Listen();
}

void RootServerSocket::StopKeeping()
{
    m_impl->watch.reset();
}

QString RootServerSocket::Path() const
{
    return m_impl->path;
}

} // namespace platform
