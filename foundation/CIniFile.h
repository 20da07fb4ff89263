#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/// A list of names as the INI reader returns it: items are numbered from 1, in file order, and
/// a list is never empty (having no list is std::nullopt).
class CIniList {
public:
    explicit CIniList(QStringList items)
        : m_items(std::move(items))
    {
    }

    int Count() const { return static_cast<int>(m_items.size()); }
    /// The item at a 1-based index; "" outside 1 to Count().
    QString Item(int index) const
    {
        return index >= 1 && index <= Count() ? m_items.at(index - 1) : QString();
    }
    /// All items in order, for range-for (0-based, as any QStringList).
    const QStringList& Items() const { return m_items; }

private:
    QStringList m_items;
};

/// Reads the suite's INI tables with the Windows private-profile rules: section and key names
/// match without regard to case, the first matching section and key win, blanks around names
/// and values are dropped, a value in matching double or single quotes loses them, lines that
/// begin with ";" are comments and keys before the first section belong to none. The file is
/// UTF-8 and is read afresh by every call. Nothing throws: a missing or unreadable file reads
/// as one without sections.
class CIniFile {
public:
    /// The INI file's full path; not checked when set.
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& fileName) { m_fileName = fileName; }

    /// The section names; no list when the file has none or cannot be read.
    std::optional<CIniList> GetSections() const;
    /// The key names of the section; no list when it is missing, has no keys, or the file
    /// cannot be read.
    std::optional<CIniList> GetKeys(const QString& section) const;
    /// The key's value, whole; the default (without trailing blanks) when the file, section or
    /// key is missing. A key written without "=" has the empty value.
    QString GetString(const QString& section, const QString& key, const QString& defaultText) const;

private:
    QString m_fileName;
};
