#include "outside/msfax/ArchiveTags.h"

#include "outside/faxtiff/FaxTiff.h"

#include <QStringList>

namespace msfax {

namespace {

QString OneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

std::expected<void, QString> WriteArchiveProperties(
    const QString& path, const ArchiveProperties& properties, const QDateTime& at)
{
    QStringList lines;
    for (const char* name : kArchivePropertyNames) {
        const auto it = properties.find(QString::fromLatin1(name));
        lines << QString::fromLatin1(name) + u'='
                + OneLine(it == properties.end() ? QString() : it->second);
    }
    return faxtiff::WriteTextTags(path,
        { lines.join(u'\n'),
            at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"))
                         : QString() });
}

ArchiveProperties ReadArchiveProperties(const QString& path)
{
    ArchiveProperties properties;
    for (const char* name : kArchivePropertyNames)
        properties[QString::fromLatin1(name)];
    properties[QStringLiteral("ReceiveTime")];
    const auto tags = faxtiff::ReadTextTags(path);
    if (!tags)
        return properties;
    // Only the names the service writes are taken; other texts of a foreign image are not ours.
    for (const QString& line : tags->description.split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const auto it = properties.find(line.left(equals));
        if (it != properties.end() && it->first != u"ReceiveTime")
            it->second = line.mid(equals + 1);
    }
    properties[QStringLiteral("ReceiveTime")] = tags->dateTime;
    return properties;
}

} // namespace msfax
