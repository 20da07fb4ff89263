/*
 * Parses the whole INI file into a list of sections on every call and searches that list; only the
 * file name is kept between calls. Each public method runs ReadSections, and GetKeys and GetString
 * then pick one section through FindSection. The pointer that FindSection returns refers into the
 * list, so the list must stay in a local variable for as long as the pointer is used. Standard
 * exceptions from the parsing stop in the public methods, which log them and answer with no list
 * or an empty string.
 */
#include "foundation/CIniFile.h"

#include "foundation/mLogger.h"
#include "platform/core/Text.h"

#include <QFile>
#include <stdexcept>

namespace {

// Tables are small; a file beyond this is refused rather than read into memory.
constexpr qint64 kMaxIniFileSize = 64 * 1024 * 1024;

struct Entry {
    QString key;
    QString value;
};

struct Section {
    QString name;
    QList<Entry> entries;
};

QString Unquoted(const QString& value)
{
    // The length test comes first because front() needs a non-empty text and a lone quote must not
    // count as both ends. One pair is removed, so ""a"" becomes "a" with its inner quotes left.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
        && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// The file as the profile functions see it; an empty list for a missing or unreadable file.
// Throws only for a file too large to read.
QList<Section> ReadSections(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > kMaxIniFileSize)
        throw std::runtime_error("The file is larger than 64 MB.");
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QList<Section> sections;
    Section* current = nullptr;
    qsizetype start = 0;
    // CR and LF each end a line, so CR LF yields an extra empty line, which is skipped below. When
    // start equals the size the piece is empty too, and end + 1 then passes the size and ends the
    // loop.
    while (start <= bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        QByteArray raw = bytes.mid(start, end - start);
        start = end + 1;
        // A value ends at its first NUL.
        const qsizetype nul = raw.indexOf('\0');
        if (nul >= 0)
            raw.truncate(nul);
        const QString line = platform::FromAnsi(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // "[Main]" has its closing bracket at 5, so mid(1, 4) gives "Main"; without the
            // bracket the rest of the line is the name. Text after the bracket is ignored.
            const QString name = close < 0 ? line.mid(1) : line.mid(1, close - 1);
            sections.append(Section { name.trimmed(), {} });
            // Appending can move the sections in memory, so the pointer is taken afresh after
            // every append.
            current = &sections.last();
            continue;
        }
        // Lines before the first section belong to none and cannot be read.
        if (!current)
            continue;
        // The first "=" splits the line: "a=b=c" is key "a" with value "b=c".
        const qsizetype equals = line.indexOf(u'=');
        const QString key = (equals < 0 ? line : line.left(equals)).trimmed();
        if (key.isEmpty())
            continue;
        // Trimming comes before unquoting, so blanks inside the quotes survive.
        const QString value = equals < 0 ? QString() : Unquoted(line.mid(equals + 1).trimmed());
        current->entries.append(Entry { key, value });
    }
    return sections;
}

const Section* FindSection(const QList<Section>& sections, const QString& name)
{
    const QString wanted = name.trimmed();
    for (const Section& section : sections) {
        if (platform::EqualsNoCase(section.name, wanted))
            return &section;
    }
    return nullptr;
}

std::optional<CIniList> AsList(QStringList items)
{
    if (items.isEmpty())
        return std::nullopt;
    return CIniList(std::move(items));
}

QString Describe(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

} // namespace

std::optional<CIniList> CIniFile::GetSections() const
{
    try {
        QStringList names;
        // A section name that repeats in the file is listed each time, although FindSection
        // reaches only the first.
        for (const Section& section : ReadSections(m_fileName)) {
            if (!section.name.isEmpty())
                names.append(section.name);
        }
        return AsList(std::move(names));
    } catch (const std::exception& e) {
        mLogger::LogError(0, Describe(e) + QStringLiteral("\r\nFile=") + m_fileName,
            QStringLiteral("CIniFile.GetSections"));
        return std::nullopt;
    }
}

std::optional<CIniList> CIniFile::GetKeys(const QString& section) const
{
    try {
        const QList<Section> sections = ReadSections(m_fileName);
        const Section* found = FindSection(sections, section);
        if (!found)
            return std::nullopt;
        QStringList keys;
        for (const Entry& entry : found->entries)
            keys.append(entry.key);
        return AsList(std::move(keys));
    } catch (const std::exception& e) {
        mLogger::LogError(0,
            Describe(e) + QStringLiteral("\r\nFile=") + m_fileName + QStringLiteral("\r\nSection=")
                + section,
            QStringLiteral("CIniFile.GetKeys"));
        return std::nullopt;
    }
}

QString CIniFile::GetString(
    const QString& section, const QString& key, const QString& defaultText) const
{
    try {
        const QList<Section> sections = ReadSections(m_fileName);
        if (const Section* found = FindSection(sections, section)) {
            const QString wanted = key.trimmed();
            for (const Entry& entry : found->entries) {
                // A key found with an empty value returns here, so the default does not replace
                // it. If the first matching section lacks the key, later sections of the same name
                // are not searched.
                if (platform::EqualsNoCase(entry.key, wanted))
                    return entry.value;
            }
        }
        // The profile functions hand back the default without its trailing blanks.
        QString fallback = defaultText;
        while (!fallback.isEmpty() && (fallback.back() == u' ' || fallback.back() == u'\t'))
            fallback.chop(1);
        return fallback;
    } catch (const std::exception& e) {
        mLogger::LogError(0,
            Describe(e) + QStringLiteral("\r\nFile=") + m_fileName + QStringLiteral("\r\nSection=")
                + section + QStringLiteral("\r\nKey=") + key,
            QStringLiteral("CIniFile.GetString"));
        return {};
    }
}
