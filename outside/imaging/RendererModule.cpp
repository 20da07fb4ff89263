// The renderer module "QvilRender.so": its one entry point hands out the imaging program's
// drawing functions.
#include "outside/imaging/DocumentPrint.h"
#include "outside/imaging/ImagingWindows.h"
#include "outside/imaging/Renderer.h"
#include "outside/imaging/SpoolPages.h"

#include <QCoreApplication>

// Returns one table with every drawing function set, where the smaller module leaves most null.
// The table is static, so the pointer outlives the call, and C linkage keeps the name unmangled
// for the lookup by kRendererEntry.
extern "C" __attribute__((visibility("default"))) const void* QvilImagingRenderer()
{
    static const imaging::Renderer renderer {
        .makeGuiApplication = imaging::MakeApplicationWithWindows,
        .renderSpoolPages = imaging::RenderSpoolPages,
        .printFileToPrinter = imaging::PrintFileToPrinter,
        .showSpoolProgress = imaging::ShowSpoolProgress,
        .showFaxImage = imaging::ShowFaxImage,
        .convertToPicture = imaging::ConvertToPicture,
        .scanToScanFolder = imaging::ScanToScanFolder,
    };
    return &renderer;
}
