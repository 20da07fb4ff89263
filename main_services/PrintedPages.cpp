#include "main_services/PrintedPages.h"

#include "foundation/mFileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace PrintedPages {

namespace {

const QString kPrefix = QStringLiteral("QvilPages-");
// A title is part of one folder name: short, one line, no separator.
constexpr qsizetype kTitleInNameMax = 80;

QString TitleForName(const QString& title)
{
    QString name;
    for (const QChar c : title.simplified()) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            name += u'_';
        else
            name += c;
    }
    // "." and ".." would not be the folder's own name.
    if (name.trimmed() == u"." || name.trimmed() == u"..")
        name.clear();
    return name.left(kTitleInNameMax);
}

} // namespace

QString MakeFolder(const QString& title)
{
    const QString temp = mFileUtils::GetTempDir();
    if (temp.isEmpty())
        return {};
    QTemporaryDir folder(temp + kPrefix + TitleForName(title) + QStringLiteral("-XXXXXX"));
    if (!folder.isValid())
        return {};
    folder.setAutoRemove(false);
    return folder.path();
}

std::optional<QString> TitleOf(const QString& pagePath)
{
    const QFileInfo page(pagePath);
    const QString folder = page.absolutePath();
    const QString temp = mFileUtils::GetTempDir();
    if (temp.isEmpty()
        || QDir::cleanPath(QFileInfo(folder).absolutePath()) != QDir::cleanPath(temp))
        return std::nullopt;
    static const QRegularExpression name(QStringLiteral("^QvilPages-(.*)-[A-Za-z0-9]{6}$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = name.match(QFileInfo(folder).fileName());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

} // namespace PrintedPages
