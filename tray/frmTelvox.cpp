#include "tray/frmTelvox.h"

#include "foundation/mLogger.h"
#include "outside/telvox/TelvoxControl.h"
#include "tray/frmTelvoxStatus.h"
#include "tray/mTelvoxUtils.h"

#include <QWidget>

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
    m_cookie = events->Advise(
        [](const platform::com::EventInfo& e, std::vector<platform::com::Variant>& args) {
            if (e.position == telvox::kEventEngineLost) {
                frmTelvoxStatus::Instance().OnEngineLost();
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

void frmTelvox::OnUnload()
{
    if (m_ctl && m_cookie != 0)
        if (platform::com::ConnectionPoint* events = m_ctl->Events())
            events->Unadvise(m_cookie);
    m_cookie = 0;
    m_ctl.reset();
    mTelvoxUtils::g_bTelvoxLoaded = false;
    mLogger::LogInfo(kSource, QStringLiteral("Unload"));
}

} // namespace tray
