#include "platform/forms/Ui.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace platform::forms {

namespace {
thread_local bool t_inDoEvents = false;
} // namespace

double LogicalDpi()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 96.0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

double TwipsPerPixel()
{
    return 1440.0 / LogicalDpi();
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

bool InDoEvents()
{
    return t_inDoEvents;
}

} // namespace platform::forms
