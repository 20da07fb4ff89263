#include "platform/forms/WindowedApplication.h"

#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <mutex>
#include <vector>

namespace platform::forms {

namespace {

// A message Qt gave while the display was looked for, kept whole: its context's texts may not
// outlive the call.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

std::mutex g_heldMutex;
QList<HeldMessage> g_held;
QtMessageHandler g_previousHandler = nullptr;

QString WhyNoDisplay()
{
    const QString platformName = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platformName.isEmpty())
        return QStringLiteral("the platform \"%1\" did not start").arg(platformName);
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("DISPLAY is not set");
    return QStringLiteral("the display %1 cannot be reached").arg(display);
}

// Qt ends with a fatal message (and abort) when no platform starts: the caller gets the reason
// in one line and a plain failure code instead of a core dump and Qt's advice to reinstall.
void HoldWhileLookingForDisplay(
    QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        const std::lock_guard lock(g_heldMutex);
        g_held.append({ type, QByteArray(context.file), context.line, QByteArray(context.function),
            QByteArray(context.category), message });
        return;
    }
    const QString text = QStringLiteral("no display could be opened (%1); set DISPLAY, or "
                                        "QT_QPA_PLATFORM=offscreen to run without one")
                             .arg(WhyNoDisplay());
    const QString program = platform::ProgramName();
    platform::log::Write(platform::log::Kind::Error, 1, program, text);
    std::fprintf(stderr, "%s: %s\n", qPrintable(platform::log::EscapeControls(program)),
        qPrintable(platform::log::EscapeControls(text)));
    std::fflush(stderr);
    std::_Exit(1);
}

int& LookForDisplay(int& argc)
{
    g_previousHandler = qInstallMessageHandler(HoldWhileLookingForDisplay);
    return argc;
}

std::vector<std::function<void()>>& DisplayLossSteps()
{
    // Never destroyed: the toolkit's exit handlers must not find it gone.
    static auto* steps = new std::vector<std::function<void()>>;
    return *steps;
}

std::atomic<bool> g_displayLost { false };

QString DisplayName()
{
    const QString x11 = qEnvironmentVariable("DISPLAY");
    if (QGuiApplication::platformName() == u"xcb" && !x11.isEmpty())
        return x11;
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    return wayland.isEmpty() ? x11 : wayland;
}

// The program's connection to its X display while the application lives; only asked whether
// it broke, never used to talk to the display.
std::atomic<void*> g_xConnection { nullptr };

// The X library's one call that says whether a connection broke, reached in the library the
// toolkit already loaded, so that no program needs the X headers or links the library. It reads
// the connection's state: any thread may ask.
using ConnectionHasErrorFn = int (*)(void* connection);
ConnectionHasErrorFn ConnectionHasError()
{
    static const ConnectionHasErrorFn call = [] {
        void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        return library
            ? reinterpret_cast<ConnectionHasErrorFn>(dlsym(library, "xcb_connection_has_error"))
            : nullptr;
    }();
    return call;
}

// Why the X connection broke (the X library's error code), or 0 while it holds or where the
// program shows its windows elsewhere. A broken connection is broken for good.
int XConnectionError()
{
    void* connection = g_xConnection.load();
    const ConnectionHasErrorFn hasError = ConnectionHasError();
    return connection && hasError ? hasError(connection) : 0;
}

