#include "outside/msfax/FaxClient.h"

#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/telvox/EngineClient.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QSysInfo>

namespace msfax {

namespace {

QString ServicePrinterDriver(const QString& name)
{
    namespace pp = platform::print;
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(name, 0, &handle) != 0)
        return {};
    pp::PrinterInfo2 info;
    const bool read = pp::GetPrinter(handle, &info) == 0;
    pp::ClosePrinter(handle);
    return read ? info.driverName : QString();
}

} // namespace

bool IsFaxServiceInstalled()
{
    return ServicePrinterDriver(QString::fromLatin1(kFaxPrinterName))
        == QLatin1StringView(kFaxDriverName);
}

FaxServerHandle::FaxServerHandle(std::unique_ptr<telvox::EngineClient> client)
    : m_client(std::move(client))
{
}

FaxServerHandle::~FaxServerHandle() = default;

std::expected<std::unique_ptr<telvox::EngineClient>, ServerUnreachable> ConnectFaxServerClient(
    const QString& machine)
{
    const QString name = machine.trimmed();
    if (!name.isEmpty() && name != u"."
        && name.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        return std::unexpected(ServerUnreachable::OtherComputer);
    auto client = std::make_unique<telvox::EngineClient>(
        QString::fromLatin1(kSocketName), QString::fromLatin1(kServerProgram));
    bool connected = client->Connect(telvox::EngineClient::StartServer::No, 1000);
    // A service that is not installed is not waited for.
    if (!connected
        && !platform::process::ResolveProgram(QString::fromLatin1(kServerProgram)).isEmpty())
        connected = client->Connect(telvox::EngineClient::StartServer::Yes, 15000);
    if (!connected || !client->Request({ { QStringLiteral("op"), QStringLiteral("ping") } }, 10000))
        return std::unexpected(ServerUnreachable::NotAnswering);
    return client;
}

std::expected<std::unique_ptr<FaxServerHandle>, std::int32_t> FaxConnectFaxServer(
    const QString& machine)
{
    auto client = ConnectFaxServerClient(machine);
    if (!client)
        return std::unexpected(kErrorServerUnavailable);
    return std::make_unique<FaxServerHandle>(std::move(*client));
}

std::expected<FaxContextInfo, std::int32_t> FaxStartPrintJob(
    const QString& printerName, const FaxPrintInfo&)
{
    const QString name = printerName.isEmpty() ? QString::fromLatin1(kFaxPrinterName) : printerName;
    if (ServicePrinterDriver(name) != QLatin1StringView(kFaxDriverName))
        return std::unexpected(kErrorInvalidPrinterName);
    // The fax printer's jobs are the service's: without it answering there is no job.
    if (auto server = FaxConnectFaxServer(QString()); !server)
        return std::unexpected(server.error());
    FaxContextInfo context;
    context.dc = faxtiff::ToMonoImage(RenderCovPage(CovPage {}, {}, true));
    context.serverName = QSysInfo::machineHostName().left(31);
    return context;
}

std::int32_t FaxPrintCoverPage(FaxContextInfo& context, const FaxCoverPageInfo& cover)
{
    const QString path = cover.useServerCoverPage
        ? ServerCoverPageFolder() + u'/' + QFileInfo(cover.coverPageName).fileName()
        : cover.coverPageName;
    if (!QFileInfo(path).isFile())
        return kErrorFileNotFound;
    const auto page = ReadCovFile(path);
    if (!page)
        return kErrorInvalidData;
    CovFields fields = cover.fields;
    std::int32_t result = 0;
    if (cover.timeSent.isValid())
        fields[QStringLiteral("TimeSent")]
            = cover.timeSent.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    else
        result = kErrorInvalidParameter;
    if (cover.pageCount >= 0)
        fields[QStringLiteral("NumberOfPages")] = QString::number(cover.pageCount);
    else
        result = kErrorInvalidParameter;
    const QImage drawn = faxtiff::ToMonoImage(RenderCovPage(*page, fields, true));
    if (drawn.size() != context.dc.size())
        return kErrorInvalidParameter;
    context.dc = drawn;
    return result;
}

} // namespace msfax
