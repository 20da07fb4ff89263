// The console's View of an engine fax with a cover page and a 100-page document, from the
// command until the viewer is started, against tiffcp joining the same pages (the rendered
// cover page and the document) into one TIFF.
#include "console/frmConsole.h"
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "outside/telvox/CoverPage.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/shell/Shell.h"
#include "tray/frmTelvox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRounds = 5;
constexpr int kPages = 100;

QString S(const char* text)
{
    return QString::fromLatin1(text);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("QVIL_ROOT", root.path().toUtf8());
    telvox::RegisterTelvoxClasses();
    QString error;
    telvox::ModemsConfig config;
    config.modems = { telvox::VirtualModem { 1, S("5550101") } };
    CWinReg reg;
    if (!telvox::WriteModemsConfig(config, &error)
        || !reg.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, S("Software\\Korvane\\QvilOffice"), true)
        || !reg.SetString(S("!PhoneFaxAPI"), S("TELVOX")) || telvox::WriteTelvoxRegistration() != 0
        || !Lang().InitEx(S("Watchpost"))) {
        std::fprintf(stderr, "console_view_bench: no engine set-up: %s\n", qPrintable(error));
        return 1;
    }
    // A document of 100 fine pages, each with a few marks, as a scanner or printer makes them.
    std::vector<telvox::FaxPage> pages;
    for (int i = 0; i < kPages; ++i) {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 2156;
        page.bits = QByteArray(page.BytesPerRow() * page.height, '\0');
        for (int row = 100 + i; row < page.height; row += 37)
            page.bits[page.BytesPerRow() * row + (row % page.BytesPerRow())] = char(0xff);
        pages.push_back(std::move(page));
    }
    const QString doc = root.filePath(S("document.tif"));
    const QString cover = root.filePath(S("Standard.pg"));
    if (!telvox::WriteFaxPages(doc, pages, &error)
        || !QFile::copy(platform::InstallDir() + S("/CoverPages/Standard.pg"), cover)) {
        std::fprintf(stderr, "console_view_bench: %s\n", qPrintable(error));
        return 1;
    }
    std::int32_t id = 0;
    {
        telvox::TelvoxControl c;
        const QDateTime later = QDateTime::currentDateTime().addYears(1);
        const bool put = c.Put(2, later.toString(S("MM-dd-yyyy"))) && c.Put(11, S("10:00"))
            && c.Put(3, doc) && c.Put(21, cover) && c.Put(5, S("5550102")) && c.Put(6, S("Bob"))
            && c.Put(10, S("Figures"));
        if (put) {
            if (const auto submitted = c.Call(42))
                id = submitted->ToInt32().value_or(0);
        }
    }
    if (id == 0) {
        std::fprintf(stderr, "console_view_bench: the fax was not queued\n");
        return 1;
    }
    // The peer's input: the same cover page, rendered once.
    const QString coverTif = root.filePath(S("cover.tif"));
    telvox::CoverPageFields fields;
    fields.subject = S("Figures");
    const auto coverPage = telvox::RenderCoverPage(cover, fields, telvox::FaxResolution::Fine);
    if (!coverPage || !telvox::WriteFaxPages(coverTif, { *coverPage }, &error)) {
        std::fprintf(stderr, "console_view_bench: no cover page\n");
        return 1;
    }

    QElapsedTimer timer;
    std::vector<double> viewMs;
    qint64 started = -1;
    platform::shell::SetDesktopOpener([&](const QString&, const QString&) {
        started = timer.nsecsElapsed();
        return true;
    });
    frmConsole console;
    console.Load();
    const QString key = S("TV") + QString::number(id);
    for (int i = 0; i <= kRounds; ++i) {
        started = -1;
        timer.start();
        console.ItemOpen(key, S("OUTBOX"));
        if (started < 0) {
            std::fprintf(stderr, "console_view_bench: the viewer was not started\n");
            return 1;
        }
        if (i > 0) // the first round starts the engine control
            viewMs.push_back(double(started) / 1e6);
    }
    console.m_bCanUnload = true;
    console.Unload();
    tray::frmTelvox::Instance().Unload();
    telvox::StopEngineServer();

    std::vector<double> peerMs;
    for (int i = 0; i < kRounds; ++i) {
        const QString out = root.filePath(QStringLiteral("joined%1.tif").arg(i));
        timer.start();
        const int rc = QProcess::execute(S("tiffcp"), { coverTif, doc, out });
        peerMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (rc != 0) {
            std::fprintf(stderr, "console_view_bench: tiffcp failed (is libtiff-tools there?)\n");
            return 1;
        }
    }
    const double view = Median(viewMs);
    const double peer = Median(peerMs);
    std::printf("%-34s %10s\n", "median of 5", "ms");
    std::printf("%-34s %10.1f\n", "console View until the viewer starts", view);
    std::printf("%-34s %10.1f\n", "tiffcp cover + 100 pages", peer);
    std::printf("View / tiffcp: %.2f (bound: 2.00)\n", view / peer);
    return 0;
}
