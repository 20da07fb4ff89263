// The fax-modem engine's server: one per world root, started on demand by its clients. With
// "/printjobs" it is the print processor of the engine's fax printer instead.
#include "outside/telvox/EngineServer.h"
#include "outside/telvox/PrintProcessor.h"
#include "platform/core/WorldRoot.h"

#include <cstring>

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    if (argc > 1 && std::strcmp(argv[1], telvox::kPrintProcessorArgument) == 0)
        return telvox::RunPrintProcessor(argc, argv);
    return telvox::RunEngineServer(argc, argv);
}
