// The engine's file import of a long fax image: a 300-page image of the imaging program (own
// T.4 coding, the sample charts in turn, fine and standard mixed) imported into a new engine
// file, then appended to it; three runs of each, in milliseconds.
//   import_bench [pages, default 300]
#include "outside/faxtiff/FaxTiff.h"
#include "outside/telvox/TiffPages.h"
#include "outside/telvox/tests/SamplePages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.tif"));
    const QString target = dir.filePath(QStringLiteral("target.tif"));
    faxtiff::Writer writer;
    QString error;
    if (!writer.Open(source, count, &error))
        return 1;
    for (int i = 0; i < count; ++i) {
        if (!writer.AddPage(telvox::test::SamplePage(i % 8, i % 5 != 4), &error))
            return 1;
    }
    if (!writer.Commit(&error))
        return 1;
    for (int run = 0; run < 3; ++run) {
        QFile::remove(target);
        QElapsedTimer timer;
        timer.start();
        if (!telvox::ImportFiles(target, source, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const qint64 fresh = timer.restart();
        if (!telvox::ImportFiles(target, source, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const qint64 appended = timer.restart();
        auto read = telvox::ReadFaxPages(target);
        const qint64 decode = timer.restart();
        auto strips = faxtiff::EncodePages(*read, faxtiff::Coding::LibTiffRows);
        const qint64 code = timer.restart();
        std::printf("  the same pages in two passes: decode %zu pages %lld ms, code them %lld ms\n",
            read->size(), static_cast<long long>(decode), static_cast<long long>(code));
        std::printf("run %d: import of %d pages %lld ms, appended to them %lld ms (%lld bytes)\n",
            run + 1, count, static_cast<long long>(fresh), static_cast<long long>(appended),
            static_cast<long long>(QFileInfo(target).size()));
    }
    return 0;
}
