#include "main_services/PrintedPages.h"

#include "foundation/mFileUtils.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using PrintedPagesTest = qvil::test::WorldRootTest;

// Folders of page copies that an earlier version named without its process
// ("QvilPages-<title>-XXXXXX") go where those of ended processes go, but only while no wizard
// of this world root runs: one of that version may still show them. A wizard of another root
// does not keep them; a live process's folder and a folder of another kind always stay.
TEST_F(PrintedPagesTest, FoldersOfTheOlderNameGoOnceNoWizardOfTheRootRuns)
{
    const QString temp = mFileUtils::GetTempDir();
    const QStringList older { u"QvilPages-Old letter-aB3dE9"_qs, u"QvilPages-Q3-report-x1Y2z3"_qs };
    const QStringList kept { QStringLiteral("QvilPages-%1-Open letter-Zz9Yy8").arg(::getpid()),
        u"QvilPages-of something else"_qs };
    // A wizard as the process list shows it: a program of that name.
    const QString wizard = RootPath(u"bin/QvilWzrd"_qs);
    ASSERT_TRUE(QDir().mkpath(RootPath(u"bin"_qs)));
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_qs, wizard));
    struct Case {
        const char* what;
        QString wizardRoot; ///< "": no wizard runs
        bool olderGo;
    };
    const Case cases[] = {
        { "a wizard of this root runs", Root(), false },
        { "only a wizard of another root runs", RootPath(u"other"_qs), true },
        { "no wizard runs", QString(), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : older + kept)
            qvil::test::WriteFile(temp + name + u"/00000001.emf"_qs, "page");
        QProcess running;
        if (!c.wizardRoot.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"QVIL_ROOT"_qs, c.wizardRoot);
            running.setProcessEnvironment(environment);
            running.start(wizard, { u"600"_qs });
            ASSERT_TRUE(running.waitForStarted(20000));
        }
        PrintedPages::RemoveLeftBehind();
        const QStringList left = QDir(temp).entryList(
            { u"QvilPages-*"_qs }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QStringList expected = kept + (c.olderGo ? QStringList() : older);
        expected.sort();
        EXPECT_EQ(left.join(u" | ").toStdString(), expected.join(u" | ").toStdString());
        if (running.state() != QProcess::NotRunning) {
            running.kill();
            running.waitForFinished(20000);
        }
    }
}

} // namespace
