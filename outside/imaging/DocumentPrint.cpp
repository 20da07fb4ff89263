#include "outside/imaging/DocumentPrint.h"

#include "outside/imaging/FaxImage.h"
#include "outside/imaging/PdfRaster.h"
#include "platform/print/PrintDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>
#include <functional>

namespace imaging {
namespace {

enum class DocumentType { Pdf, Picture, Text, Office, Web, Unknown };

// Text files above this size are refused: a fax of thousands of pages is not what anyone meant.
constexpr qint64 kMaxTextBytes = 16 * 1024 * 1024;
constexpr int kMaxPages = 2000;
constexpr double kPdfPrintDpi = 300;

DocumentType TypeOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"pdf")
        return DocumentType::Pdf;
    if (QStringList { QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("png"),
            QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
            QStringLiteral("gif") }
            .contains(suffix))
        return DocumentType::Picture;
    if (suffix == u"txt" || suffix == u"text" || suffix == u"log")
        return DocumentType::Text;
    if (QStringList { QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("rtf"),
            QStringLiteral("odt"), QStringLiteral("xls"), QStringLiteral("xlsx"),
            QStringLiteral("ods") }
            .contains(suffix))
        return DocumentType::Office;
    if (suffix == u"htm" || suffix == u"html")
        return DocumentType::Web;
    return DocumentType::Unknown;
}

// A document laid out in pages: how many, and how to draw page i onto a painter.
struct Pages {
    int count = 0;
    std::function<std::expected<void, QString>(int, QPainter&)> draw;
};

QImage FaxBitmapImage(const FaxBitmap& bitmap)
{
    QImage image(bitmap.width, bitmap.height, QImage::Format_Mono);
    image.setColorTable({ qRgb(255, 255, 255), qRgb(0, 0, 0) });
    for (int y = 0; y < bitmap.height; ++y) {
        std::memcpy(image.scanLine(y),
            bitmap.bits.constData() + static_cast<qsizetype>(y) * bitmap.BytesPerRow(),
            static_cast<size_t>(bitmap.BytesPerRow()));
    }
    image.setDotsPerMeterX(static_cast<int>(std::lround(bitmap.xDpi / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(bitmap.yDpi / 0.0254)));
    return image;
}

// Draws a picture at its physical size, shrunk to fit the page when it is larger, centred
// across and at the top.
void DrawPicture(QPainter& painter, const QImage& image)
{
    const QRect page = painter.viewport();
    const double deviceDpi = painter.device()->logicalDpiX();
    const double xDpi = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 96.0;
    const double yDpi = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() * 0.0254 : 96.0;
    double width = image.width() / xDpi * deviceDpi;
    double height = image.height() / yDpi * deviceDpi;
    const double scale = std::min({ 1.0, page.width() / width, page.height() / height });
    width *= scale;
    height *= scale;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF((page.width() - width) / 2, 0, width, height), image);
}

std::expected<Pages, QString> PdfDocumentPages(const QString& path)
{
    auto pdf = PdfPages::Open(path);
    if (!pdf)
        return std::unexpected(pdf.error());
    std::shared_ptr<PdfPages> document(std::move(*pdf));
    Pages pages;
    pages.count = document->PageCount();
    pages.draw = [document](int i, QPainter& painter) -> std::expected<void, QString> {
        auto image = document->RenderPageImage(i, kPdfPrintDpi);
        if (!image)
            return std::unexpected(image.error());
        DrawPicture(painter, *image);
        return {};
    };
    return pages;
}

