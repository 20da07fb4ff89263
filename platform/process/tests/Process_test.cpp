#include "platform/process/Process.h"

#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace process = platform::process;
using ProcessTest = qvil::test::WorldRootTest;

constexpr int kTimeoutMs = 20000;

// Writes what it was started with: its command line, show state and folder.
QVIL_TEST_CHILD(ReportStart)
{
    QFile report(args.value(0));
    if (!report.open(QIODevice::WriteOnly))
        return 1;
    report.write(process::CommandLineTail().toUtf8() + '\n');
    report.write(QByteArray::number(process::StartupShowWindow()) + '\n');
    report.write(QDir::currentPath().toUtf8() + '\n');
    // What a detached start gives beside: its own session, no starter to reap it, SIGPIPE
    // ignored and stdin on the null device.
    struct sigaction pipeAction = {};
    ::sigaction(SIGPIPE, nullptr, &pipeAction);
    struct stat in = {};
    struct stat null = {};
    const bool nullInput
        = ::fstat(0, &in) == 0 && ::stat("/dev/null", &null) == 0 && in.st_rdev == null.st_rdev;
    report.write(QByteArray::number(::getsid(0)) + ' ' + QByteArray::number(::getppid()) + ' '
        + (pipeAction.sa_handler == SIG_IGN ? "ignored" : "default") + ' '
        + (nullInput ? "null" : "other") + '\n');
    // Its output and error, and whether a descriptor its starter held (named by the second
    // argument) came along.
    const auto kind = [&null](int fd) -> QByteArray {
        struct stat s = {};
        if (::fstat(fd, &s) != 0)
            return "closed";
        return S_ISCHR(s.st_mode) && s.st_rdev == null.st_rdev ? "null" : "other";
    };
    bool ok = false;
    const int held = args.value(1).toInt(&ok);
    report.write(kind(1) + ' ' + kind(2) + ' ' + (ok ? kind(held) : QByteArray("-")) + '\n');
    return 0;
}

QVIL_TEST_CHILD(WaitForGo)
{
    auto go = platform::kernel::NamedEvent::Open(QStringLiteral("go"));
    return go && go->Wait(kTimeoutMs) == platform::kernel::kWaitObject0 ? 0 : 1;
}

void WritePid(const QString& path)
{
    qvil::test::WriteFile(path + u".part"_qs, QByteArray::number(::getpid()));
    QFile::rename(path + u".part"_qs, path);
}

// A helper: writes its id and stays, or ("hand-on") starts a helper of its own to end with the
// same run and ends.
QVIL_TEST_CHILD(Helper)
{
    WritePid(args.value(0));
    if (args.value(1) == u"hand-on") {
        process::StartOptions options;
        options.endWithRun = process::EndsWithRun();
        platform::ProcessId pid = 0;
        return process::StartProcess(QCoreApplication::applicationFilePath(),
            { u"--qvil-child"_qs, u"Helper"_qs, args.value(2) }, options, &pid);
    }
    QThread::sleep(60);
    return 0;
}

// A run: starts a helper, to end with it or not (first argument "end" or "live"), and stays.
QVIL_TEST_CHILD(Run)
{
    process::StartOptions options;
    options.endWithRun = args.value(0) == u"end";
    platform::ProcessId pid = 0;
    if (process::StartProcess(QCoreApplication::applicationFilePath(),
            QStringList { u"--qvil-child"_qs, u"Helper"_qs } + args.mid(1), options, &pid)
        != 0)
        return 1;
    QThread::sleep(60);
    return 0;
}

QString SelfCommand(const QString& child)
{
    return process::QuoteArgument(QCoreApplication::applicationFilePath())
        + QStringLiteral(" --qvil-child ") + child;
}

