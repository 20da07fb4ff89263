// The fax service's server: one per world root, started on demand by its automation objects.
#include "outside/msfax/FaxServiceServer.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (!platform::InitWorldRootForProgram())
        return 1;
    // It runs for the session: it keeps no folder busy, the install folder least of all.
    platform::process::WorkInSessionFolder();
    return msfax::RunFaxServiceServer(argc, argv);
}
