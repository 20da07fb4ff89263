#include "foundation/HiveReport.h"

#include "foundation/mLogger.h"
#include "platform/registry/Registry.h"

#include <atomic>

namespace hivereport {

namespace {

std::atomic<bool> g_reported = false;
std::atomic<bool> g_userTold = false;

void Report(
    const platform::registry::HiveFailure& failure, const QString& userSection, TellUser tellUser)
{
    g_reported = true;
    mLogger::LogError(failure.error,
        u"the registry hive " + failure.hive + u" (" + failure.path + u") cannot be used: "
            + failure.detail
            + u". The file is left as it is; repair or restore it, or move it away to start "
              u"with empty settings.",
        QStringLiteral("registry"));
    if (userSection.isEmpty() || !tellUser || g_userTold.exchange(true))
        return;
    tellUser(userSection, failure.path, failure.detail);
}

} // namespace

void InstallWith(const QString& userSection, TellUser tellUser)
{
    platform::registry::SetHiveFailureHandler(
        [userSection, tellUser](const platform::registry::HiveFailure& failure) {
            Report(failure, userSection, tellUser);
        });
    (void)platform::registry::CheckHives();
}

void Install()
{
    InstallWith(QString(), nullptr);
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
