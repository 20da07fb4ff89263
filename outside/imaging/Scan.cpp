#include "outside/imaging/Scan.h"

#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

namespace imaging {

QString ScanFolder()
{
    const QString folder = platform::RootFolderPath(platform::RootFolder::AppData)
        + QStringLiteral("/Korvane/QvilOffice/FaxScan");
    QDir().mkpath(folder);
    return folder;
}

QString FirstFreeScanFile(const QString& folder)
{
    for (int n = 1; n < 1000000; ++n) {
        const QString name = folder + QStringLiteral("/FaxScan") + QString::number(n) + u".bmp";
        if (!QFileInfo::exists(name))
            return name;
    }
    return {};
}

std::expected<void, QString> ScanPage(const QString& target, int timeoutMs)
{
    if (target.isEmpty())
        return std::unexpected(QStringLiteral("no file name to scan into"));
    QProcess scanner;
    // Grey at 200 dpi is what a fax page holds; the default device is the first SANE lists.
    scanner.start(QStringLiteral("scanimage"),
        { QStringLiteral("--format=pnm"), QStringLiteral("--resolution"), QStringLiteral("200") });
    if (!scanner.waitForStarted(30000))
        return std::unexpected(
            QStringLiteral("scanimage cannot be started: ") + scanner.errorString());
    if (!scanner.waitForFinished(timeoutMs)) {
        scanner.kill();
        scanner.waitForFinished(5000);
        return std::unexpected(QStringLiteral("the scan did not end in time"));
    }
    const QByteArray data = scanner.readAllStandardOutput();
    const QString said = QString::fromLocal8Bit(scanner.readAllStandardError()).trimmed();
    if (scanner.exitStatus() != QProcess::NormalExit || scanner.exitCode() != 0)
        return std::unexpected(QStringLiteral("the scanner gave no page (exit code %1): %2")
                                   .arg(scanner.exitCode())
                                   .arg(said));
    QImage page;
    if (!page.loadFromData(data) || page.isNull())
        return std::unexpected(QStringLiteral("the scanner's page cannot be read: ") + said);
    // 200 dpi in pixels per metre, so the page prints at its real size.
    page.setDotsPerMeterX(7874);
    page.setDotsPerMeterY(7874);
    QByteArray picture;
    QBuffer buffer(&picture);
    if (!buffer.open(QIODevice::WriteOnly) || !page.save(&buffer, "BMP"))
        return std::unexpected(QStringLiteral("cannot write ") + target);
    if (auto written = platform::WriteWholeFile(target, picture); !written)
        return std::unexpected(QStringLiteral("cannot write ") + target + u": " + written.error());
    return {};
}

} // namespace imaging
