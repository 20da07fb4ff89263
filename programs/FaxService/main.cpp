// The fax service's server: one per world root, started on demand by its automation objects.
#include "outside/msfax/FaxServiceServer.h"
#include "platform/core/WorldRoot.h"

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    return msfax::RunFaxServiceServer(argc, argv);
}
