// Preloaded into the tray by the console's kill tests: at the delete step named by
// QVIL_TEST_PAUSE_AT the program leaves "paused-<step>" in the root's run folder and stops
// itself, so the test kills it there. Shipped programs never contain this.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void QvilConsoleDeleteStep(const char* step)
{
    const char* wanted = std::getenv("QVIL_TEST_PAUSE_AT");
    const char* root = std::getenv("QVIL_ROOT");
    if (!wanted || !root || std::strcmp(wanted, step) != 0)
        return;
    const std::string marker = std::string(root) + "/run/paused-" + step;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    ::raise(SIGSTOP);
}
