// The fax service's server: one per world root, started on demand by its automation objects.
#include "outside/msfax/FaxServiceServer.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"

constexpr char kUsage[] = R"(usage: FaxService

The fax service's server, one a world root. The suite starts it with the first connection of its
automation objects; it keeps the outgoing queue and the archives, and sends and receives on the
service's fax device.
)";

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (!platform::InitWorldRootForProgram())
        return 1;
    // It runs for the session: it keeps no folder busy, the install folder least of all.
    platform::process::WorkInSessionFolder();
    return msfax::RunFaxServiceServer(argc, argv);
}
