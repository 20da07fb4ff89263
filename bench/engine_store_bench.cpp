// The engine's store at 100 and at 10,000 faxes: the time of a submit and of a list of the
// outbox, each through a real engine server, and the ratio of the large store to the small.
// The history is written straight into a store of the earlier layout, which the server takes
// over on start, so both layouts can be measured with the same program.
#include "bench/EngineStoreFill.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TiffPages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kOutbox = 20; ///< failed faxes in the outbox besides those submitted
constexpr int kRounds = 60;

QString S(const char* text)
{
    return QString::fromLatin1(text);
}

bool FillStore(int count)
{
    return bench::FillEngineStore(count, [](int id) {
        // Half sent, half received, and a few failed ones that the outbox shows.
        int log = id % 2 ? telvox::kLogSent : telvox::kLogReceived;
        int queue = id % 2 ? telvox::kQueueSent : telvox::kQueueReceived;
        if (id <= kOutbox) {
            log = telvox::kLogFailed;
            queue = telvox::kQueueFailed;
        }
        return QJsonObject { { S("ID"), id }, { S("Log"), log }, { S("Queue"), queue },
            { S("Number"), S("5550102") }, { S("Files"), S("/nonexistent/RX%1.tif").arg(id) },
            { S("Pages"), 3 }, { S("PagesSent"), 3 }, { S("Status"), S("Completed") },
            { S("StatusIDX"), 0 }, { S("Date"), S("01-02-2026") }, { S("Time"), S("10:11") },
            { S("ToName"), S("Someone at a company with a long name") },
            { S("Subject"), S("A subject line of ordinary length for a fax") } };
    });
}

struct Costs {
    double submitMs = 0;
    double listMs = 0;
    bool ok = false;
};

Costs Measure(int count, const QString& document)
{
    QTemporaryDir root;
    qputenv("QVIL_ROOT", root.path().toUtf8());
    Costs costs;
    QString error;
    telvox::ModemsConfig config;
    config.modems = { telvox::VirtualModem { 1, S("5550101") } };
    if (!telvox::WriteModemsConfig(config, &error) || !FillStore(count))
        return costs;
    telvox::EngineClient client;
    if (!client.Connect(telvox::EngineClient::StartServer::Yes))
        return costs;
    // Scheduled far ahead, so the submitted faxes wait in the queue.
    const QJsonObject fax { { S("Files"), document }, { S("Number"), S("5550102") },
        { S("Date"), S("12-31-2099") }, { S("Time"), S("23:00") } };
    const QJsonObject list { { S("op"), S("list") }, { S("log"), 5 },
        { S("query"), S("LOG=8 or LOG=1 or LOG=2") } };
    // One round of each first, so the server has started and taken its store over.
    costs.ok = client.Request(list).has_value();
    QElapsedTimer timer;
    qint64 submitNs = 0;
    qint64 listNs = 0;
    int listed = 0;
    for (int i = 0; costs.ok && i < kRounds; ++i) {
        timer.start();
        const auto submitted = client.Request({ { S("op"), S("submit") }, { S("fax"), fax } });
        submitNs += timer.nsecsElapsed();
        timer.start();
        const auto answer = client.Request(list);
        listNs += timer.nsecsElapsed();
        costs.ok = submitted && submitted->value(S("ok")).toBool() && answer;
        if (answer)
            listed = int(answer->value(S("ids")).toArray().size());
    }
    (void)client.Request({ { S("op"), S("shutdown") } });
    costs.ok = costs.ok && listed == kOutbox + kRounds;
    costs.submitMs = double(submitNs) / 1e6 / kRounds;
    costs.listMs = double(listNs) / 1e6 / kRounds;
    return costs;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const QString document = work.filePath(S("page.tif"));
    QString error;
    telvox::FaxPage blank;
    blank.width = 1728;
    blank.height = 2200;
    blank.bits = QByteArray(blank.BytesPerRow() * blank.height, '\0');
    if (!telvox::WriteFaxPages(document, { blank }, &error)) {
        std::fprintf(stderr, "engine_store_bench: %s\n", qPrintable(error));
        return 1;
    }
    const Costs small = Measure(100, document);
    const Costs large = Measure(10000, document);
    if (!small.ok || !large.ok) {
        std::fprintf(stderr, "engine_store_bench: the engine did not answer as expected\n");
        return 1;
    }
    std::printf("%-8s %12s %12s\n", "faxes", "submit ms", "list ms");
    std::printf("%-8d %12.3f %12.3f\n", 100, small.submitMs, small.listMs);
    std::printf("%-8d %12.3f %12.3f\n", 10000, large.submitMs, large.listMs);
    std::printf("ratio 10,000 / 100: submit %.2f, list %.2f (1.00 is flat)\n",
        large.submitMs / small.submitMs, large.listMs / small.listMs);
    return 0;
}
