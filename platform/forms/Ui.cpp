/*
 * Converts between twips and pixels, shows a busy pointer and runs pending events on request.
 * Every conversion goes through LayoutDpi, so a smaller screen shrinks all sizes in the same
 * ratio. The two event functions share one flag per thread, which stops either from running events
 * inside the other.
 */
#include "platform/forms/Ui.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <poll.h>

namespace platform::forms {

namespace {
thread_local bool t_inDoEvents = false;
} // namespace

double LogicalDpi()
{
    // A plain QCoreApplication has no screens to ask, hence the test for the GUI class.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 96.0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

double LayoutDpi()
{
    // The free area the layouts were drawn for, in pixels at 96 dpi.
    constexpr double kDrawnForWidth = 640;
    constexpr double kDrawnForHeight = 452;
    const double dpi = LogicalDpi();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return dpi;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return dpi;
    // A screen that reports no free area (none known yet) counts as free.
    QSizeF area = screen->availableGeometry().size();
    if (area.isEmpty())
        area = screen->geometry().size();
    if (area.isEmpty())
        return dpi;
    // Takes the area to 96 dpi before comparing. 800 x 600 free pixels at 144 dpi become 533 x
    // 400; the width ratio 0.83 is the smallest, so the result is 120 dpi, or 12 twips a pixel.
    // The 1.0 keeps large screens from enlarging anything.
    const QSizeF at96 = area * (96.0 / dpi);
    const double scale
        = std::min({ 1.0, at96.width() / kDrawnForWidth, at96.height() / kDrawnForHeight });
    return dpi * scale;
}

double TwipsPerPixel()
{
    return 1440.0 / LayoutDpi();
}

int TwipsToPixels(int twips)
{
    return static_cast<int>(std::lround(twips / TwipsPerPixel()));
}

int PixelsToTwips(int pixels)
{
    return static_cast<int>(std::lround(pixels * TwipsPerPixel()));
}

// Without a GUI application (a console program, a child process) there is no pointer.
HourGlass::HourGlass()
    : m_active(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
{
    if (m_active)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

HourGlass::~HourGlass()
{
    if (m_active)
        QGuiApplication::restoreOverrideCursor();
}

bool DoEvents()
{
    if (t_inDoEvents || !QCoreApplication::instance())
        return false;
    t_inDoEvents = true;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    t_inDoEvents = false;
    return true;
}

void DoEventsOrWait(const std::vector<int>& descriptors, int timeoutMs)
{
    // Without events to run here, a plain poll does the waiting. It takes a timeout of -1 as no
    // limit, as this function does, and a signal only restarts it.
    if (t_inDoEvents || !QCoreApplication::instance()
        || QCoreApplication::instance()->thread() != QThread::currentThread()) {
        std::vector<pollfd> fds;
        for (const int fd : descriptors)
            fds.push_back({ fd, POLLIN, 0 });
        while (::poll(fds.data(), nfds_t(fds.size()), timeoutMs) < 0 && errno == EINTR) { }
        return;
    }
    t_inDoEvents = true;
    {
        // Any of these wakes the wait: its activation is the event that was handled.
        std::vector<std::unique_ptr<QSocketNotifier>> ready;
        for (const int fd : descriptors)
            ready.push_back(std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read));
        // Needs no slot: its timeout is an event, and that alone ends the wait.
        QTimer bound;
        bound.setSingleShot(true);
        if (timeoutMs >= 0)
            bound.start(timeoutMs);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    t_inDoEvents = false;
}

bool InDoEvents()
{
    return t_inDoEvents;
}

} // namespace platform::forms
