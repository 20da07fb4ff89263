// Renders merged cover pages to fax-width 1-bit bitmaps through Sheetpaint, loaded as its
// callers load it, and prints the time per page.
// Usage: cover_page_bench [pages] [page.pg]
#include "outside/sheetpaint/Sheetpaint.h"
#include "platform/gdi/Gdi.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const QByteArray stage = QVIL_STAGE_DIR;
    const QByteArray pagePath = argc > 2 ? QByteArray(argv[2]) : stage + "/CoverPages/Standard.pg";
    const QByteArray libraryPath = stage + "/" + sheetpaint::kLibrary;
    void* library = dlopen(libraryPath.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s\n", dlerror());
        return 1;
    }
    auto create = reinterpret_cast<PgCreateFn>(dlsym(library, "pg_Create"));
    auto createBitmap = reinterpret_cast<PgCreateBitmapFn>(dlsym(library, "pg_CreateBitmap"));
    auto destroy = reinterpret_cast<PgDeleteFn>(dlsym(library, "pg_Delete"));

    PgFields fields {};
    fields.FaxTime = { 2024, 3, 5, 14, 9, 5, 7, 0 };
    fields.TotalPages = 3;
    fields.RecipientName = "Ada Recipient";
    fields.RecipientFaxNumber = "+1 555 0100";
    fields.SenderName = "Sam Sender";
    fields.SenderFaxId = "QVIL-01";
    fields.Subject = "Quarterly figures";
    fields.Comments = "Please call back before noon.";
    fields.SenderCompany = "Smith & Sons";
    fields.RecipientCompany = "Example Holdings";
    fields.SenderFaxNumber = "+1 555 0199";
    fields.SenderVoiceNumber = "+1 555 0198";
    fields.Extra = "";

    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    for (int i = 0; i < pages; ++i) {
        fields.CurrentPage = i + 1;
        PgDocument* page = create(pagePath.constData());
        if (!page) {
            std::fprintf(stderr, "cannot open %s\n", pagePath.constData());
            return 1;
        }
        platform::gdi::HBITMAP bitmap(createBitmap(page, 1728, 2156, &fields));
        bytes += bitmap->ToImage().sizeInBytes(); // the 1-bit page a fax carries
        destroy(page);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("sheetpaint pages=%d total_ms=%.1f per_page_ms=%.2f bytes=%lld\n", pages, ms,
        ms / pages, static_cast<long long>(bytes));
    return 0;
}
