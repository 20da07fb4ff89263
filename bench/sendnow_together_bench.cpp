// Runs started at the same moment take turns: the time for one "sendnow" run of a one-page
// letter, and for N runs started together in one root until the last has handed its fax to the
// engine, against N times the single run. Each measurement uses a fresh, set-up world root.
//   sendnow_together_bench <install folder> [runs, default 10]
#include "foundation/CWinReg.h"
#include "outside/telvox/EngineClient.h"
#include "platform/core/FileVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QString g_install;

bool SetUpRoot(const QString& root)
{
    QDir().mkpath(root);
    qputenv("QVIL_ROOT", QFile::encodeName(root));
    QProcess setup;
    setup.start(g_install + u"/QvilSetup", {});
    if (!setup.waitForFinished(120000) || setup.exitCode() != 0)
        return false;
    CWinReg key;
    return key.InitForWrite(
               CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), false)
        && key.SetString(
            QStringLiteral("frmSendnowFirstTime.Show"), platform::ProgramVersionText());
}

// Starts count runs at once; the wall time until the last ended, or -1 when one failed.
qint64 RunTogether(const QString& root, int count)
{
    std::vector<std::unique_ptr<QProcess>> runs;
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= count; ++i) {
        const QString letter = root + u"/letter-" + QString::number(i) + u".txt";
        QFile file(letter);
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        file.write("Letter number " + QByteArray::number(i) + "\r\n");
        file.close();
        auto run = std::make_unique<QProcess>();
        run->start(g_install + u"/QvilWzrd", { u"sendnow;;Bob#;555-0102#;" + letter + u'#' });
        runs.push_back(std::move(run));
    }
    bool ok = true;
    for (auto& run : runs)
        ok = run->waitForFinished(600000) && run->exitCode() == 0 && ok;
    const qint64 elapsed = timer.elapsed();
    telvox::StopEngineServer();
    return ok ? elapsed : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: sendnow_together_bench <install folder> [runs]\n");
        return 2;
    }
    g_install = args.at(1);
    const int count = args.size() > 2 ? args.at(2).toInt() : 10;
    QTemporaryDir work;
    qint64 single = 0;
    constexpr int kSingles = 3;
    for (int i = 0; i < kSingles; ++i) {
        const QString root = work.path() + u"/single-" + QString::number(i);
        if (!SetUpRoot(root)) {
            std::fprintf(stderr, "set-up failed\n");
            return 1;
        }
        const qint64 ms = RunTogether(root, 1);
        if (ms < 0) {
            std::fprintf(stderr, "a single run failed\n");
            return 1;
        }
        single += ms;
    }
    single /= kSingles;
    const QString root = work.path() + u"/together";
    if (!SetUpRoot(root))
        return 1;
    const qint64 together = RunTogether(root, count);
    if (together < 0) {
        std::fprintf(stderr, "a run of the %d failed\n", count);
        return 1;
    }
    std::printf("one run: %lld ms; %d runs together: %lld ms; against %d single runs: %.2f "
                "(goal 1.20 or less)\n",
        static_cast<long long>(single), count, static_cast<long long>(together), count,
        double(together) / double(single * count));
    return 0;
}
