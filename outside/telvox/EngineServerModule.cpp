// The engine server module "Telvox4Server.so" that the program Telvox4 loads to serve.
#include "outside/telvox/EngineServer.h"

extern "C" __attribute__((visibility("default"))) const void* Telvox4Server()
{
    static const telvox::EngineServerModule module { .runEngineServer = telvox::RunEngineServer };
    return &module;
}
