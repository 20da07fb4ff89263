#include "outside/interfax_service/InterfaxService.h"
#include "platform/registry/Registry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace interfax_service {

namespace {

const QString kMachineKey = QStringLiteral("Software\\Korvane\\QvilOffice");

// The port of a "host:port" text; 0 for none or one out of range.
int PortOf(const QString& host)
{
    bool ok = false;
    const int port = host.section(u':', -1).toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : 0;
}

} // namespace

QString HostValueName(bool https)
{
    return https ? QStringLiteral("InterfaxSecureHost") : QStringLiteral("InterfaxHost");
}

int PortOfRoot(bool https)
{
    namespace reg = platform::registry;
    reg::Key key = 0;
    if (reg::OpenKey(reg::kLocalMachine, kMachineKey, reg::kKeyQueryValue, &key) != 0)
        return 0;
    QByteArray data;
    std::uint32_t size = 1024;
    data.resize(size);
    const std::int32_t read = reg::QueryValue(key, HostValueName(https), nullptr, &data, &size);
    reg::CloseKey(key);
    if (read != 0)
        return 0;
    // A text value carries its terminating NUL.
    QString text = QString::fromUtf8(data.left(size));
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return PortOf(text);
}

std::expected<QList<int>, QString> FreeLoopbackPorts(int count)
{
    // Every socket stays bound until all are chosen, so the ports differ from each other.
    QList<int> sockets;
    QList<int> ports;
    QString error;
    for (int i = 0; i < count && error.isEmpty(); ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = QStringLiteral("no socket for a free port");
            break;
        }
        sockets << fd;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            error = QStringLiteral("no free port on 127.0.0.1");
            break;
        }
        ports << ntohs(address.sin_port);
    }
    for (int fd : sockets)
        ::close(fd);
    if (!error.isEmpty())
        return std::unexpected(error);
    return ports;
}

} // namespace interfax_service
