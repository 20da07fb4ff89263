// Sends a 10-page fax through the internet fax library to the web service's stand-in on
// loopback, then uploads the same file once with curl, both through one counting relay, and
// prints time and bytes on the wire for each. Runs in $QVIL_ROOT after the set-up.
//   interfax_send_bench <fax.tif>
#include "foundation/CWinReg.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/soap/SoapClient.h"
#include "outside/telvox/TiffPages.h"
#include "outside/telvox/tests/SamplePages.h"
#include "platform/core/WorldRoot.h"
#include "transports/mInterFax.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A TCP relay on loopback that counts the bytes each way. It forwards what it reads at once, as
// the wire would: with Nagle's rule its second write on a kept connection would wait for the
// peer's delayed acknowledgement.
void NoDelay(int socket)
{
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

class Relay {
public:
    explicit Relay(int upstreamPort)
        : m_upstream(upstreamPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        std::thread([this] { Accept(); }).detach();
    }
    int Port() const { return m_port; }
    void Reset()
    {
        m_up = m_down = 0;
        m_connections = 0;
    }
    long long Up() const { return m_up; }
    long long Down() const { return m_down; }
    int Connections() const { return m_connections; }

private:
    void Accept()
    {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            ++m_connections;
            NoDelay(client);
            std::thread([this, client] { Pump(client); }).detach();
        }
    }
    void Pump(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(m_upstream));
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        NoDelay(server);
        pollfd fds[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
        char buffer[65536];
        for (;;) {
            if (::poll(fds, 2, -1) <= 0)
                break;
            bool open = true;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    open = false;
                    break;
                }
                (i == 0 ? m_up : m_down) += n;
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::write(fds[1 - i].fd, buffer + done, size_t(n - done));
                    if (w <= 0) {
                        open = false;
                        break;
                    }
                    done += w;
                }
            }
            if (!open)
                break;
        }
        ::close(client);
        ::close(server);
    }

    int m_upstream;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<long long> m_up { 0 };
    std::atomic<long long> m_down { 0 };
    std::atomic<int> m_connections { 0 };
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: interfax_send_bench <fax.tif to write and send>\n");
        return 2;
    }
    const QString tiff = QString::fromLocal8Bit(argv[1]);
    std::vector<decltype(telvox::test::SamplePage(0))> pages;
    for (int i = 0; i < 10; ++i)
        pages.push_back(telvox::test::SamplePage(i % 8));
    QString error;
    if (!telvox::WriteFaxPages(tiff, pages, &error)) {
        std::fprintf(stderr, "cannot write the fax: %s\n", qPrintable(error));
        return 1;
    }
    if (!interfax_service::AddAccount(QStringLiteral("bench"), QStringLiteral("pw"))) {
        std::fprintf(stderr, "cannot add the account\n");
        return 1;
    }
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(platform::InstallDir() + QStringLiteral("/InterfaxService"),
        { QStringLiteral("serve"), QStringLiteral("--http-port"), QStringLiteral("0"),
            QStringLiteral("--https-port"), QStringLiteral("0"),
            QStringLiteral("--exit-with-stdin") });
    QByteArray line;
    while (!line.contains('\n') && service.waitForReadyRead(15000))
        line += service.readAll();
    const auto match = QRegularExpression(QStringLiteral("ready http 127.0.0.1:(\\d+)"))
                           .match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        std::fprintf(stderr, "the service did not start: %s\n", line.constData());
        return 1;
    }
    Relay relay(match.captured(1).toInt());
    CWinReg machine;
    machine.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true);
    machine.SetString(
        QStringLiteral("InterfaxHost"), QStringLiteral("127.0.0.1:%1").arg(relay.Port()));
    soap::RegisterSoapClient();

    const qint64 size = QFileInfo(tiff).size();
    std::printf("%-34s %10s %12s %12s %6s\n", "10-page fax, bytes ", "ms", "bytes up", "bytes down",
        "conns");
    QElapsedTimer timer;
    timer.start();
    bool sent = false;
    {
        CWebrelay webrelay;
        auto session = webrelay.NewSession(QStringLiteral("bench"), QStringLiteral("pw"), false);
        if (session) {
            mInterFax::InterfaxSendArgs args;
            args.session = session.get();
            args.faxNumbers = { QString(), QStringLiteral("5550102") };
            args.recipientNames = { QString(), QStringLiteral("Bench") };
            args.files = { QString(), tiff };
            args.subject = QStringLiteral("bench");
            sent = mInterFax::SendInterFax(args);
            if (!sent)
                std::fprintf(
                    stderr, "not sent: %d %s\n", args.errorCode, qPrintable(args.errorText));
        }
    }
    const qint64 libraryMs = timer.elapsed();
    std::printf("%-34s %10lld %12lld %12lld %6d\n",
        qPrintable(QStringLiteral("library (%1 B file)").arg(size)), libraryMs, relay.Up(),
        relay.Down(), relay.Connections());
    const double libraryUp = double(relay.Up());

    relay.Reset();
    timer.restart();
    const int curl = QProcess::execute(QStringLiteral("curl"),
        { QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
            QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"),
            QStringLiteral("--data-binary"), u'@' + tiff,
            QStringLiteral("http://127.0.0.1:%1/upload").arg(relay.Port()) });
    const qint64 curlMs = timer.elapsed();
    std::printf("%-34s %10lld %12lld %12lld %6d\n", "curl, one plain HTTP POST", curlMs, relay.Up(),
        relay.Down(), relay.Connections());
    std::printf("library/curl: time %.2f, bytes up %.2f; sent %s, curl exit %d\n",
        curlMs > 0 ? double(libraryMs) / double(curlMs) : 0.0,
        relay.Up() > 0 ? libraryUp / double(relay.Up()) : 0.0, sent ? "yes" : "NO", curl);
    service.closeWriteChannel();
    service.waitForFinished(10000);
    return sent ? 0 : 1;
}
