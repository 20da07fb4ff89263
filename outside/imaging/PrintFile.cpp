#include "outside/imaging/PrintFile.h"

#include "outside/imaging/Renderer.h"

#include <QFileInfo>
#include <QUrl>

namespace imaging {

bool IsWebAddress(const QString& location)
{
    if (!location.contains(QStringLiteral("://")))
        return false;
    const QString scheme = QUrl(location).scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

std::expected<QString, QString> PrintableLocation(const QString& location)
{
    // A file address names a local file, which prints by its own type.
    const QString path = location.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)
        ? QUrl(location).toLocalFile()
        : location;
    if (!IsWebAddress(path)) {
        const QFileInfo info(path);
        if (!info.isFile())
            return std::unexpected(QStringLiteral("%1 does not exist").arg(location));
        if (info.size() == 0)
            return std::unexpected(QStringLiteral("%1 is empty").arg(location));
    }
    return path;
}

std::expected<int, QString> PrintFile(const QString& location, const QString& printer, int maxPages)
{
    if (auto printable = PrintableLocation(location); !printable)
        return std::unexpected(printable.error());
    const Renderer* renderer = LoadRenderer();
    if (!renderer)
        return std::unexpected(RendererMissingText());
    return renderer->printFileToPrinter(location, printer, maxPages);
}

} // namespace imaging
