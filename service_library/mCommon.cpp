#include "service_library/mCommon.h"

#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "main_services/MainCommandLine.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/shell/Shell.h"
#include "service_library/mReceiveSetup.h"

#include <exception>

namespace mCommon {

QString EscapeCmdArg(const QString& item)
{
    // The main program decodes "&semi" as well: a ";" left as it is would move every later
    // item into the next field.
    return MainCommandLine::EncodeListItem(item);
}

void StartWatchpost()
{
    if (platform::kernel::NamedMutex::Open(WmCopyDataCommand::kTrayMutex))
        return;
    const QString dir = mCommon::GetInstallDir();
    constexpr int kShowNormal = 1;
    platform::shell::ShellExecute(
        0, QStringLiteral("open"), dir + u"/watchpost.exe", QString(), dir, kShowNormal);
}

void Dispose()
{
    try {
        mReceiveSetup::Dispose();
        mMailFuncs::ReleaseRDOSession();
    } catch (const std::exception& failure) {
        mLogger::LogError(0, QString::fromUtf8(failure.what()), QStringLiteral("mCommon.Dispose"));
    }
}

} // namespace mCommon
