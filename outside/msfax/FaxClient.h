#pragma once

#include "outside/msfax/CovPage.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <cstdint>
#include <expected>
#include <memory>

namespace telvox {
class EngineClient;
}

/// The fax service's client calls that draw cover pages: a connection to this computer's fax
/// server, a print job on the service's fax printer whose page is only a drawing surface (read
/// back, never sent), and the service's cover page drawn onto that page. Failures are the
/// system error numbers the service's client gives.
namespace msfax {

inline constexpr std::int32_t kErrorFileNotFound = 2;
inline constexpr std::int32_t kErrorInvalidData = 13;
/// Given by FaxPrintCoverPage when a value of the record is not valid; the page is drawn all
/// the same, without that value.
inline constexpr std::int32_t kErrorInvalidParameter = 87;
inline constexpr std::int32_t kErrorInvalidPrinterName = 1801;
inline constexpr std::int32_t kErrorServerUnavailable = 1722;

/// True when the service is set up in the world root: its fax printer is there with the
/// service's driver.
bool IsFaxServiceInstalled();

/// An open connection to the fax server; closing it is destroying it (FaxClose).
class FaxServerHandle {
public:
    explicit FaxServerHandle(std::unique_ptr<telvox::EngineClient> client);
    ~FaxServerHandle();
    FaxServerHandle(const FaxServerHandle&) = delete;
    FaxServerHandle& operator=(const FaxServerHandle&) = delete;

private:
    std::unique_ptr<telvox::EngineClient> m_client;
};

/// Why no connection to the fax server was made.
enum class ServerUnreachable {
    OtherComputer, // only this computer's server exists on the virtual line
    NotAnswering,
};

/// A client connected to the fax server of the named computer ("" or "." is this one), which
/// answered a ping; the server is started when it is installed and none runs.
std::expected<std::unique_ptr<telvox::EngineClient>, ServerUnreachable> ConnectFaxServerClient(
    const QString& machine);

/// ConnectFaxServerClient as the service's client call: kErrorServerUnavailable for another
/// computer or a server that does not answer.
std::expected<std::unique_ptr<FaxServerHandle>, std::int32_t> FaxConnectFaxServer(
    const QString& machine);

/// The print information record.
struct FaxPrintInfo {
    QString documentName;
    QString recipientName;
    QString recipientNumber;
    QString senderName;
    QString senderCompany;
    QString senderDepartment;
    QString senderBillingCode;
};

/// The context record: the print job's device context (its page, a 1-bit image carrying its
/// resolution) and the server's name. Abandoning the job is destroying it.
struct FaxContextInfo {
    QImage dc;
    QString serverName;
};

/// Starts a print job on the fax printer (its name, "" for the service's default one): a
/// blank fine-resolution fax page. kErrorInvalidPrinterName when that printer is not the
/// service's or is missing, kErrorServerUnavailable when the service does not answer.
std::expected<FaxContextInfo, std::int32_t> FaxStartPrintJob(
    const QString& printerName, const FaxPrintInfo& info);

/// The cover page information record: the page's path (with useServerCoverPage, only its
/// file name counts, looked up in the service's own cover page folder), the merge fields by
/// their CovFieldNames names except the two below, the time sent and the page count.
struct FaxCoverPageInfo {
    QString coverPageName;
    bool useServerCoverPage = false;
    CovFields fields;
    QDateTime timeSent;
    std::int32_t pageCount = 0;
};

/// Draws the cover page onto the print job's page: 0 when drawn; kErrorInvalidParameter when
/// drawn without the time sent or page count because they are not valid; kErrorFileNotFound
/// or kErrorInvalidData (nothing drawn) when the page cannot be read.
std::int32_t FaxPrintCoverPage(FaxContextInfo& context, const FaxCoverPageInfo& cover);

} // namespace msfax
