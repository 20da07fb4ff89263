// Preloaded by the print job kill tests into the programs the print watcher starts. The root's
// "run/send-step" names a step of a send and, after a blank, which arrival at it counts (the
// first when none is given): the first process to arrive there that often leaves its id in
// "run/paused-<step>" and stops itself, so the test kills it there. A process that arrives while
// the marker is there goes on. Shipped programs never contain this.
//
// One step is this library's own: the spool copier arrives at "CopierPage" each time it has
// linked a page file under its name (in its work folder, then in the spool folder), so a test
// stops it right after its n-th page file and before anything else it does.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <strings.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void QvilSendStep(const char* step)
{
    static std::map<std::string, int> arrivals;
    const int arrival = ++arrivals[step];
    const char* root = std::getenv("QVIL_ROOT");
    if (!root)
        return;
    const std::string run = std::string(root) + "/run/";
    char armed[64] = {};
    const int fd = ::open((run + "send-step").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t got = ::read(fd, armed, sizeof armed - 1);
    ::close(fd);
    if (got <= 0)
        return;
    const std::string text(armed);
    const std::string wanted = text.substr(0, text.find(' '));
    const int at
        = text.find(' ') == std::string::npos ? 1 : std::atoi(text.c_str() + text.find(' '));
    if (wanted != step || arrival != at)
        return;
    // The marker appears whole, its id in it: a test that sees it reads the id, never an empty
    // file. Written aside first, then put in place unless another process was first.
    const std::string pid = std::to_string(::getpid());
    const std::string aside = run + "paused-" + step + "." + pid;
    const int marker = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (marker < 0)
        return;
    const bool written = ::write(marker, pid.data(), pid.size()) == ssize_t(pid.size());
    ::close(marker);
    const bool placed = written
        && ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, (run + "paused-" + step).c_str(),
               RENAME_NOREPLACE)
            == 0;
    if (!placed) {
        ::unlink(aside.c_str());
        return;
    }
    ::raise(SIGSTOP);
}

namespace {

// "00000007.emf", in any case.
bool IsPageFile(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (std::strlen(name) != 12 || strcasecmp(name + 8, ".emf") != 0)
        return false;
    for (int i = 0; i < 8; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int link(const char* from, const char* to)
{
    using Link = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Link>(::dlsym(RTLD_NEXT, "link"));
    const int result = real(from, to);
    if (result == 0 && std::strcmp(program_invocation_short_name, "Jobmirror") == 0
        && IsPageFile(to)) {
        const int saved = errno;
        QvilSendStep("CopierPage");
        errno = saved;
    }
    return result;
}
