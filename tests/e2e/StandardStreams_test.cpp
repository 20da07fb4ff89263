// Programs started with a standard stream closed (`2>&-` in a shell, or a starter that hands
// none) keep the stream on the null device: nothing they open later takes its number and
// receives what they write to their standard output or error, and they end as they do with all
// three open.
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/VirtualDisplay.h"

#include <QFile>
#include <QProcess>
#include <functional>
#include <unistd.h>

namespace {

namespace win = platform::windows;

constexpr int kStreamsTimeoutMs = 120000;
// A run that fails at once ends well within this; one that hangs never does.
constexpr int kHangTimeoutMs = 60000;
constexpr int kNoneClosed = -1;

class StandardStreamsTest : public qvil::test::InstalledRootTest {
protected:
    // Starts an install folder's program with the descriptor closed (kNoneClosed: all open),
    // the rest as QProcess gives them.
    static void Start(QProcess& program, const QString& name, const QStringList& arguments,
        int closed, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        program.setProcessEnvironment(env);
        program.setChildProcessModifier([closed] {
            if (closed != kNoneClosed)
                ::close(closed);
        });
        program.start(platform::InstallDir() + u'/' + name, arguments);
    }

    // The exit code of a run that ends by itself; -1 when it crashed or did not end.
    static int RunToEnd(const QString& name, const QStringList& arguments, int closed,
        const QProcessEnvironment& env, int timeoutMs = kStreamsTimeoutMs)
    {
        QProcess program;
        Start(program, name, arguments, closed, env);
        if (!program.waitForFinished(timeoutMs)) {
            program.kill();
            program.waitForFinished(kStreamsTimeoutMs);
            return -1;
        }
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    // What the process's descriptor is open on.
    static std::string DescriptorTarget(qint64 pid, int fd)
    {
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd))
            .toStdString();
    }