TEST_F(ProcessTest, MainCommandLineReachesTheChildByteForByte)
{
    const QString report = RootPath(QStringLiteral("report.txt"));
    const QString work = RootPath(QStringLiteral("work folder"));
    ASSERT_TRUE(QDir().mkpath(work));
    // ";" and "#" separate fields and items, quotes enclose paths, blanks are doubled, and a
    // backslash stands before a quote.
    const QString tail = process::QuoteArgument(report)
        + QStringLiteral(
            " new;;Smith,  John#;+1 (555) 0100#;\"/docs/a b.doc\"#\"C:\\dir\\\"#;12345");
    process::StartOptions options;
    options.workingFolder = work;
    options.showWindow = 0;
    options.applyShowWindow = true;
    platform::ProcessId pid = 0;
    ASSERT_EQ(process::StartCommandLine(
                  SelfCommand(QStringLiteral("ReportStart")) + u' ' + tail, options, &pid),
        0);
    ASSERT_NE(pid, 0u);
    process::ProcessWatch watch(pid);
    ASSERT_EQ(watch.WaitInSlices(10, process::PumpEvents::Yes, kTimeoutMs), process::kWaitObject0);

    const QList<QByteArray> lines = qvil::test::ReadFile(report).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(QString::fromUtf8(lines[0]), QStringLiteral("--qvil-child ReportStart ") + tail);
    EXPECT_EQ(lines[1], "0");
    EXPECT_EQ(QString::fromUtf8(lines[2]), work);
    ASSERT_GE(lines.size(), 4);
    const QList<QByteArray> detached = lines[3].split(' ');
    ASSERT_EQ(detached.size(), 4) << lines[3].toStdString();
    EXPECT_NE(detached[0].toLongLong(), qint64(::getsid(0))) << "a session of its own";
    EXPECT_NE(detached[1].toLongLong(), qint64(::getpid())) << "not the starter's child";
    EXPECT_EQ(detached[2], "ignored");
    EXPECT_EQ(detached[3], "null");
}

// A program started to run on never holds its starter's output: a caller that reads the
// starter's output through a pipe sees its end when the starter ends.
TEST_F(ProcessTest, AStartedProgramHasStreamsOfItsOwnAndNoneOfTheStartersDescriptors)
{
    const QString report = RootPath(QStringLiteral("streams.txt"));
    int pipeEnds[2] = { -1, -1 };
    // Without close-on-exec, as a caller's pipe handed down to this process would be.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    platform::ProcessId pid = 0;
    const std::int32_t started = process::StartProcess(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--qvil-child"), QStringLiteral("ReportStart"), report,
            QString::number(pipeEnds[1]) },
        {}, &pid);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ASSERT_EQ(started, 0);
    process::ProcessWatch watch(pid);
    ASSERT_EQ(watch.Wait(kTimeoutMs), process::kWaitObject0);
    const QList<QByteArray> lines = qvil::test::ReadFile(report).split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[4], "null null closed");
}

TEST_F(ProcessTest, ArgumentListAndDefaultShowState)
{
    const QString report = RootPath(QStringLiteral("r.txt"));
    platform::ProcessId pid = 0;
    ASSERT_EQ(
        process::StartProcess(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--qvil-child"), QStringLiteral("ReportStart"), report }, {}, &pid),
        0);
    process::ProcessWatch watch(pid);
    ASSERT_EQ(watch.Wait(kTimeoutMs), process::kWaitObject0);
    const QList<QByteArray> lines = qvil::test::ReadFile(report).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[1], "-1") << "no show state unless asked for";
}

