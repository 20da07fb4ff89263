#include "platform/core/WindowsVersion.h"

#include <QStringList>

namespace platform {

WindowsVersion GetWindowsVersion()
{
    WindowsVersion version;
    const QString text = qEnvironmentVariable("QVIL_WINVER");
    if (text.isEmpty())
        return version;
    const QStringList parts = text.split(u'.');
    if (parts.size() < 2 || parts.size() > 4)
        return version;
    bool okMajor = false, okMinor = false, okBuild = true, okPlatform = true;
    const int major = parts[0].toInt(&okMajor);
    const int minor = parts[1].toInt(&okMinor);
    const int build = parts.size() >= 3 ? parts[2].toInt(&okBuild) : 0;
    const int platformId = parts.size() == 4 ? parts[3].toInt(&okPlatform) : 2;
    if (!okMajor || !okMinor || !okBuild || !okPlatform || major < 3 || platformId < 0)
        return version;
    version.major = major;
    version.minor = minor;
    version.build = build;
    version.platformId = platformId;
    return version;
}

} // namespace platform
