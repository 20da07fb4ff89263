// The shipped help: every page that code opens by name is a page of data/Help, so no Help
// button falls back to the start page unnoticed.
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

namespace {

const QString kHelpSourceDir = QStringLiteral(QVIL_SOURCE_DIR);

// Folders without program code: tests name pages of their own fixtures.
bool SkippedForHelp(const QString& name)
{
    static const QSet<QString> skipped { u"build"_qs, u"tests"_qs, u"data"_qs, u"bench"_qs,
        u"tools"_qs, u"cmake"_qs };
    return name.startsWith(u'.') || skipped.contains(name);
}

void ScanForTopics(const QString& folder, QHash<QString, QString>& topics)
{
    static const QRegularExpression topic(u"\"([A-Za-z0-9_]+\\.htm)\""_qs);
    const QDir dir(folder);
    for (const QFileInfo& entry :
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.isDir()) {
            if (!SkippedForHelp(entry.fileName()))
                ScanForTopics(entry.filePath(), topics);
            continue;
        }
        if (entry.suffix() != u"cpp" && entry.suffix() != u"h")
            continue;
        const QStringList lines
            = QString::fromUtf8(qvil::test::ReadFile(entry.filePath())).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (const QRegularExpressionMatch& match : topic.globalMatch(lines[i])) {
                topics.insert(match.captured(1),
                    entry.filePath().mid(kHelpSourceDir.size() + 1) + u':'
                        + QString::number(i + 1));
            }
        }
    }
}

TEST(HelpPagesTest, EveryTopicNamedInCodeIsAPageOfTheHelp)
{
    const QDir help(kHelpSourceDir + u"/data/Help");
    const QStringList pages = help.entryList({ u"*.htm"_qs }, QDir::Files);
    ASSERT_FALSE(pages.isEmpty()) << help.path().toStdString();
    QHash<QString, QString> topics;
    ScanForTopics(kHelpSourceDir, topics);
    EXPECT_TRUE(topics.contains(u"interfax_login.htm"_qs));
    QStringList missing;
    for (auto it = topics.cbegin(); it != topics.cend(); ++it) {
        // The viewer finds a page without regard to case, as the help's own links do.
        const bool found = std::any_of(pages.begin(), pages.end(),
            [&](const QString& page) { return page.compare(it.key(), Qt::CaseInsensitive) == 0; });
        if (!found)
            missing << it.key() + u" (" + it.value() + u')';
    }
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << "pages missing from data/Help:\n"
                                   << missing.join(u'\n').toStdString();
}

} // namespace
