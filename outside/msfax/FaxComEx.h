#pragma once

#include "platform/com/Com.h"

#include <cstdint>

/// The fax service's automation objects, reached late bound by member name as the service's
/// own are: the fax server ("FAXCOMEX.faxServer") and what is reached from it (devices, ports,
/// folders, the two queues with their jobs, the two archives with their iterators and
/// messages), and the fax document ("FAXCOMEX.faxDocument") with its sender and recipients.
/// Every object talks to the world root's fax service server, which Connect starts when none
/// runs. A member that fails returns kDispEException with a description; nothing throws.
/// Collections count from 1.
namespace msfax {

/// The server object's events, by position in its event interface. Each carries (the fax
/// server object, the job's or message's id text).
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

/// Makes the server and document classes creatable in this process.
void RegisterFaxServiceClasses();
/// Writes the two classes' registrations under HKEY_CLASSES_ROOT; the registry's error code.
std::int32_t WriteFaxServiceRegistration();

/// Ends the world root's fax service server when one answers (tests and the set-up): asks it to
/// shut down and waits up to waitMs, then kills it.
void StopFaxService(int waitMs = 10000);

} // namespace msfax
