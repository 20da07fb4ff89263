#include "foundation/mAppSettings.h"

#include "foundation/CWinReg.h"
#include "platform/registry/Registry.h"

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

bool SaveSettings(
    const QString& application, const QString& section, const QList<Setting>& settings)
{
    namespace reg = platform::registry;
    QList<reg::Change> changes;
    changes.reserve(settings.size());
    for (const auto& [name, text] : settings)
        changes.append(
            { reg::Change::Kind::SetValue, QString(), name, reg::kRegSz, reg::TextData(text) });
    reg::Key key = 0;
    std::int32_t error = reg::CreateKey(
        reg::kCurrentUser, SectionKey(application, section), CWinReg::kKeyWrite, &key);
    if (error == 0)
        error = reg::ApplyChanges(key, changes);
    if (key != 0)
        reg::CloseKey(key);
    return error == 0;
}

} // namespace mAppSettings
