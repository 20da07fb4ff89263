#include "platform/forms/LockKeys.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <dlfcn.h>

namespace platform::forms {

namespace {

std::function<std::optional<bool>(LockKey)>& Source()
{
    static std::function<std::optional<bool>(LockKey)> source;
    return source;
}

// The two calls of the X library's keyboard extension, reached in the library the display's
// connection already loaded, so that no program needs the X headers or links the library.
using XInternAtomFn = unsigned long (*)(void* display, const char* name, int onlyIfExists);
using XkbGetNamedIndicatorFn
    = int (*)(void* display, unsigned long name, int* index, int* state, void* map, int* real);

struct XkbCalls {
    XInternAtomFn internAtom = nullptr;
    XkbGetNamedIndicatorFn namedIndicator = nullptr;
};

const XkbCalls& Calls()
{
    static const XkbCalls calls = [] {
        XkbCalls found;
        void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!library)
            return found;
        found.internAtom = reinterpret_cast<XInternAtomFn>(dlsym(library, "XInternAtom"));
        found.namedIndicator
            = reinterpret_cast<XkbGetNamedIndicatorFn>(dlsym(library, "XkbGetNamedIndicator"));
        return found;
    }();
    return calls;
}

std::optional<bool> FromDisplay(LockKey key)
{
#if QT_CONFIG(xcb)
    const auto* x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    void* display = x11 ? x11->display() : nullptr;
    const XkbCalls& calls = Calls();
    if (!display || !calls.internAtom || !calls.namedIndicator)
        return std::nullopt;
    const char* name = key == LockKey::Caps ? "Caps Lock"
        : key == LockKey::Num               ? "Num Lock"
                                            : "Scroll Lock";
    const unsigned long atom = calls.internAtom(display, name, 1);
    int state = 0;
    if (atom == 0 || !calls.namedIndicator(display, atom, nullptr, &state, nullptr, nullptr))
        return std::nullopt;
    return state != 0;
#else
    (void)key;
    return std::nullopt;
#endif
}

} // namespace

std::optional<bool> LockKeyOn(LockKey key)
{
    if (Source())
        return Source()(key);
    return FromDisplay(key);
}

void SetLockKeySource(std::function<std::optional<bool>(LockKey)> source)
{
    Source() = std::move(source);
}

} // namespace platform::forms
