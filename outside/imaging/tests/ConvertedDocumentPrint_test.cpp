// Office documents and web pages printed through their converters: the real ones where they
// are installed, end to end through the "printto" associations to the fax printer, and fake
// ones for the ways a converter fails.
#include "outside/imaging/DocumentPrint.h"
#include "outside/imaging/PrintAssociations.h"
#include "outside/imaging/PrintFile.h"
#include "outside/imaging/tests/FaxPrinterTest.h"
#include "outside/imaging/tests/SpoolPages.h"
#include "platform/registry/Registry.h"
#include "tests/support/LoopbackPageServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <signal.h>
#include <unistd.h>

namespace imaging {
namespace {

namespace pp = platform::print;

// A web page of two pages.
const QByteArray kPage = "<html><body><h1>First page</h1>"
                         "<p style=\"page-break-after: always\">Text of the first page.</p>"
                         "<h1>Second page</h1></body></html>";

using ConvertedPrintTest = test::FaxPrinterTest;

TEST_F(ConvertedPrintTest, OfficeDocumentsOfEachFormatArriveWithTheirPages)
{
    if (OfficeConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("LibreOffice is not installed");
    // Documents of two pages each, as the office programs save them (made from the flat
    // "letter.fodt" and "rates.fods" beside them); converting them here would take three more
    // converter starts. Blanks in the names: the association's quoting must hold them together.
    const QString folder = RootPath(QStringLiteral("documents/my letters"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [fixture, name] :
        { std::pair { "letter.odt", "a letter.odt" }, std::pair { "letter.docx", "a letter.docx" },
            std::pair { "rates.xlsx", "the rates.xlsx" } })
        ASSERT_TRUE(QFile::copy(QStringLiteral(QVIL_IMAGING_TEST_DATA "/") + QLatin1String(fixture),
            folder + u'/' + QLatin1String(name)));

    const auto mainProgram = PrintForTheMainProgram();
    int expected = 0;
    for (const QString& name : { QStringLiteral("a letter.odt"), QStringLiteral("a letter.docx"),
             QStringLiteral("the rates.xlsx") }) {
        SCOPED_TRACE(name.toStdString());
        const QString file = folder + u'/' + name;
        ASSERT_TRUE(QFileInfo(file).size() > 0);
        WaitForPrint(PrintTo(file), kConverterTimeoutMs);
        expected += 2;
        EXPECT_EQ(PageFiles().size(), expected) << ErrorLog().toStdString();
    }
}

TEST_F(ConvertedPrintTest, HtmlFileArrivesWithItsPages)
{
    if (WebConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("Chromium is not installed");
    const QString page = RootPath(QStringLiteral("documents/price list.html"));
    qvil::test::WriteFile(page, kPage);
    WaitForPrint(PrintTo(page), kConverterTimeoutMs);
    EXPECT_EQ(PageFiles().size(), 2) << ErrorLog().toStdString();
}

// Documents the real converter cannot read fail with a clear text and leave nothing queued.
TEST_F(ConvertedPrintTest, DamagedOfficeDocumentsFailAndLeaveNoJob)
{
    if (OfficeConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("LibreOffice is not installed");
    QByteArray noise(3000, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    const struct {
        QString name;
        QByteArray content;
        QString error;
    } cases[] = {
        { QStringLiteral("noise.docx"), noise, QStringLiteral("is damaged or not a document") },
        { QStringLiteral("broken.xlsx"), QByteArray("PK\x03\x04", 4) + noise,
            QStringLiteral("made no PDF of") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString file = RootPath(c.name);
        qvil::test::WriteFile(file, c.content);
        const auto printed = PrintFileToPrinter(file, QStringLiteral("QvilOutlook"));
        ASSERT_FALSE(printed);
        EXPECT_TRUE(printed.error().contains(c.error)) << printed.error().toStdString();
        EXPECT_EQ(FaxPrinterJobs(), 0);
        EXPECT_TRUE(PageFiles().isEmpty());
    }
}

// Converters that fail in each of their ways: the print fails with a text that says how, and
// the printer is left without a job.
class ConverterFaultTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(test::AddPlainPrinter(QStringLiteral("Desk")));
    }
    void TearDown() override
    {
        SetConverters(std::nullopt, std::nullopt);
        WorldRootTest::TearDown();
    }
    QString Script(const QString& name, const QByteArray& body)
    {
        const QString path = RootPath(name);
        qvil::test::WriteFile(path, "#!/bin/sh\n" + body);
        QFile(path).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        return path;
    }
    static int Jobs()
    {
        pp::PrinterHandle handle = 0;
        if (pp::OpenPrinter(QStringLiteral("Desk"), 0, &handle) != 0)
            return -1;
        std::vector<pp::JobInfo1> jobs;
        const std::int32_t error = pp::EnumJobs(handle, 0, 100, &jobs);
        pp::ClosePrinter(handle);
        return error == 0 ? static_cast<int>(jobs.size()) : -1;
    }
};

TEST_F(ConverterFaultTest, AFailingConverterGivesAClearErrorAndNoJob)
{
    const QString letter = RootPath(QStringLiteral("letter.docx"));
    const QString page = RootPath(QStringLiteral("page.htm"));
    const QString notAZip = RootPath(QStringLiteral("notes.docx"));
    // What a converter gets to see must at least look like the archive its name promises.
    qvil::test::WriteFile(letter, QByteArray("PK\x03\x04", 4) + "text");
    qvil::test::WriteFile(page, kPage);
    qvil::test::WriteFile(notAZip, "plain text under an office name");
    // Writes an empty PDF into the folder after "--outdir".
    // A port nobody listens on, and a server that knows no page. The port stays bound, never
    // listening, for the whole test: a port closed again could be taken by a server of a test
    // that runs at the same time, and would then answer.
    QTcpSocket closed;
    ASSERT_TRUE(closed.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const QString refused = u"http://127.0.0.1:%1/page.htm"_qs.arg(closed.localPort());
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n"
                          "Connection: close\r\n\r\nnot found");
            socket->disconnectFromHost();
        });
    });
    const QString missing = u"http://127.0.0.1:%1/gone.htm"_qs.arg(server.serverPort());
    // Pages whose server sends the browser on to those two.
    qvil::test::RedirectingServer toRefused(refused.toUtf8());
    qvil::test::RedirectingServer toMissing(missing.toUtf8());
    ASSERT_TRUE(toRefused.Listen());
    ASSERT_TRUE(toMissing.Listen());
    const QString movedToRefused = u"http://127.0.0.1:%1/moved.htm"_qs.arg(toRefused.Port());
    const QString movedToMissing = u"http://127.0.0.1:%1/moved.htm"_qs.arg(toMissing.Port());
    const QByteArray emptyPdf = "while [ $# -gt 0 ]; do\n"
                                "  [ \"$1\" = --outdir ] && : > \"$2/letter.pdf\"\n"
                                "  shift\n"
                                "done\n";
    const struct {
        QString file;
        QByteArray script;
        QString error;
    } cases[] = {
        { letter, "echo converted\nexit 0\n", u"made no PDF of "_qs + letter + u": converted" },
        { page, "exit 0\n", u"made no PDF of "_qs + page },
        { letter, emptyPdf, u"made no PDF of "_qs + letter },
        { letter, "echo 'Error: source file could not be loaded' >&2\nexit 3\n",
            u"failed (exit code 3): Error: source file could not be loaded"_qs },
        { letter, {}, u"no office converter is installed for "_qs + letter },
        // The converter would print such a file's bytes as text, and they would be faxed.
        { notAZip, "exit 0\n", notAZip + u" is damaged or not a document of its type" },
        { page, {}, u"no web page converter is installed for "_qs + page },
        // An address that cannot be loaded never reaches the converter, whose error page
        // would be faxed.
        { refused, "exit 0\n", refused + u" cannot be loaded: Connection refused" },
        { missing, "exit 0\n", missing + u" cannot be loaded: the server answered 404" },
        // Named as the address the page went on to, which is the one that failed.
        { movedToRefused, "exit 0\n",
            movedToRefused + u" went on to "_qs + refused
                + u", which cannot be loaded: Connection refused" },
        { movedToMissing, "exit 0\n",
            movedToMissing + u" went on to "_qs + missing
                + u", which cannot be loaded: the server answered 404" },
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        const QString converter = c.script.isEmpty()
            ? QString()
            : Script(QStringLiteral("converter%1").arg(++row), c.script);
        SetConverters(converter, converter);
        const auto printed = PrintFileToPrinter(c.file, QStringLiteral("Desk"));
        ASSERT_FALSE(printed);
        EXPECT_TRUE(printed.error().contains(c.error)) << printed.error().toStdString();
        EXPECT_EQ(Jobs(), 0);
    }
}

// A page that never finishes loading (a line a second, for ever) is given up at the web print's
// bound, which the page's loading and its conversion share: the print fails with that reason,
// the server sees the print hang up, and the printer is left without a job.
TEST_F(ConverterFaultTest, APageThatNeverFinishesLoadingIsGivenUpAtTheBound)
{
    // More lines than the test waits for: the page ends only long after the bound.
    qvil::test::TricklingPageServer server(40);
    ASSERT_TRUE(server.Listen());
    const QString address = u"http://127.0.0.1:%1/order.htm"_qs.arg(server.Port());
    const QString converter = Script(QStringLiteral("converter"), "exit 0\n");
    SetConverters(converter, converter, 3000);
    const auto printed = PrintFileToPrinter(address, QStringLiteral("Desk"));
    ASSERT_FALSE(printed);
    EXPECT_TRUE(printed.error().contains(address + u" did not load within 3 s"))
        << printed.error().toStdString();
    EXPECT_EQ(Jobs(), 0);
    EXPECT_EQ(server.Served(), 0);
    QDeadlineTimer hangUp(30000);
    while (server.HungUp() == 0 && !hangUp.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(server.HungUp(), 1) << "the print did not hang up on the page";
}

// A converter that hangs is ended on the time-out, with whatever it started.
TEST_F(ConverterFaultTest, AHungConverterIsEndedWithItsChildren)
{
    const QString letter = RootPath(QStringLiteral("letter.odt"));
    qvil::test::WriteFile(letter, QByteArray("PK\x03\x04", 4) + "text");
    const QString pidFile = RootPath(QStringLiteral("child.pid"));
    SetConverters(
        Script(QStringLiteral("hang"), "sleep 60 &\necho $! > '" + pidFile.toUtf8() + "'\nwait\n"),
        std::nullopt, 1000);
    QDeadlineTimer took;
    const auto printed = PrintFileToPrinter(letter, QStringLiteral("Desk"));
    ASSERT_FALSE(printed);
    EXPECT_TRUE(printed.error().contains(u"did not end within 1 s"))
        << printed.error().toStdString();
    EXPECT_EQ(Jobs(), 0);
    const pid_t child = qvil::test::ReadFile(pidFile).trimmed().toInt();
    ASSERT_GT(child, 0);
    // The orphaned child is reaped by init; until then it may linger as a zombie.
    QDeadlineTimer deadline(5000);
    auto alive = [child] {
        const QByteArray stat = qvil::test::ReadFile(QStringLiteral("/proc/%1/stat").arg(child));
        const qsizetype close = stat.lastIndexOf(')');
        return close > 0 && stat.mid(close + 2, 1) != "Z";
    };
    while (alive() && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_FALSE(alive());
}

// A page that does not load in the browser is refused with the browser's reason, where its
// error page would be printed: a redirect by script or by a refresh tag to an address that
// cannot be loaded, and a script that never ends, whose page never finishes loading.
TEST_F(ConverterFaultTest, APageThatDoesNotLoadInTheBrowserIsRefusedWithItsReason)
{
    if (WebConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("Chromium is not installed");
    const quint16 port = qvil::test::ClosedLoopbackPort();
    ASSERT_NE(port, 0);
    const QString next = u"http://127.0.0.1:%1/next.htm"_qs.arg(port);
    qvil::test::LoopbackPageServer server("<html><head><script>location.href = \"" + next.toUtf8()
        + "\";</script></head>"
          "<body>Moving on</body></html>");
    ASSERT_TRUE(server.Listen());
    const QString served = u"http://127.0.0.1:%1/moved.htm"_qs.arg(server.Port());
    const QString refresh = RootPath(u"refresh.htm"_qs);
    qvil::test::WriteFile(refresh,
        "<html><head><meta http-equiv=\"refresh\" content=\"0; url=" + next.toUtf8()
            + "\"></head><body></body></html>");
    const QString loop = RootPath(u"loop.html"_qs);
    qvil::test::WriteFile(loop, "<html><body>Loop<script>for (;;) {}</script></body></html>");
    // Long enough for the browser to start on a busy machine.
    constexpr int kBoundMs = 30000;
    SetConverters(std::nullopt, std::nullopt, kBoundMs);
    const struct {
        QString location;
        QString error;
    } cases[] = {
        { served, served + u" went on to "_qs + next + u", which cannot be loaded"_qs },
        { refresh, refresh + u" went on to "_qs + next + u", which cannot be loaded"_qs },
        { loop, loop + u" did not finish loading within 30 s"_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        const auto printed = PrintFileToPrinter(c.location, QStringLiteral("Desk"));
        ASSERT_FALSE(printed) << "the browser's page was printed";
        EXPECT_TRUE(printed.error().contains(c.error)) << printed.error().toStdString();
        EXPECT_EQ(Jobs(), 0);
    }
}

// A page that goes on to another while it is being printed (here as its print starts) is printed
// as the page it went on to, as one that goes on while it loads is; the browser's failed print
// is not the user's answer. The page it leaves is long, so its print is still under way when
// the local page it goes on to has loaded.
TEST_F(ConverterFaultTest, APageThatGoesOnWhileItIsPrintedIsPrintedAsThePageItWentOnTo)
{
    if (WebConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("Chromium is not installed");
    // The page it goes on to has two pages.
    qvil::test::WriteFile(RootPath(u"second.html"_qs), kPage);
    QByteArray leaving = "<html><head><script>window.onbeforeprint = function() { "
                         "location.href = \"second.html\"; };</script></head><body>";
    for (int i = 0; i < 40; ++i)
        leaving += "<p style=\"page-break-after: always\">Going on</p>";
    const QString path = RootPath(u"going-on.html"_qs);
    qvil::test::WriteFile(path, leaving + "</body></html>");
    constexpr int kBoundMs = 60000;
    SetConverters(std::nullopt, std::nullopt, kBoundMs);

    const auto printed = PrintFileToPrinter(path, QStringLiteral("Desk"));
    ASSERT_TRUE(printed) << printed.error().toStdString();
    EXPECT_EQ(*printed, 2);
    EXPECT_EQ(Jobs(), 1);
}

// The system's temporary folder, as the programs read it ($TMPDIR), is the test's own folder
// while the object lives.
class SystemTempFolder {
public:
    explicit SystemTempFolder(const QString& folder)
        : m_saved(qgetenv("TMPDIR"))
        , m_wasSet(qEnvironmentVariableIsSet("TMPDIR"))
    {
        QDir().mkpath(folder);
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~SystemTempFolder()
    {
        if (m_wasSet)
            qputenv("TMPDIR", m_saved);
        else
            qunsetenv("TMPDIR");
    }
    SystemTempFolder(const SystemTempFolder&) = delete;
    SystemTempFolder& operator=(const SystemTempFolder&) = delete;

private:
    QByteArray m_saved;
    bool m_wasSet;
};

// A converter works in a folder of the world root's temporary folder named after the helper's
// process, which goes with the print: nothing is left in the system's temporary folder, where
// nothing of the root would ever remove it.
TEST_F(ConverterFaultTest, AConvertersWorkFolderIsTheRootsAndGoesWithThePrint)
{
    const SystemTempFolder systemTemp(RootPath(u"system-temp"_qs));
    const QString made = RootPath(u"made.pdf"_qs);
    {
        QPdfWriter writer(made);
        QPainter(&writer).drawText(QPointF(500, 500), u"the letter"_qs);
    }
    const QString outdir = RootPath(u"outdir.txt"_qs);
    const QString converter = Script(u"converter"_qs,
        "while [ $# -gt 0 ]; do\n"
        "  if [ \"$1\" = --outdir ]; then echo \"$2\" > '"
            + QFile::encodeName(outdir) + "'; cp '" + QFile::encodeName(made)
            + "' \"$2/letter.pdf\"; fi\n"
              "  shift\n"
              "done\n");
    SetConverters(converter, converter);
    const QString letter = RootPath(u"letter.docx"_qs);
    qvil::test::WriteFile(letter, QByteArray("PK\x03\x04", 4) + "text");

    const auto printed = PrintFileToPrinter(letter, QStringLiteral("Desk"));
    ASSERT_TRUE(printed) << printed.error().toStdString();
    const QString work = QString::fromUtf8(qvil::test::ReadFile(outdir)).trimmed();
    EXPECT_TRUE(work.startsWith(platform::RootFolderPath(platform::RootFolder::Temp)
        + u"/QvilPrintTo-"_qs + QString::number(::getpid()) + u'-'))
        << work.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_EQ(QDir(RootPath(u"system-temp"_qs))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

// What print helpers killed on the way left of their work goes at a later start: the root's
// folders of helpers that have ended (and only those, and only by their names), and the empty
// folders an older version left in the system's temporary folder once no helper that uses that
// folder runs.
TEST_F(ConverterFaultTest, WorkFoldersOfEndedHelpersGoAtALaterStart)
{
    const QString systemFolder = RootPath(u"system-temp"_qs);
    const SystemTempFolder systemTemp(systemFolder);
    QProcess ended;
    ended.start(u"/bin/true"_qs, {});
    ASSERT_TRUE(ended.waitForStarted(30000));
    const QString dead = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished(30000));
    const QString alive = QString::number(::getpid());
    const QString temp = platform::RootFolderPath(platform::RootFolder::Temp);
    qvil::test::WriteFile(temp + u"/QvilPrintTo-"_qs + dead + u"-aB3dE9/page.pdf"_qs, "left");
    for (const QString& name : QStringList { u"QvilPrintTo-"_qs + alive + u"-aB3dE9"_qs,
             u"QvilPrintTo-"_qs + dead + u"-aB3"_qs, u"Other-"_qs + dead + u"-aB3dE9"_qs })
        QDir().mkpath(temp + u'/' + name);
    for (const QString& name :
        { u"QvilPrintTo-Zx81Qw"_qs, u"QvilPrintTo-kept12"_qs, u"QvilPrintTo-toolong7"_qs })
        QDir().mkpath(systemFolder + u'/' + name);
    qvil::test::WriteFile(systemFolder + u"/QvilPrintTo-kept12/page.pdf"_qs, "left");
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    };
    const QStringList rootKept { u"Other-"_qs + dead + u"-aB3dE9"_qs,
        u"QvilPrintTo-"_qs + alive + u"-aB3dE9"_qs, u"QvilPrintTo-"_qs + dead + u"-aB3"_qs };

    // An older helper that works in the system's folder: its folders may be in use.
    const QString helper = RootPath(u"bin/QvilPrintTo"_qs);
    QDir().mkpath(QFileInfo(helper).path());
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_qs, helper));
    QFile(helper).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    QProcess older;
    older.start(helper, { u"600"_qs });
    ASSERT_TRUE(older.waitForStarted(30000));
    RemoveEndedWorkFolders();
    EXPECT_EQ(entries(temp), rootKept);
    EXPECT_EQ(entries(systemFolder),
        (QStringList {
            u"QvilPrintTo-Zx81Qw"_qs, u"QvilPrintTo-kept12"_qs, u"QvilPrintTo-toolong7"_qs }));

    older.kill();
    ASSERT_TRUE(older.waitForFinished(30000));
    // A helper of another world root on this machine (another test) whose environment cannot
    // be read at that moment might use the folder too: a later start removes it once none does.
    const QStringList systemKept { u"QvilPrintTo-kept12"_qs, u"QvilPrintTo-toolong7"_qs };
    const QDeadlineTimer bound(60000);
    do
        RemoveEndedWorkFolders();
    while (entries(systemFolder) != systemKept && !bound.hasExpired() && ::usleep(100000) == 0);
    EXPECT_EQ(entries(temp), rootKept);
    EXPECT_EQ(entries(systemFolder), systemKept);
}

// Office and web page types are associated only while their converter is installed; a set-up
// run after one was removed takes its types back, but not those another program holds.
TEST_F(ConverterFaultTest, AssociationsFollowTheInstalledConverters)
{
    namespace reg = platform::registry;
    auto classOf = [](const QString& extension) {
        reg::Key key = 0;
        if (reg::OpenKey(reg::kClassesRoot, extension, reg::kKeyQueryValue, &key) != 0)
            return QString();
        std::uint32_t type = 0;
        std::uint32_t size = 1024;
        QByteArray data;
        const bool read = reg::QueryValue(key, QString(), &type, &data, &size) == 0;
        reg::CloseKey(key);
        return read ? reg::TextFromData(data) : QString();
    };
    const QString converter = Script(QStringLiteral("converter"), "exit 0\n");
    SetConverters(converter, converter);
    QStringList registered;
    ASSERT_EQ(WritePrintAssociations(QStringLiteral("/opt/qvil"), &registered), 0);
    for (const char* extension : { ".docx", ".xlsx", ".odt", ".html" })
        EXPECT_TRUE(registered.contains(QLatin1String(extension))) << extension;
    EXPECT_EQ(classOf(QStringLiteral(".docx")), u"QvilOffice.OfficeDocument");
    reg::Key rtf = 0;
    ASSERT_EQ(reg::CreateKey(reg::kClassesRoot, QStringLiteral(".rtf"),
                  reg::kKeySetValue | reg::kKeyCreateSubKey, &rtf),
        0);
    EXPECT_EQ(reg::SetValue(
                  rtf, QString(), reg::kRegSz, reg::TextData(QStringLiteral("Writer.Document"))),
        0);
    reg::CloseKey(rtf);

    SetConverters(QString(), QString());
    registered.clear();
    ASSERT_EQ(WritePrintAssociations(QStringLiteral("/opt/qvil"), &registered), 0);
    EXPECT_EQ(registered.join(u' ').toStdString(),
        ".pdf .tif .tiff .png .jpg .jpeg .bmp .gif .ico .rle .txt");
    const struct {
        QString extension;
        QString className;
    } cases[] = {
        { QStringLiteral(".docx"), QString() },
        { QStringLiteral(".html"), QString() },
        { QStringLiteral(".rtf"), QStringLiteral("Writer.Document") },
        { QStringLiteral(".txt"), QStringLiteral("QvilOffice.TextDocument") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension.toStdString());
        EXPECT_EQ(classOf(c.extension), c.className);
    }
}

} // namespace
} // namespace imaging
