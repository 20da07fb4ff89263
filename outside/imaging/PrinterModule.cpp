// The document printer module "QvilPrint.so": text and pictures printed with Qt's GUI alone,
// so the print of a letter loads neither poppler nor Qt Network.
#include "outside/imaging/DocumentPrint.h"
#include "outside/imaging/ImagingWindows.h"
#include "outside/imaging/Renderer.h"

#include <QCoreApplication>

extern "C" __attribute__((visibility("default"))) const void* QvilDocumentPrinter()
{
    static const imaging::Renderer printer {
        .makeGuiApplication = imaging::MakeApplicationWithWindows,
        .renderSpoolPages = nullptr,
        .printFileToPrinter = imaging::PrintTextOrPicture,
        .showSpoolProgress = nullptr,
        .showFaxImage = nullptr,
        .convertToPicture = nullptr,
        .scanToScanFolder = nullptr,
    };
    return &printer;
}
