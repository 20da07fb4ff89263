#include "cover_editor/KeptPages.h"

#include "cover_editor/CLyt2Doc.h"
#include "platform/core/KeptWork.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace keptpages {

namespace {

constexpr qint64 kMaxOriginBytes = 64 * 1024;

std::expected<void, QString> WriteWhole(const QString& path, const QByteArray& bytes)
{
    if (auto written = platform::WriteWholeFile(path, bytes); !written)
        return std::unexpected(path + u": " + written.error());
    return {};
}

} // namespace

QString KeptPagesFolder()
{
    const QString data = platform::SpecialFolderPath(platform::SpecialFolder::AppData);
    if (data.isEmpty())
        return {};
    const QString folder = data + QStringLiteral("/Korvane/QvilOffice/Kept Cover Pages");
    return QDir().mkpath(folder) ? folder : QString();
}

std::expected<QString, QString> KeepPage(CLyt2Doc& document)
{
    const QString root = KeptPagesFolder();
    if (root.isEmpty())
        return std::unexpected(QStringLiteral("no folder for kept pages can be made"));
    QString folder = document.KeptFolder();
    if (folder.isEmpty()) {
        auto made = platform::keptwork::NewFolder(root);
        if (!made)
            return std::unexpected(made.error());
        folder = *made;
    } else if (!QDir().mkpath(folder)) {
        return std::unexpected(folder + QStringLiteral(": the folder cannot be made"));
    }
    // A page with a file keeps its images beside that file, where its next save puts them too.
    const QString origin = document.PathName();
    const QString imageFolder = origin.isEmpty() ? folder : QFileInfo(origin).absolutePath();
    const auto bytes = document.Page().Save(imageFolder, document.Metrics());
    if (!bytes)
        return std::unexpected(bytes.error());
    if (auto written = WriteWhole(folder + QStringLiteral("/page.pg"), *bytes); !written)
        return std::unexpected(written.error());
    if (auto written = WriteWhole(folder + QStringLiteral("/origin"), origin.toUtf8()); !written)
        return std::unexpected(written.error());
    document.SetKeptFolder(folder);
    return folder;
}

void DropKeptPage(CLyt2Doc& document)
{
    if (document.KeptFolder().isEmpty())
        return;
    QDir(document.KeptFolder()).removeRecursively();
    document.SetKeptFolder(QString());
}

std::vector<KeptPage> TakeKeptPages()
{
    std::vector<KeptPage> taken;
    for (const QString& mine :
        platform::keptwork::TakeFolders(KeptPagesFolder(), QStringLiteral("page.pg"))) {
        QFile origin(mine + QStringLiteral("/origin"));
        const QByteArray path
            = origin.open(QIODevice::ReadOnly) ? origin.read(kMaxOriginBytes) : QByteArray();
        taken.push_back({ mine, QString::fromUtf8(path) });
    }
    return taken;
}

} // namespace keptpages