void WatchTheXConnection()
{
#if QT_CONFIG(xcb)
    if (const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        g_xConnection.store(x11->connection());
#endif
}

// Whether the X library's own call could be reached, on the X platform. Without it the
// connection's state cannot be asked, and the toolkit's words are all there is to go by.
bool CanAskTheXConnection()
{
    return ConnectionHasError() != nullptr;
}

// The Wayland platform says this, and then ends the program itself, when its connection broke.
bool SaysWaylandIsLost(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message.startsWith(u"The Wayland connection broke");
}

// The X platform says this before it ends the program (its own exit(1), or the X library's).
bool SaysXIsLost(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message.startsWith(u"The X11 connection broke");
}

bool IsDefaultCategory(const char* category)
{
    return !category || std::strcmp(category, "default") == 0;
}

std::atomic<QLoggingCategory::CategoryFilter> g_previousFilter { nullptr };
// What the user's logging rules say of the toolkit's plain warnings.
std::atomic<bool> g_plainWarningsShown { true };

// The toolkit's words at a broken connection are plain warnings, which the user's logging rules
// may keep back ("*.warning=false") so that they never reach a message handler: the toolkit's
// exit(1) would then come unheard, and exit() destroys the UI thread's thread_local objects
// newest first before anything of ours can run. They reach the handler whatever the rules say,
// so the program ends while it is whole; the handler passes on only what the rules let through.
void HearPlainWarnings(QLoggingCategory* category)
{
    if (const QLoggingCategory::CategoryFilter previous = g_previousFilter.load())
        previous(category);
    if (IsDefaultCategory(category->categoryName())) {
        g_plainWarningsShown.store(category->isWarningEnabled());
        category->setEnabled(QtWarningMsg, true);
    }
}

[[noreturn]] void EndForLostDisplay(const QString& words)
{
    constexpr int kExitCode = 1;
    // A step that ran an event loop met the broken connection again: the end is under way.
    if (g_displayLost.exchange(true))
        std::_Exit(kExitCode);
    const QString program = platform::ProgramName();
    const QString text = QStringLiteral("the display %1 went away (%2); %3 ends")
                             .arg(DisplayName(), words, program);
    platform::log::Write(platform::log::Kind::Warning, 0, program, text);
    std::fprintf(stderr, "%s: %s\n", qPrintable(platform::log::EscapeControls(program)),
        qPrintable(platform::log::EscapeControls(text)));
    std::fflush(stderr);
    // Only the UI thread may touch what the steps keep; another thread's Xlib call ends here.
    if (QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        for (const auto& step : DisplayLossSteps()) {
            try {
                step();
            } catch (const std::exception& failure) {
                platform::log::Write(platform::log::Kind::Error, 0, program,
                    u"a step at the display's loss failed: "_qs
                        + QString::fromUtf8(failure.what()));
            }
        }
    }
    // Not exit(): its handlers would destroy the program's objects in an order nothing chose,
    // through windows and connections that are gone.
    std::_Exit(kExitCode);
}

// The toolkit's words while the X connection is broken are its last before it calls exit(1),
// whatever they say: the connection's state, not the words, tells of the loss. Once the end is
// under way, what a step makes the toolkit say (a window it hides) is only passed on.
void WatchTheDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!g_displayLost.load()
        && (XConnectionError() != 0 || SaysWaylandIsLost(type, message)
            || (!CanAskTheXConnection() && SaysXIsLost(type, message))))
        EndForLostDisplay(message);
    if (type == QtWarningMsg && IsDefaultCategory(context.category) && !g_plainWarningsShown.load())
        return;
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
        return;
    }
    // Not qt_message_output: that would come back here.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// The toolkit ends the program with exit(1) on a broken X connection, after its words. A toolkit
// that says none, or words that another filter keeps back, leaves the end itself to watch:
// exit() destroys the calling thread's thread_local objects, newest first, before any static
// object and before any handler it runs. Those made after this one are gone by then, so what
// the steps reach keeps its state where exit() does not destroy it (platform::ThreadState). At
// any other end the connection holds, or the application, and with it the connection, is
// already gone.
struct ExitWatch {
    ExitWatch() = default;
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;
    ~ExitWatch()
    {
        if (const int error = XConnectionError(); error != 0)
            EndForLostDisplay(QStringLiteral("its connection broke, error %1").arg(error));
    }
};

void WatchTheEnd()
{
    thread_local ExitWatch watch;
    (void)watch;
}

void DisplayOpened()
{
    WatchTheXConnection();
    WatchTheEnd();
    qInstallMessageHandler(WatchTheDisplay);
    g_previousFilter.store(QLoggingCategory::installFilter(HearPlainWarnings));
    QList<HeldMessage> held;
    {
        const std::lock_guard lock(g_heldMutex);
        held.swap(g_held);
    }
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(message.file.isNull() ? nullptr : message.file.constData(),
            message.line, message.function.isNull() ? nullptr : message.function.constData(),
            message.category.isNull() ? nullptr : message.category.constData());
        if (g_previousHandler)
            g_previousHandler(message.type, context, message.text);
        else
            qt_message_output(message.type, context, message.text);
    }
}

} // namespace

WindowedApplication::WindowedApplication(int& argc, char** argv)
    : QApplication(LookForDisplay(argc), argv)
{
    DisplayOpened();
}

WindowedApplication::~WindowedApplication()
{
    // The connection closes with the application: the end of the program must not ask it.
    g_xConnection.store(nullptr);
}

void AddDisplayLossStep(std::function<void()> step)
{
    DisplayLossSteps().push_back(std::move(step));
}

} // namespace platform::forms