TEST_F(ProcessTest, StartFailuresGiveWindowsCodes)
{
    platform::ProcessId pid = 99;
    EXPECT_EQ(process::StartCommandLine(QStringLiteral("NoSuchProgram.exe a"), {}, &pid),
        platform::kErrorFileNotFound);
    EXPECT_EQ(pid, 0u);
    EXPECT_EQ(process::StartCommandLine(QString(), {}, &pid), platform::kErrorFileNotFound);
    // A file that may be run but is no program.
    const QString notAProgram = RootPath(QStringLiteral("notes.exe"));
    qvil::test::WriteFile(notAProgram, "plain text\n");
    ASSERT_TRUE(QFile::setPermissions(notAProgram, QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(process::StartCommandLine(process::QuoteArgument(notAProgram), {}, &pid),
        platform::kErrorAccessDenied);
    EXPECT_EQ(pid, 0u);
    process::StartOptions options;
    options.workingFolder = RootPath(QStringLiteral("missing"));
    EXPECT_EQ(process::StartCommandLine(SelfCommand(QStringLiteral("ReportStart")), options, &pid),
        process::kErrorDirectory);
}

// A start that failed is said by the program's own path (a Windows name stands for the
// install folder's program) and the system's words; one that succeeds leaves nothing to say.
TEST_F(ProcessTest, AFailedStartIsNamedByTheProgramsPathWithTheSystemsWords)
{
    const QString notAProgram = RootPath(QStringLiteral("notes"));
    qvil::test::WriteFile(notAProgram, "plain text\n");
    ASSERT_TRUE(QFile::setPermissions(notAProgram, QFile::ReadOwner | QFile::ExeOwner));
    const QString missing = RootPath(QStringLiteral("missing"));
    const struct {
        const char* what;
        QString commandLine;
        QString workingFolder;
        QString program;
        QString reason; // empty: any words
    } cases[] = {
        { "a program the install folder lacks", u"NoSuchProgram.exe a"_qs, {},
            platform::InstallDir() + u"/NoSuchProgram"_qs, u"No such file or directory"_qs },
        { "a path that names none", missing + u"/console.exe /pt x"_qs, {},
            missing + u"/console"_qs, u"No such file or directory"_qs },
        { "a file that is no program", process::QuoteArgument(notAProgram), {}, notAProgram, {} },
        { "a working folder that is not there", SelfCommand(QStringLiteral("ReportStart")), missing,
            QCoreApplication::applicationFilePath(),
            u"its working folder "_qs + missing + u": No such file or directory"_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        process::StartOptions options;
        options.workingFolder = c.workingFolder;
        platform::ProcessId pid = 0;
        EXPECT_NE(process::StartCommandLine(c.commandLine, options, &pid), 0);
        const process::StartFailure failure = process::LastStartFailure();
        EXPECT_EQ(failure.program, c.program);
        if (c.reason.isEmpty()) {
            EXPECT_FALSE(failure.reason.isEmpty());
        } else {
            EXPECT_EQ(failure.reason, c.reason);
        }
    }
    platform::ProcessId pid = 0;
    ASSERT_EQ(
        process::StartCommandLine(
            SelfCommand(QStringLiteral("ReportStart")) + u' ' + RootPath(u"report"_qs), {}, &pid),
        0);
    process::ProcessWatch started(pid);
    EXPECT_EQ(process::LastStartFailure().program, QString());
    EXPECT_EQ(process::LastStartFailure().reason, QString());
    EXPECT_EQ(started.Wait(kTimeoutMs), process::kWaitObject0);
}

TEST_F(ProcessTest, ExeNamesMapToProgramsOfTheInstallFolder)
{
    const QString install = RootPath(QStringLiteral("install"));
    ASSERT_TRUE(QDir().mkpath(install));
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), install + u"/Watchpost"));
    const QByteArray previous = qgetenv("QVIL_INSTALL_DIR");
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(install));
    const QString expected = install + u"/Watchpost";
    for (const char* name : { "Watchpost.exe", "watchpost.EXE", "Watchpost" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(process::ResolveProgram(QString::fromLatin1(name)), expected);
    }
    EXPECT_EQ(process::ResolveProgram(install + u"/WATCHPOST.exe"), expected);
    EXPECT_EQ(process::ResolveProgram(QStringLiteral("Coverdraft.exe")), QString());
    qputenv("QVIL_INSTALL_DIR", previous);
}

