// The shipped help: every page that code opens by name is a page of data/Help, so no Help
// button falls back to the start page unnoticed.
#include "tests/support/SourceScan.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QRegularExpression>

namespace {

const QString kHelpSourceDir = QStringLiteral(QVIL_SOURCE_DIR);

TEST(HelpPagesTest, EveryTopicNamedInCodeIsAPageOfTheHelp)
{
    const QDir help(kHelpSourceDir + u"/data/Help");
    const QStringList pages = help.entryList({ u"*.htm"_qs }, QDir::Files);
    ASSERT_FALSE(pages.isEmpty()) << help.path().toStdString();
    const QHash<QString, QString> topics = qvil::test::FindInProgramSources(
        kHelpSourceDir, QRegularExpression(u"\"([A-Za-z0-9_]+\\.htm)\""_qs));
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
