#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

class CInterfaxSession;
struct CInterfaxInboundFax;
struct CInterfaxOutboundFax;

/// The internet fax transport: sending one fax through a signed-in session, and fetching the
/// images of received and sent faxes for the import.
namespace mInterFax {

/// Files of 20 MiB and more are refused before anything is uploaded.
constexpr std::int64_t kMaxFileSize = 20971520;
/// A single file up to this size travels inside the send request; anything larger is uploaded.
constexpr std::int64_t kInlineLimit = 100000;
constexpr std::int64_t kUploadChunk = 50000;
/// Received images are fetched in chunks of this size.
constexpr std::int32_t kDownloadChunk = 50000;

struct InterfaxSendArgs {
    CInterfaxSession* session = nullptr; ///< borrowed
    QStringList faxNumbers; ///< 1-based
    QStringList recipientNames; ///< 1-based, parallel to the numbers
    QStringList files; ///< 1-based
    QString subject;
    QDateTime postponeTime;
    bool highResolution = false;
    bool fineRendering = false;
    bool pageHeader = false;
    QString pageSize;
    QString pageOrientation;
    std::int32_t errorCode = 0; ///< out: the transaction id, or the service's code
    QString errorText; ///< out: for the user when the send failed
    QString failingStep; ///< out: the service operation that failed
    QString printerName; ///< "" prints nothing
    std::int32_t pagesToPrint = -1; ///< above 0: at most that many; else all
    QString imageToPrint;
};

/// Hands the fax to the service: checks files and recipients, asks whether each type is
/// accepted, sends a single small file inline and uploads anything else in chunks, then
/// submits the fax and prints the image when a printer is named. True when the service took
/// the fax. On every way out the uploads this call opened and the service did not take are
/// cancelled.
bool SendInterFax(InterfaxSendArgs& args);

/// The recipients' names as the service's ";"-separated list: a name's own ";" and "," become
/// blanks, so that no name can split the list and shift names against numbers.
QString ContactsList(const QStringList& names, qsizetype count);

/// Fetches a received fax's image in chunks into the target file. True when the whole image
/// arrived and was written; on failure no file is written and errorText and code say why.
bool DownloadInterfaxInboundFax(CInterfaxSession& session, const CInterfaxInboundFax& fax,
    const QString& target, QString& errorText, std::int32_t& code);
/// Fetches a sent fax's image in one answer into the target file.
bool DownloadInterfaxOutboundFax(CInterfaxSession& session, const CInterfaxOutboundFax& fax,
    const QString& target, QString& errorText, std::int32_t& code);

/// "<inbox folder>/Interfax/<id>.tiff" (the folder made when missing); "" when no inbox
/// folder is set. shortName receives "<id>.tiff".
QString GetInterfaxInboxFileName(std::int32_t faxId, QString& shortName);
/// The same below the sent folder.
QString GetInterfaxSentFileName(std::int32_t faxId, QString& shortName);

/// Whether the mail store's received (sent) fax folder holds an item of that fax id.
bool InterfaxInboundFaxInOutlook(std::int32_t messageId);
bool InterfaxOutboundFaxInOutlook(std::int32_t transactionId);
/// Creates the mail store item of a received (sent) fax; true when it exists or was created.
bool ImportInterfaxInboundFax2Outlook(const QString& tiff, const CInterfaxInboundFax& fax,
    const QString& ownName, const QString& ownFax, bool forward);
bool ImportInterfaxOutboundFax2Outlook(const QString& tiff, const CInterfaxOutboundFax& fax,
    const QString& ownName, const QString& ownFax);

} // namespace mInterFax