    QProcessEnvironment Scripted(const QString& answers) const
    {
        const QString script = RootPath(QStringLiteral("dialogs"));
        qvil::test::WriteFile(script, answers.toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
        return env;
    }
};

// Runs that end by themselves, failing or not, end with the same code whichever stream is
// closed.
struct EndingCase {
    const char* what;
    QString program;
    QStringList arguments;
    int exitCode; ///< with all three open
};

void ExpectSameEndWithEachStreamClosed(
    const EndingCase& c, const std::function<int(const EndingCase&, int closed)>& run)
{
    for (const int closed : { kNoneClosed, 0, 1, 2 }) {
        SCOPED_TRACE(QStringLiteral("%1, descriptor %2 closed")
                         .arg(QLatin1String(c.what))
                         .arg(closed)
                         .toStdString());
        EXPECT_EQ(run(c, closed), c.exitCode);
    }
}

TEST_F(StandardStreamsTest, MainProgramRunsKeepTheirExitCodeWithAStreamClosed)
{
    const QString missing = RootPath(QStringLiteral("documents/missing.pdf"));
    const EndingCase cases[] = {
        { "the main program's empty verb", u"QvilWzrd"_qs, { u"test"_qs }, 0 },
        { "a sendnow of a missing document, its message answered", u"QvilWzrd"_qs,
            { u"sendnow;;Bob#;5550102#;"_qs + missing + u"#;"_qs }, 1 },
        { "a verb that does not exist", u"QvilWzrd"_qs, { u"nosuchverb"_qs }, 1 },
    };
    for (const EndingCase& c : cases)
        ExpectSameEndWithEachStreamClosed(c, [&](const EndingCase& row, int closed) {
            return RunToEnd(row.program, row.arguments, closed, Scripted(u"1\n"_qs));
        });
}

TEST_F(StandardStreamsTest, OtherProgramsKeepTheirExitCodeWithAStreamClosed)
{
    const EndingCase cases[] = {
        { "the set-up's help", u"QvilSetup"_qs, { u"--help"_qs }, 0 },
        { "the set-up with an unknown option", u"QvilSetup"_qs, { u"--nosuch"_qs }, 2 },
        { "Send To without files", u"QvilSendTo"_qs, {}, 2 },
        { "the browser without a link", u"QvilBrowse"_qs, {}, 2 },
        { "the mail program with a version it does not have", u"OutlookHost"_qs,
            { u"--version"_qs, u"99"_qs }, 2 },
        { "the cover page editor printing a page that is not there", u"Coverdraft"_qs,
            { u"/p"_qs, RootPath(QStringLiteral("documents/missing.cov")) }, 1 },
    };
    for (const EndingCase& c : cases)
        ExpectSameEndWithEachStreamClosed(c, [&](const EndingCase& row, int closed) {
            return RunToEnd(row.program, row.arguments, closed, Scripted(u"1\n"_qs));
        });
}

// Programs that run on (the tray, the desktop window, the mail program, the cover page editor,
// a run whose message waits for the user) hold the null device on the closed descriptor once
// their windows are up.
TEST_F(StandardStreamsTest, ProgramsThatRunOnHoldTheNullDeviceOnTheClosedStream)
{
    const QString missing = RootPath(QStringLiteral("documents/missing.pdf"));
    struct Case {
        const char* what;
        QString program;
        QStringList arguments;
    };
    const Case cases[] = {
        { "the tray", u"Watchpost"_qs, {} },
        { "the desktop fax window", u"QvilDesktop"_qs, {} },
        { "the mail program", u"OutlookHost"_qs, {} },
        { "the cover page editor", u"Coverdraft"_qs, {} },
        { "a failed sendnow whose message is shown", u"QvilWzrd"_qs,
            { u"sendnow;;Bob#;5550102#;"_qs + missing + u"#;"_qs } },
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QVIL_DIALOG_SCRIPT"));
    // A driver answers their windows: the failed run's message waits for it.
    env.insert(QString::fromLatin1(platform::forms::kWindowDriverVariable), QStringLiteral("1"));
    for (const Case& c : cases) {
        for (const int closed : { 0, 1, 2 }) {
            SCOPED_TRACE(QStringLiteral("%1, descriptor %2 closed")
                             .arg(QLatin1String(c.what))
                             .arg(closed)
                             .toStdString());
            QProcess program;
            Start(program, c.program, c.arguments, closed, env);
            ASSERT_TRUE(program.waitForStarted(kStreamsTimeoutMs));
            const auto pid = platform::ProcessId(program.processId());
            // Its first window is up: its settings, logs and connections are open by now.
            const bool up = qvil::test::PumpUntil(
                [&] {
                    if (program.state() == QProcess::NotRunning)
                        return true;
                    for (const win::WindowInfo& window : win::EnumWindows()) {
                        if (window.process == pid)
                            return true;
                    }
                    return false;
                },
                kStreamsTimeoutMs);
            ASSERT_TRUE(up && program.state() == QProcess::Running)
                << "it ended" << (program.exitStatus() == QProcess::CrashExit ? " by a signal" : "")
                << " with " << program.exitCode() << ": "
                << program.readAllStandardError().toStdString();
            EXPECT_EQ(DescriptorTarget(program.processId(), closed), "/dev/null");
            program.terminate();
            if (!program.waitForFinished(kStreamsTimeoutMs))
                program.kill();
            program.waitForFinished(kStreamsTimeoutMs);
        }
    }
}

// A run from a shell without a runtime folder (XDG_RUNTIME_DIR unset, as from ssh or cron), on a
// display or on the headless platform, writes its own line on standard error and nothing else:
// not the toolkit's notice of the missing folder, nor the headless platform's of a window it
// cannot raise.
TEST_F(StandardStreamsTest, ARunWithoutARuntimeFolderWritesOnlyItsOwnLine)
{
    qvil::test::VirtualDisplay display;
    if (display.Display().isEmpty())
        QVIL_SKIP_OR_FAIL(display.Why().toStdString());
    const QString missing = RootPath(QStringLiteral("documents/missing.pdf"));
    const QString missingImage = RootPath(QStringLiteral("documents/missing.tif"));
    const struct {
        const char* what;
        QString program;
        QStringList arguments;
        QString line; // its whole standard error
    } rows[] = {
        { "a verb that does not exist", u"QvilWzrd"_qs, { u"nosuchverb"_qs },
            u"QvilWzrd: no such verb: nosuchverb (QvilWzrd --help lists the verbs)"_qs },
        { "a sendnow of a missing document, its message answered", u"QvilWzrd"_qs,
            { u"sendnow;;Bob#;5550102#;"_qs + missing + u"#;"_qs },
            u"QvilWzrd: The document '"_qs + missing + u"' does not exist."_qs },
        { "the imaging program with a missing image", u"console"_qs, { missingImage },
            u"console: "_qs + missingImage + u" does not exist"_qs },
        { "the browser without a link", u"QvilBrowse"_qs, {},
            u"usage: QvilBrowse <qvilfax:address>"_qs },
    };
    for (const bool headless : { false, true }) {
        QProcessEnvironment env = headless ? Scripted(u"1\n"_qs) : display.Environment();
        if (headless) {
            env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        } else {
            env.insert(
                u"QVIL_DIALOG_SCRIPT"_qs, Scripted(u"1\n"_qs).value(u"QVIL_DIALOG_SCRIPT"_qs));
        }
        env.remove(u"XDG_RUNTIME_DIR"_qs);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (headless ? ", headless" : ", on a display"));
            QProcess program;
            Start(program, row.program, row.arguments, kNoneClosed, env);
            ASSERT_TRUE(program.waitForFinished(kHangTimeoutMs));
            EXPECT_NE(program.exitCode(), 0);
            EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()).toStdString(),
                QString(row.line + u'\n').toStdString());
        }
    }
}

// On a display, a failing run whose standard error is closed must not write its reason into the
// display's connection: it would never end.
TEST_F(StandardStreamsTest, AFailingRunOnADisplayWithStandardErrorClosedEnds)
{
    qvil::test::VirtualDisplay display;
    if (display.Display().isEmpty())
        QVIL_SKIP_OR_FAIL(display.Why().toStdString());
    QProcessEnvironment env = display.Environment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), RootPath(QStringLiteral("dialogs")));
    qvil::test::WriteFile(RootPath(QStringLiteral("dialogs")), "1\n");
    const QString missing = RootPath(QStringLiteral("documents/missing.pdf"));
    struct Case {
        const char* what;
        QString line;
        int exitCode;
    };
    const Case cases[] = {
        { "a missing document", u"sendnow;;Bob#;5550102#;"_qs + missing + u"#;"_qs, 1 },
        { "a verb that does not exist", u"nosuchverb"_qs, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunToEnd(u"QvilWzrd"_qs, { c.line }, 2, env, kHangTimeoutMs), c.exitCode);
    }
}

} // namespace
