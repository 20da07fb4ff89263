#include "service_library/mReceiveSetup.h"

#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "import/mFwdRule.h"
#include "main_services/mFaxCommon.h"
#include "platform/com/Com.h"
#include "platform/process/Process.h"
#include "service_library/CFaxEventHandler.h"
#include "service_library/frmAutoimport.h"
#include "service_library/frmTelvoxReceive.h"
#include "service_library/mCatchUp.h"
#include "transports/mMSFax.h"
#include "transports/mTelvox.h"

#include <QFileInfo>
#include <memory>

namespace {

constexpr std::int32_t kPhoneFaxTelvox = 4;

// The receive side's parts are never destroyed by the exit handlers: a host may release the
// receive side from its own (a static holder of the Init object), which must find them whole.
std::unique_ptr<CFaxEventHandler>& FaxServiceHandler()
{
    static auto* handler = new std::unique_ptr<CFaxEventHandler>;
    return *handler;
}

std::unique_ptr<frmAutoimport>& Autoimport()
{
    static auto* form = new std::unique_ptr<frmAutoimport>;
    return *form;
}

void Fail(const QString& what)
{
    mLogger::LogError(0, what, u"Init.InitFaxHandlers"_qs);
}

} // namespace

namespace mReceiveSetup {

// Every step is tried on its own: a missing print watcher must not leave the process without
// its receive handlers and its periodic import.
void InitFaxHandlers()
{
    mLogger::LogInfo(u"Init.InitFaxHandlers"_qs, u"->"_qs);
    // What a receive side killed while it filed left in the temporary folder goes before this
    // one files anything; folders in use by a live process stay.
    const QStringList left
        = mTelvox::RemoveLeftWorkFolders() + mMailFuncs::RemoveLeftPreviewFolders();
    if (!left.isEmpty())
        mLogger::LogInfo(u"Init.InitFaxHandlers"_qs,
            u"removed what ended processes left: "_qs + left.join(u", "_qs));
    const QString watcher = mCommon::GetInstallDir() + u"/Jobcatch.exe";
    platform::process::StartOptions options;
    options.workingFolder = platform::process::SessionFolder();
    options.showWindow = 2; // minimised with the focus
    options.applyShowWindow = true;
    platform::ProcessId pid = 0;
    if (!QFileInfo::exists(watcher) && !QFileInfo::exists(mCommon::GetInstallDir() + u"/Jobcatch"))
        Fail(u"the print watcher is not installed: "_qs + watcher);
    else if (platform::process::StartProcess(watcher, {}, options, &pid) != 0)
        Fail(u"cannot start "_qs + watcher);

    mFwdRule::InstallForwarding();
    if (mFaxCommon::GetDefaultPhoneFax() == kPhoneFaxTelvox) {
        if (!frmTelvoxReceive::Form_Load())
            Fail(u"the fax-modem engine's receive handlers could not be set up"_qs);
    } else if (!platform::com::ClassIdFromProgId(u"FAXCOMEX.faxServer"_qs)) {
        // A machine without the fax service at all: nothing to listen to, and no box that
        // would hold up the tray's start.
        Fail(u"the fax service is not installed"_qs);
    } else if (!FaxServiceHandler()) {
        // The imports reach the service through the shared server object, made first.
        mMSFax::SetMsfaxServer();
        FaxServiceHandler() = std::make_unique<CFaxEventHandler>();
        if (!FaxServiceHandler()->IsConnected())
            Fail(u"the fax service's receive handlers could not be set up"_qs);
    }

    if (!Autoimport()) {
        Autoimport() = std::make_unique<frmAutoimport>();
        Autoimport()->Load();
    }
    mLogger::LogInfo(
        u"Init.InitFaxHandlers"_qs, u"InterFax faxes come in through the import run"_qs);
}

void ReloadFrmTelvox()
{
    mLogger::LogInfo(u"Init.ReloadFrmTelvox"_qs, u"->"_qs);
    frmTelvoxReceive::Form_Unload();
    if (!frmTelvoxReceive::Form_Load())
        mLogger::LogError(
            0, u"the engine window could not be loaded again"_qs, u"Init.ReloadFrmTelvox"_qs);
}

void Dispose()
{
    mCatchUp::StopTrying();
    frmTelvoxReceive::Form_Unload();
    FaxServiceHandler().reset();
    mMSFax::ReleaseMsfaxServer();
    if (Autoimport()) {
        Autoimport()->Unload();
        Autoimport().reset();
    }
}

frmAutoimport* AutoimportWindow()
{
    return Autoimport().get();
}

} // namespace mReceiveSetup
