// The console's refill of the inbox at 1,000 and 10,000 engine faxes (the tray's thread does it
// at every fax event), then a sort by size; against the engine server handing the same records
// to a client in one request. The stores are filled as engine_store_bench fills them.
#include "bench/EngineStoreFill.h"
#include "console/ConsoleSort.h"
#include "console/frmConsole.h"
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/forms/ReportListView.h"
#include "tray/frmTelvox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kRounds = 5;

QString S(const char* text)
{
    return QString::fromLatin1(text);
}

bool FillStore(int count)
{
    return bench::FillEngineStore(count, [](int id) {
        return QJsonObject { { S("ID"), id }, { S("Log"), telvox::kLogReceived },
            { S("Queue"), telvox::kQueueReceived }, { S("Number"), S("5550102") },
            { S("Files"), S("/nonexistent/RX%1.tif").arg(id) }, { S("Pages"), 3 },
            { S("PagesSent"), 3 }, { S("Status"), S("Completed") }, { S("StatusIDX"), 0 },
            { S("RemoteID"), S(" 5550101 ") }, { S("SentDate"), S("01-02-2026") },
            { S("SentTime"), QStringLiteral("%1:%2").arg(id / 60 % 24).arg(id % 60) },
            { S("Date"), S("01-02-2026") }, { S("Time"), S("10:11") },
            { S("ToName"), S("Someone at a company with a long name") },
            { S("Subject"), S("A subject line of ordinary length for a fax") } };
    });
}

struct Costs {
    double refillMs = 0;
    double sortMs = 0;
    double serverMs = 0;
    int rows = 0;
};

std::optional<Costs> Measure(int count)
{
    QTemporaryDir root;
    qputenv("QVIL_ROOT", root.path().toUtf8());
    QString error;
    telvox::ModemsConfig config;
    config.modems = { telvox::VirtualModem { 1, S("5550101") } };
    if (!telvox::WriteModemsConfig(config, &error) || !FillStore(count))
        return std::nullopt;
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, S("Software\\Korvane\\QvilOffice"), true)
        || !reg.SetString(S("!PhoneFaxAPI"), S("TELVOX")) || telvox::WriteTelvoxRegistration() != 0)
        return std::nullopt;
    Costs costs;
    {
        telvox::EngineClient client;
        if (!client.Connect(telvox::EngineClient::StartServer::Yes))
            return std::nullopt;
        const QJsonObject list { { S("op"), S("list") }, { S("log"), telvox::kLogReceived },
            { S("records"), true } };
        (void)client.Request(list);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kRounds; ++i) {
            const auto answer = client.Request(list);
            if (!answer || answer->value(S("faxes")).toArray().size() != count)
                return std::nullopt;
        }
        costs.serverMs = double(timer.nsecsElapsed()) / 1e6 / kRounds;
    }
    frmConsole console;
    console.Load(); // the first fill, which also starts the engine control
    platform::forms::ReportListView* list = console.GetListView(S("INBOX"));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRounds; ++i)
        console.FillFolder(S("INBOX"), false);
    costs.refillMs = double(timer.nsecsElapsed()) / 1e6 / kRounds;
    costs.rows = list->RowCount();
    timer.start();
    for (int i = 0; i < kRounds; ++i)
        ConsoleSort::SortListView_(*list, S("INBOX"), S("Size"), i % 2);
    costs.sortMs = double(timer.nsecsElapsed()) / 1e6 / kRounds;
    console.m_bCanUnload = true;
    console.Unload();
    tray::frmTelvox::Instance().Unload();
    telvox::StopEngineServer();
    return costs;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    telvox::RegisterTelvoxClasses();
    const auto small = Measure(1000);
    const auto large = Measure(10000);
    if (!small || !large || small->rows != 1000 || large->rows != 10000) {
        std::fprintf(stderr, "console_refill_bench: the console did not list every fax\n");
        return 1;
    }
    std::printf("%-8s %12s %12s %12s %14s\n", "faxes", "refill ms", "sort ms", "server ms",
        "refill us/row");
    for (const auto& [n, c] : { std::pair { 1000, *small }, std::pair { 10000, *large } })
        std::printf("%-8d %12.1f %12.1f %12.1f %14.2f\n", n, c.refillMs, c.sortMs, c.serverMs,
            c.refillMs * 1000 / n);
    std::printf("per-row refill 10,000 / 1,000: %.2f (1.00 is flat); refill / server at 10,000: "
                "%.2f\n",
        (large->refillMs / 10000) / (small->refillMs / 1000), large->refillMs / large->serverMs);
    return 0;
}
