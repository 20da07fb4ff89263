// The options dialog's opening: "QvilWzrd config;" until the dialog is shown, against the
// same program with the verb "test", which ends at once; the runs alternate. Prints the
// median milliseconds of each and their ratio.
//   config_bench <install folder> <runs>
// Runs in the world root of $QVIL_ROOT (set up by bench/config.sh).
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTimeoutMs = 60000;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: config_bench <install folder> <runs>\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/QvilWzrd");
    const int runs = std::max(1, std::atoi(argv[2]));
    std::vector<double> shownMs;
    std::vector<double> endedMs;
    namespace win = platform::windows;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer took;
        QProcess wizard;
        took.start();
        wizard.start(program, { QStringLiteral("config;") });
        const platform::Hwnd form
            = win::WaitForWindow(QString(), QStringLiteral("QvilOffice Options"), kTimeoutMs,
                win::Visibility::Shown, [&] { return wizard.state() == QProcess::NotRunning; });
        if (form == 0) {
            std::fprintf(stderr, "config_bench: the options dialog did not show\n");
            return 1;
        }
        shownMs.push_back(double(took.nsecsElapsed()) / 1e6);
        (void)win::ClickControl(form, QStringLiteral("btnCancel"));
        if (!wizard.waitForFinished(kTimeoutMs)) {
            wizard.kill();
            wizard.waitForFinished();
        }

        QProcess quick;
        took.restart();
        quick.start(program, { QStringLiteral("test") });
        quick.waitForFinished(kTimeoutMs);
        endedMs.push_back(double(took.nsecsElapsed()) / 1e6);
    }
    const double shown = Median(shownMs);
    const double ended = Median(endedMs);
    std::printf("%-40s %10.1f ms\n", "QvilWzrd config; until shown", shown);
    std::printf("%-40s %10.1f ms\n", "QvilWzrd test (ends at once)", ended);
    std::printf("%-40s %10.2f\n", "ratio", ended > 0 ? shown / ended : 0.0);
    return 0;
}
