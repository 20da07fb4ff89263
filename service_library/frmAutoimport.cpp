#include "service_library/frmAutoimport.h"

#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mCreateProcess.h"
#include "foundation/mLogger.h"
#include "platform/forms/FormCatalog.h"
#include "platform/process/Process.h"
#include "service_library/frmManualReceive.h"

#include <QWidget>

namespace {

constexpr int kTickMs = 60000;

void StartMainProgramImport()
{
    bool apply = true;
    bool pump = false;
    bool wait = false;
    std::uint32_t pid = 0;
    // The program path is quoted: an install folder with blanks must not split it.
    mCreateProcess::SuperShell(
        platform::process::QuoteArgument(mCommon::GetInstallDir() + u"/qvilwzrd.exe") + u" import;",
        QString(), 1, 1, 0x20, apply, pump, wait, pid);
}

} // namespace

frmAutoimport::frmAutoimport()
    : Form(QStringLiteral("frmAutoimport"))
    , StartImport(StartMainProgramImport)
{
    m_tmr.setInterval(kTickMs);
    connect(&m_tmr, &QTimer::timeout, this, &frmAutoimport::tmr_Timer);
}

void frmAutoimport::Build(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("DUMMY"));
    window->setWindowFlag(Qt::Tool, true); // never in the task bar
}

void frmAutoimport::OnLoad()
{
    m_lastInterval = 0;
    m_countdown = 0;
    m_tmr.start();
    tmr_Timer();
}

void frmAutoimport::OnUnload()
{
    m_tmr.stop();
}

void frmAutoimport::tmr_Timer()
{
    if (!mConfig::GetImport2OutlookEnabled() && !mConfig::GetImport2DiskEnabled())
        return;
    const std::int32_t interval = mConfig::GetAutoImportInterval();
    if (interval != m_lastInterval) {
        m_lastInterval = interval;
        m_countdown = interval;
        return;
    }
    if (--m_countdown > 0)
        return;
    m_countdown = interval;
    if (StartImport)
        StartImport();
}

void RegisterServiceLibraryForms(platform::forms::FormCatalog& catalog)
{
    catalog.Add(QStringLiteral("frmAutoimport"), [] { return std::make_unique<frmAutoimport>(); });
    catalog.Add(
        QStringLiteral("frmManualReceive"), [] { return std::make_unique<frmManualReceive>(); });
}
