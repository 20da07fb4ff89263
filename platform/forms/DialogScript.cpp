/*
 * Stands in for a person at the dialogs: the constructor sorts the script's lines into two queues,
 * button answers and picker paths, and each dialog records itself before taking its result from
 * the front of one. Pickers of every kind share the path queue, so those lines must stand in the
 * order the pickers appear. An unreadable script leaves both queues empty.
 */
#include "platform/forms/DialogScript.h"

#include <QFile>

namespace platform::forms {

namespace {

constexpr QLatin1StringView kFilePrefix("file:");
constexpr QLatin1StringView kFilesPrefix("files:");

} // namespace

DialogScript::DialogScript(const QString& path)
    : m_shownPath(path + QStringLiteral(".shown"))
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(kFilePrefix)) {
            m_files.append({ line.mid(kFilePrefix.size()).trimmed() });
        } else if (line.startsWith(kFilesPrefix)) {
            QStringList paths;
            for (const QString& path : line.mid(kFilesPrefix.size()).split(u'\t')) {
                if (!path.trimmed().isEmpty())
                    paths.append(path.trimmed());
            }
            // Appended even when no path was found, so that the empty entry still uses up one
            // picker's turn.
            m_files.append(paths);
        } else
            m_answers.append(line);
    }
}

std::optional<QString> DialogScript::NextFile()
{
    if (m_files.isEmpty())
        return std::nullopt;
    // The whole line is consumed: for one listing two paths, the second is dropped, not kept for
    // the next picker.
    const QStringList files = m_files.takeFirst();
    return files.isEmpty() ? QString() : files.constFirst();
}

std::optional<QStringList> DialogScript::NextFiles()
{
    if (m_files.isEmpty())
        return std::nullopt;
    QStringList files = m_files.takeFirst();
    // A line without a path is a cancelled picker.
    if (files.isEmpty() || files.constFirst().isEmpty())
        return std::nullopt;
    return files;
}

void DialogScript::Record(std::uint32_t style, const QString& text)
{
    // Line breaks are written as backslash sequences so that a prompt of several lines still fills
    // one line of the record.
    QString line = text;
    line.replace(u'\r', QStringLiteral("\\r"));
    line.replace(u'\n', QStringLiteral("\\n"));
    QFile file(m_shownPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QString::number(style).toUtf8() + '\t' + line.toUtf8() + '\n');
}

int DialogScript::MessageBox(const MessageBoxRequest& request)
{
    Record(request.style, request.prompt);
    if (m_answers.isEmpty())
        return EscapeAnswer(request.style);
    bool ok = false;
    // The answer is used up even if it is rejected. A 6 for a box without button 6 gives the
    // escape answer, and the next box reads the following line.
    const int answer = m_answers.takeFirst().trimmed().toInt(&ok);
    return ok && ButtonsOf(request.style).contains(answer) ? answer : EscapeAnswer(request.style);
}

int DialogScript::Notice(const MessageBoxRequest& request, const std::function<void()>&)
{
    // The callback that would show the window is left uncalled.
    return MessageBox(request);
}

std::optional<QString> DialogScript::InputBox(const InputBoxRequest& request)
{
    Record(0, request.prompt);
    return std::nullopt;
}

std::optional<QString> DialogScript::BrowseForFolder(const FolderRequest& request)
{
    Record(0, request.initialPath);
    return std::nullopt;
}

std::optional<QString> DialogScript::OpenFile(const OpenFileRequest& request)
{
    Record(0, request.title);
    return NextFile();
}

std::optional<QStringList> DialogScript::OpenFiles(const OpenFileRequest& request)
{
    Record(0, request.title);
    return NextFiles();
}

std::optional<QString> DialogScript::SaveFile(const SaveFileRequest& request)
{
    Record(0, request.title);
    auto file = NextFile();
    if (file && !request.extensions.isEmpty())
        file = SavePathFor(*file, request);
    return file;
}

} // namespace platform::forms
