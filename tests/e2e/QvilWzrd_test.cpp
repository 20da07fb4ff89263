#include "foundation/mLogger.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>

namespace {

// Runs the real main program in the test's world root; its log files are the evidence.
class QvilWzrdTest : public qvil::test::InstalledRootTest {
protected:
    void SetUp() override { InstalledRootTest::SetUp(); }

    // The main program's command line is one argument: the text after the program name.
    int Run(const QString& commandLine)
    {
        QProcess wizard;
        wizard.start(
            m_install.isEmpty() ? platform::InstallDir() + u"/QvilWzrd" : m_install + u"/QvilWzrd",
            { commandLine });
        if (!wizard.waitForFinished(30000)) {
            wizard.kill();
            return -1;
        }
        return wizard.exitStatus() == QProcess::NormalExit ? wizard.exitCode() : -1;
    }
    QByteArray ProgramLog() const
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/QvilWzrd.log");
    }
    QByteArray ErrorsLog() const
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    }

    QString m_install;
};

// The lines of the last run in the program log, without the process tag and the time.
QList<QByteArray> LastRun(const QByteArray& log)
{
    QList<QByteArray> lines = log.split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    QList<QByteArray> run;
    for (qsizetype i = lines.size() - 1; i >= 0 && !lines.at(i).trimmed().isEmpty(); --i)
        run.prepend(lines.at(i).mid(5 + 18).trimmed()); // "TAGS " and "MM/DD/YY hh:mm:ss "
    return run;
}

TEST_F(QvilWzrdTest, CommandLinesEndTheirRunWithTheRightLines)
{
    // The program's version as it writes it: major, minor and revision of its file version.
    const QByteArray version = platform::ProgramVersionText().toUtf8();
    const QByteArray versionLine = "Inf[0] in QvilWzrd.exe: { Version=" + version + ", ";
    struct Case {
        QString line;
        QList<QByteArray> run; // the program log's lines of the run
        QByteArray error; // the end of the Errors.log line it adds, or ""
    };
    const Case cases[] = {
        { "",
            { versionLine + "CommandLine=", "Inf[0] in Main: {", "Inf[0] in exitApp(): ->",
                "Inf[0] in Main: }", "Inf[0] in QvilWzrd.exe: }" },
            "" },
        { "test;;A#;1#;;0",
            { versionLine + "CommandLine=test;;A#;1#;;0", "Inf[0] in Main: {",
                "Inf[0] in mMisc::Main: FromZedOvizeza = no", "Inf[0] in exitApp(): ->",
                "Inf[0] in Main: }", "Inf[0] in QvilWzrd.exe: }" },
            "" },
        { ";;;", {}, "" },
        { "NEW;;", {}, "mMisc::Main: invalid argument - NEW" },
        { " new", {}, "mMisc::Main: invalid argument -  new" },
        { "test;;;;;letters", {}, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QByteArray errorsBefore = ErrorsLog();
        // A line the program cannot carry out is a failed run for its caller too.
        ASSERT_EQ(Run(c.line), c.error.isEmpty() ? 0 : 1);
        const QList<QByteArray> run = LastRun(ProgramLog());
        if (!c.run.isEmpty()) {
            EXPECT_EQ(run, c.run);
        }
        EXPECT_TRUE(run.last() == "Inf[0] in QvilWzrd.exe: }") << run.last().toStdString();
        EXPECT_TRUE(run.contains("Inf[0] in exitApp(): ->"));
        const QByteArray added = ErrorsLog().mid(errorsBefore.size());
        if (c.error.isEmpty()) {
            EXPECT_EQ(added, QByteArray());
        } else {
            EXPECT_TRUE(
                added.endsWith(QByteArray(" in (QvilWzrd_" + version + ")" + c.error + "\r\n")))
                << added.toStdString();
        }
    }
}

TEST_F(QvilWzrdTest, ListFilesAfterTwoAtsAreDeletedAfterReading)
{
    const QString keep = RootPath(QStringLiteral("keep.lst"));
    const QString once = RootPath(QStringLiteral("once.lst"));
    qvil::test::WriteFile(keep, "a.doc\r\n");
    qvil::test::WriteFile(once, "b.doc\r\n");
    ASSERT_EQ(Run(u"test;;;;@" + keep + u"#@@" + once + u"#;"), 0);
    EXPECT_TRUE(QFile::exists(keep));
    EXPECT_FALSE(QFile::exists(once));

    // A missing list file is logged and ends nothing but the list.
    ASSERT_EQ(Run(u"test;;;;@@" + RootPath(QStringLiteral("missing.lst")) + u"#;"), 0);
    EXPECT_TRUE(ErrorsLog().contains("mMain.ParseFilesArg"));
}

TEST_F(QvilWzrdTest, FaxConsoleStartsTheTrayAndShowsTheConsole)
{
    // The console is a window: the run asks for it only where someone answers it.
    const qvil::test::DrivingWindows driving;
    // An install folder of the test's own, where the tray is the tray stand-in.
    m_install = RootPath(QStringLiteral("install"));
    QDir().mkpath(m_install);
    for (const char* name : { "QvilWzrd", "English.lng", "LibKorvane.so" })
        ASSERT_TRUE(QFile::link(platform::InstallDir() + u'/' + QLatin1StringView(name),
            m_install + u'/' + QLatin1StringView(name)));
    ASSERT_TRUE(QFile::link(QStringLiteral(QVIL_TRAY_RECEIVER), m_install + u"/Watchpost"));
    const QByteArray previous = qgetenv("QVIL_INSTALL_DIR");
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(m_install));
    const int result = Run(QStringLiteral("faxconsole"));
    qputenv("QVIL_INSTALL_DIR", previous);
    ASSERT_EQ(result, 0);

    const QByteArray received
        = qvil::test::ReadFile(RootPath(QStringLiteral("receiver/commands.txt")));
    const QByteArray starts = qvil::test::ReadFile(RootPath(QStringLiteral("receiver/starts.txt")));
    for (const QByteArray& pid : starts.split('\n')) {
        if (pid.toInt() > 0)
            ::kill(pid.toInt(), SIGKILL);
    }
    EXPECT_EQ(received, "tray 12 ShowConsole\n") << received.toStdString();
}

} // namespace
