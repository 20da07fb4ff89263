#pragma once

#include <QString>
#include <cstdint>

/// What the fax service's server and its automation objects share. Requests and answers are
/// one JSON object a line over the local socket "msfax.sock" (platform/core/MessageLines.h, as
/// the engine's: "op" and "seq", answers with the same "seq", pushed events with "event"). Jobs and
/// messages travel as JSON objects whose ids are numbers; the automation objects show them as the
/// service does: decimal text from a submit, lower-case hexadecimal text everywhere else.
namespace msfax {

inline constexpr char kServerMutexName[] = "FaxService.Server";
inline constexpr char kServerProgram[] = "FaxService";
inline constexpr char kSocketName[] = "msfax.sock";
/// The service's one fax device's number on the virtual line, unless the root sets another.
inline constexpr char kDefaultNumber[] = "5550103";
/// The service's fax printer, and the driver by which the suite recognises it.
inline constexpr char kFaxPrinterName[] = "Fax";
inline constexpr char kFaxDriverName[] = "Microsoft Shared Fax Driver";

inline constexpr char kServerProgId[] = "FAXCOMEX.faxServer";
inline constexpr char kServerClsid[] = "{5C3A8A10-1D3B-4E6F-9A51-0B7E3C2D4F10}";
inline constexpr char kDocumentProgId[] = "FAXCOMEX.faxDocument";
inline constexpr char kDocumentClsid[] = "{5C3A8A11-1D3B-4E6F-9A51-0B7E3C2D4F10}";

/// The older model: its fax server (the queue and documents) and its reader of archived images.
inline constexpr char kServer2KProgId[] = "faxserver.faxServer";
inline constexpr char kServer2KClsid[] = "{5C3A8A12-1D3B-4E6F-9A51-0B7E3C2D4F10}";
inline constexpr char kFaxTiffProgId[] = "FaxTiff.FaxTiff";
inline constexpr char kFaxTiffClsid[] = "{5C3A8A13-1D3B-4E6F-9A51-0B7E3C2D4F10}";

QString ServiceFolder(); ///< <root>/outside/msfax
QString ArchiveFolder(); ///< <root>/outside/msfax/Archive (Inbox and SentItems below it)
QString InboxArchiveFolder();
QString SentArchiveFolder();
QString QueueFolder(); ///< the queued jobs' fax images

/// A job's status, as the service's job objects report it (bit values).
enum JobStatus : int {
    kJobPending = 1,
    kJobInProgress = 2,
    kJobFailed = 8,
    kJobPaused = 16,
    kJobRetriesExceeded = 128,
    kJobCompleted = 256,
    kJobCanceled = 512,
};

/// What may be done with a job now (bit values of AvailableOperations).
enum JobOperation : int {
    kOpView = 1,
    kOpPause = 2,
    kOpResume = 4,
    kOpRestart = 8,
    kOpDelete = 16,
};

/// The server's event types, as ListenToServerEvents masks them.
enum EventType : int {
    kEventsIncomingQueue = 1,
    kEventsOutgoingQueue = 2,
    kEventsIncomingArchive = 32,
    kEventsOutgoingArchive = 64,
};

/// What a job may do in its status.
int AvailableOperations(int status);

/// Schedule types of a document.
enum ScheduleType : int { kScheduleNow = 0, kScheduleAt = 1, kScheduleDiscount = 2 };

/// Cover page types of a document.
enum CoverPageType : int { kCoverNone = 0, kCoverLocal = 1, kCoverServer = 2 };

/// The service's own (server) cover pages: below the all-users data folder, in the folder the
/// set-up names as "ServerCoverPageDir", for the language "en-US".
inline constexpr char kServerCoverPageDir[] = "Fax/Common Coverpages";
QString ServerCoverPageFolder();
/// The user's own (local) cover pages when the user has not named another folder.
QString PersonalCoverPageFolder();

/// A number as the service's id text: lower-case hexadecimal.
QString HexId(qint64 id);
/// The number of a hexadecimal id text; 0 for anything else.
qint64 IdOfHex(const QString& text);

} // namespace msfax
