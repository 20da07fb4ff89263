#pragma once

#include "main_services/mFaxCommon.h"
#include "platform/com/Com.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>

/// What the fax service transport submits: lists count from 1 (element 0 unused).
struct MsfaxSendJob {
    QString BodyTiff;
    QString CoverFile;
    QStringList Numbers { QString() };
    QStringList Names { QString() };
    QString Note;
    std::int32_t Priority = 1; ///< 0 low, 1 normal, 2 high
    QDateTime ScheduleTime;
    std::int32_t ScheduleType = 0; ///< 0 now, 1 at ScheduleTime, 2 in the discount period
    QString Subject;
    QString DocumentName;
    UserInfo Sender;
    QString AutoPrint_sTiff;
    QString AutoPrint_sPrinter; ///< empty: no print after sending
    std::int32_t AutoPrint_nMaxPages = -1; ///< negative: no page limit
};

/// The fax service: its server object, sending, its document-to-TIFF conversion and the
/// imports of its archived faxes.
namespace mMSFax {

/// The program's one fax server object: a running "FAXCOMEX.faxServer" instance, else a new
/// one, connected to this computer's fax server. Nothing when none can be created (logged
/// with the source "mMSFax::SetMsfaxServer(Create)"); a failed connect is logged with
/// "(Connect)" and the object is given all the same, without connecting it again later.
platform::com::DispatchPtr SetMsfaxServer();
/// Drops the shared server object; the next SetMsfaxServer makes and connects a new one.
void ReleaseMsfaxServer();

/// Submits the fax for every number and, with a printer, prints AutoPrint_sTiff through the
/// imaging program. False, logged under "mMSFax::SendMsfax", when there is neither a body nor
/// a cover page, the body file is missing (nothing is submitted) or the service refuses.
bool SendMsfax(const MsfaxSendJob& job);
/// Why the last SendMsfax of this process failed at the service (it refused the fax, or its
/// answer never came), for the user; "" when it did not fail so.
QString SendMsfaxFailure();

/// Turns a document the service can render into a TIFF through the service's queue: a job to
/// the number "1" one day ahead whose image is copied out. The job is cancelled on every path
/// once submitted (a failed cancel is logged), so no such fax is ever left queued. False,
/// logged under "Doc2Tiff_viaFaxComLibEx", when the TIFF was not written.
bool Doc2Tiff_viaFaxComLibEx(const QString& documentPath, const QString& tiffPath);

/// A decimal id text of any length as lower-case hexadecimal ("255" gives "ff"); digits are
/// converted by long division, so no width limit applies. "" for an empty or non-digit text.
QString JobIdToHex(const QString& decimalId);

/// Makes the service's conversion the rendering pipeline's strategy 1 and its installation
/// test the pipeline's; the program calls this at start-up.
void RegisterRenderingConversion();

/// The service's archive folders from the machine's settings; "" when not set.
QString GetMsfaxInboxPath();
QString GetMsfaxSentPath();

/// The service's two archives of finished faxes.
enum class Archive { Incoming, Outgoing };
/// The message ids of an archive, walked with its iterator; a message whose id cannot be read
/// gives "". An error text when the server, the archive or its iterator cannot be read.
std::expected<QStringList, QString> ArchiveMessageIds(Archive archive);
/// Whether a job's status (the service's bits) is that of a job that failed for good: it is not
/// tried again by itself.
bool FailedForGood(std::int32_t status);
/// The ids of the outgoing queue's jobs that failed for good (a job the user cancelled did
/// not fail); an error text when the server, the queue or one of its jobs cannot be read.
std::expected<QStringList, QString> FailedJobIds();
/// A job of the outgoing queue, as the user knows it.
struct OutgoingJob {
    bool failed = false; ///< failed for good: the service does not try it again by itself
    QString documentName;
    QString recipientName;
    QString recipientNumber;
};
/// The outgoing queue's job of that id (lower-case hexadecimal, as the service's events give
/// it); an error text when the server or the job cannot be read, or the queue holds no such job
/// (sent, cancelled or deleted).
std::expected<OutgoingJob, QString> FindOutgoingJob(const QString& jobId);

/// Copies an archived fax (by its archive message id) to the user's disk folder for received or
/// sent faxes as "<id>.tiff", unless it is there already. True when the file is there.
bool ImportMsfaxInboxFax2Disk(const QString& messageId);
bool ImportMsfaxSentFax2Disk(const QString& messageId);
/// Makes the mail item of an archived fax in the user's fax folder unless one with its id
/// exists. True when the item exists afterwards.
bool ImportMsfaxInboxFax2Outlook(
    const QString& messageId, const QString& ownName, const QString& ownNumber, bool forward);
bool ImportMsfaxSentFax2Outlook(
    const QString& messageId, const QString& ownName, const QString& ownNumber);

/// Prints a fax of the incoming archive through the imaging program ("/pt") and waits for it
/// while window messages are handled; a private copy of the image is printed and removed. False
/// without a log line for an unknown message; with a warning for no printer or a page limit of
/// 0; with an error line under "mMSFax.PrintMsfaxInboxFax" when the copy or the start fails.
/// A helper that could not start, or started and printed nothing, leaves its reason in
/// *failure (when given), with the private copy named "the fax"; one that ended without
/// printing and without a reason (killed, say) is told so there too.
bool PrintMsfaxInboxFax(const QString& messageId, const QString& printer, std::int32_t maxPages,
    QString* failure = nullptr);

} // namespace mMSFax
