#include "tray/mMain.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "service_library/mReceiveSetup.h"
#include "tray/frmInvisible.h"
#include "tray/mForms.h"
#include "tray/mTelvoxUtils.h"
#include "wizard_main/common/WmCopyDataCommand.h"
#include "wizard_main/common/mFaxCommon.h"

#include <memory>

namespace mMain {

namespace {

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kSource = QStringLiteral("mMain::Main");

std::unique_ptr<platform::kernel::NamedMutex> g_oMutex;
std::unique_ptr<frmInvisible> g_frmInvisible;

// Reads a first-run flag with the key opened for writing (created when missing).
std::int32_t ReadFirstRun(const QString& name)
{
    CWinReg reg;
    if (!reg.InitForAllAccess(CWinReg::HKEY_CURRENT_USER, kProductKey, true))
        return 0;
    return reg.GetLong(name, 0);
}

} // namespace

QString GetInstallDir()
{
    return platform::InstallDir();
}

QString GetProductVersion()
{
    CWinReg reg;
    QString version;
    if (reg.InitForRead(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Korvane\\QvilOffice")))
        version = reg.GetString(QStringLiteral("Version"), QString());
    return version.isEmpty() ? QStringLiteral("1.00.0000") : version;
}

void InstallReceiveSide()
{
    // The service library's receive side runs inside this process for the whole session.
    mReceiveSetup::InitFaxHandlers();
}

void RemoveReceiveSide()
{
    mReceiveSetup::Dispose();
}

frmInvisible* InvisibleForm()
{
    return g_frmInvisible.get();
}

bool Main(const QString& commandLine)
{
    mLogger::LogInfo(kSource, QStringLiteral("->"));
    std::int32_t error = 0;
    g_oMutex = platform::kernel::NamedMutex::Create(WmCopyDataCommand::kTrayMutex, true, &error);
    if (!g_oMutex || error != 0) {
        g_oMutex.reset();
        mLogger::LogInfo(kSource, QStringLiteral("unloading - other instance detected\r\n"));
        // The running tray shows its icon again, in case it was hidden.
        mFaxCommon::NotifyFaxConsole(WmCopyDataCommand::kShowTrayIcon);
        return false;
    }
    if (!Lang().InitEx(QStringLiteral("Watchpost")))
        mLogger::LogWarning(kSource, QStringLiteral("no language file; the tray shows its keys"));

    // Each start-up step stands on its own: one that fails is logged and the others run.
    InstallReceiveSide();

    g_frmInvisible = std::make_unique<frmInvisible>();
    if (!g_frmInvisible->Load()) {
        g_frmInvisible.reset();
        g_oMutex.reset();
        return false;
    }

    if (commandLine.compare(u"-showconsole", Qt::CaseInsensitive) == 0) {
        mForms::ShowConsole();
    } else if (commandLine.compare(u"-startup", Qt::CaseInsensitive) == 0) {
        if (ReadFirstRun(QStringLiteral("QvilDesktop.FirstRun")) != 0)
            mForms::StartDesktop();
    }

    if (ReadFirstRun(QStringLiteral("Watchpost.FirstRun")) != 0) {
        if (mTelvoxUtils::IsTelvoxApi())
            mLogger::LogInfo(kSource, QStringLiteral("the modem detection is not available yet"));
        CWinReg reg;
        if (reg.InitForAllAccess(CWinReg::HKEY_CURRENT_USER, kProductKey, true))
            reg.SetLong(QStringLiteral("Watchpost.FirstRun"), 0);
    }
    return true;
}

void End()
{
    if (g_frmInvisible)
        g_frmInvisible->Unload();
    g_frmInvisible.reset();
    g_oMutex.reset();
}

} // namespace mMain
