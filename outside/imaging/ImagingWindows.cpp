#include "outside/imaging/ImagingWindows.h"

#include "outside/imaging/FaxImage.h"
#include "outside/imaging/Scan.h"
#include "platform/core/WholeFile.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowedApplication.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace imaging {
namespace {

// A small window that counts the pages while the spool folder is rendered.
class SpoolProgressWindow {
public:
    SpoolProgressWindow()
    {
        m_window.setObjectName(QStringLiteral("frmSpoolProgress"));
        m_window.setWindowTitle(QStringLiteral("QvilOffice"));
        auto* layout = new QVBoxLayout(&m_window);
        m_label = new QLabel(&m_window);
        m_bar = new QProgressBar(&m_window);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        m_window.show();
        QCoreApplication::processEvents();
    }

    void Update(int done, int total)
    {
        m_bar->setRange(0, total);
        m_bar->setValue(done);
        m_label->setText(QStringLiteral("Fax page %1 of %2").arg(done).arg(total));
        QCoreApplication::processEvents();
    }

private:
    QWidget m_window;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
};

// A page at half size across (the fax resolution is about twice a screen's), its rows scaled
// for the image's resolution.
QImage ScreenImage(const FaxBitmap& bitmap)
{
    QImage image(bitmap.width, bitmap.height, QImage::Format_Mono);
    image.setColorTable({ qRgb(255, 255, 255), qRgb(0, 0, 0) });
    for (int y = 0; y < bitmap.height; ++y) {
        std::copy_n(bitmap.bits.constData() + static_cast<qsizetype>(y) * bitmap.BytesPerRow(),
            bitmap.BytesPerRow(), reinterpret_cast<char*>(image.scanLine(y)));
    }
    const double aspect = bitmap.yDpi > 0 ? bitmap.xDpi / bitmap.yDpi : 1.0;
    return image.convertToFormat(QImage::Format_Grayscale8)
        .scaled(bitmap.width / 2, static_cast<int>(bitmap.height * aspect / 2),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

std::unique_ptr<QCoreApplication> MakeApplicationWithWindows(int& argc, char** argv)
{
    return std::make_unique<platform::forms::WindowedApplication>(argc, argv);
}

SpoolProgress ShowSpoolProgress()
{
    auto window = std::make_shared<SpoolProgressWindow>();
    return [window](int done, int total) { window->Update(done, total); };
}

std::expected<void, QString> ConvertToPicture(const QString& path)
{
    const auto pages = ReadFaxTiff(path);
    if (!pages)
        return std::unexpected(pages.error());
    const QFileInfo info(path);
    const QString target = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".jpg");
    QByteArray picture;
    QBuffer buffer(&picture);
    if (!buffer.open(QIODevice::WriteOnly)
        || !ScreenImage(pages->front().bitmap).save(&buffer, "JPEG", 80))
        return std::unexpected(QStringLiteral("cannot write ") + target);
    if (auto written = platform::WriteWholeFile(target, picture); !written)
        return std::unexpected(QStringLiteral("cannot write ") + target + u": " + written.error());
    return {};
}

std::expected<int, QString> ShowFaxImage(const QString& path)
{
    const auto pages = ReadFaxTiff(path);
    if (!pages)
        return std::unexpected(pages.error());
    const QString caption = QFileInfo(path).fileName() + QStringLiteral(" - QvilOffice");
    // The window is the run: one nobody could look at is not shown to nobody.
    if (const QString refused
        = platform::forms::NobodyCanAnswerText(u"window '"_qs + caption + u'\'');
        !refused.isEmpty())
        return std::unexpected(refused);
    QScrollArea window;
    window.setObjectName(QStringLiteral("frmFaxView"));
    window.setWindowTitle(caption);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    for (const FaxTiffPage& page : *pages) {
        auto* label = new QLabel;
        label->setPixmap(QPixmap::fromImage(ScreenImage(page.bitmap)));
        layout->addWidget(label);
    }
    window.setWidget(content);
    window.resize(kFaxWidth / 2 + 40, 900);
    window.show();
    return QApplication::exec();
}

std::expected<QString, QString> ScanToScanFolder(int timeoutMs)
{
    const QString target = FirstFreeScanFile(ScanFolder());
    if (auto scanned = ScanPage(target, timeoutMs); !scanned)
        return std::unexpected(scanned.error());
    return target;
}

} // namespace imaging