std::expected<Pages, QString> PicturePages(const QString& path)
{
    std::vector<QImage> images;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"tif" || suffix == u"tiff") {
        // Fax images are read by our own reader, which knows every page and its resolution.
        if (auto fax = ReadFaxTiff(path)) {
            for (const FaxTiffPage& page : *fax)
                images.push_back(FaxBitmapImage(page.bitmap));
        }
    }
    if (images.empty()) {
        QImageReader reader(path);
        reader.setAllocationLimit(512);
        do {
            QImage image = reader.read();
            if (image.isNull())
                break;
            images.push_back(std::move(image));
        } while (static_cast<int>(images.size()) < kMaxPages && reader.jumpToNextImage());
        if (images.empty()) {
            return std::unexpected(QStringLiteral("%1 cannot be read as a picture: %2")
                                       .arg(path, reader.errorString()));
        }
    }
    auto shared = std::make_shared<std::vector<QImage>>(std::move(images));
    Pages pages;
    pages.count = static_cast<int>(shared->size());
    pages.draw = [shared](int i, QPainter& painter) -> std::expected<void, QString> {
        DrawPicture(painter, (*shared)[static_cast<size_t>(i)]);
        return {};
    };
    return pages;
}

std::expected<Pages, QString> TextPages(const QString& path, const QRect& page, int dpi)
{
    QFile file(path);
    if (file.size() > kMaxTextBytes)
        return std::unexpected(QStringLiteral("%1 is too large to print").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(
            QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    // The system's ANSI code page is UTF-8.
    const QString text = QString::fromUtf8(file.readAll());
    if (text.trimmed().isEmpty())
        return std::unexpected(QStringLiteral("%1 holds no text").arg(path));
    auto document = std::make_shared<QTextDocument>();
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(dpi * 10 / 72);
    document->setDefaultFont(font);
    document->setDocumentMargin(dpi / 2.0);
    document->setPlainText(text);
    document->setPageSize(page.size());
    Pages pages;
    pages.count = document->pageCount();
    const QSizeF size = page.size();
    pages.draw = [document, size](int i, QPainter& painter) -> std::expected<void, QString> {
        painter.save();
        painter.translate(0, -i * size.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, i * size.height(), size.width(), size.height());
        context.palette.setColor(QPalette::Text, Qt::black);
        painter.setClipRect(context.clip);
        document->documentLayout()->draw(&painter, context);
        painter.restore();
        return {};
    };
    return pages;
}

bool RunConverter(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *error = QStringLiteral("%1 cannot be started").arg(program);
        return false;
    }
    if (!process.waitForFinished(kConverterTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        *error = QStringLiteral("%1 did not end within %2 s")
                     .arg(program)
                     .arg(kConverterTimeoutMs / 1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2")
                     .arg(program, QString::fromUtf8(process.readAll()).trimmed().left(500));
        return false;
    }
    return true;
}

} // namespace

QString OfficeConverter()
{
    const QString soffice = QStringLiteral("/usr/bin/soffice");
    return QFileInfo(soffice).isExecutable() ? soffice : QString();
}

QString WebConverter()
{
    for (const char* name : { "/usr/bin/chromium", "/usr/bin/chromium-browser" }) {
        if (QFileInfo(QString::fromLatin1(name)).isExecutable())
            return QString::fromLatin1(name);
    }
    return {};
}

std::expected<QString, QString> ConvertToPdf(const QString& path, const QString& folder)
{
    QString error;
    if (TypeOf(path) == DocumentType::Office) {
        const QString soffice = OfficeConverter();
        if (soffice.isEmpty())
            return std::unexpected(
                QStringLiteral("no office converter is installed for %1").arg(path));
        // LibreOffice refuses a second instance on a profile in use: each call gets its own.
        const QString profile = QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString();
        if (!RunConverter(soffice,
                { QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                    QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                    QStringLiteral("pdf"), QStringLiteral("--outdir"), folder, path },
                &error))
            return std::unexpected(error);
        const QString pdf
            = folder + u'/' + QFileInfo(path).completeBaseName() + QStringLiteral(".pdf");
        if (!QFileInfo(pdf).isFile())
            return std::unexpected(QStringLiteral("%1 made no PDF of %2").arg(soffice, path));
        return pdf;
    }
    const QString chromium = WebConverter();
    if (chromium.isEmpty())
        return std::unexpected(
            QStringLiteral("no web page converter is installed for %1").arg(path));
    const QString pdf = folder + QStringLiteral("/page.pdf");
    const QString location = QFileInfo(path).isFile()
        ? QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()
        : path;
    if (!RunConverter(chromium,
            { QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                QStringLiteral("--user-data-dir=") + folder + QStringLiteral("/profile"),
                QStringLiteral("--no-pdf-header-footer"), QStringLiteral("--print-to-pdf=") + pdf,
                location },
            &error))
        return std::unexpected(error);
    if (!QFileInfo(pdf).isFile())
        return std::unexpected(QStringLiteral("%1 made no PDF of %2").arg(chromium, path));
    return pdf;
}

std::expected<int, QString> PrintFileToPrinter(
    const QString& path, const QString& printer, int maxPages)
{
    const DocumentType type = TypeOf(path);
    const QFileInfo info(path);
    // A web address is not a file; everything else must be one with content.
    if (!(type == DocumentType::Web && path.contains(QStringLiteral("://")))) {
        if (!info.isFile())
            return std::unexpected(QStringLiteral("%1 does not exist").arg(path));
        if (info.size() == 0)
            return std::unexpected(QStringLiteral("%1 is empty").arg(path));
    }
    QTemporaryDir work;
    QString source = path;
    DocumentType sourceType = type;
    if (type == DocumentType::Office || type == DocumentType::Web) {
        if (!work.isValid())
            return std::unexpected(
                QStringLiteral("no temporary folder for converting %1").arg(path));
        auto pdf = ConvertToPdf(path, work.path());
        if (!pdf)
            return std::unexpected(pdf.error());
        source = *pdf;
        sourceType = DocumentType::Pdf;
    }

    platform::print::PrintDocument document;
    const std::int32_t started = document.StartDoc(printer, info.fileName());
    if (started != 0)
        return std::unexpected(
            QStringLiteral("cannot print to \"%1\" (error %2)").arg(printer).arg(started));
    std::expected<Pages, QString> pages = std::unexpected(QString());
    switch (sourceType) {
    case DocumentType::Pdf:
        pages = PdfDocumentPages(source);
        break;
    case DocumentType::Picture:
        pages = PicturePages(source);
        break;
    case DocumentType::Text: {
        const QPageLayout layout = document.PageLayout();
        const int dpi = document.Resolution();
        pages = TextPages(source, layout.paintRectPixels(dpi), dpi);
        break;
    }
    default:
        pages = std::unexpected(QStringLiteral("no print helper for the type of %1").arg(path));
        break;
    }
    if (!pages) {
        document.AbortDoc();
        return std::unexpected(pages.error());
    }
    int count = std::min(pages->count, kMaxPages);
    if (maxPages > 0)
        count = std::min(count, maxPages);
    if (count <= 0) {
        document.AbortDoc();
        return std::unexpected(QStringLiteral("%1 has no pages").arg(path));
    }
    for (int i = 0; i < count; ++i) {
        QPainter* painter = document.StartPage();
        if (!painter) {
            document.AbortDoc();
            return std::unexpected(
                QStringLiteral("cannot start page %1 of %2").arg(i + 1).arg(path));
        }
        const auto drawn = pages->draw(i, *painter);
        if (!drawn) {
            document.AbortDoc();
            return std::unexpected(drawn.error());
        }
        const std::int32_t ended = document.EndPage();
        if (ended != 0) {
            document.AbortDoc();
            return std::unexpected(QStringLiteral("cannot spool page %1 of %2 (error %3)")
                                       .arg(i + 1)
                                       .arg(path)
                                       .arg(ended));
        }
    }
    const std::int32_t ended = document.EndDoc();
    if (ended != 0)
        return std::unexpected(
            QStringLiteral("cannot finish the print of %1 (error %2)").arg(path).arg(ended));
    return count;
}

} // namespace imaging
