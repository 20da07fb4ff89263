#include "outside/imaging/DocumentPrint.h"

#include "outside/imaging/FaxImage.h"
#include "outside/imaging/OrderedWork.h"
#include "outside/imaging/PdfPageCopy.h"
#include "outside/imaging/PdfRaster.h"
#include "outside/imaging/PrintFile.h"
#include "outside/imaging/SpoolRender.h"
#include "platform/core/WinError.h"
#include "platform/log/Log.h"
#include "platform/print/PrintDocument.h"
#include "platform/print/Spooler.h"

#include <QAbstractTextDocumentLayout>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace imaging {
namespace {

// Text files above this size are refused: a fax of thousands of pages is not what anyone meant.
constexpr qint64 kMaxTextBytes = 16 * 1024 * 1024;
constexpr int kMaxPages = 2000;
constexpr double kPdfPrintDpi = 300;

using PageDrawer = std::function<std::expected<void, QString>(int, QPainter&)>;
using PageCopier = std::function<std::expected<QByteArray, QString>(int, const QPageLayout&)>;

// A document laid out in pages: how many, and how to draw page i onto a painter. A document
// whose pages can be drawn on several threads at once also says how to draw them on worker w.
struct Pages {
    int count = 0;
    PageDrawer draw;
    std::function<PageDrawer(int worker)> drawOnWorker;
    /// A document whose pages are copied as they are says how to copy page i onto the paper
    /// on worker w; a page that cannot be copied is drawn.
    std::function<PageCopier(int worker)> copyOnWorker;
};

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
    const auto drawer = [](std::shared_ptr<PdfPages> pdf) -> PageDrawer {
        return [pdf](int i, QPainter& painter) -> std::expected<void, QString> {
            if (!pdf)
                return std::unexpected(QStringLiteral("page %1 cannot be parsed again").arg(i + 1));
            auto image = pdf->RenderPageImage(i, kPdfPrintDpi);
            if (!image)
                return std::unexpected(image.error());
            DrawPicture(painter, *image);
            return {};
        };
    };
    pages.draw = drawer(document);
    // Copying reads the document's objects, which poppler does not share between threads
    // either: each worker copies from a document of its own.
    pages.copyOnWorker = [document, path](int) -> PageCopier {
        auto copier = PdfPageCopy::Load(document->Bytes(), path);
        if (!copier)
            return {};
        std::shared_ptr<PdfPageCopy> source(std::move(*copier));
        return [source](int i, const QPageLayout& layout) { return source->CopyPage(i, layout); };
    };
    // poppler documents are not shared between threads: the first worker draws with this one
    // (the caller only spools meanwhile), each other worker with its own copy.
    pages.drawOnWorker = [document, drawer](int worker) {
        if (worker == 0)
            return drawer(document);
        auto copy = PdfPages::Load(document->Bytes(), QString());
        return drawer(copy ? std::shared_ptr<PdfPages>(std::move(*copy)) : nullptr);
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
                images.push_back(faxtiff::ToMonoImage(page.bitmap));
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

// Text is laid out in a monospaced font, where a tab moves on to the next stop every 8
// columns, as terminals and editors show it; the layout's own stops are so many pixels apart
// and would drop the text's columns.
constexpr int kTabColumns = 8;

QString ExpandTabs(const QString& text)
{
    if (!text.contains(u'\t'))
        return text;
    QString expanded;
    expanded.reserve(text.size());
    int column = 0;
    for (const QChar c : text) {
        if (c == u'\t') {
            const int blanks = kTabColumns - column % kTabColumns;
            expanded.append(QString(blanks, u' '));
            column += blanks;
            continue;
        }
        expanded.append(c);
        if (c == u'\n' || c == u'\r')
            column = 0;
        else if (!c.isLowSurrogate())
            ++column;
    }
    return expanded;
}

// The Windows code page of a language, which a text in that language not written in UTF-8 is
// most likely in: Western languages and any language without one of its own take 1252.
const char* WindowsCodePage(QLocale::Language language)
{
    switch (language) {
    case QLocale::Czech:
    case QLocale::Polish:
    case QLocale::Slovak:
    case QLocale::Slovenian:
    case QLocale::Hungarian:
    case QLocale::Croatian:
    case QLocale::Romanian:
    case QLocale::Albanian:
    case QLocale::Bosnian:
        return "windows-1250";
    case QLocale::Russian:
    case QLocale::Ukrainian:
    case QLocale::Belarusian:
    case QLocale::Bulgarian:
    case QLocale::Serbian:
    case QLocale::Macedonian:
    case QLocale::Kazakh:
    case QLocale::Kyrgyz:
    case QLocale::Tatar:
    case QLocale::Mongolian:
        return "windows-1251";
    case QLocale::Greek:
        return "windows-1253";
    case QLocale::Turkish:
    case QLocale::Azerbaijani:
        return "windows-1254";
    case QLocale::Hebrew:
        return "windows-1255";
    case QLocale::Arabic:
    case QLocale::Persian:
    case QLocale::Urdu:
        return "windows-1256";
    case QLocale::Estonian:
    case QLocale::Latvian:
    case QLocale::Lithuanian:
        return "windows-1257";
    case QLocale::Vietnamese:
        return "windows-1258";
    case QLocale::Thai:
        return "windows-874";
    case QLocale::Japanese:
        return "Shift_JIS";
    case QLocale::Chinese:
        return "GBK";
    case QLocale::Korean:
        return "windows-949";
    default:
        return "windows-1252";
    }
}

} // namespace

QString DecodeText(const QByteArray& bytes, QLocale::Language language)
{
    // Windows editors save "Unicode" text as UTF-16 with a byte order mark, which names the
    // encoding; the mark is no character of the text.
    if (const auto marked = QStringConverter::encodingForData(bytes);
        marked && *marked != QStringConverter::Utf8) {
        QStringDecoder unicode(*marked);
        return unicode.decode(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Not UTF-8: read as a text editor of the language reads it.
    QStringDecoder ansi(WindowsCodePage(language));
    if (!ansi.isValid())
        ansi = QStringDecoder(QStringDecoder::Latin1);
    return ansi.decode(bytes);
}

namespace {

// Lays the text out with a new page at each form feed; a form feed with no text after it
// makes no empty page.
void SetTextWithPageBreaks(QTextDocument& document, const QString& text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\r', u'\n');
    const QStringList parts = lines.split(u'\f');
    // A new block takes the format of the one it is split from: each gets its own.
    const QTextBlockFormat plain;
    QTextBlockFormat newPage;
    newPage.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor cursor(&document);
    bool written = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts.at(i);
        // The line a form feed ends goes with its page, not with the next one.
        if (i > 0 && part.startsWith(u'\n'))
            part.remove(0, 1);
        if (part.isEmpty() && (!written || i == parts.size() - 1))
            continue;
        const QStringList partLines = part.split(u'\n');
        for (qsizetype j = 0; j < partLines.size(); ++j) {
            // The document's first block is there already.
            if (written || j > 0)
                cursor.insertBlock(j == 0 ? newPage : plain);
            cursor.insertText(ExpandTabs(partLines.at(j)));
        }
        written = true;
    }
}

std::expected<Pages, QString> TextPages(const QString& path, const QRect& page, int dpi)
{
    QFile file(path);
    if (file.size() > kMaxTextBytes)
        return std::unexpected(QStringLiteral("%1 is too large to print").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(
            QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    const QString text = DecodeText(file.readAll(), QLocale::system().language());
    if (text.trimmed().isEmpty())
        return std::unexpected(QStringLiteral("%1 holds no text").arg(path));
    auto document = std::make_shared<QTextDocument>();
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(dpi * 10 / 72);
    document->setDefaultFont(font);
    document->setDocumentMargin(dpi / 2.0);
    document->setPageSize(page.size());
    SetTextWithPageBreaks(*document, text);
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

// Converter settings; tests put fakes in place of the real programs.
struct Converters {
    std::optional<QString> office;
    std::optional<QString> web;
    int timeoutMs = kConverterTimeoutMs;
};

Converters& ConverterSettings()
{
    static Converters converters;
    return converters;
}

// The end of a converter's output: its last lines say why it failed, the first ones are noise.
QString OutputTail(const QByteArray& output)
{
    const QString text = QString::fromUtf8(output).trimmed();
    return text.size() > 500 ? QStringLiteral("...") + text.right(500) : text;
}

// Starts a converter in a process group of its own: LibreOffice's launcher starts the office
// process as its child, and Chromium starts helpers, so killing the launcher alone would leave
// them running and holding the work folder. inChild, when given, runs in the child as well.
std::expected<void, QString> StartConverter(QProcess& process, const QString& program,
    const QStringList& arguments, const std::function<void()>& inChild = {})
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier([inChild] {
        ::setsid();
        if (inChild)
            inChild();
    });
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return std::unexpected(
            QStringLiteral("%1 cannot be started: %2").arg(program, process.errorString()));
    return {};
}

// Kills a converter started by StartConverter that still runs, with every process of its group.
void EndConverter(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The leader is still running, so the group id is still the converter's.
    ::kill(static_cast<pid_t>(-process.processId()), SIGKILL);
    process.waitForFinished(5000);
}

// Runs a converter to its end, or kills it at the time-out. *output gets the error, or on
// success what the converter said.
bool RunConverter(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    if (const auto started = StartConverter(process, program, arguments); !started) {
        *output = started.error();
        return false;
    }
    const int timeoutMs = ConverterSettings().timeoutMs;
    if (!process.waitForFinished(timeoutMs)) {
        EndConverter(process);
        *output = QStringLiteral("%1 did not end within %2 s").arg(program).arg(timeoutMs / 1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *output = QStringLiteral("%1 failed (exit code %2): %3")
                      .arg(program)
                      .arg(process.exitCode())
                      .arg(OutputTail(process.readAll()));
        return false;
    }
    *output = OutputTail(process.readAll());
    return true;
}

// The PDF a converter left in its output folder, which holds nothing else; an error when it
// made none or an empty one, since a converter may end with 0 without having converted.
std::expected<QString, QString> MadePdf(const QString& outFolder, const QString& program,
    const QString& location, const QString& output)
{
    const QFileInfoList made = QDir(outFolder).entryInfoList(
        { QStringLiteral("*.pdf"), QStringLiteral("*.PDF") }, QDir::Files);
    if (made.size() == 1 && made.first().size() > 0)
        return made.first().absoluteFilePath();
    QString text = QStringLiteral("%1 made no PDF of %2").arg(program, location);
    if (!output.isEmpty())
        text += QStringLiteral(": ") + output;
    return std::unexpected(text);
}

// Chromium's DevTools pipe: the browser reads commands on its descriptor 3 and writes answers
// and events on 4, each message a JSON object ended by a NUL byte.
class DevToolsPipe {
public:
    DevToolsPipe() = default;
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;
    ~DevToolsPipe()
    {
        for (const int fd : { m_toBrowser, m_fromBrowser, m_browserIn, m_browserOut }) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    bool Open()
    {
        int in[2] = { -1, -1 };
        int out[2] = { -1, -1 };
        if (::pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        m_browserIn = in[0];
        m_toBrowser = in[1];
        m_fromBrowser = out[0];
        m_browserOut = out[1];
        return true;
    }

    // Gives the started browser its descriptors 3 and 4 (run in the child before exec).
    void PlaceInChild() const
    {
        // Moved above 4 first: a dup2 onto the descriptor itself would keep close-on-exec.
        const int in = ::fcntl(m_browserIn, F_DUPFD, 10);
        const int out = ::fcntl(m_browserOut, F_DUPFD, 10);
        ::dup2(in, 3);
        ::dup2(out, 4);
        ::close(in);
        ::close(out);
    }

    // The browser's ends, once it has them.
    void CloseBrowserEnds()
    {
        ::close(m_browserIn);
        ::close(m_browserOut);
        m_browserIn = m_browserOut = -1;
    }

    // Sends a command; its id, or 0 when the browser's end is closed.
    int Send(const QString& method, const QJsonObject& params, const QString& session = {})
    {
        QJsonObject message { { QStringLiteral("id"), ++m_lastId },
            { QStringLiteral("method"), method }, { QStringLiteral("params"), params } };
        if (!session.isEmpty())
            message.insert(QStringLiteral("sessionId"), session);
        QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
        bytes.append('\0');
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n
                = ::write(m_toBrowser, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 0;
            done += n;
        }
        return m_lastId;
    }

    // The next message; none once the deadline has passed or the browser has ended.
    std::optional<QJsonObject> Receive(const QDeadlineTimer& deadline)
    {
        for (;;) {
            if (const qsizetype end = m_buffer.indexOf('\0'); end >= 0) {
                const QJsonObject message = QJsonDocument::fromJson(m_buffer.left(end)).object();
                m_buffer.remove(0, end + 1);
                return message;
            }
            pollfd watched { m_fromBrowser, POLLIN, 0 };
            const qint64 left = deadline.remainingTime();
            const int ready
                = ::poll(&watched, 1, left < 0 ? -1 : int(std::min<qint64>(left, 60000)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || (ready == 0 && deadline.hasExpired()))
                return std::nullopt;
            if (ready == 0)
                continue;
            char chunk[64 * 1024];
            const ssize_t n = ::read(m_fromBrowser, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, n);
        }
    }

private:
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    int m_browserIn = -1;
    int m_browserOut = -1;
    int m_lastId = 0;
    QByteArray m_buffer;
};

// A redirect that comes this soon after the page has loaded is part of loading it.
constexpr double kRedirectDelayS = 2;

// What is known of the loading of the page's main frame, from the browser's events.
struct PageLoad {
    QString frame; // the main frame (the page target's id)
    QString loader; // the document now in it
    bool loading = true;
    bool redirectScheduled = false;
    bool loaded = false; // the document's load event has come
    bool settled = false; // and its network has been (almost) quiet since
    QString documentError; // why the last document request failed, as the browser says it
    QString unreachable; // the address the frame could not load, shown as an error page
    bool movedOn = false; // the frame went on to another document since this was cleared

    bool Ready() const { return loaded && settled && !loading && !redirectScheduled; }

    void Take(const QJsonObject& event)
    {
        const QString method = event.value(u"method").toString();
        const QJsonObject params = event.value(u"params").toObject();
        if (method == u"Network.loadingFailed") {
            if (params.value(u"type").toString() == u"Document")
                documentError = params.value(u"errorText").toString();
            return;
        }
        if (method == u"Page.frameNavigated") {
            const QJsonObject frameInfo = params.value(u"frame").toObject();
            if (frameInfo.value(u"id").toString() != frame)
                return;
            loader = frameInfo.value(u"loaderId").toString();
            loaded = settled = false;
            movedOn = true;
            unreachable = frameInfo.value(u"unreachableUrl").toString();
            return;
        }
        if (params.value(u"frameId").toString() != frame)
            return;
        if (method == u"Page.frameStartedLoading") {
            loading = true;
            movedOn = true;
        } else if (method == u"Page.frameRequestedNavigation") {
            movedOn = true;
        } else if (method == u"Page.frameStoppedLoading") {
            loading = false;
        } else if (method == u"Page.frameScheduledNavigation") {
            redirectScheduled = params.value(u"delay").toDouble() <= kRedirectDelayS;
        } else if (method == u"Page.frameClearedScheduledNavigation"
            || method == u"Page.frameStartedNavigating") {
            redirectScheduled = false;
            movedOn = movedOn || method == u"Page.frameStartedNavigating";
        } else if (method == u"Page.lifecycleEvent"
            && params.value(u"loaderId").toString() == loader) {
            const QString name = params.value(u"name").toString();
            if (name == u"load")
                loaded = true;
            else if (loaded && (name == u"networkAlmostIdle" || name == u"networkIdle"))
                settled = true;
        }
    }
};

// Prints the page at location into pdf with Chromium, once the page has loaded for good; a page
// that did not load, or went on to an address that does not load, is refused with the browser's
// reason, where printing would fax the browser's error page. name is the page as the user gave it.
// The browser is ended at the deadline, which its caller set for the whole page.
std::expected<void, QString> PrintLoadedPage(const QString& chromium, QStringList arguments,
    const QString& location, const QString& name, const QString& pdf, const QString& logFile,
    const QDeadlineTimer& deadline)
{
    const auto madeNone = [&](const QString& why) {
        QString text = QStringLiteral("%1 made no PDF of %2: %3").arg(chromium, name, why);
        QFile log(logFile);
        if (log.open(QIODevice::ReadOnly)) {
            const QString tail = OutputTail(log.readAll());
            if (!tail.isEmpty())
                text += QStringLiteral(" (") + tail + u')';
        }
        return std::unexpected(text);
    };
    DevToolsPipe pipe;
    if (!pipe.Open())
        return std::unexpected(QStringLiteral("cannot make a pipe to %1: %2")
                                   .arg(chromium, QString::fromLocal8Bit(::strerror(errno))));
    // A browser that ends early closes its end; writing there fails rather than ends this
    // program.
    ::signal(SIGPIPE, SIG_IGN);
    QProcess process;
    // The browser says much on its way; a file keeps it from filling a pipe nobody reads.
    process.setStandardOutputFile(logFile);
    arguments << QStringLiteral("--remote-debugging-pipe") << QStringLiteral("about:blank");
    const auto started
        = StartConverter(process, chromium, arguments, [&pipe] { pipe.PlaceInChild(); });
    pipe.CloseBrowserEnds();
    if (!started)
        return std::unexpected(started.error());
    const auto end = qScopeGuard([&process] { EndConverter(process); });
    const int timeoutMs = ConverterSettings().timeoutMs;
    PageLoad load;
    // A command's answer; the events before it are taken into load.
    const auto call = [&](const QString& method, const QJsonObject& params,
                          const QString& session = {}) -> std::optional<QJsonObject> {
        const int id = pipe.Send(method, params, session);
        if (id == 0)
            return std::nullopt;
        for (;;) {
            const auto message = pipe.Receive(deadline);
            if (!message || message->value(u"id").toInt() == id)
                return message;
            load.Take(*message);
        }
    };
    // After no answer came: the browser ended, unless the time was up.
    const auto failed = [&](const QString& what) -> std::unexpected<QString> {
        if (!deadline.hasExpired())
            return madeNone(QStringLiteral("it ended while %1").arg(what));
        return std::unexpected(QStringLiteral("%1 did not finish %2 within %3 s")
                                   .arg(name, what)
                                   .arg(timeoutMs / 1000));
    };
    const auto target = call(QStringLiteral("Target.createTarget"),
        { { QStringLiteral("url"), QStringLiteral("about:blank") } });
    load.frame
        = target ? target->value(u"result").toObject().value(u"targetId").toString() : QString();
    if (load.frame.isEmpty())
        return target ? madeNone(QStringLiteral("it opened no page"))
                      : failed(QStringLiteral("starting"));
    const auto attached = call(QStringLiteral("Target.attachToTarget"),
        { { QStringLiteral("targetId"), load.frame }, { QStringLiteral("flatten"), true } });
    const QString session = attached
        ? attached->value(u"result").toObject().value(u"sessionId").toString()
        : QString();
    if (session.isEmpty())
        return attached ? madeNone(QStringLiteral("it gave no page to print"))
                        : failed(QStringLiteral("starting"));
    for (const char* domain : { "Page.enable", "Network.enable" }) {
        if (!call(QString::fromLatin1(domain), {}, session))
            return failed(QStringLiteral("starting"));
    }
    if (!call(QStringLiteral("Page.setLifecycleEventsEnabled"),
            { { QStringLiteral("enabled"), true } }, session))
        return failed(QStringLiteral("starting"));
    const auto navigated
        = call(QStringLiteral("Page.navigate"), { { QStringLiteral("url"), location } }, session);
    if (!navigated)
        return failed(QStringLiteral("loading"));
    const QJsonObject result = navigated->value(u"result").toObject();
    if (const QString error = result.value(u"errorText").toString(); !error.isEmpty())
        return std::unexpected(QStringLiteral("%1 cannot be loaded (%2)").arg(name, error));
    load.loader = result.value(u"loaderId").toString();
    // A page that goes on to another while it is printed (a script, a refresh that comes due)
    // ends that print; the page it went on to is printed once loaded, as for a page that goes
    // on while it loads, rather than the browser's failure being the user's. The tries are
    // bounded for a page that goes on at every print.
    constexpr int kPrintTries = 5;
    QByteArray data;
    for (int tries = 1;; ++tries) {
        while (load.unreachable.isEmpty() && !load.Ready()) {
            const auto message = pipe.Receive(deadline);
            if (!message)
                return failed(QStringLiteral("loading"));
            load.Take(*message);
        }
        if (!load.unreachable.isEmpty())
            return std::unexpected(QStringLiteral("%1 went on to %2, which cannot be loaded%3")
                                       .arg(name, load.unreachable,
                                           load.documentError.isEmpty()
                                               ? QString()
                                               : QStringLiteral(" (%1)").arg(load.documentError)));
        load.movedOn = false;
        const auto printed = call(QStringLiteral("Page.printToPDF"),
            { { QStringLiteral("displayHeaderFooter"), false } }, session);
        if (!printed)
            return failed(QStringLiteral("printing"));
        data = QByteArray::fromBase64(
            printed->value(u"result").toObject().value(u"data").toString().toLatin1());
        if (!data.isEmpty()) {
            // The print may have ended before the browser told of the page's going on, which
            // the page asked for as its print began; the page's own answer to a question comes
            // after whatever the page told before it.
            if (!call(QStringLiteral("Runtime.evaluate"),
                    { { QStringLiteral("expression"), QStringLiteral("0") } }, session))
                return failed(QStringLiteral("printing"));
            if (!load.movedOn)
                break;
        } else if (!load.movedOn) {
            return madeNone(printed->value(u"error").toObject().value(u"message").toString());
        }
        if (tries == kPrintTries)
            return std::unexpected(
                QStringLiteral("%1 went on to another page each time it was printed").arg(name));
    }
    QFile out(pdf);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.flush())
        return std::unexpected(QStringLiteral("cannot keep the PDF of %1 in %2 (%3)")
                                   .arg(name, pdf, out.errorString()));
    out.close();
    (void)pipe.Send(QStringLiteral("Browser.close"), {});
    process.waitForFinished(5000);
    return {};
}

// The longest web page that is printed; a larger answer is refused rather than held in memory.
constexpr qint64 kWebPageMaxBytes = 64 * 1024 * 1024;

struct FetchedPage {
    QString file; // the page as the server gave it, in the work folder
    QString title; // its <title>, "" when it has none
    bool pdf = false; // the address gives a PDF document, printed as it is
};

// The HTML page's title, as its text reads.
QString HtmlTitle(const QByteArray& html)
{
    const QString text = QStringDecoder::decoderForHtml(html).decode(html);
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = title.match(text);
    return match.hasMatch()
        ? QTextDocumentFragment::fromHtml(match.captured(1)).toPlainText().simplified()
        : QString();
}

// The page's own copy names its address as its base, so the converter finds the images and
// styles it links to where the server keeps them; its character set goes with it.
QByteArray WithBase(const QByteArray& html, const QUrl& address, const QByteArray& charset)
{
    QByteArray head = "<base href=\"" + address.toEncoded().replace('"', "%22") + "\">";
    if (!charset.isEmpty())
        head.prepend("<meta charset=\"" + charset + "\">");
    static const QRegularExpression opening(
        QStringLiteral("<head(\\s[^>]*)?>"), QRegularExpression::CaseInsensitiveOption);
    const QString latin = QString::fromLatin1(html.left(64 * 1024));
    const QRegularExpressionMatch match = opening.match(latin);
    QByteArray page = html;
    if (match.hasMatch())
        page.insert(match.capturedEnd(), head);
    else
        page.prepend(head);
    return page;
}

// Fetches a web page once: what keeps it from loading (no answer, a refused connection, an
// unknown host, an error status, no end by the deadline) is the error, and the converter reads
// this copy, so the server serves the page once. The converter would print its own error page
// for an address it cannot load, and that page would be faxed as if it were the document.
std::expected<FetchedPage, QString> FetchWebPage(
    const QString& address, const QString& folder, const QDeadlineTimer& deadline)
{
    // Through the same proxy as the converter, which takes it from the environment.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QNetworkAccessManager manager;
    QNetworkRequest request { QUrl(address) };
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QByteArray body;
    bool tooLarge = false;
    QEventLoop loop;
    // A bound on the whole page, where a transfer time-out would never end one whose server
    // sends a line now and then.
    bool late = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
        late = true;
        reply->abort();
    });
    bound.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > kWebPageMaxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    // The address the server sent the page on to: the one that failed is the one to name.
    QUrl wentOn;
    QObject::connect(
        reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& next) { wentOn = next; });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // A redirect that was not followed (to a less safe address) is named as well.
    if (const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        wentOn.isEmpty() && reply->error() != QNetworkReply::NoError && !target.isEmpty())
        wentOn = reply->url().resolved(target);
    const auto notLoaded = [&](const QString& why) {
        if (wentOn.isEmpty())
            return std::unexpected(QStringLiteral("%1 cannot be loaded: %2").arg(address, why));
        return std::unexpected(QStringLiteral("%1 went on to %2, which cannot be loaded: %3")
                                   .arg(address, wentOn.toString(), why));
    };
    if (late)
        return std::unexpected(QStringLiteral("%1 did not load within %2 s")
                                   .arg(address)
                                   .arg(ConverterSettings().timeoutMs / 1000));
    if (tooLarge)
        return notLoaded(
            QStringLiteral("the page is larger than %1 MB").arg(kWebPageMaxBytes / (1024 * 1024)));
    body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return notLoaded(
            QStringLiteral("the server answered %1 %2")
                .arg(status)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    if (reply->error() != QNetworkReply::NoError)
        return notLoaded(reply->errorString());

    const QString contentType
        = reply->header(QNetworkRequest::ContentTypeHeader).toString().trimmed();
    const QString mimeName = contentType.section(u';', 0, 0).trimmed().toLower();
    QByteArray charset;
    static const QRegularExpression charsetParameter(
        QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9._:-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = charsetParameter.match(contentType); m.hasMatch())
        charset = m.captured(1).toLatin1();
    FetchedPage page;
    QString suffix = QStringLiteral("html");
    const bool html
        = mimeName.isEmpty() || mimeName == u"text/html" || mimeName == u"application/xhtml+xml";
    if (mimeName == u"application/pdf") {
        suffix = QStringLiteral("pdf");
        page.pdf = true;
    } else if (!html) {
        const QString preferred = QMimeDatabase().mimeTypeForName(mimeName).preferredSuffix();
        if (!preferred.isEmpty())
            suffix = preferred;
    }
    if (html) {
        page.title = HtmlTitle(body);
        body = WithBase(body, reply->url(), charset);
    }
    page.file = folder + QStringLiteral("/page.") + suffix;
    QFile out(page.file);
    if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.flush())
        return std::unexpected(QStringLiteral("cannot keep the page of %1 in %2 (%3)")
                                   .arg(address, page.file, out.errorString()));
    return page;
}

// The office formats that are zip archives; anything else under their names is damaged or
// another file. LibreOffice would take such a file for plain text and print its bytes, and
// that garbage would be faxed as the document.
bool LacksZipSignature(const QString& path)
{
    static const QStringList zipped { QStringLiteral("docx"), QStringLiteral("xlsx"),
        QStringLiteral("odt"), QStringLiteral("ods") };
    if (!zipped.contains(QFileInfo(path).suffix().toLower()))
        return false;
    QFile file(path);
    return !file.open(QIODevice::ReadOnly) || file.read(4) != QByteArray("PK\x03\x04", 4);
}

// The spooler's error in words: a full disk in the system's own words, as every other program
// of the machine says it; a store that refused the call in the store's (another program holds
// it, say: the printer refused nothing); the others as the spooler's messages give them.
QString SpoolerReason(std::int32_t error)
{
    if (error == platform::kErrorDiskFull)
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
    if (error == platform::kErrorCantWrite) {
        if (QString why = platform::print::StoreFailure(); !why.isEmpty())
            return why;
    }
    return platform::print::SystemMessage(error).trimmed();
}

QString SpoolError(int page, const QString& path, std::int32_t error)
{
    QString why = SpoolerReason(error);
    if (why.endsWith(u'.'))
        why.chop(1);
    return why.isEmpty()
        ? QStringLiteral("cannot spool page %1 of %2 (error %3)").arg(page).arg(path).arg(error)
        : QStringLiteral("cannot spool page %1 of %2: %3 (error %4)")
              .arg(page)
              .arg(path, why)
              .arg(error);
}

// Draws the pages one after another straight into the document.
std::expected<void, QString> SpoolInTurn(
    platform::print::PrintDocument& document, const Pages& pages, int count, const QString& path)
{
    for (int i = 0; i < count; ++i) {
        QPainter* painter = document.StartPage();
        if (!painter)
            return std::unexpected(
                QStringLiteral("cannot start page %1 of %2").arg(i + 1).arg(path));
        const auto drawn = pages.draw(i, *painter);
        if (!drawn)
            return std::unexpected(drawn.error());
        if (const std::int32_t ended = document.EndPage())
            return std::unexpected(SpoolError(i + 1, path, ended));
    }
    return {};
}

// Draws the pages on several threads, each page a one-page PDF of its own, and spools them
// in order; the first failure ends it.
std::expected<void, QString> SpoolOnWorkers(platform::print::PrintDocument& document,
    const Pages& pages, int count, int workers, const QString& path)
{
    const QPageLayout layout = document.PageLayout();
    std::vector<PageDrawer> drawers(static_cast<size_t>(workers));
    OrderedWork<std::expected<QByteArray, QString>> work(static_cast<size_t>(count), workers,
        [&](int worker, size_t i) -> std::expected<QByteArray, QString> {
            PageDrawer& draw = drawers[static_cast<size_t>(worker)];
            if (!draw)
                draw = pages.drawOnWorker(worker);
            std::expected<void, QString> drawn;
            const QByteArray page = platform::print::PrintDocument::DrawPage(
                layout, [&](QPainter& painter) { drawn = draw(static_cast<int>(i), painter); });
            if (!drawn)
                return std::unexpected(drawn.error());
            if (page.isEmpty())
                return std::unexpected(
                    QStringLiteral("cannot start page %1 of %2").arg(i + 1).arg(path));
            return page;
        });
    for (int i = 0; i < count; ++i) {
        auto page = work.Take(static_cast<size_t>(i));
        if (!page)
            return std::unexpected(page.error());
        if (const std::int32_t added = document.AddPage(*page))
            return std::unexpected(SpoolError(i + 1, path, added));
    }
    return {};
}

// A page as spooled: its one-page PDF, and why it was drawn rather than copied ("" when copied).
struct SpooledPage {
    QByteArray pdf;
    QString drawnBecause;
};

std::expected<SpooledPage, QString> CopyOrDraw(const PageCopier& copy, const PageDrawer& draw,
    int i, const QPageLayout& layout, const QString& path)
{
    auto copied = copy ? copy(i, layout)
                       : std::unexpected(QStringLiteral("%1 cannot be parsed again").arg(path));
    if (copied)
        return SpooledPage { std::move(*copied), {} };
    std::expected<void, QString> drawn;
    QByteArray page = platform::print::PrintDocument::DrawPage(
        layout, [&](QPainter& painter) { drawn = draw(i, painter); });
    if (!drawn)
        return std::unexpected(drawn.error());
    if (page.isEmpty())
        return std::unexpected(QStringLiteral("cannot start page %1 of %2").arg(i + 1).arg(path));
    return SpooledPage { std::move(page), copied.error() };
}

// Copies the pages, on several threads when there are several workers, and spools them in
// order; a page that cannot be copied is drawn instead, and the log says why.
std::expected<void, QString> SpoolCopies(platform::print::PrintDocument& document,
    const Pages& pages, int count, int workers, const QString& path)
{
    const QPageLayout layout = document.PageLayout();
    // Each worker touches only its own entries.
    std::vector<std::optional<PageCopier>> copiers(static_cast<size_t>(workers));
    std::vector<PageDrawer> drawers(static_cast<size_t>(workers));
    const auto job = [&](int worker, size_t i) {
        const auto w = static_cast<size_t>(worker);
        if (!copiers[w])
            copiers[w] = pages.copyOnWorker(worker);
        // Drawing needs a document of its own, made only once a page needs it.
        const PageDrawer draw = [&, w](int page, QPainter& painter) {
            if (!drawers[w])
                drawers[w] = w == 0 ? pages.draw : pages.drawOnWorker(static_cast<int>(w));
            return drawers[w](page, painter);
        };
        return CopyOrDraw(*copiers[w], draw, static_cast<int>(i), layout, path);
    };
    std::optional<OrderedWork<std::expected<SpooledPage, QString>>> work;
    if (workers > 1)
        work.emplace(static_cast<size_t>(count), workers, job);
    for (int i = 0; i < count; ++i) {
        auto page = work ? work->Take(static_cast<size_t>(i)) : job(0, static_cast<size_t>(i));
        if (!page)
            return std::unexpected(page.error());
        if (!page->drawnBecause.isEmpty())
            platform::log::Write(platform::log::Kind::Warning, 0, QStringLiteral("DocumentPrint"),
                page->drawnBecause + QStringLiteral("; it is drawn instead"));
        if (const std::int32_t added = document.AddPage(page->pdf))
            return std::unexpected(SpoolError(i + 1, path, added));
    }
    return {};
}

} // namespace

QString OfficeConverter()
{
    if (const auto& office = ConverterSettings().office)
        return *office;
    const QString soffice = QStringLiteral("/usr/bin/soffice");
    return QFileInfo(soffice).isExecutable() ? soffice : QString();
}

QString WebConverter()
{
    if (const auto& web = ConverterSettings().web)
        return *web;
    for (const char* name : { "/usr/bin/chromium", "/usr/bin/chromium-browser" }) {
        if (QFileInfo(QString::fromLatin1(name)).isExecutable())
            return QString::fromLatin1(name);
    }
    return {};
}

void SetConverters(std::optional<QString> office, std::optional<QString> web, int timeoutMs)
{
    ConverterSettings() = { std::move(office), std::move(web), timeoutMs };
}

std::expected<QString, QString> ConvertToPdf(
    const QString& path, const QString& folder, QString* title)
{
    // The converter writes into a folder of its own, so its PDF is found whatever it named it.
    const QString out = folder + QStringLiteral("/out");
    if (!QDir().mkpath(out))
        return std::unexpected(QStringLiteral("cannot make the folder %1").arg(out));
    QString output;
    if (TypeOfDocument(path) == DocumentType::Office) {
        const QString soffice = OfficeConverter();
        if (soffice.isEmpty())
            return std::unexpected(
                QStringLiteral("no office converter is installed for %1").arg(path));
        if (LacksZipSignature(path))
            return std::unexpected(
                QStringLiteral("%1 is damaged or not a document of its type").arg(path));
        // LibreOffice refuses a second instance on a profile in use: each call gets its own.
        const QString profile = QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString();
        if (!RunConverter(soffice,
                { QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                    QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                    QStringLiteral("pdf"), QStringLiteral("--outdir"), out,
                    QFileInfo(path).absoluteFilePath() },
                &output))
            return std::unexpected(output);
        return MadePdf(out, soffice, path, output);
    }
    const QString chromium = WebConverter();
    if (chromium.isEmpty())
        return std::unexpected(
            QStringLiteral("no web page converter is installed for %1").arg(path));
    // One bound for the page's loading and its printing: the user waits for no more.
    const QDeadlineTimer deadline(ConverterSettings().timeoutMs);
    QString location = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
    if (IsWebAddress(path)) {
        const auto page = FetchWebPage(path, folder, deadline);
        if (!page)
            return std::unexpected(page.error());
        if (title)
            *title = page->title;
        if (page->pdf)
            return page->file;
        location = QUrl::fromLocalFile(page->file).toString();
    }
    QStringList arguments { QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
        QStringLiteral("--user-data-dir=") + folder + QStringLiteral("/profile"),
        QStringLiteral("--no-first-run") };
    // Chromium refuses to run as root inside its sandbox; everyone else keeps the sandbox.
    if (::geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    // The page's PDF is written here, and only when it is not empty.
    const QString pdf = out + QStringLiteral("/page.pdf");
    const auto printed = PrintLoadedPage(chromium, arguments, location, path, pdf,
        folder + QStringLiteral("/browser.log"), deadline);
    if (!printed)
        return std::unexpected(printed.error());
    return pdf;
}

namespace {

// What prints through poppler and the converters: the smaller document printer module has
// neither, and a function it does not name is not linked into it.
struct ConvertedTypes {
    std::expected<QString, QString> (*convertToPdf)(
        const QString& path, const QString& folder, QString* title);
    std::expected<Pages, QString> (*pdfPages)(const QString& path);
};

const ConvertedTypes kConvertedTypes { ConvertToPdf, PdfDocumentPages };

// The spooler's refusal in words, with the printer's name: a number alone tells a user nothing.
QString CannotPrintTo(const QString& printer, std::int32_t error)
{
    QString why = error == platform::print::kErrorInvalidPrinterName
        ? QStringLiteral("no printer of that name is set up, it was removed or renamed")
        : SpoolerReason(error);
    if (why.endsWith(u'.'))
        why.chop(1);
    if (why.isEmpty())
        why = QStringLiteral("the printer refused the document");
    return QStringLiteral("cannot print to \"%1\": %2 (error %3)").arg(printer, why).arg(error);
}

std::expected<int, QString> PrintWithTypes(
    const QString& location, const QString& printer, int maxPages, const ConvertedTypes* converted)
{
    const auto printable = PrintableLocation(location);
    if (!printable)
        return std::unexpected(printable.error());
    const QString path = *printable;
    const DocumentType type = TypeOfDocument(path);
    const QFileInfo info(path);
    // Made only for a conversion, below the world root, named after this process.
    std::unique_ptr<QTemporaryDir> work;
    QString source = path;
    DocumentType sourceType = type;
    // A web page's job is named by the page's title, as a browser names it.
    QString title;
    if (!converted
        && (type == DocumentType::Office || type == DocumentType::Web || type == DocumentType::Pdf))
        return std::unexpected(QStringLiteral("no print helper for the type of %1").arg(path));
    if (type == DocumentType::Office || type == DocumentType::Web) {
        work = MakeWorkFolder();
        if (!work->isValid())
            return std::unexpected(
                QStringLiteral("no temporary folder for converting %1").arg(path));
        auto pdf = converted->convertToPdf(path, work->path(), &title);
        if (!pdf)
            return std::unexpected(pdf.error());
        source = *pdf;
        sourceType = DocumentType::Pdf;
    }

    platform::print::PrintDocument document;
    const std::int32_t started = document.StartDoc(printer,
        !IsWebAddress(path)   ? info.fileName()
            : title.isEmpty() ? path
                              : title);
    if (started != 0)
        return std::unexpected(CannotPrintTo(printer, started));
    std::expected<Pages, QString> pages = std::unexpected(QString());
    switch (sourceType) {
    case DocumentType::Pdf:
        pages = converted->pdfPages(source);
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
    const int workers = pages->drawOnWorker ? PageWorkers(count, CurrentCpuState()) : 1;
    const auto spooled = pages->copyOnWorker ? SpoolCopies(document, *pages, count, workers, path)
        : workers > 1 ? SpoolOnWorkers(document, *pages, count, workers, path)
                      : SpoolInTurn(document, *pages, count, path);
    if (!spooled) {
        document.AbortDoc();
        return std::unexpected(spooled.error());
    }
    const std::int32_t ended = document.EndDoc();
    if (ended != 0) {
        // A printer of the machine that took no job is said in CUPS's words ("the printer is
        // not accepting jobs"), which say more than the spooler's number for them.
        if (const QString refused = platform::print::HandOverFailure(); !refused.isEmpty())
            return std::unexpected(
                QStringLiteral("cannot finish the print of %1: %2").arg(path, refused));
        QString why = SpoolerReason(ended);
        if (why.endsWith(u'.'))
            why.chop(1);
        return std::unexpected(why.isEmpty()
                ? QStringLiteral("cannot finish the print of %1 (error %2)").arg(path).arg(ended)
                : QStringLiteral("cannot finish the print of %1: %2 (error %3)")
                      .arg(path, why)
                      .arg(ended));
    }
    return count;
}

} // namespace

std::expected<int, QString> PrintFileToPrinter(
    const QString& location, const QString& printer, int maxPages)
{
    return PrintWithTypes(location, printer, maxPages, &kConvertedTypes);
}

std::expected<int, QString> PrintTextOrPicture(
    const QString& location, const QString& printer, int maxPages)
{
    return PrintWithTypes(location, printer, maxPages, nullptr);
}

} // namespace imaging
