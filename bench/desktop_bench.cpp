// The desktop program against a minimal Qt Widgets program, in one run, alternating:
//  - a start that is not the first, to the first paint: from the start until the shown window
//    answers a control message (its first paint is done in that event loop turn);
//  - a digit key to the repainted number: from a typed "5" until the number field answers
//    the longer text, against a QLineEdit taking the key the same way.
// Prints the median milliseconds of each and the ratios (goals: at most 3 and at most 2).
//   desktop_bench <runs> <install folder> <minimal program>
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace {

namespace win = platform::windows;

constexpr int kBoundMs = 30000;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Program {
    QString path;
    QString caption;
    QString numberControl;
};

// Starts the program and returns its window once it is shown and answers; the milliseconds
// taken in *ms.
platform::Hwnd StartToPaint(QProcess& process, const Program& program, double* ms)
{
    QElapsedTimer timer;
    timer.start();
    process.start(program.path, {});
    const platform::Hwnd window = win::WaitForWindow(QString(), program.caption, kBoundMs,
        win::Visibility::Shown, [&] { return process.state() == QProcess::NotRunning; });
    if (window == 0 || !win::GetControlText(window, {}).has_value())
        return 0;
    *ms = timer.nsecsElapsed() / 1e6;
    return window;
}

double KeyToNumber(platform::Hwnd window, const Program& program)
{
    const QString before = win::GetControlText(window, program.numberControl).value_or(QString());
    QElapsedTimer timer;
    timer.start();
    if (!win::TypeText(window, {}, QStringLiteral("5")))
        return -1;
    while (win::GetControlText(window, program.numberControl).value_or(before) == before) {
        if (timer.elapsed() > kBoundMs)
            return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

void End(QProcess& process, platform::Hwnd window, const QString& closeButton)
{
    if (closeButton.isEmpty())
        (void)win::CloseWindow(window);
    else
        (void)win::ClickControl(window, closeButton);
    if (!process.waitForFinished(kBoundMs)) {
        process.kill();
        process.waitForFinished(kBoundMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "desktop_bench <runs> <install folder> <minimal program>\n");
        return 2;
    }
    const int runs = std::max(1, QString::fromLocal8Bit(argv[1]).toInt());
    const Program desktop { QString::fromLocal8Bit(argv[2]) + QStringLiteral("/QvilDesktop"),
        QStringLiteral("QvilOffice Desktop Fax"), QStringLiteral("TEXT_NUMBER") };
    const Program minimal { QString::fromLocal8Bit(argv[3]), QStringLiteral("Minimal"),
        QStringLiteral("txtNumber") };

    // The first start (first run, the wizard) is not measured: it is let through and closed.
    {
        QProcess first;
        double ignored = 0;
        const platform::Hwnd window = StartToPaint(first, desktop, &ignored);
        const platform::Hwnd wizard = win::WaitForWindow(QString(),
            QStringLiteral("New Fax Wizard - Cover Page"), kBoundMs, win::Visibility::Shown);
        if (window == 0 || wizard == 0 || !win::ClickControl(wizard, QStringLiteral("btnCancel"))) {
            std::fprintf(stderr, "the first start did not come up\n");
            return 1;
        }
        while (!win::ClickControl(window, QStringLiteral("BUTTON_CLOSE")))
            QCoreApplication::processEvents();
        first.waitForFinished(kBoundMs);
    }

    std::vector<double> start[2];
    std::vector<double> key[2];
    const Program* programs[2] = { &minimal, &desktop };
    for (int run = 0; run < runs; ++run) {
        for (int p = 0; p < 2; ++p) {
            QProcess process;
            double ms = 0;
            const platform::Hwnd window = StartToPaint(process, *programs[p], &ms);
            if (window == 0) {
                std::fprintf(stderr, "no window of %s\n", qPrintable(programs[p]->path));
                return 1;
            }
            start[p].push_back(ms);
            for (int k = 0; k < 5; ++k) {
                const double keyMs = KeyToNumber(window, *programs[p]);
                if (keyMs < 0) {
                    std::fprintf(stderr, "no key answer of %s\n", qPrintable(programs[p]->path));
                    return 1;
                }
                key[p].push_back(keyMs);
            }
            End(process, window, p == 1 ? QStringLiteral("BUTTON_CLOSE") : QString());
        }
    }
    // The tray the desktop started ends with the bench: every process of the table but ours.
    std::set<platform::ProcessId> others;
    for (const win::WindowInfo& info : win::EnumWindows())
        others.insert(info.process);
    for (const platform::ProcessId pid : others)
        QProcess::execute(QStringLiteral("kill"), { QString::number(pid) });

    const double minimalStart = Median(start[0]);
    const double desktopStart = Median(start[1]);
    const double minimalKey = Median(key[0]);
    const double desktopKey = Median(key[1]);
    std::printf("%-44s %10s %10s %8s\n", "", "minimal", "desktop", "ratio");
    std::printf("%-44s %10.1f %10.1f %8.2f  (goal: at most 3)\n",
        "start, not the first, to the first paint (ms)", minimalStart, desktopStart,
        desktopStart / minimalStart);
    std::printf("%-44s %10.2f %10.2f %8.2f  (goal: at most 2)\n",
        "digit key to the repainted number (ms)", minimalKey, desktopKey, desktopKey / minimalKey);
    std::printf("runs: %d starts and %d keys each\n", runs, runs * 5);
    return 0;
}
