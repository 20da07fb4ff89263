// The C exports of the cover page renderer library. Nothing may throw across them.
#include "outside/sheetpaint/Sheetpaint.h"

#include "native/PgDocument.h"
#include "platform/print/PrintDocument.h"
#include "platform/print/Spooler.h"

#include <QGuiApplication>

#define PG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Text needs Qt's GUI application; a caller without one (a plain C program) gets an
// offscreen one on its first call.
void EnsureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "Sheetpaint";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* application = new QGuiApplication(argc, argv);
    Q_UNUSED(application);
}

} // namespace

PG_EXPORT PgDocument* pg_Create(const char* path)
{
    try {
        if (!path)
            return nullptr;
        EnsureGuiApplication();
        return PgDocument::Open(QString::fromUtf8(path)).release();
    } catch (...) {
        return nullptr;
    }
}

PG_EXPORT std::int32_t pg_Draw(
    PgDocument* page, platform::gdi::DeviceContext* dc, const PgRect* rect, const PgFields* fields)
{
    try {
        if (!page || !dc || !rect)
            return sheetpaint::kEFail;
        return page->Render(*dc, { rect->left, rect->top, rect->right, rect->bottom }, fields);
    } catch (...) {
        return sheetpaint::kEFail;
    }
}

PG_EXPORT platform::gdi::Bitmap* pg_CreateBitmap(
    PgDocument* page, std::int32_t width, std::int32_t height, const PgFields* fields)
{
    try {
        if (!page)
            return nullptr;
        platform::gdi::HBITMAP bitmap = page->CreateBitmap(width, height, fields);
        if (!bitmap)
            return nullptr;
        // The caller owns the bitmap: hand out a copy it can delete on its own.
        return new platform::gdi::Bitmap(std::move(*bitmap));
    } catch (...) {
        return nullptr;
    }
}

PG_EXPORT std::int32_t pg_Print(
    PgDocument* page, const PgFields* fields, const char* device, const char*, const char*)
{
    try {
        if (!page || !device)
            return -1;
        EnsureGuiApplication();
        platform::print::PrintDocument document;
        const std::int32_t started = document.StartDoc(QString::fromUtf8(device), page->FileName());
        if (started == platform::print::kErrorInvalidPrinterName)
            return -1; // no device context for a printer that does not exist
        if (started != 0)
            return -2;
        // From here a failure aborts the document, so no half-printed job stays queued.
        const auto surface = document.StartPageSurface();
        if (!surface) {
            document.AbortDoc();
            return -3;
        }
        platform::gdi::DeviceContext dc(surface);
        if (page->RenderToPrinter(dc, fields) != 0) {
            document.AbortDoc();
            return -4;
        }
        if (document.EndPage() != 0) {
            document.AbortDoc();
            return -5;
        }
        return document.EndDoc() == 0 ? 0 : -6;
    } catch (...) {
        return -1;
    }
}

PG_EXPORT void pg_Delete(PgDocument* page)
{
    delete page;
}
