// The fax-modem engine's server: one per world root, started on demand by its clients.
#include "outside/telvox/EngineServer.h"

int main(int argc, char** argv)
{
    return telvox::RunEngineServer(argc, argv);
}
