#include "outside/interfax_service/tests/ServiceFixture.h"

#include "outside/interfax_service/InterfaxService.h"
#include "outside/soap/SoapClient.h"
#include "platform/core/WorldRoot.h"
#include "platform/registry/Registry.h"

#include <QRegularExpression>
#include <arpa/inet.h>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qvil::test {

QString InterfaxServiceTest::CertFolder() const
{
    return interfax_service::DataFolder() + QStringLiteral("/tls");
}

void InterfaxServiceTest::PointClientAtService(int httpPort) const
{
    namespace reg = platform::registry;
    reg::Key key = 0;
    ASSERT_EQ(reg::CreateKey(reg::kLocalMachine, QStringLiteral("Software\\Korvane\\QvilOffice"),
                  reg::kKeySetValue, &key),
        0);
    const QString host = httpPort ? QStringLiteral("127.0.0.1:%1").arg(httpPort) : HostPort(false);
    EXPECT_EQ(
        reg::SetValue(key, QStringLiteral("InterfaxHost"), reg::kRegSz, reg::TextData(host)), 0);
    EXPECT_EQ(reg::SetValue(key, QStringLiteral("InterfaxSecureHost"), reg::kRegSz,
                  reg::TextData(HostPort(true))),
        0);
    reg::CloseKey(key);
}

void InterfaxServiceTest::SetUp()
{
    WorldRootTest::SetUp();
    auto made = interfax_service::MakeCertificates(CertFolder());
    ASSERT_TRUE(made) << made.error().toStdString();
    ASSERT_EQ(soap::WriteSoapClientRegistration(CertFolder() + QStringLiteral("/ca.pem")), 0);
    soap::RegisterSoapClient();
}

void InterfaxServiceTest::TearDown()
{
    StopService();
    platform::com::ClearFactories();
    WorldRootTest::TearDown();
}

void InterfaxServiceTest::StartService(const QStringList& extra)
{
    m_service = StartServiceProcess(extra, m_httpPort, m_httpsPort);
    ASSERT_TRUE(m_service);
}

void InterfaxServiceTest::StopService()
{
    StopServiceProcess(m_service);
}

std::unique_ptr<QProcess> StartServiceProcess(
    const QStringList& extra, int& httpPort, int& httpsPort)
{
    auto service = std::make_unique<QProcess>();
    service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service->start(platform::InstallDir() + QStringLiteral("/InterfaxService"),
        QStringList { QStringLiteral("serve"), QStringLiteral("--http-port"), QStringLiteral("0"),
            QStringLiteral("--https-port"), QStringLiteral("0"), QStringLiteral("--journal"),
            QStringLiteral("--exit-with-stdin") }
            + extra);
    if (!service->waitForStarted(10000)) {
        ADD_FAILURE() << "the service did not start";
        return nullptr;
    }
    QByteArray line;
    while (!line.contains('\n') && service->waitForReadyRead(15000))
        line += service->readAll();
    const auto match
        = QRegularExpression(QStringLiteral("ready http 127.0.0.1:(\\d+) https 127.0.0.1:(\\d+)"))
              .match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        ADD_FAILURE() << "the service is not ready: " << line.toStdString();
        StopServiceProcess(service);
        return nullptr;
    }
    httpPort = match.captured(1).toInt();
    httpsPort = match.captured(2).toInt();
    return service;
}

void StopServiceProcess(std::unique_ptr<QProcess>& service)
{
    if (!service)
        return;
    service->terminate();
    if (!service->waitForFinished(10000))
        service->kill();
    service->waitForFinished(5000);
    service.reset();
}

