// Preloaded into a child that a test kills at a change of file names
// (qvil::test::KillChildAtNameChange). After each call that can change a name (make, link,
// rename, remove) the child tells the test through the FIFO "$QVIL_NAME_CHANGE_STEP.step" and
// waits for its word on "$QVIL_NAME_CHANGE_STEP.go". The test counts the changes its watch saw
// meanwhile, and kills the child where it waits: the kill lands at that step however busy the
// machine is. One process takes part: the one it was preloaded into, or the program named.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plain data only: the constructor below may run before the library's C++ initialisers.
char g_fifos[4096];
std::mutex g_stepMutex;
int g_step = -1;
int g_go = -1;

// "$QVIL_NAME_CHANGE_STEP_PROGRAM", when set, names the program that takes part (started by
// the process the library was preloaded into, or later); the others leave it to their children.
__attribute__((constructor)) void TakeTheFifos()
{
    const char* program = std::getenv("QVIL_NAME_CHANGE_STEP_PROGRAM");
    if (program && std::strcmp(program, program_invocation_short_name) != 0)
        return;
    if (const char* fifos = std::getenv("QVIL_NAME_CHANGE_STEP"))
        std::snprintf(g_fifos, sizeof g_fifos, "%s", fifos);
    // Programs it starts go their own way.
    ::unsetenv("QVIL_NAME_CHANGE_STEP");
    ::unsetenv("QVIL_NAME_CHANGE_STEP_PROGRAM");
    ::unsetenv("LD_PRELOAD");
}

template <typename F> F Real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int OpenFifo(const std::string& path, int flags)
{
    using Open = int (*)(const char*, int, ...);
    static const auto open = Real<Open>("open");
    int fd;
    while ((fd = open(path.c_str(), flags | O_CLOEXEC)) < 0 && errno == EINTR) { }
    return fd;
}

// One step a time, whichever thread makes it; errno stays the call's own.
void Step()
{
    if (g_fifos[0] == 0)
        return;
    const int saved = errno;
    std::lock_guard lock(g_stepMutex);
    if (g_step < 0)
        g_step = OpenFifo(std::string(g_fifos) + ".step", O_WRONLY);
    // The step says whose it is, so the test knows whom to kill.
    const std::int32_t pid = ::getpid();
    if (g_step >= 0 && ::write(g_step, &pid, sizeof pid) == sizeof pid) {
        if (g_go < 0)
            g_go = OpenFifo(std::string(g_fifos) + ".go", O_RDONLY);
        char byte;
        while (g_go >= 0 && ::read(g_go, &byte, 1) < 0 && errno == EINTR) { }
    }
    errno = saved;
}

int Stepped(int result)
{
    if (result >= 0)
        Step();
    return result;
}

bool Creates(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t ModeOf(int flags, va_list args)
{
    return Creates(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

#define QVIL_EXPORT extern "C" __attribute__((visibility("default")))

QVIL_EXPORT int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Real<int (*)(const char*, int, ...)>("open");
    const int fd = real(path, flags, mode);
    return Creates(flags) ? Stepped(fd) : fd;
}

QVIL_EXPORT int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Real<int (*)(const char*, int, ...)>("open64");
    const int fd = real(path, flags, mode);
    return Creates(flags) ? Stepped(fd) : fd;
}

QVIL_EXPORT int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
    const int fd = real(dir, path, flags, mode);
    return Creates(flags) ? Stepped(fd) : fd;
}

QVIL_EXPORT int openat64(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Real<int (*)(int, const char*, int, ...)>("openat64");
    const int fd = real(dir, path, flags, mode);
    return Creates(flags) ? Stepped(fd) : fd;
}

QVIL_EXPORT int creat(const char* path, mode_t mode)
{
    static const auto real = Real<int (*)(const char*, mode_t)>("creat");
    return Stepped(real(path, mode));
}

QVIL_EXPORT int creat64(const char* path, mode_t mode)
{
    static const auto real = Real<int (*)(const char*, mode_t)>("creat64");
    return Stepped(real(path, mode));
}

QVIL_EXPORT int mkdir(const char* path, mode_t mode)
{
    static const auto real = Real<int (*)(const char*, mode_t)>("mkdir");
    return Stepped(real(path, mode));
}

QVIL_EXPORT int mkdirat(int dir, const char* path, mode_t mode)
{
    static const auto real = Real<int (*)(int, const char*, mode_t)>("mkdirat");
    return Stepped(real(dir, path, mode));
}

QVIL_EXPORT int rmdir(const char* path)
{
    static const auto real = Real<int (*)(const char*)>("rmdir");
    return Stepped(real(path));
}

QVIL_EXPORT int unlink(const char* path)
{
    static const auto real = Real<int (*)(const char*)>("unlink");
    return Stepped(real(path));
}

QVIL_EXPORT int unlinkat(int dir, const char* path, int flags)
{
    static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
    return Stepped(real(dir, path, flags));
}

QVIL_EXPORT int link(const char* from, const char* to)
{
    static const auto real = Real<int (*)(const char*, const char*)>("link");
    return Stepped(real(from, to));
}

QVIL_EXPORT int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return Stepped(real(fromDir, from, toDir, to, flags));
}

QVIL_EXPORT int symlink(const char* target, const char* path)
{
    static const auto real = Real<int (*)(const char*, const char*)>("symlink");
    return Stepped(real(target, path));
}

QVIL_EXPORT int rename(const char* from, const char* to)
{
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    return Stepped(real(from, to));
}

QVIL_EXPORT int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    return Stepped(real(fromDir, from, toDir, to));
}

QVIL_EXPORT int renameat2(
    int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    static const auto real
        = Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return Stepped(real(fromDir, from, toDir, to, flags));
}
