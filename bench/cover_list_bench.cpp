// Lists folders of 1,000, 2,500 and 5,000 cover pages as the cover page windows do (the files,
// the stored order of all of them, a watcher's snapshot and a poll) and prints the times, with
// find(1) listing the same folder as the peer. The time should grow linearly.
// Usage: cover_list_bench
#include "foundation/CWinReg.h"
#include "platform/core/WorldRoot.h"
#include "sending_profiles/CFolderEvents.h"
#include "sending_profiles/mCoverCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QTemporaryDir root;
    qputenv("QVIL_ROOT", QFile::encodeName(root.path()));
    QCoreApplication app(argc, argv);
    (void)platform::InitWorldRootForProgram();
    {
        // The modem engine's cover pages, ".pg".
        CWinReg machine;
        if (!machine.InitForWrite(
                CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true))
            return 1;
        machine.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX"));
    }
    const QString folder = mCoverCommon::GetCoverPageFolder(mCoverCommon::kPersonalFolder);
    std::printf("%8s %12s %12s %12s %12s\n", "pages", "list ms", "order ms", "poll ms", "find ms");
    int made = 0;
    for (const int pages : { 1000, 2500, 5000 }) {
        for (; made < pages; ++made) {
            QFile file(folder + QStringLiteral("/page%1.pg").arg(made, 5, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly))
                return 1;
        }
        QElapsedTimer timer;
        timer.start();
        QStringList files;
        mCoverCommon::GetCoverPageFiles(folder, files);
        const qint64 list = timer.restart();
        mCoverCommon::SaveCoverpageOrder(files);
        timer.restart();
        const QStringList ordered = mCoverCommon::LoadCoverpageOrder(files);
        const qint64 order = timer.restart();
        CFolderEvents watcher;
        watcher.Init(folder);
        watcher.DetectChanges();
        const qint64 poll = timer.restart();
        QProcess find;
        find.start(QStringLiteral("find"),
            { folder, QStringLiteral("-maxdepth"), QStringLiteral("1"), QStringLiteral("-iname"),
                QStringLiteral("*.pg") });
        find.waitForFinished(60000);
        const qint64 peer = timer.elapsed();
        if (ordered.size() != pages)
            return 2;
        std::printf("%8d %12lld %12lld %12lld %12lld\n", pages, static_cast<long long>(list),
            static_cast<long long>(order), static_cast<long long>(poll),
            static_cast<long long>(peer));
    }
    return 0;
}
