// A registry hive that cannot be used stops the main program at once: the user is told which
// file and why, once, "Errors.log" has the cause, the run ends with an error, and the file is
// kept exactly as it was for recovery.
#include "foundation/mLogger.h"
#include "platform/core/WorldRoot.h"
#include "tests/e2e/InstalledRootTest.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <functional>

namespace {

using DamagedHiveTest = qvil::test::InstalledRootTest;

TEST_F(DamagedHiveTest, SendNowTellsTheCauseOnceAndKeepsTheHive)
{
    const QString registry = platform::RootFolderPath(platform::RootFolder::Registry);
    const QString document = RootPath(QStringLiteral("letter.txt"));
    qvil::test::WriteFile(document, "Dear Bob,\r\nhello.\r\n");
    struct Case {
        const char* what;
        QString hive;
        QString file;
        std::function<void(const QString& file)> damage;
    };
    const Case cases[] = {
        { "a user hive of garbage", QStringLiteral("HKEY_CURRENT_USER"), registry + u"/user.db",
            [](const QString& file) {
                qvil::test::WriteFile(file, QByteArray("not a hive at all ").repeated(500));
            } },
        { "a machine hive cut short", QStringLiteral("HKEY_LOCAL_MACHINE"),
            registry + u"/machine.db",
            [](const QString& file) {
                // The set-up ended, so all it wrote is in the hive file itself.
                ASSERT_FALSE(QFileInfo::exists(file + u"-wal"));
                QFile hive(file);
                ASSERT_GT(hive.size(), 3 * 4096);
                ASSERT_TRUE(hive.resize(hive.size() - 4096));
            } },
    };
    const QString errorsLog = mLogger::GetLogFolder() + u"/Errors.log";
    const QString script = RootPath(QStringLiteral("dialogs"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.damage(c.file));
        const QByteArray damaged = qvil::test::ReadFile(c.file);
        const qsizetype logged = qvil::test::ReadFile(errorsLog).size();
        QFile::remove(script + u".shown");

        QProcess wizard;
        qvil::test::StartMainProgram(wizard, u"sendnow;;Bob#;555-0102#;" + document + u"#", script);
        ASSERT_TRUE(wizard.waitForFinished(60000));
        EXPECT_EQ(wizard.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(wizard.exitCode(), 0);

        const QStringList shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"))
                                      .split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
        EXPECT_TRUE(shown[0].contains(c.file)) << shown[0].toStdString();
        const QString added = QString::fromUtf8(qvil::test::ReadFile(errorsLog).mid(logged));
        EXPECT_TRUE(added.contains(c.hive + u" (" + c.file + u") cannot be used"))
            << added.toStdString();
        // Only the cause: no misleading consequences of settings read as missing.
        EXPECT_EQ(added.count(u"Err["), 1) << added.toStdString();
        EXPECT_EQ(qvil::test::ReadFile(c.file), damaged);

        // Put back a sound pair of hives for the next case.
        QDir(registry).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
    }
}

} // namespace
