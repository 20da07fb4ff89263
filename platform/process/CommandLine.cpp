#include "platform/process/Process.h"

namespace platform::process {

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The program name: quotes group and vanish, backslashes stay as they are. Returns the index
// just after it.
qsizetype ParseProgram(const QString& line, QString* program)
{
    qsizetype i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"')
            quoted = !quoted;
        else if (IsBlank(c) && !quoted)
            break;
        else if (program)
            program->append(c);
    }
    return i;
}

struct Token {
    QString text;
    bool quoted = false; // some of it was written inside quotes
};

// The arguments after the program, from index i on, by the Windows C runtime's rules.
std::vector<Token> SplitArguments(const QString& line, qsizetype i)
{
    std::vector<Token> tokens;
    const qsizetype n = line.size();
    for (;;) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        Token token;
        QString& argument = token.text;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(line[i]))) {
            const QChar c = line[i];
            if (c == u'\\') {
                qsizetype backslashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < n && line[i] == u'"') {
                    argument.append(QString(backslashes / 2, u'\\'));
                    if (backslashes % 2 == 1) {
                        argument.append(u'"');
                        ++i;
                    }
                } else {
                    argument.append(QString(backslashes, u'\\'));
                }
            } else if (c == u'"') {
                token.quoted = true;
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    argument.append(u'"'); // "" inside a group is a literal quote
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.append(c);
                ++i;
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

} // namespace

QStringList SplitCommandLine(const QString& line)
{
    QStringList arguments;
    if (line.trimmed().isEmpty())
        return arguments;
    QString program;
    const qsizetype i = ParseProgram(line, &program);
    arguments << program;
    for (Token& token : SplitArguments(line, i))
        arguments << std::move(token.text);
    return arguments;
}

QStringList ExpandCommandTemplate(const QString& commandTemplate, const PlaceholderValues& values)
{
    QStringList result;
    if (commandTemplate.trimmed().isEmpty())
        return result;
    QString program;
    const qsizetype i = ParseProgram(commandTemplate, &program);
    result << program;
    for (const Token& token : SplitArguments(commandTemplate, i)) {
        const QString& text = token.text;
        if (text.size() == 2 && text[0] == u'%' && text[1] != u'%') {
            if (const std::optional<QStringList> filled = values(text[1])) {
                if (!filled->isEmpty())
                    result << *filled;
                else if (token.quoted)
                    result << QString();
                continue;
            }
        }
        QString expanded;
        for (qsizetype k = 0; k < text.size(); ++k) {
            if (text[k] != u'%' || k + 1 >= text.size()) {
                expanded.append(text[k]);
                continue;
            }
            const QChar code = text[++k];
            if (code == u'%') {
                expanded.append(u'%');
            } else if (const std::optional<QStringList> filled = values(code)) {
                expanded.append(filled->join(u' '));
            } else {
                expanded.append(u'%').append(code);
            }
        }
        result << expanded;
    }
    return result;
}

QString QuoteArgument(const QString& argument)
{
    if (!argument.isEmpty() && !argument.contains(u' ') && !argument.contains(u'\t')
        && !argument.contains(u'"'))
        return argument;
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            quoted.append(QString(2 * backslashes + 1, u'\\'));
            quoted.append(u'"');
        } else {
            quoted.append(QString(backslashes, u'\\'));
            quoted.append(c);
        }
        backslashes = 0;
    }
    quoted.append(QString(2 * backslashes, u'\\'));
    quoted.append(u'"');
    return quoted;
}

QString CommandLineAfterProgram(const QString& line)
{
    qsizetype i = ParseProgram(line, nullptr);
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    return line.mid(i);
}

} // namespace platform::process
