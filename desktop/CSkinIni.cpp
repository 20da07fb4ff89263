#include "desktop/CSkinIni.h"

#include "foundation/CIniFile.h"

namespace desktop {

QString CSkinIni::GetString(
    const QString& section, const QString& key, const QString& defaultText) const
{
    CIniFile ini;
    ini.SetFileName(m_path);
    return ini.GetString(section, key, defaultText);
}

bool CSkinIni::GetKeys(const QString& section, QStringList& keys) const
{
    keys.clear();
    CIniFile ini;
    ini.SetFileName(m_path);
    const auto list = ini.GetKeys(section);
    if (!list)
        return false;
    keys = list->Items();
    return !keys.isEmpty();
}

} // namespace desktop
