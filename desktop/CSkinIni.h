#pragma once

#include <QString>
#include <QStringList>

namespace desktop {

/// A skin file read with the INI rules of the suite's other tables (names without regard to
/// case, blanks around values dropped, enclosing quotes removed); every call reads the file
/// afresh and nothing is cached. A missing file reads as an empty one.
class CSkinIni {
public:
    explicit CSkinIni(QString path)
        : m_path(std::move(path))
    {
    }

    /// The key's value, whole however long; the default when the file or key is missing.
    QString GetString(const QString& section, const QString& key, const QString& defaultText) const;
    /// Fills keys with the section's key names in file order; false when it has none.
    bool GetKeys(const QString& section, QStringList& keys) const;

private:
    QString m_path;
};

} // namespace desktop
