// What a caller of the main program reads from its output: the programs a run starts to run on
// (the engine, the tray, the print watcher) never hold the caller's pipe after the run ended.
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kRunTimeoutMs = 180000;

class RunOutputTest : public qvil::test::InstalledRootTest {
protected:
    struct PipedRun {
        int exitCode = -1;
        QByteArray output; // standard output and error together, as "2>&1 |" reads them
        bool pipeEnded = false; // the pipe had no writer left once the run had ended
    };

    // Runs the main program with its standard output and error on one pipe, as
    // `QvilWzrd LINE 2>&1 | cat` does, and looks at the pipe once the program has ended.
    PipedRun Run(const QString& commandLine)
    {
        PipedRun run;
        int ends[2] = { -1, -1 };
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const QString script = RootPath(QStringLiteral("dialogs"));
        qvil::test::WriteFile(script, {});
        QProcess wizard;
        const int writeEnd = ends[1];
        wizard.setChildProcessModifier([writeEnd] {
            ::dup2(writeEnd, STDOUT_FILENO);
            ::dup2(writeEnd, STDERR_FILENO);
        });
        qvil::test::StartMainProgram(wizard, commandLine, script);
        ::close(ends[1]);
        const bool ended = wizard.waitForFinished(kRunTimeoutMs);
        EXPECT_TRUE(ended) << commandLine.toStdString();
        run.exitCode = wizard.exitStatus() == QProcess::NormalExit ? wizard.exitCode() : -1;
        // The program has ended and its descriptors with it: only a process it left running
        // can still hold the pipe's writing end.
        ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
            if (n > 0) {
                run.output.append(buffer, n);
                continue;
            }
            run.pipeEnded = n == 0;
            break;
        }
        ::close(ends[0]);
        if (!ended)
            wizard.kill();
        return run;
    }

    static bool Running(const QString& program)
    {
        for (const auto& p : RootProcesses()) {
            if (p.name == program)
                return true;
        }
        return false;
    }

    // Ends what a run left running, so the next run starts it again.
    static void EndRootProcesses()
    {
        std::vector<std::unique_ptr<platform::process::ProcessWatch>> watches;
        for (const auto& p : RootProcesses()) {
            watches.push_back(std::make_unique<platform::process::ProcessWatch>(p.pid));
            ::kill(pid_t(p.pid), SIGKILL);
        }
        for (const auto& watch : watches)
            EXPECT_EQ(watch->Wait(kRunTimeoutMs), platform::process::kWaitObject0);
    }
};

TEST_F(RunOutputTest, ProgramsARunStartsDoNotHoldItsCallersOutput)
{
    SetUserValue(QStringLiteral("Software\\Korvane\\QvilOffice"),
        QStringLiteral("frmSendnowFirstTime.Show"), platform::ProgramVersionText());
    const QString document = RootPath(QStringLiteral("letter.txt"));
    qvil::test::WriteFile(document, "A letter of one line.\n");
    struct Case {
        const char* what;
        QString line;
        const char* runsOn; // the program the run leaves running
        bool window = false; // the run is for a window, which only a driver lets it ask for
    };
    const Case cases[] = {
        { "a fax sent while the engine is down", u"sendnow;;Bob#;555-0102#;" + document + u"#",
            "Telvox4" },
        { "the fax console, which starts the tray", QStringLiteral("faxconsole"), "Watchpost",
            true },
        { "stop, which starts the tray to stop the engine's fax", QStringLiteral("stop"),
            "Watchpost" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<qvil::test::DrivingWindows> driving;
        if (c.window)
            driving.emplace();
        const PipedRun run = Run(c.line);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(Running(QString::fromLatin1(c.runsOn)))
            << c.runsOn << " does not run: the case shows nothing";
        EXPECT_TRUE(run.pipeEnded) << "a program the run started holds the caller's output";
        EndRootProcesses();
    }
}

} // namespace
