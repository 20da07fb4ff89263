/*
 * Creates the fax engine's COM control for the tray and turns its events into calls on the fax
 * monitor and the tray icon. Loading subscribes one handler that sorts the events by position:
 * status changes go to the monitor together with the control, and the loss of the engine goes to
 * the monitor alone. The unheard and reconnected events stay here and share a flag that decides
 * whether the icon's tooltip has to be put back. Unloading ends the subscription before it
 * releases the control.
 */
#include "tray/frmTelvox.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "outside/telvox/TelvoxControl.h"
#include "tray/frmInvisible.h"
#include "tray/frmTelvoxStatus.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <QWidget>
#include <utility>

namespace tray {

namespace {

const QString kSource = QStringLiteral("frmTelvox");

} // namespace

frmTelvox::frmTelvox()
    : Form(QStringLiteral("frmTelvox"))
{
}

frmTelvox& frmTelvox::Instance()
{
    static frmTelvox* form = new frmTelvox; // lives until the program ends
    return *form;
}

void frmTelvox::Build(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Unvisible"));
    window->setWindowFlag(Qt::Tool, true); // never in the task bar
}

void frmTelvox::OnLoad()
{
    // Set before the control is created and left set when that fails, so it tells that the form is
    // loaded, not that there is an engine control; ctl() answers that.
    mTelvoxUtils::g_bTelvoxLoaded = true;
    mLogger::LogInfo(kSource, QStringLiteral("Load"));
    auto created = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    if (!created) {
        mLogger::LogError(created.error().code, created.error().description, kSource);
        return;
    }
    m_ctl = *created;
    platform::com::ConnectionPoint* events = m_ctl->Events();
    if (events == nullptr) {
        mLogger::LogError(0, QStringLiteral("the engine control raises no events"), kSource);
        return;
    }
    // The handler captures nothing and finds the form through Instance(), whose object is never
    // deleted. The cookie is kept because OnUnload needs it to end the subscription.
    m_cookie = events->Advise(
        [](const platform::com::EventInfo& e, std::vector<platform::com::Variant>& args) {
            if (e.position == telvox::kEventEngineLost) {
                frmTelvoxStatus::Instance().OnEngineLost();
                return;
            }
            if (e.position == telvox::kEventEngineUnheard) {
                Instance().EngineUnheard(
                    args.empty() ? QString() : args[0].ToText().value_or(QString()));
                return;
            }
            if (e.position == telvox::kEventEngineReconnected) {
                Instance().EngineHeard();
                return;
            }
            if (e.position != telvox::kEventFaxStatus || args.size() < 2)
                return;
            const platform::com::DispatchPtr& ctl = Instance().ctl();
            if (ctl)
                frmTelvoxStatus::Instance().OnStatus(
                    ctl, args[0].ToInt16().value_or(0), args[1].ToInt16().value_or(0));
        });
}

// Faxes the engine sends and receives while the tray does not hear it are neither announced
// nor recorded until it does: the user is told where they look, not only in the log.
void frmTelvox::EngineUnheard(const QString& why)
{
    mLogger::LogWarning(kSource + u".EngineUnheard",
        u"the fax engine runs, but this tray does not hear it ("_qs + why
            + u"); what it sends and receives is announced once it does"_qs);
    // Set whether or not there is a tray window to tell, so that EngineHeard knows a notice went
    // before it.
    m_unheard = true;
    if (frmInvisible* tray = mMain::InvisibleForm())
        tray->UpdateTrayIcon(QString(),
            Lang().Item(QStringLiteral("LID_TRAY_TOOLTIP_ENGINE_UNHEARD")),
            Lang().Item(QStringLiteral("LID_BALLON_ENGINE_UNHEARD"), why),
            Lang().Item(QStringLiteral("LID_BALLON_ENGINE_UNHEARD_TITLE")), 2, false,
            platform::tray::NotificationArea::Stay::ItsTime);
}

void frmTelvox::EngineHeard()
{
    // Reads and clears the flag in one step: a reconnection without an unheard notice before it,
    // or a second one in a row, leaves the icon as it is.
    if (!std::exchange(m_unheard, false))
        return;
    mLogger::LogInfo(kSource + u".EngineReconnected", u"the fax engine is heard again"_qs);
    if (frmInvisible* tray = mMain::InvisibleForm())
        tray->UpdateTrayIcon(QString(), Lang().Item(QStringLiteral("LID_TRAY_TOOLTIP")), QString(),
            QString(), 1, false);
}

void frmTelvox::OnUnload()
{
    // After a load that failed halfway the control is null or the cookie still 0, and there is
    // nothing to unsubscribe.
    if (m_ctl && m_cookie != 0)
        if (platform::com::ConnectionPoint* events = m_ctl->Events())
            events->Unadvise(m_cookie);
    m_cookie = 0;
    m_ctl.reset();
    mTelvoxUtils::g_bTelvoxLoaded = false;
    mLogger::LogInfo(kSource, QStringLiteral("Unload"));
}

} // namespace tray
