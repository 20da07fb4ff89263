// Every program with windows, started as from ssh, cron or a script (no display set), says in
// one line that no display could be opened and ends with 1, never with Qt's abort.
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "tests/e2e/InstalledRootTest.h"

#include <QProcess>

namespace {

constexpr int kNoDisplayTimeoutMs = 60000;

class NoDisplayTest : public qvil::test::InstalledRootTest {
protected:
    struct Run {
        int exitCode = -1; // -1: ended by a signal
        QStringList lines; // the standard error's lines
    };

    static Run RunWithoutDisplay(const QString& program, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(QString::fromLatin1(name));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(platform::InstallDir() + u'/' + program, arguments);
        Run run;
        if (!process.waitForFinished(kNoDisplayTimeoutMs)) {
            ADD_FAILURE() << program.toStdString() << " did not end";
            process.kill();
            process.waitForFinished(kNoDisplayTimeoutMs);
            return run;
        }
        if (process.exitStatus() == QProcess::NormalExit)
            run.exitCode = process.exitCode();
        run.lines
            = QString::fromUtf8(process.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        return run;
    }
};

TEST_F(NoDisplayTest, EveryProgramWithWindowsSaysSoInOneLineAndEndsWithOne)
{
    const QString document = RootPath(QStringLiteral("documents/doc1.txt"));
    qvil::test::WriteFile(document, "hello\n");
    const QString target = RootPath(QStringLiteral("sendto/Fax Recipient.Shellmenu"));
    struct Case {
        const char* program;
        QStringList arguments;
    };
    const Case cases[] = {
        { "QvilWzrd", { QStringLiteral("about") } },
        { "QvilSendTo", { target, document } },
        { "QvilBrowse", { QStringLiteral("qvilfax:http%3A%2F%2F127.0.0.1%2F") } },
        { "QvilDesktop", {} },
        { "OutlookHost", {} },
        // A start with a file to mail too.
        { "OutlookHost", { QStringLiteral("/a"), document } },
        { "Coverdraft", {} },
        { "Watchpost", {} },
        { "OfficeHost", { QStringLiteral("--word") } },
        { "fxscover", {} },
        // The imaging program's runs with windows: a spool run that shows its progress.
        { "console", { QStringLiteral("spool;") } },
        { "QvilPdfView", { QStringLiteral("/viewer") } },
        // The print helper draws text with Qt's fonts, through the same application object.
        { "QvilPrintTo", { document, QStringLiteral("QvilOutlook") } },
    };
    const QString errorsLog = platform::log::LogFolder() + u"/Errors.log";
    for (const Case& c : cases) {
        const QString program = QString::fromLatin1(c.program);
        SCOPED_TRACE(c.program);
        const qsizetype logged
            = qvil::test::ReadFile(errorsLog).count("no display could be opened");
        const Run run = RunWithoutDisplay(program, c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        // One line, and only it: Qt's own complaints would make several.
        const QString said = program
            + QStringLiteral(": no display could be opened (DISPLAY is not set); set DISPLAY, or "
                             "QT_QPA_PLATFORM=offscreen to run without one");
        EXPECT_EQ(run.lines.join(u'\n').toStdString(), said.toStdString());
        EXPECT_EQ(qvil::test::ReadFile(errorsLog).count("no display could be opened"), logged + 1);
    }
}

// The print helpers that hand their work to a program with windows say at once, in that
// program's one line, that no display could be opened: the PDF viewer's print request does not
// wait for a viewer that cannot start, and the image viewer's entry fails as its imaging program
// did, where it ended with success.
TEST_F(NoDisplayTest, PrintRequestsSayAtOnceThatNoDisplayCouldBeOpened)
{
    const QString pdf = RootPath(QStringLiteral("documents/A.pdf"));
    qvil::test::WriteFile(pdf, "%PDF-1.4\n");
    const QString tiff = RootPath(QStringLiteral("documents/Fax FM12.tif"));
    qvil::test::WriteFile(tiff, QByteArray("II*\0", 4));
    const QString errorsLog = platform::log::LogFolder() + u"/Errors.log";
    const QString line = QStringLiteral(": no display could be opened (DISPLAY is not set); set "
                                        "DISPLAY, or QT_QPA_PLATFORM=offscreen to run without one");
    struct Case {
        const char* program;
        QStringList arguments;
        const char* says; // the program whose line it is
    };
    const Case cases[] = {
        { "QvilPdfView", { QStringLiteral("/pt"), pdf, QStringLiteral("QvilOutlook") },
            "QvilPdfView" },
        { "rundll32",
            { QStringLiteral("shimgvw.dll,ImageView_PrintTo"), QStringLiteral("/pt"), tiff,
                QStringLiteral("QvilOutlook") },
            "console" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Run run = RunWithoutDisplay(QString::fromLatin1(c.program), c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.lines.join(u'\n').toStdString(),
            QString(QString::fromLatin1(c.says) + line).toStdString());
    }
    // The request learnt why the viewer ended; it did not wait for it until its time was up.
    EXPECT_FALSE(qvil::test::ReadFile(errorsLog).contains("did not start in time"))
        << qvil::test::ReadFile(errorsLog).toStdString();
}

// The usage of Send To needs no display: it is told before any window could be wanted.
TEST_F(NoDisplayTest, SendToTellsItsUsageWithoutADisplay)
{
    const Run run = RunWithoutDisplay(QStringLiteral("QvilSendTo"), {});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.lines.join(u'\n').toStdString(),
        "usage: QvilSendTo <target.Shellmenu> <file or folder>...");
}

} // namespace
