#include "platform/core/FileVersion.h"

namespace platform {

FileVersion ProgramFileVersion()
{
    return { QVIL_VERSION_MAJOR, QVIL_VERSION_MINOR, QVIL_VERSION_PATCH, QVIL_VERSION_TWEAK };
}

QString ProgramVersionText()
{
    const FileVersion v = ProgramFileVersion();
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision);
}

} // namespace platform
