#include "foundation/HiveReport.h"

#include "foundation/mLogger.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/process/StandardStreams.h"
#include "platform/registry/Registry.h"

#include <atomic>
#include <cstdio>

namespace hivereport {

namespace {

std::atomic<bool> g_reported = false;
std::atomic<bool> g_userTold = false;

void Report(
    const platform::registry::HiveFailure& failure, const QString& userSection, TellUser tellUser)
{
    g_reported = true;
    const QString cause = u"the registry hive " + failure.hive + u" (" + failure.path
        + u") cannot be used: " + failure.detail;
    // A full disk leaves the hive sound: nothing to repair, only room to make.
    const QString advice = failure.error == platform::kErrorDiskFull
        ? QStringLiteral(". Make room on its disk and try again.")
        : QStringLiteral(". The file is left as it is; repair or restore it, or move it away to "
                         "start with empty settings.");
    mLogger::LogError(failure.error, cause + advice, QStringLiteral("registry"));
    if (userSection.isEmpty() || !tellUser || g_userTold.exchange(true))
        return;
    // The log may be on the disk that is full: a script hears it here.
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(platform::ProgramName()),
        qUtf8Printable(platform::log::EscapeControls(cause + advice)));
    std::fflush(stderr);
    tellUser(userSection, failure.path, failure.error, failure.detail);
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

void TellWritesRefusedByAHold()
{
    static std::atomic<bool> told = false;
    const platform::registry::RefusedWrites refused = platform::registry::WritesRefusedByAHold();
    if (refused.settings.isEmpty() || told.exchange(true))
        return;
    // A run writes a few settings; the first of a long list name it well enough.
    constexpr qsizetype kNamed = 4;
    QString settings = refused.settings.mid(0, kNamed).join(QStringLiteral(", "));
    if (refused.settings.size() > kNamed)
        settings += QStringLiteral(" and %1 more").arg(refused.settings.size() - kNamed);
    const QString text = (refused.settings.size() == 1 ? u"the setting "_qs : u"the settings "_qs)
        + settings + u" could not be stored: "_qs + refused.reason;
    mLogger::LogWarning(QStringLiteral("registry"), text);
    platform::process::SayOnStandardError(text);
}

} // namespace hivereport
