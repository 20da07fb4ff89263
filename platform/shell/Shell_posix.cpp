#include "platform/shell/Shell.h"

#include "platform/core/Text.h"
#include "platform/core/WinError.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform::shell {

namespace {

// Start failures as ShellExecute reports them (all of them 32 or less).
std::int32_t ShellCode(std::int32_t startError)
{
    if (startError == kErrorSuccess)
        return kShellSuccess;
    return startError == process::kErrorDirectory ? kErrorPathNotFound : startError;
}

DesktopOpener& Opener()
{
    static DesktopOpener opener;
    return opener;
}

bool XdgOpen(const QString&, const QString& path)
{
    if (qEnvironmentVariableIsSet("QVIL_NO_DESKTOP_OPEN"))
        return false;
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty())
        return false;
    ProcessId pid = 0;
    return process::StartProcess(xdgOpen, { path }, {}, &pid) == kErrorSuccess;
}

QString DefaultValue(registry::Key root, const QString& subKey)
{
    registry::Key key = 0;
    if (registry::OpenKey(root, subKey, registry::kKeyQueryValue, &key) != kErrorSuccess)
        return {};
    QByteArray data;
    std::uint32_t type = 0;
    std::uint32_t size = 64 * 1024;
    const std::int32_t result = registry::QueryValue(key, QString(), &type, &data, &size);
    registry::CloseKey(key);
    if (result != kErrorSuccess || (type != registry::kRegSz && type != registry::kRegExpandSz))
        return {};
    return registry::TextFromData(data);
}

// The command registered for a verb on a file's type: ".ext" names a class, whose
// "shell\<verb>\command" holds it; a verb registered on the extension key itself also counts.
QString AssociatedCommand(const QString& verb, const QString& file)
{
    const QString suffix = QFileInfo(file).suffix();
    if (suffix.isEmpty())
        return {};
    const QString extension = u'.' + suffix;
    const QString commandKey = u"\\shell\\" + verb + u"\\command";
    const QString className = DefaultValue(registry::kClassesRoot, extension);
    if (!className.isEmpty()) {
        const QString command = DefaultValue(registry::kClassesRoot, className + commandKey);
        if (!command.isEmpty())
            return command;
    }
    return DefaultValue(registry::kClassesRoot, extension + commandKey);
}

// The arguments of a registered command with its placeholders filled in: %1 and %L the file,
// %2 to %9 the parameters' arguments, %* all of them. The command is split into its arguments
// before they are filled in, so a file or printer name is always exactly one argument. A
// command without %1 or %L gets the file as its last argument.
QStringList ExpandCommand(const QString& command, const QString& file, const QString& parameters)
{
    const QStringList values = process::SplitCommandLine(QStringLiteral("x ") + parameters).mid(1);
    bool usedFile = false;
    QStringList arguments
        = process::ExpandCommandTemplate(command, [&](QChar code) -> std::optional<QStringList> {
              if (code == u'1' || code == u'L' || code == u'l') {
                  usedFile = true;
                  return QStringList { file };
              }
              if (code >= u'2' && code <= u'9') {
                  const qsizetype index = code.digitValue() - 2;
                  return index < values.size() ? QStringList { values[index] } : QStringList();
              }
              if (code == u'*')
                  return values;
              return std::nullopt;
          });
    if (!usedFile && !arguments.isEmpty())
        arguments << file;
    return arguments;
}

// Starts a registered command's program with its filled-in arguments.
std::int32_t StartExpanded(
    const QStringList& command, const process::StartOptions& options, ProcessId* pid)
{
    if (command.isEmpty())
        return kErrorFileNotFound;
    return process::StartProcess(command.first(), command.mid(1), options, pid);
}

// The scheme of a web or other address ("http", "mailto"); "" for a file path, including a
// "file:" address and a drive path such as "C:\\x", whose one-letter "scheme" is a drive.
QString AddressScheme(const QString& location)
{
    const qsizetype colon = location.indexOf(u':');
    if (colon < 2)
        return {};
    const QString scheme = location.left(colon);
    for (const QChar c : scheme) {
        if (!c.isLetterOrNumber() && c != u'+' && c != u'-' && c != u'.')
            return {};
    }
    if (!scheme.front().isLetter() || EqualsNoCase(scheme, QStringLiteral("file")))
        return {};
    return scheme.toLower();
}

