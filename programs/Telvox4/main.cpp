// The fax-modem engine's server: one per world root, started on demand by its clients.
#include "outside/telvox/EngineServer.h"
#include "platform/core/WorldRoot.h"

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    return telvox::RunEngineServer(argc, argv);
}
