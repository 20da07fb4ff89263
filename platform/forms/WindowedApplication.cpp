#include "platform/forms/WindowedApplication.h"

#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"

#include <QByteArray>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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

void DisplayOpened()
{
    qInstallMessageHandler(g_previousHandler);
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

} // namespace platform::forms
