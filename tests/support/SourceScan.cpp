/*
 * Walks a source tree, reads its .cpp and .h files line by line and maps each text the pattern
 * matches to its place. The recursive helper carries one map and the root folder through all
 * levels.
 */
#include "tests/support/SourceScan.h"

#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace qvil::test {

namespace {

// Folders without program code: tests use texts of their own fixtures.
bool SkippedSourceFolder(const QString& name)
{
    // Compared at every depth, so a folder named "data" far down in the tree is skipped too.
    static const QSet<QString> skipped { QStringLiteral("build"), QStringLiteral("tests"),
        QStringLiteral("data"), QStringLiteral("bench"), QStringLiteral("tools"),
        QStringLiteral("cmake") };
    return name.startsWith(u'.') || skipped.contains(name);
}

void ScanSourceFolder(const QString& sourceDir, const QString& folder,
    const QRegularExpression& pattern, QHash<QString, QString>& found)
{
    const int group = pattern.captureCount() > 0 ? 1 : 0;
    const QDir dir(folder);
    for (const QFileInfo& entry :
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.isDir()) {
            if (!SkippedSourceFolder(entry.fileName()))
                ScanSourceFolder(sourceDir, entry.filePath(), pattern, found);
            continue;
        }
        if (entry.suffix() != u"cpp" && entry.suffix() != u"h")
            continue;
        // Split before matching, so no match can span two lines.
        const QStringList lines = QString::fromUtf8(ReadFile(entry.filePath())).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // With the root "/src", "/src/app/a.cpp" loses 4 + 1 characters and becomes
            // "app/a.cpp"; the root must therefore come without a trailing slash. Line numbers
            // start at 1, the index at 0.
            for (const QRegularExpressionMatch& match : pattern.globalMatch(lines[i]))
                found.insert(match.captured(group),
                    entry.filePath().mid(sourceDir.size() + 1) + u':' + QString::number(i + 1));
        }
    }
}

} // namespace

QHash<QString, QString> FindInProgramSources(
    const QString& sourceDir, const QRegularExpression& pattern)
{
    QHash<QString, QString> found;
    ScanSourceFolder(sourceDir, sourceDir, pattern, found);
    return found;
}

} // namespace qvil::test
