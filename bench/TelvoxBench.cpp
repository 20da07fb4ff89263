// The engine against a bare spandsp harness: the eight test pages (generated charts of the
// kinds the standard eight hold) sent as one fax, through the engine server from one virtual
// modem to the other, and through two spandsp endpoints joined in one loop. Prints the times
// and whether the received pages are pixel-identical to the sent ones.
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "outside/telvox/tests/SamplePages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

extern "C" {
#include <spandsp.h>
#include <tiffio.h>
}

namespace {

struct Ends {
    bool done = false;
    int result = -1;
};

void PhaseE(t30_state_t*, void* user, int code)
{
    auto* e = static_cast<Ends*>(user);
    e->done = true;
    e->result = code;
}

// The bare harness: the loop every spandsp fax test uses, nothing else.
double Bare(const QByteArray& tx, const QByteArray& rx, bool* ok)
{
    QElapsedTimer timer;
    timer.start();
    fax_state_t* a = fax_init(nullptr, 1);
    fax_state_t* b = fax_init(nullptr, 0);
    Ends ea;
    Ends eb;
    for (auto [f, e] : { std::pair { a, &ea }, std::pair { b, &eb } }) {
        t30_state_t* t = fax_get_t30_state(f);
        t30_set_supported_modems(t, T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
        t30_set_supported_compressions(t,
            T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION
                | T30_SUPPORT_T6_COMPRESSION);
        t30_set_ecm_capability(t, 1);
        t30_set_phase_e_handler(t, PhaseE, e);
        fax_set_transmit_on_idle(f, 1);
    }
    t30_set_tx_file(fax_get_t30_state(a), tx.constData(), -1, -1);
    t30_set_rx_file(fax_get_t30_state(b), rx.constData(), -1);
    int16_t ab[160];
    int16_t ba[160];
    while (!(ea.done && eb.done)) {
        const int n1 = fax_tx(a, ab, 160);
        const int n2 = fax_tx(b, ba, 160);
        std::fill(ab + n1, ab + 160, 0);
        std::fill(ba + n2, ba + 160, 0);
        fax_rx(b, ab, 160);
        fax_rx(a, ba, 160);
    }
    fax_free(a);
    fax_free(b);
    *ok = ea.result == T30_ERR_OK && eb.result == T30_ERR_OK;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double Engine(const QString& tx, QString* rxFile, bool* ok)
{
    telvox::TelvoxControl control;
    int received = 0;
    control.Events()->Advise([&](const platform::com::EventInfo& e,
                                 std::vector<platform::com::Variant>& a) {
        if (e.position == telvox::kEventFaxLogAdd && a[0].ToInt32().value() == telvox::kAddReceived)
            received = a[1].ToInt32().value();
    });
    QElapsedTimer timer;
    timer.start();
    (void)control.Put(3, tx);
    (void)control.Put(5, QStringLiteral("5550102"));
    (void)control.Call(42);
    const QDeadlineTimer deadline(300000);
    while (received == 0 && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    *ok = received > 0;
    if (*ok) {
        auto fax = control.Get(48, { platform::com::Variant(std::int32_t { received }) });
        *rxFile = fax->ToObject()->Get(7).value().ToText().value();
    }
    return ms;
}

bool Identical(const QString& a, const QString& b)
{
    auto pa = telvox::ReadFaxPages(a);
    auto pb = telvox::ReadFaxPages(b);
    return pa && pb && *pa == *pb;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("QVIL_ROOT", root.path().toUtf8());
    qputenv("QVIL_INSTALL_DIR", QVIL_STAGE_DIR);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    std::vector<telvox::FaxPage> pages;
    for (int k = 0; k < 8; ++k)
        pages.push_back(telvox::test::SamplePage(k));
    const QString tx = root.filePath(QStringLiteral("eight.tif"));
    QString error;
    if (!telvox::WriteFaxPages(tx, pages, &error) || !telvox::EnsureDefaultModems(&error)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
        return 1;
    }

    std::vector<double> bare;
    std::vector<double> engine;
    bool bareOk = true;
    bool engineOk = true;
    for (int i = 0; i < runs; ++i) {
        const QString rx = root.filePath(QStringLiteral("bare%1.tif").arg(i));
        bool ok = false;
        bare.push_back(Bare(tx.toLocal8Bit(), rx.toLocal8Bit(), &ok));
        bareOk = bareOk && ok && Identical(tx, rx);
        QString rxFile;
        engine.push_back(Engine(tx, &rxFile, &ok));
        engineOk = engineOk && ok && Identical(tx, rxFile);
    }
    telvox::StopEngineServer();

    const double b = Median(bare);
    const double e = Median(engine);
    std::printf("eight test pages, one fax, %d runs (median)\n", runs);
    std::printf("bare spandsp harness : %8.1f ms  pages identical: %s\n", b, bareOk ? "yes" : "NO");
    std::printf(
        "engine (server, line): %8.1f ms  pages identical: %s\n", e, engineOk ? "yes" : "NO");
    std::printf("ratio engine / bare  : %8.2f (target 1.5 or less)\n", e / b);
    return bareOk && engineOk ? 0 : 1;
}
