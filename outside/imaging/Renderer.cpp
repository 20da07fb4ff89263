#include "outside/imaging/Renderer.h"

#include "platform/core/Module.h"

#include <QCoreApplication>
#include <QDir>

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

std::unique_ptr<QCoreApplication> MakeGuiApplication(int& argc, char** argv)
{
    const Renderer* renderer = LoadRenderer();
    return renderer ? renderer->makeGuiApplication(argc, argv) : nullptr;
}

} // namespace imaging
