#include "foundation/CLibKorvane.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "wizard_main/Init.h"
#include "wizard_main/MainVerbs.h"
#include "wizard_main/common/mFaxCommon.h"
#include "wizard_main/common/mMisc.h"
#include "wizard_main/common/mPrevInstance.h"

#include <QCoreApplication>

namespace {

bool OtherCopyRunning()
{
    const auto self = platform::ProcessId(QCoreApplication::applicationPid());
    for (const platform::ProcessId process :
        platform::process::FindProcessesByName(platform::ProgramName())) {
        if (process != self)
            return true;
    }
    return false;
}

} // namespace

void Init::FaxAbout()
{
    if (OtherCopyRunning()) {
        mPrevInstance::ActivatePrevInstaceWindow();
        return;
    }
    if (FromZedOvizeza)
        mFaxCommon::NotifyZedOvizeza(QStringLiteral("ClosePleaseWait"));
    const LibKorvaneResult result = CLibKorvaneWrapper::Instance().ShowAbout();
    if (!result)
        throw mMisc::RunFailure(result.error().number, result.error().description);
}
