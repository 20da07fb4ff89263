#pragma once

#include "platform/com/Com.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

/// The fax service's automation objects, reached late bound by member name as the service's
/// own are: the fax server ("FAXCOMEX.faxServer") and what is reached from it (devices, ports,
/// folders, the two queues with their jobs, the two archives with their iterators and
/// messages), and the fax document ("FAXCOMEX.faxDocument") with its sender and recipients.
/// The server also answers the members the older model's callers reach through it (GetPorts,
/// PauseServerQueue, and GetJobs with the older model's jobs below).
/// The older model, over the same queue and archives: its fax server ("faxserver.faxServer":
/// Connect, Disconnect, ServerName, GetJobs, CreateDocument of a file), its documents
/// (FileName, FaxNumber, RecipientName, SenderName, SenderCompany, SenderDept, SenderFax,
/// BillingCode, DisplayName, SendCoverpage, ServerCoverpage, CoverpageName, CoverpageSubject,
/// CoverpageNote, DiscountSend; Send gives the new job's id as decimal text), its jobs (JobID as
/// decimal text, BillingCode, DeviceStatus and QueueStatus as texts, DiscountSend, DisplayName,
/// FaxNumber, PageCount, RecipientName, SenderCompany, SenderDept, SenderName, TSID, Type 1 for
/// a send, Username; SetStatus 1 delete, 2 pause, 3 restart a failed or resume a paused job),
/// and the reader of archived images
/// ("FaxTiff.FaxTiff": Image set to a file's path, then CallerID, CSID, ReceiveTime,
/// RecipientName, RecipientNumber, Routing, SenderName and TSID from the texts the service
/// wrote into it, ArchiveTags.h; empty for a file that is no such image).
/// Every object talks to the world root's fax service server, which Connect starts when none
/// runs. A member that fails returns kDispEException with a description; nothing throws.
/// Collections count from 1.
namespace msfax {

/// The server object's events, by position in its event interface. Each carries (the fax
/// server object, the job's or message's id text); a job's change also carries the job's status
/// object as it changed (its Status), which the job may have left by the time the event is
/// handled.
enum ServerEvent : int {
    kOnIncomingJobAdded = 0,
    kOnIncomingJobRemoved = 1,
    kOnIncomingJobChanged = 2,
    kOnOutgoingJobAdded = 3,
    kOnOutgoingJobRemoved = 4,
    kOnOutgoingJobChanged = 5,
    kOnIncomingMessageAdded = 6,
    kOnIncomingMessageRemoved = 7,
    kOnOutgoingMessageAdded = 8,
    kOnOutgoingMessageRemoved = 9,
};

/// What a member that asks the fax service returns when the service's answer never came (it
/// ended, or did not answer in time): a remote call cut short, which the service may have
/// carried out all the same.
inline constexpr platform::com::HResult kErrorNoAnswer
    = static_cast<platform::com::HResult>(0x800706BE);

/// Makes the classes of both models creatable in this process.
void RegisterFaxServiceClasses();
/// Writes the classes' registrations under HKEY_CLASSES_ROOT; the registry's error code.
std::int32_t WriteFaxServiceRegistration();

/// When a file of the archive folders was made, as the older model's folders list it: its birth
/// time where the file system keeps one (statx), else its last modification; invalid for a file
/// that cannot be looked at.
QDateTime FileCreationTime(const QString& path);

/// Ends the world root's fax service server when one answers (tests and the set-up): asks it to
/// shut down and waits up to waitMs, then kills it.
void StopFaxService(int waitMs = 10000);

} // namespace msfax
