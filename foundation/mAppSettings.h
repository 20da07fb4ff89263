#pragma once

#include <QList>
#include <QString>
#include <utility>

/// The per-user application/section settings store: one registry key a section,
/// HKCU "Software\Korvane\Settings\<application>\<section>", one string value a setting.
namespace mAppSettings {

/// The section's key below HKEY_CURRENT_USER.
QString SectionKey(const QString& application, const QString& section);

/// The setting's text; defaultText when it, its section or the hive cannot be read.
QString GetSetting(const QString& application, const QString& section, const QString& key,
    const QString& defaultText = {});

/// Writes the setting, creating the section; false when the hive cannot be written (nothing
/// is logged: the caller decides).
bool SaveSetting(
    const QString& application, const QString& section, const QString& key, const QString& value);

/// A setting's name and its text.
using Setting = std::pair<QString, QString>;

/// Writes the settings in one transaction of the hive, creating the section: every reader,
/// and a program killed meanwhile, finds all of them or none written. False, and nothing
/// written, when the hive cannot be written (nothing is logged: the caller decides).
bool SaveSettings(
    const QString& application, const QString& section, const QList<Setting>& settings);

} // namespace mAppSettings
