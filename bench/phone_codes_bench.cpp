// The desktop program's phone codes on a database of 200,000 lines: reading it into its index
// once, then a number formatted as at each key press (country and area code looked up),
// against Python's configparser reading the same file and looking up the same area code.
// Prints the medians in milliseconds and microseconds.
//   phone_codes_bench <database.ini> <runs> [python]
#include "desktop/CPhoneCodes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The peer: load and one look-up, timed inside Python; "<load ms> <lookup us>".
const char kPeer[] = R"(
import configparser, sys, time
t0 = time.perf_counter()
ini = configparser.ConfigParser(strict=False, interpolation=None)
ini.optionxform = str
ini.read(sys.argv[1], encoding='utf-8')
t1 = time.perf_counter()
for _ in range(1000):
    name = ini['Germany'].get('301234')
t2 = time.perf_counter()
assert name == 'Area 301234', name
print((t1 - t0) * 1000, (t2 - t1) * 1000)
)";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: phone_codes_bench <database.ini> <runs> [python]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = std::max(1, std::atoi(argv[2]));
    const QString python = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("python3");
    const desktop::TextLookup prefix = [] { return QStringLiteral("00"); };
    const desktop::TextLookup country = [] { return QStringLiteral("DE"); };
    std::vector<double> loadMs;
    std::vector<double> keyUs;
    std::vector<double> peerLoadMs;
    std::vector<double> peerLookupUs;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        desktop::CPhoneCodes codes;
        codes.SetFile(path);
        loadMs.push_back(timer.nsecsElapsed() / 1e6);
        // The first number also builds the country table and the area-code lengths.
        QString shown;
        for (int key = 0; key < 1000; ++key) {
            timer.restart();
            shown = desktop::FormatNumber(
                QStringLiteral("+49 301234 567"), codes, prefix, country, nullptr);
            keyUs.push_back(timer.nsecsElapsed() / 1e3);
        }
        if (shown != u"+49-301234-567 Germany") {
            std::fprintf(stderr, "phone_codes_bench: shown as %s\n", qPrintable(shown));
            return 1;
        }
        QProcess peer;
        peer.start(python, { QStringLiteral("-c"), QString::fromLatin1(kPeer), path });
        if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
            std::fprintf(stderr, "phone_codes_bench: the peer failed: %s\n",
                peer.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> figures = peer.readAllStandardOutput().trimmed().split(' ');
        peerLoadMs.push_back(figures.value(0).toDouble());
        peerLookupUs.push_back(figures.value(1).toDouble());
    }
    std::printf("read into the index:  %9.1f ms   configparser read: %9.1f ms   (%.2f times)\n",
        Median(loadMs), Median(peerLoadMs), Median(loadMs) / Median(peerLoadMs));
    std::printf("a number formatted:   %9.1f us   configparser get:  %9.3f us\n", Median(keyUs),
        Median(peerLookupUs));
    std::printf("slowest number of %zu: %.1f us\n", keyUs.size(),
        *std::max_element(keyUs.begin(), keyUs.end()));
    return 0;
}