TEST_F(ProcessTest, WaitInSlicesKeepsTheEventLoopRunning)
{
    auto go = platform::kernel::NamedEvent::Create(
        QStringLiteral("go"), platform::kernel::EventReset::Manual, false);
    ASSERT_NE(go, nullptr);
    platform::ProcessId pid = 0;
    ASSERT_EQ(process::StartCommandLine(SelfCommand(QStringLiteral("WaitForGo")), {}, &pid), 0);
    process::ProcessWatch watch(pid);
    // Only a timer of this thread releases the child, so the wait ends only when it pumps.
    QTimer::singleShot(20, [&] { go->Set(); });
    EXPECT_EQ(watch.WaitInSlices(0, process::PumpEvents::No, 300), process::kWaitTimeout);
    EXPECT_EQ(watch.WaitInSlices(0, process::PumpEvents::Yes, kTimeoutMs), process::kWaitObject0);
}

TEST_F(ProcessTest, FindsRunningProcessesByProgramName)
{
    const QString name = QCoreApplication::applicationName();
    for (const QString& asked : QStringList { name, name.toUpper() + u".exe" }) {
        SCOPED_TRACE(asked.toStdString());
        const auto found = process::FindProcessesByName(asked);
        EXPECT_NE(
            std::find(found.begin(), found.end(), platform::ProcessId(::getpid())), found.end());
    }
    EXPECT_TRUE(process::FindProcessesByName(QStringLiteral("NoSuchProgram.exe")).empty());
}

} // namespace

namespace {

// Another installation's processes are told apart by the world root they run in.
TEST_F(ProcessTest, TellsTheWorldRootAProcessRunsIn)
{
    EXPECT_EQ(process::ProcessWorldRoot(::getpid()), QDir::cleanPath(Root()));
    const QString other = RootPath(QStringLiteral("elsewhere"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QVIL_ROOT"), other + u'/');
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("/bin/sleep"), { QStringLiteral("30") });
    ASSERT_TRUE(child.waitForStarted(kTimeoutMs));
    EXPECT_EQ(
        process::ProcessWorldRoot(static_cast<platform::ProcessId>(child.processId())), other);
    child.kill();
    child.waitForFinished(kTimeoutMs);
    EXPECT_EQ(process::ProcessWorldRoot(static_cast<platform::ProcessId>(child.processId())), u"");
}

// A started program gets the variables its start names on top of the starter's, and another
// process reads them from its environment.
TEST_F(ProcessTest, AStartedProgramGetsTheVariablesItsStartNames)
{
    process::StartOptions options;
    options.environment << QStringLiteral("QVIL_PRINT_JOB=7-2") << QStringLiteral("EMPTY_ONE=");
    platform::ProcessId pid = 0;
    ASSERT_EQ(process::StartProcess(u"/bin/sleep"_qs, { u"30"_qs }, options, &pid), 0);
    process::ProcessWatch watch(pid);
    const auto environment = process::ProcessEnvironment(pid);
    ASSERT_TRUE(environment.has_value());
    EXPECT_EQ(environment->value("QVIL_PRINT_JOB"), "7-2");
    EXPECT_TRUE(environment->contains("EMPTY_ONE"));
    EXPECT_EQ(environment->value("QVIL_ROOT"), qgetenv("QVIL_ROOT"));
    ::kill(pid_t(pid), SIGKILL);
    EXPECT_EQ(watch.Wait(kTimeoutMs), process::kWaitObject0);
}

// Where nobody collects an orphan that ended (the first process of a container may not), it
// stays a zombie: it still answers a signal 0, yet it runs no more.
TEST_F(ProcessTest, AProcessThatEndedUncollectedRunsNoMore)
{
    EXPECT_TRUE(process::ProcessRuns(platform::ProcessId(::getpid())));
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    // Its end is waited for without collecting it.
    siginfo_t info {};
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(::kill(child, 0), 0) << "a zombie answers a signal 0";
    EXPECT_FALSE(process::ProcessRuns(platform::ProcessId(child)));
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(process::ProcessRuns(platform::ProcessId(child)));
}

// A viewer holds an image open without a lock: the query sees it in any process of the user.
TEST_F(ProcessTest, AFileHeldOpenByAnotherProcessIsSeenUntilItCloses)
{
    const QString file = RootPath(QStringLiteral("fax image.tif"));
    qvil::test::WriteFile(file, "II*");
    EXPECT_FALSE(process::IsFileOpenByAnyProcess(file));
    EXPECT_FALSE(process::IsFileOpenByAnyProcess(RootPath(QStringLiteral("none.tif"))));
    QProcess viewer;
    viewer.start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; echo held; exec sleep 60"),
            QStringLiteral("sh"), file });
    ASSERT_TRUE(viewer.waitForReadyRead(kTimeoutMs));
    EXPECT_TRUE(process::IsFileOpenByAnyProcess(file));
    // The same file by a link counts too.
    ASSERT_TRUE(QFile::link(file, RootPath(QStringLiteral("link.tif"))));
    EXPECT_TRUE(process::IsFileOpenByAnyProcess(RootPath(QStringLiteral("link.tif"))));
    viewer.kill();
    ASSERT_TRUE(viewer.waitForFinished(kTimeoutMs));
    EXPECT_FALSE(process::IsFileOpenByAnyProcess(file));
}

} // namespace

