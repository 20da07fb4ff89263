#include "programs/QvilWzrd/DialogScript.h"

#include <QFile>

DialogScript::DialogScript(const QString& path)
    : m_shownPath(path + QStringLiteral(".shown"))
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        m_answers = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void DialogScript::Record(std::uint32_t style, const QString& text)
{
    QString line = text;
    line.replace(u'\r', QStringLiteral("\\r"));
    line.replace(u'\n', QStringLiteral("\\n"));
    QFile file(m_shownPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QString::number(style).toUtf8() + '\t' + line.toUtf8() + '\n');
}

int DialogScript::MessageBox(const platform::forms::MessageBoxRequest& request)
{
    Record(request.style, request.prompt);
    if (m_answers.isEmpty())
        return platform::forms::EscapeAnswer(request.style);
    bool ok = false;
    const int answer = m_answers.takeFirst().trimmed().toInt(&ok);
    return ok && platform::forms::ButtonsOf(request.style).contains(answer)
        ? answer
        : platform::forms::EscapeAnswer(request.style);
}

std::optional<QString> DialogScript::InputBox(const platform::forms::InputBoxRequest& request)
{
    Record(0, request.prompt);
    return std::nullopt;
}

std::optional<QString> DialogScript::BrowseForFolder(const platform::forms::FolderRequest& request)
{
    Record(0, request.initialPath);
    return std::nullopt;
}

std::optional<QString> DialogScript::OpenFile(const platform::forms::OpenFileRequest& request)
{
    Record(0, request.title);
    return std::nullopt;
}

std::optional<QString> DialogScript::SaveFile(const platform::forms::SaveFileRequest& request)
{
    Record(0, request.title);
    return std::nullopt;
}