struct Outcome {
    std::int32_t code = 0; // ShellExecute's result
    ProcessId process = 0;
};

Outcome Execute(const QString& verbAsked, const QString& file, const QString& parameters,
    const QString& directory, int showCommand)
{
    if (file.isEmpty())
        return { 0 };
    const QString verb = verbAsked.isEmpty() ? QStringLiteral("open") : verbAsked;
    process::StartOptions options;
    options.workingFolder = directory;
    options.showWindow = showCommand;
    options.applyShowWindow = true;
    Outcome outcome;

    // A program is started itself.
    if (EqualsNoCase(verb, QStringLiteral("open")) && file.endsWith(u".exe", Qt::CaseInsensitive)) {
        const QString program = process::ResolveProgram(file);
        if (program.isEmpty())
            return { kErrorFileNotFound };
        QString commandLine = process::QuoteArgument(program);
        if (!parameters.isEmpty())
            commandLine += u' ' + parameters;
        const std::int32_t error
            = process::StartCommandLine(commandLine, options, &outcome.process);
        return { ShellCode(error), outcome.process };
    }

    // An address's scheme is its class, as "http": "http\shell\<verb>\command".
    if (const QString scheme = AddressScheme(file); !scheme.isEmpty()) {
        const QString command
            = DefaultValue(registry::kClassesRoot, scheme + u"\\shell\\" + verb + u"\\command");
        if (!command.isEmpty()) {
            const std::int32_t error = StartExpanded(
                ExpandCommand(command, file, parameters), options, &outcome.process);
            return { ShellCode(error), outcome.process };
        }
        if (EqualsNoCase(verb, QStringLiteral("open"))) {
            const DesktopOpener& opener = Opener();
            if (opener ? opener(verb, file) : XdgOpen(verb, file))
                return { kShellSuccess };
        }
        return { kSeErrNoAssoc };
    }

    const QFileInfo info(file);
    if (!info.exists())
        return { info.dir().exists() ? kErrorFileNotFound : kErrorPathNotFound };

    if (info.isFile()) {
        const QString command = AssociatedCommand(verb, file);
        if (!command.isEmpty()) {
            const std::int32_t error
                = StartExpanded(ExpandCommand(command, info.absoluteFilePath(), parameters),
                    options, &outcome.process);
            return { ShellCode(error), outcome.process };
        }
    }
    if (EqualsNoCase(verb, QStringLiteral("open"))
        || EqualsNoCase(verb, QStringLiteral("explore"))) {
        const DesktopOpener& opener = Opener();
        const bool taken = opener ? opener(verb, info.absoluteFilePath())
                                  : XdgOpen(verb, info.absoluteFilePath());
        if (taken)
            return { kShellSuccess };
    }
    return { kSeErrNoAssoc };
}

} // namespace

std::int32_t ShellExecute(Hwnd, const QString& verb, const QString& file, const QString& parameters,
    const QString& directory, int showCommand)
{
    return Execute(verb, file, parameters, directory, showCommand).code;
}

QString WholeDocumentName(const QString& name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    // A file of this folder whose name reads as an address ("a:b.txt") is still that file.
    const QFileInfo info(name);
    if (!info.exists()
        && (!AddressScheme(name).isEmpty()
            || name.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)))
        return name;
    return info.absoluteFilePath();
}

bool ShellExecuteEx(Hwnd, const QString& verb, const QString& file, const QString& parameters,
    const QString& directory, int showCommand, ProcessId* process, std::int32_t* lastError)
{
    const Outcome outcome = Execute(verb, file, parameters, directory, showCommand);
    if (process)
        *process = outcome.process;
    const bool ok = outcome.code > 32;
    if (lastError) {
        if (ok)
            *lastError = kErrorSuccess;
        else if (outcome.code == kSeErrNoAssoc)
            *lastError = kErrorNoAssociation;
        else
            *lastError = outcome.code == 0 ? kErrorFileNotFound : outcome.code;
    }
    return ok;
}

void SetDesktopOpener(DesktopOpener opener)
{
    Opener() = std::move(opener);
}

} // namespace platform::shell
