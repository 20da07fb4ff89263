// The C exports of the cover page renderer library. Nothing may throw across them.
#include "native/Sheetpaint.h"

#include "native/PgDocument.h"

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
    PgDocument* page, const PgFields*, const char* device, const char*, const char*)
{
    // No printer device context exists yet: every printer counts as one that cannot be opened.
    Q_UNUSED(page);
    Q_UNUSED(device);
    return -1;
}

PG_EXPORT void pg_Delete(PgDocument* page)
{
    delete page;
}
