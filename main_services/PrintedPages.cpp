#include "main_services/PrintedPages.h"

#include "foundation/mFileUtils.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <unistd.h>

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

// "QvilPages-<pid>-<title>-<six characters>": the process that made it, then the title.
const QRegularExpression& FolderName()
{
    static const QRegularExpression name(QStringLiteral("^QvilPages-([0-9]+)-(.*)-[A-Za-z0-9]{6}$"),
        QRegularExpression::DotMatchesEverythingOption);
    return name;
}

// "QvilPages-<title>-<six characters>": the name an earlier version gave, without its process.
const QRegularExpression& OlderFolderName()
{
    static const QRegularExpression name(QStringLiteral("^QvilPages-(.*)-[A-Za-z0-9]{6}$"),
        QRegularExpression::DotMatchesEverythingOption);
    return name;
}

// Whether a run of the main program other than this process runs in this world root: only a
// wizard can show copies of pages, and one of an earlier version does not say which are its own.
bool OtherWizardRuns()
{
    const QString root = QDir::cleanPath(platform::WorldRoot());
    const auto self = platform::ProcessId(::getpid());
    for (const platform::ProcessId pid :
        platform::process::FindProcessesByName(QStringLiteral("QvilWzrd")))
        if (pid != self && platform::process::ProcessWorldRoot(pid) == root)
            return true;
    return false;
}

} // namespace

QString MakeFolder(const QString& title, QString* why)
{
    const QString temp = mFileUtils::GetTempDir();
    if (temp.isEmpty()) {
        if (why)
            *why = QStringLiteral("there is no temporary folder");
        return {};
    }
    QTemporaryDir folder(temp + kPrefix + QString::number(::getpid()) + u'-' + TitleForName(title)
        + QStringLiteral("-XXXXXX"));
    if (!folder.isValid()) {
        if (why)
            *why = folder.errorString();
        return {};
    }
    folder.setAutoRemove(false);
    return folder.path();
}

void RemoveLeftBehind()
{
    const QString temp = mFileUtils::GetTempDir();
    if (temp.isEmpty())
        return;
    const QDir folder(temp);
    std::optional<bool> otherWizardRuns;
    for (const QString& name :
        folder.entryList({ kPrefix + u'*' }, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = FolderName().match(name);
        if (!match.hasMatch()) {
            // Copies an earlier version made name no process: they go once no wizard of this
            // root runs that could show them.
            if (!OlderFolderName().match(name).hasMatch())
                continue;
            if (!otherWizardRuns)
                otherWizardRuns = OtherWizardRuns();
            if (!*otherWizardRuns)
                QDir(folder.filePath(name)).removeRecursively();
            continue;
        }
        bool number = false;
        const qint64 pid = match.captured(1).toLongLong(&number);
        // Only a folder whose process is gone: a live one's copies are the pages it shows.
        if (number && pid > 0 && !platform::process::ProcessRuns(platform::ProcessId(pid)))
            QDir(folder.filePath(name)).removeRecursively();
    }
}

std::optional<QString> TitleOf(const QString& pagePath)
{
    const QFileInfo page(pagePath);
    const QString folder = page.absolutePath();
    const QString temp = mFileUtils::GetTempDir();
    if (temp.isEmpty()
        || QDir::cleanPath(QFileInfo(folder).absolutePath()) != QDir::cleanPath(temp))
        return std::nullopt;
    const QRegularExpressionMatch match = FolderName().match(QFileInfo(folder).fileName());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(2);
}

} // namespace PrintedPages
