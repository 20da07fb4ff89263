#include "tests/support/SilentServer.h"

#include "platform/core/MessageLines.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QThread>
#include <unistd.h>
#include <utility>

namespace qvil::test {

struct SilentServer::Impl {
    QString path;
    QHash<QString, QJsonObject> answers;
    QThread thread;
    // Lives on the thread: what is queued to it runs there.
    QObject* context = nullptr;
    // Made, used and deleted on the thread.
    QLocalServer* server = nullptr;
    QList<QLocalSocket*> subscribers;
    // The requests left without an answer: their connection and "seq".
    QList<std::pair<QLocalSocket*, QJsonValue>> left;
    mutable QMutex mutex;
    QStringList requests;
    bool listening = false;

    void Serve()
    {
        server = new QLocalServer;
        QFile::remove(path);
        const bool listened = server->listen(path);
        {
            const QMutexLocker lock(&mutex);
            listening = listened;
        }
        QObject::connect(server, &QLocalServer::newConnection, server, [this] {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                QObject::connect(
                    socket, &QLocalSocket::readyRead, socket, [this, socket] { Read(*socket); });
                QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket] {
                    subscribers.removeAll(socket);
                    left.removeIf([socket](const auto& one) { return one.first == socket; });
                    socket->deleteLater();
                });
            }
        });
    }

    void Read(QLocalSocket& socket)
    {
        platform::ReadMessages(socket, [&](const QJsonObject& request) {
            // A client's withdrawal of a request it gave up on is no request.
            if (request.contains(QLatin1StringView(platform::kWithdrawKey)))
                return;
            const QString op = request.value(QStringLiteral("op")).toString();
            {
                const QMutexLocker lock(&mutex);
                requests << op;
            }
            QJsonObject answer;
            if (op == u"subscribe") {
                subscribers << &socket;
                answer = { { QStringLiteral("ok"), true } };
            } else if (op == u"ping") {
                answer = { { QStringLiteral("ok"), true },
                    { QStringLiteral("pid"), qint64(::getpid()) } };
            } else if (const auto given = answers.constFind(op); given != answers.constEnd()) {
                answer = *given;
            } else {
                left.append({ &socket, request.value(QStringLiteral("seq")) });
                return;
            }
            answer.insert(QStringLiteral("seq"), request.value(QStringLiteral("seq")));
            platform::WriteMessage(socket, answer);
            socket.flush();
        });
    }

    void Stop()
    {
        for (QLocalSocket* socket : server->findChildren<QLocalSocket*>())
            socket->abort();
        delete server;
        server = nullptr;
        subscribers.clear();
        left.clear();
    }
};

SilentServer::SilentServer(const QString& socketPath, QHash<QString, QJsonObject> answers)
    : d(std::make_unique<Impl>())
{
    d->path = socketPath;
    d->answers = std::move(answers);
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
    QMetaObject::invokeMethod(
        d->context, [this] { d->Serve(); }, Qt::BlockingQueuedConnection);
}

SilentServer::~SilentServer()
{
    QMetaObject::invokeMethod(
        d->context, [this] { d->Stop(); }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
    delete d->context;
}

bool SilentServer::Listening() const
{
    const QMutexLocker lock(&d->mutex);
    return d->listening;
}

QStringList SilentServer::Requests() const
{
    const QMutexLocker lock(&d->mutex);
    return d->requests;
}

void SilentServer::Emit(const QJsonObject& event)
{
    QMetaObject::invokeMethod(
        d->context,
        [this, event] {
            for (QLocalSocket* socket : d->subscribers) {
                platform::WriteMessage(*socket, event);
                socket->flush();
            }
        },
        Qt::BlockingQueuedConnection);
}

void SilentServer::AnswerLeftOnes(const QJsonObject& answer)
{
    QMetaObject::invokeMethod(
        d->context,
        [this, answer] {
            for (const auto& [socket, seq] : std::exchange(d->left, {})) {
                QJsonObject late = answer;
                late.insert(QStringLiteral("seq"), seq);
                platform::WriteMessage(*socket, late);
                socket->flush();
            }
        },
        Qt::BlockingQueuedConnection);
}

} // namespace qvil::test
