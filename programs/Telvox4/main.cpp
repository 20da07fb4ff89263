// The fax-modem engine's server: one per world root, started on demand by its clients. With
// "/printjobs" it is the print processor of the engine's fax printer instead.
#include "outside/telvox/EngineServer.h"
#include "outside/telvox/PrintProcessor.h"
#include "platform/core/Module.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"

#include <cstdio>
#include <cstring>

constexpr char kUsage[] = R"(usage: Telvox4

The fax-modem engine's server, one a world root. The suite's programs start it when they need
it; it ends when no program has used it for its "IdleEnd" seconds (120 by default), and in order
on SIGTERM or SIGHUP.
)";

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (!platform::InitWorldRootForProgram())
        return 1;
    if (argc > 1 && std::strcmp(argv[1], telvox::kPrintProcessorArgument) == 0)
        return telvox::RunPrintProcessor(argc, argv);
    // The server runs for the session: it keeps no folder busy, the install folder least of all.
    platform::process::WorkInSessionFolder();
    const auto* server = static_cast<const telvox::EngineServerModule*>(
        platform::ModuleEntry(telvox::kEngineServerModule, telvox::kEngineServerEntry));
    if (!server) {
        std::fputs("Telvox4: the engine server module cannot be loaded\n", stderr);
        return 1;
    }
    return server->runEngineServer(argc, argv);
}
