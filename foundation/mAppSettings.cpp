#include "foundation/mAppSettings.h"

#include "foundation/CWinReg.h"

namespace mAppSettings {

QString SectionKey(const QString& application, const QString& section)
{
    return QStringLiteral("Software\\Korvane\\Settings\\") + application + u'\\' + section;
}

QString GetSetting(const QString& application, const QString& section, const QString& key,
    const QString& defaultText)
{
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, SectionKey(application, section)))
        return defaultText;
    return reg.GetString(key, defaultText);
}

bool SaveSetting(
    const QString& application, const QString& section, const QString& key, const QString& value)
{
    CWinReg reg;
    return reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, SectionKey(application, section), true)
        && reg.SetString(key, value);
}

} // namespace mAppSettings
