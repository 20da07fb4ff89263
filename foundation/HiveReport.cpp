#include "foundation/HiveReport.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/registry/Registry.h"

#include <atomic>

namespace hivereport {

namespace {

std::atomic<bool> g_reported = false;
std::atomic<bool> g_userTold = false;

void Report(const platform::registry::HiveFailure& failure, const QString& userSection)
{
    g_reported = true;
    mLogger::LogError(failure.error,
        u"the registry hive " + failure.hive + u" (" + failure.path + u") cannot be used: "
            + failure.detail
            + u". The file is left as it is; repair or restore it, or move it away to start "
              u"with empty settings.",
        QStringLiteral("registry"));
    if (userSection.isEmpty() || g_userTold.exchange(true))
        return;
    CLang& lang = Lang();
    if (lang.FileName().isEmpty())
        lang.Init(platform::InstallDir() + QStringLiteral("/English.lng"), userSection);
    mSetWindowStyle::MsgBoxEx(
        lang.Item(QStringLiteral("LID_REGISTRY_HIVE_DAMAGED"), failure.path, failure.detail),
        platform::forms::kMbOk | platform::forms::kMbIconCritical, QString(), 0);
}

} // namespace

void Install(const QString& userSection)
{
    platform::registry::SetHiveFailureHandler(
        [userSection](
            const platform::registry::HiveFailure& failure) { Report(failure, userSection); });
    (void)platform::registry::CheckHives();
}

bool HivesAreSound()
{
    return platform::registry::CheckHives().isEmpty();
}

bool AnyReported()
{
    return g_reported;
}

} // namespace hivereport
