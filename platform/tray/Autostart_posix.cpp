/*
 * Manages the desktop entry files that start a program with the user's session. SetAutostart
 * creates the folder, builds the entry's text with DesktopExecLine and writes it to the path from
 * EntryPath; RemoveAutostart and HasAutostart find the file through the same path. The folders are
 * worked out from the environment at each call, so a change of its variables between calls leads
 * to another file.
 */
#include "platform/tray/Autostart.h"

#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"

#include <QDir>
#include <QFile>

namespace platform::tray {

namespace {

QString EntryPath(const QString& name)
{
    return AutostartFolder() + u'/' + name + u".desktop";
}

// One argument of an Exec line: quoted when it holds anything but plain characters, with the
// characters the format reserves inside quotes escaped.
QString QuoteExecArgument(const QString& argument)
{
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    // An empty argument is not plain: it becomes "" and so keeps its place in the line.
    bool plain = !argument.isEmpty();
    for (const QChar c : argument)
        plain = plain && !kReserved.contains(c);
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // A percent sign starts a field code in an Exec line, so 50% is written as "50%%".
    quoted.replace(u'%', QStringLiteral("%%"));
    return plain ? quoted : u'"' + quoted + u'"';
}

} // namespace

QString AutostartFolder()
{
    if (qEnvironmentVariableIsSet("QVIL_ROOT"))
        return WorldRoot() + u"/config/autostart";
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A variable that is set but empty counts as unset.
    if (config.isEmpty())
        config = QDir::homePath() + u"/.config";
    return config + u"/autostart";
}

QString ApplicationsFolder()
{
    if (qEnvironmentVariableIsSet("QVIL_ROOT"))
        return WorldRoot() + u"/applications";
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + u"/.local/share";
    return data + u"/applications";
}

QString DesktopExecLine(const QString& program, const QStringList& arguments)
{
    QStringList parts { QuoteExecArgument(program) };
    for (const QString& argument : arguments)
        parts << QuoteExecArgument(argument);
    return parts.join(u' ');
}

bool SetAutostart(const QString& name, const QString& program, const QStringList& arguments)
{
    if (!QDir().mkpath(AutostartFolder()))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name
        + u"\nExec=" + DesktopExecLine(program, arguments)
        + u"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return WriteWholeFile(EntryPath(name), entry.toUtf8()).has_value();
}

bool RemoveAutostart(const QString& name)
{
    const QString path = EntryPath(name);
    // An entry that never existed counts as removed, so a second call also returns true.
    return !QFile::exists(path) || QFile::remove(path);
}

bool HasAutostart(const QString& name)
{
    return QFile::exists(EntryPath(name));
}

} // namespace platform::tray
