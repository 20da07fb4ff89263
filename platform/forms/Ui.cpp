#include "platform/forms/Ui.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>

namespace platform::forms {

namespace {
thread_local bool t_inDoEvents = false;
} // namespace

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
