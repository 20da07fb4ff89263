// The send path of one document: "sendnow" from its start until the main program has handed
// the fax to the engine and ended (the engine server already running, the first-use choice
// made), the median of several runs, each in a fresh, set-up world root. Then the start-up
// share: each program of the path started once with nothing to do.
//   send_path_bench <install folder> <document> [runs, default 3]
// Prints "accepted_ms <median>" and "startup_ms <sum> (<program> <ms> ...)".
#include "foundation/CWinReg.h"
#include "outside/telvox/EngineClient.h"
#include "platform/core/FileVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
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

bool HasSentFax(const QString& root)
{
    QDirIterator it(
        root, { QStringLiteral("Fax*.tif") }, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext();
}

// One run: its wall time, or -1 when no fax reached the engine.
qint64 SendOnce(const QString& root, const QString& document)
{
    if (!SetUpRoot(root)) {
        std::fprintf(stderr, "send_path_bench: the root cannot be set up\n");
        return -1;
    }
    telvox::EngineClient engine;
    if (!engine.Connect(telvox::EngineClient::StartServer::Yes, 60000)) {
        std::fprintf(stderr, "send_path_bench: the engine does not answer\n");
        return -1;
    }
    QProcess run;
    QElapsedTimer timer;
    timer.start();
    run.start(g_install + u"/QvilWzrd", { u"sendnow;;Bench#;555-0102#;" + document + u'#' });
    const bool ended = run.waitForFinished(30 * 60 * 1000);
    const qint64 elapsed = timer.elapsed();
    const bool sent = ended && run.exitCode() == 0 && HasSentFax(root);
    if (!sent) {
        std::fprintf(stderr, "send_path_bench: QvilWzrd %s with %d; %s\n",
            ended ? "ended" : "did not end", run.exitCode(),
            HasSentFax(root) ? "a fax was sent" : "no fax was sent");
        QFile errors(root + u"/appdata/Korvane/QvilOffice/Logs/Errors.log");
        if (errors.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "%s", errors.readAll().right(2000).constData());
    }
    telvox::StopEngineServer();
    return sent ? elapsed : -1;
}

qint64 Median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// A program of the path started with arguments that give it nothing to do: the median of 5.
qint64 StartUp(const QString& program, const QStringList& arguments)
{
    std::vector<qint64> times;
    for (int i = 0; i < 5; ++i) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(g_install + u'/' + program, arguments);
        process.waitForFinished(60000);
        times.push_back(timer.elapsed());
    }
    return Median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: send_path_bench <install folder> <document> [runs]\n");
        return 2;
    }
    g_install = QDir(args.at(1)).absolutePath();
    // The engine's server is started from the install folder.
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(g_install));
    const QString document = args.at(2);
    const int runs = args.size() > 3 ? std::max(args.at(3).toInt(), 1) : 3;
    QTemporaryDir work;
    std::vector<qint64> times;
    for (int i = 0; i < runs; ++i) {
        const qint64 ms = SendOnce(work.path() + u"/run-" + QString::number(i), document);
        if (ms < 0) {
            std::fprintf(stderr, "send_path_bench: run %d sent no fax\n", i + 1);
            return 1;
        }
        times.push_back(ms);
    }
    std::printf("accepted_ms %lld\n", static_cast<long long>(Median(times)));

    // The start-up of the four programs a "sendnow" starts one after another, in a set-up root
    // whose spool folder is empty.
    if (!SetUpRoot(work.path() + u"/startup"))
        return 1;
    struct Program {
        const char* name;
        QStringList arguments;
    };
    const Program programs[] = {
        { "QvilWzrd", { QStringLiteral("nosuchverb") } },
        { "QvilPrintTo", {} },
        { "Jobmirror", {} },
        { "console", { QStringLiteral("spool;silent;") } },
    };
    qint64 sum = 0;
    QString parts;
    for (const Program& program : programs) {
        const qint64 ms = StartUp(QString::fromLatin1(program.name), program.arguments);
        sum += ms;
        parts += QStringLiteral(" %1 %2").arg(QString::fromLatin1(program.name)).arg(ms);
    }
    std::printf("startup_ms %lld (%s)\n", static_cast<long long>(sum), qPrintable(parts.trimmed()));
    return 0;
}
