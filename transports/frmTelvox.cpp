#include "transports/frmTelvox.h"

#include "foundation/mLogger.h"
#include "outside/telvox/TelvoxControl.h"

#include <QWidget>

frmTelvox::frmTelvox()
    : Form(QStringLiteral("frmTelvox"))
{
}

frmTelvox& frmTelvox::Instance()
{
    static frmTelvox* form = new frmTelvox; // lives until the program ends, as a loaded form
    if (!form->IsLoaded())
        form->Load();
    return *form;
}

void frmTelvox::Build(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("frmTelvox(Unvisible)"));
    window->setWindowFlag(Qt::Tool, true); // not in the task bar
}

void frmTelvox::OnLoad()
{
    m_autoDetectDone = false;
}

void frmTelvox::OnUnload()
{
    m_ctl.reset();
}

platform::com::DispatchPtr frmTelvox::ctl()
{
    if (m_ctl)
        return m_ctl;
    auto created = platform::com::CreateObject(QString::fromLatin1(telvox::kTelvoxProgId));
    if (!created) {
        mLogger::LogError(
            created.error().code, created.error().description, QStringLiteral("frmTelvox.ctl"));
        return nullptr;
    }
    m_ctl = *created;
    if (auto* events = m_ctl->Events()) {
        events->Advise(
            [this](const platform::com::EventInfo& e, std::vector<platform::com::Variant>&) {
                if (e.position == telvox::kEventDetectionFinished)
                    m_autoDetectDone = true;
            });
    }
    return m_ctl;
}

void frmTelvox::AutoDetect()
{
    m_autoDetectDone = false;
    if (auto control = ctl()) {
        auto result = control->Call(40);
        if (!result)
            mLogger::LogError(result.error().code, result.error().description,
                QStringLiteral("frmTelvox.AutoDetect"));
    }
}