namespace {

// A helper started to end with its run ends when the run is killed, and so does a helper that
// helper started to end with the same run, though its own starter ended long before; a helper
// started without it runs on.
TEST_F(ProcessTest, HelpersStartedToEndWithTheirRunEndWhenItIsKilled)
{
    struct Case {
        const char* name;
        QString mode;
        bool handOn;
        bool endsWithRun;
    };
    const Case cases[] = {
        { "ends with its run", u"end"_qs, false, true },
        { "runs on", u"live"_qs, false, false },
        { "a helper's helper ends with the run", u"end"_qs, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString first = RootPath(u"first-%1.pid"_qs.arg(c.name));
        const QString second = RootPath(u"second-%1.pid"_qs.arg(c.name));
        QStringList args { c.mode, first };
        if (c.handOn)
            args << u"hand-on"_qs << second;
        QProcess run;
        const QStringList command = qvil::test::ChildCommand(u"Run"_qs, args);
        run.start(command.first(), command.mid(1));
        ASSERT_TRUE(run.waitForStarted(kTimeoutMs));
        const QString helperPid = c.handOn ? second : first;
        QDeadlineTimer deadline(kTimeoutMs);
        while (!QFileInfo::exists(helperPid) && !deadline.hasExpired())
            QThread::msleep(10);
        ASSERT_TRUE(QFileInfo::exists(helperPid));
        const auto pid = platform::ProcessId(qvil::test::ReadFile(helperPid).toLongLong());
        process::ProcessWatch helper(pid);
        if (c.handOn) {
            // Its starter has ended; the run has not.
            process::ProcessWatch starter(
                platform::ProcessId(qvil::test::ReadFile(first).toLongLong()));
            ASSERT_EQ(starter.Wait(kTimeoutMs), process::kWaitObject0);
        }
        EXPECT_EQ(helper.Wait(0), process::kWaitTimeout);

        run.kill();
        ASSERT_TRUE(run.waitForFinished(kTimeoutMs));
        if (c.endsWithRun) {
            EXPECT_EQ(helper.Wait(kTimeoutMs), process::kWaitObject0);
        } else {
            EXPECT_EQ(helper.Wait(500), process::kWaitTimeout);
            ::kill(pid_t(pid), SIGKILL);
            EXPECT_EQ(helper.Wait(kTimeoutMs), process::kWaitObject0);
        }
    }
}

} // namespace