int InterfaxServiceTest::ServiceCommand(const QStringList& args, QByteArray* out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(platform::InstallDir() + QStringLiteral("/InterfaxService"), args);
    if (!p.waitForFinished(30000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

platform::com::DispatchPtr InterfaxServiceTest::Client(const QString& service, bool https)
{
    auto client = soap::CreateSoapClient();
    EXPECT_TRUE(client.has_value());
    if (!client)
        return nullptr;
    std::vector<platform::com::Variant> args { QString((https ? HttpsBase() : HttpBase())
                                                   + QStringLiteral("/") + service
                                                   + QStringLiteral(".asmx?WSDL")),
        QString(), QString(), QString() };
    auto loaded = (*client)->InvokeByName(
        QStringLiteral("MSSoapInit"), platform::com::InvokeKind::Method, args);
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().description.toStdString());
    return *client;
}

platform::com::Variant CallOk(const platform::com::DispatchPtr& client, const QString& name,
    std::vector<platform::com::Variant>& args)
{
    auto result = client->InvokeByName(name, platform::com::InvokeKind::Method, args);
    EXPECT_TRUE(result.has_value())
        << name.toStdString() << ": " << (result ? "" : result.error().description.toStdString());
    return result ? *result : platform::com::Variant();
}

struct ConnectionRelay::Impl {
    struct Pair {
        int client = -1;
        int server = -1;
    };
    int upstreamPort = 0;
    int listener = -1;
    int wake[2] = { -1, -1 };
    std::vector<Pair> pairs; ///< owned by the relay's thread

    std::mutex lock;
    std::condition_variable changed;
    int accepted = 0;
    Cut cut = Cut::RequestArrives;
    int cutsLeft = 0;
    bool closeAll = false;
    bool stop = false;
};

ConnectionRelay::ConnectionRelay(int upstreamPort)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->upstreamPort = upstreamPort;
    m_impl->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_impl->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_impl->listener, 16) != 0
        || ::getsockname(m_impl->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(m_impl->wake, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "the relay cannot listen";
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
}

ConnectionRelay::~ConnectionRelay()
{
    {
        const std::lock_guard<std::mutex> hold(m_impl->lock);
        m_impl->stop = true;
    }
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    for (const Impl::Pair& pair : m_impl->pairs) {
        ::close(pair.client);
        ::close(pair.server);
    }
    for (int fd : { m_impl->listener, m_impl->wake[0], m_impl->wake[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

int ConnectionRelay::Accepted() const
{
    const std::lock_guard<std::mutex> hold(m_impl->lock);
    return m_impl->accepted;
}

void ConnectionRelay::CutNext(Cut how, int count)
{
    const std::lock_guard<std::mutex> hold(m_impl->lock);
    m_impl->cut = how;
    m_impl->cutsLeft = count;
}

void ConnectionRelay::CloseAll()
{
    std::unique_lock<std::mutex> hold(m_impl->lock);
    m_impl->closeAll = true;
    hold.unlock();
    Wake();
    hold.lock();
    m_impl->changed.wait(hold, [this] { return !m_impl->closeAll; });
}

void ConnectionRelay::Wake()
{
    const char byte = 1;
    (void)!::write(m_impl->wake[1], &byte, 1);
}

void ConnectionRelay::Run()
{
    Impl& d = *m_impl;
    auto drop = [&](std::size_t i) {
        ::close(d.pairs[i].client);
        ::close(d.pairs[i].server);
        d.pairs.erase(d.pairs.begin() + std::ptrdiff_t(i));
    };
    // Whether a connection that just carried traffic this way is to be cut now.
    auto cutNow = [&](Cut way) {
        const std::lock_guard<std::mutex> hold(d.lock);
        if (d.cutsLeft == 0 || d.cut != way)
            return false;
        --d.cutsLeft;
        return true;
    };
    std::vector<char> buffer(1 << 16);
    for (;;) {
        std::vector<pollfd> fds { { d.wake[0], POLLIN, 0 }, { d.listener, POLLIN, 0 } };
        for (const Impl::Pair& pair : d.pairs) {
            fds.push_back({ pair.client, POLLIN, 0 });
            fds.push_back({ pair.server, POLLIN, 0 });
        }
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            char bytes[16];
            (void)!::read(d.wake[0], bytes, sizeof bytes);
            std::unique_lock<std::mutex> hold(d.lock);
            if (d.stop)
                return;
            if (d.closeAll) {
                hold.unlock();
                while (!d.pairs.empty())
                    drop(0);
                hold.lock();
                d.closeAll = false;
                d.changed.notify_all();
            }
            continue;
        }
        if (fds[1].revents & POLLIN) {
            Impl::Pair pair;
            pair.client = ::accept4(d.listener, nullptr, nullptr, SOCK_CLOEXEC);
            pair.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(std::uint16_t(d.upstreamPort));
            {
                const std::lock_guard<std::mutex> hold(d.lock);
                ++d.accepted;
            }
            if (pair.client < 0
                || ::connect(pair.server, reinterpret_cast<sockaddr*>(&address), sizeof address)
                    != 0) {
                ::close(pair.client);
                ::close(pair.server);
            } else {
                d.pairs.push_back(pair);
            }
            continue;
        }
        // Traffic of one connection at a time: the sets change as connections end.
        for (std::size_t f = 2; f < fds.size(); ++f) {
            if (!fds[f].revents)
                continue;
            const std::size_t i = (f - 2) / 2;
            const bool fromClient = f % 2 == 0;
            const ssize_t n = ::read(fds[f].fd, buffer.data(), buffer.size());
            if (n <= 0 || cutNow(fromClient ? Cut::RequestArrives : Cut::AnswerArrives)) {
                drop(i);
                break;
            }
            const int to = fromClient ? d.pairs[i].server : d.pairs[i].client;
            bool written = true;
            for (ssize_t done = 0; written && done < n;) {
                const ssize_t w
                    = ::send(to, buffer.data() + done, std::size_t(n - done), MSG_NOSIGNAL);
                written = w > 0;
                done += w;
            }
            if (!written) {
                drop(i);
                break;
            }
        }
    }
}

} // namespace qvil::test
