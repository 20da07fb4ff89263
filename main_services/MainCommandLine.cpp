#include "main_services/MainCommandLine.h"

#include "main_services/mMisc.h"

#include <QFile>

namespace {

constexpr int kFieldCount = 6;

QString JoinList(const QStringList& list)
{
    QString field;
    for (qsizetype i = 1; i < list.size(); ++i)
        field += MainCommandLine::EncodeListItem(list.at(i)) + u'#';
    return field;
}

// The fields of a line. A document's path may hold ";" where its writer did not escape it
// (a line typed in a shell): the files field runs to its last "#", since every item ends with
// one, and only a ";" after that starts the window handle field, which never holds a "#".
QStringList SplitFields(const QString& line)
{
    QStringList fields = line.split(u';');
    if (fields.size() <= 5)
        return fields;
    const QString rest = fields.mid(4).join(u';');
    const qsizetype lastItemEnd = rest.lastIndexOf(u'#');
    if (lastItemEnd < 0)
        return fields;
    const qsizetype windowStart = rest.indexOf(u';', lastItemEnd);
    fields.resize(4);
    if (windowStart < 0) {
        fields << rest;
        return fields;
    }
    fields << rest.left(windowStart) << rest.mid(windowStart + 1).split(u';');
    return fields;
}

} // namespace

MainCommandLine MainCommandLine::Parse(const QString& line)
{
    MainCommandLine command;
    if (line.isEmpty())
        return command;
    command.fields = SplitFields(line);
    if (command.fields.size() > kFieldCount)
        command.fields.resize(kFieldCount);
    if (command.fields.size() >= 4) {
        command.names = mMisc::ParseListArg(command.Field(3));
        command.numbers = mMisc::ParseListArg(command.Field(4));
    }
    if (command.fields.size() >= 5)
        command.files = mMisc::NormalizeArgList(
            mMisc::ParseFilesArg(command.Field(5), &command.listFilesToDelete,
                &command.unreadableListFile, &command.unreadableListReason));
    if (command.fields.size() >= 6) {
        bool ok = false;
        const qint64 value = command.Field(6).trimmed().toLongLong(&ok);
        // A signed 32-bit handle; anything else counts as no number.
        if (ok && value >= INT32_MIN && value <= INT32_MAX)
            command.windowField = value;
    }
    return command;
}

void MainCommandLine::DeleteListFiles() const
{
    for (const QString& path : listFilesToDelete)
        QFile::remove(path);
}

QString MainCommandLine::EncodeListItem(const QString& item)
{
    QString encoded;
    encoded.reserve(item.size());
    for (const QChar c : item) {
        if (c == u'&')
            encoded += QLatin1StringView("&amp");
        else if (c == u'#')
            encoded += QLatin1StringView("&slash");
        else if (c == u';')
            encoded += QLatin1StringView("&semi");
        else
            encoded += c;
    }
    return encoded;
}

QString MainCommandLine::Compose(const QString& verb, const QString& argument,
    const QStringList& names, const QStringList& numbers, const QStringList& files,
    platform::Hwnd window, bool withWindow)
{
    QString line
        = verb + u';' + argument + u';' + JoinList(names) + u';' + JoinList(numbers) + u';';
    for (qsizetype i = 1; i < files.size(); ++i)
        line += u'"' + EncodeListItem(files.at(i)) + QStringLiteral("\"#");
    if (withWindow)
        line += u';' + QString::number(qint32(window));
    return line;
}
