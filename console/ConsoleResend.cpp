#include "console/ConsoleResend.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace ConsoleResend {

namespace {

struct NameParts {
    QString folder; ///< with its separator
    QString base;
    QString extension; ///< with its dot
    int first = 0;
};

NameParts Split(const QString& file)
{
    NameParts parts;
    const qsizetype slash = std::max(file.lastIndexOf(u'/'), file.lastIndexOf(u'\\'));
    parts.folder = file.left(slash + 1);
    const QString name = file.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    parts.base = dot < 0 ? name : name.left(dot);
    parts.extension = dot < 0 ? QString() : name.mid(dot);
    static const QRegularExpression numbered(QStringLiteral("^(.*)\\[(-?\\d+)\\]$"));
    if (const auto match = numbered.match(parts.base); match.hasMatch()) {
        bool ok = false;
        const int n = match.captured(2).toInt(&ok);
        if (ok) {
            parts.base = match.captured(1);
            parts.first = std::max(0, n);
        }
    }
    return parts;
}

} // namespace

QString CopyName(const QString& file, int n)
{
    const NameParts parts = Split(file);
    return parts.folder + parts.base + u'[' + QString::number(n) + u']' + parts.extension;
}

int FirstCopyNumber(const QString& file)
{
    return Split(file).first;
}

std::optional<QStringList> CopyBeside(const QStringList& files, QString* error)
{
    QStringList copies;
    auto undo = [&](const QString& why) {
        for (const QString& copy : std::as_const(copies))
            QFile::remove(copy);
        if (error)
            *error = why;
        return std::nullopt;
    };
    for (const QString& file : files) {
        int n = FirstCopyNumber(file);
        QString made;
        // A bounded search: a folder that refuses every name must not keep us here.
        for (int tries = 0; tries < 10000 && made.isEmpty(); ++tries) {
            const QString name = CopyName(file, ++n);
            if (QFileInfo::exists(name))
                continue;
            QFile source(file);
            // QFile::copy never replaces: a name another program took meanwhile moves on.
            if (source.copy(name))
                made = name;
            else if (!QFileInfo::exists(name))
                return undo(u"cannot copy "_qs + file + u": "_qs + source.errorString());
        }
        if (made.isEmpty())
            return undo(u"no free name beside "_qs + file);
        copies << made;
    }
    return copies;
}

} // namespace ConsoleResend
