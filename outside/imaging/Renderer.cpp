/*
 * Chooses the module that draws or prints a document and hands out its table of functions. The
 * choice depends on the document's type and on whether the renderer is already in the process. It
 * is worked out anew on each call, so "letter.txt" can move from the smaller module to the
 * renderer once that is loaded. A null table becomes a null application.
 */
#include "outside/imaging/Renderer.h"

#include "outside/imaging/PrintFile.h"
#include "platform/core/Module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <dlfcn.h>

namespace imaging {

const Renderer* LoadRenderer()
{
    return static_cast<const Renderer*>(platform::ModuleEntry(kRendererModule, kRendererEntry));
}

QString RendererMissingText()
{
    return QStringLiteral("the renderer %1 cannot be loaded")
        .arg(QDir(platform::ModuleFolder()).filePath(kRendererModule));
}

namespace {

// Whether text and pictures go to the smaller module: a process that has the renderer loaded
// (the imaging program's windows) prints them with it rather than load a second copy.
bool PrintsWithoutRenderer(const QString& path)
{
    const DocumentType type = TypeOfDocument(path);
    if (type != DocumentType::Text && type != DocumentType::Picture)
        return false;
    const QByteArray renderer
        = QFile::encodeName(QDir(platform::ModuleFolder()).filePath(kRendererModule));
    // RTLD_NOLOAD loads nothing: it gives a handle only when the library is already resident. That
    // handle counts as a reference, which dlclose must give back.
    void* loaded = ::dlopen(renderer.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (loaded)
        ::dlclose(loaded);
    return loaded == nullptr;
}

} // namespace

const Renderer* LoadPrinterFor(const QString& path)
{
    if (!PrintsWithoutRenderer(path))
        return LoadRenderer();
    return static_cast<const Renderer*>(platform::ModuleEntry(kPrinterModule, kPrinterEntry));
}

QString PrinterMissingText(const QString& path)
{
    // Repeats LoadPrinterFor's test, so the text names the module that was tried unless the
    // renderer was loaded in between.
    if (!PrintsWithoutRenderer(path))
        return RendererMissingText();
    return QStringLiteral("the document printer %1 cannot be loaded")
        .arg(QDir(platform::ModuleFolder()).filePath(kPrinterModule));
}

std::unique_ptr<QCoreApplication> MakeGuiApplicationFor(const QString& path, int& argc, char** argv)
{
    const Renderer* printer = LoadPrinterFor(path);
    return printer ? printer->makeGuiApplication(argc, argv) : nullptr;
}

std::unique_ptr<QCoreApplication> MakeGuiApplication(int& argc, char** argv)
{
    const Renderer* renderer = LoadRenderer();
    return renderer ? renderer->makeGuiApplication(argc, argv) : nullptr;
}

} // namespace imaging
