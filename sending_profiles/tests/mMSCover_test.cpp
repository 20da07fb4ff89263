// The fax service's cover pages drawn for the preview and onto a printer's page.
#include "sending_profiles/mMSCover.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/msfax/FaxClient.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "sending_profiles/mCoverCommon.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QPainter>

namespace {

using mMSCoverTest = qvil::test::WorldRootTest;

// Dark pixels of an image in a rectangle given in points of the letter page.
int DarkIn(const QImage& image, double x, double y, double w, double h)
{
    // The rectangle is scaled from a 612 by 792 page, so one set of coordinates serves images of
    // different sizes. On the 850 by 1100 page x 200 becomes column 277 (200 * 850 / 612); on a
    // 306 by 396 preview the scale is 0.5 and it becomes column 100.
    const double sx = image.width() / 612.0;
    const double sy = image.height() / 792.0;
    int dark = 0;
    // The right and bottom edges are left out. Nothing is clipped, so the rectangle must lie
    // within the page.
    for (int row = int(y * sy); row < int((y + h) * sy); ++row)
        for (int col = int(x * sx); col < int((x + w) * sx); ++col)
            dark += qGray(image.pixel(col, row)) < 128;
    return dark;
}

// The first two numbers of a field are the x and y where the tests look for its ink: the
// recipient's name at 200, 100 and the subject at 200, 200. Moving a field here means moving the
// rectangles given to DarkIn as well.
const char kCover[] = "QVIL-COV 1\nfield 200 100 14 0 RecipientName\nfield 200 200 14 0 Subject\n";

TEST_F(mMSCoverTest, TheFaxsFieldsAreDrawnOntoThePrintersPage)
{
    const QString path = RootPath(QStringLiteral("a.cov"));
    qvil::test::WriteFile(path, kCover);
    QImage page(850, 1100, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The inner block ends this painter before another is opened on the same image below,
        // since a QImage takes one active painter at a time.
        QPainter painter(&page);
        UserInfo sender;
        sender.FullName = QStringLiteral("Ann");
        ASSERT_TRUE(mMSCover::PrintMSCover_(painter, path, sender, QStringLiteral("5550102"),
            QStringLiteral("Bob Builder"), QString(), QString(), 2, QDateTime::currentDateTime()));
    }
    EXPECT_GT(DarkIn(page, 200, 100, 200, 20), 50); // the recipient's name
    EXPECT_EQ(DarkIn(page, 200, 200, 200, 20), 0); // no subject, nothing drawn

    QPainter none(&page);
    EXPECT_FALSE(mMSCover::PrintMSCover_(
        none, RootPath(QStringLiteral("missing.cov")), UserInfo {}, {}, {}, {}, {}, 1, {}));
}

TEST_F(mMSCoverTest, ThePreviewShowsTheLanguagesSampleTexts)
{
    // The preview is handed no recipient and no subject, so the ink found below comes from the
    // renderer's own sample texts; the language is loaded first for them.
    ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    const QString path = RootPath(QStringLiteral("a.cov"));
    qvil::test::WriteFile(path, kCover);
    const QImage preview = mMSCover::RenderMSCover(path, 306, 396);
    ASSERT_EQ(preview.size(), QSize(306, 396));
    // The rectangle covers 100 by 10 pixels here against 278 by 28 on the printer's page, hence
    // the lower threshold.
    EXPECT_GT(DarkIn(preview, 200, 100, 200, 20), 5);
    EXPECT_GT(DarkIn(preview, 200, 200, 200, 20), 5);

    // The same path now holds text without the QVIL-COV line. In this fixture an unreadable page
    // gives a null image; with the service in use, a blank one is expected instead.
    qvil::test::WriteFile(path, "not a cover page");
    EXPECT_TRUE(mMSCover::RenderMSCover(path, 306, 396).isNull());
}

// A world root where the fax service is set up, its transport chosen: covers go through the
// service's connection and print job.
class mMSCoverServiceTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(machine.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("MSFAX")));
        ASSERT_TRUE(msfax::IsFaxServiceInstalled());
        m_install = qgetenv("QVIL_INSTALL_DIR");
    }
    void TearDown() override
    {
        // The variable belongs to the whole process, so a test that redirected it must not leave
        // its folder to the next one. The base class is torn down last, in the reverse order of
        // SetUp.
        qputenv("QVIL_INSTALL_DIR", m_install);
        msfax::StopFaxService();
        WorldRootTest::TearDown();
    }

    static QByteArray Errors()
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    }

    // Points the install folder at one of the root's own (the service keeps running).
    QString OwnInstallFolder()
    {
        const QString folder = RootPath(QStringLiteral("install"));
        qvil::test::WriteFile(folder + u"/.keep", {});
        qputenv("QVIL_INSTALL_DIR", QFile::encodeName(folder));
        return folder;
    }

    QByteArray m_install;
};

TEST_F(mMSCoverServiceTest, ThePreviewIsTheServicesJobPageWithItsCapabilitiesLogged)
{
    ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    const QString path = RootPath(QStringLiteral("a.cov"));
    qvil::test::WriteFile(path, kCover);
    // Started first: the service's program lies in the real install folder.
    ASSERT_TRUE(msfax::FaxConnectFaxServer(QString()).has_value());
    const QString install = OwnInstallFolder();
    const QImage preview = mMSCover::RenderMSCover(path, 306, 396);
    ASSERT_EQ(preview.size(), QSize(306, 396));
    EXPECT_GT(DarkIn(preview, 200, 100, 200, 20), 5);
    EXPECT_GT(DarkIn(preview, 200, 200, 200, 20), 5);
    EXPECT_EQ(Errors(), QByteArray());

    // The job's page: a fine fax page of 1-bit pixels, without a palette.
    const QList<QByteArray> lines = qvil::test::ReadFile(install + u"/DeviceCaps.log").split('\n');
    // Splitting at the LF leaves the CR on each line, which is why the expected texts end in \r.
    // The assertion also guards the indexes up to 21 used below.
    ASSERT_EQ(lines.size(), 23); // 22 lines and the empty rest after the last CR LF
    EXPECT_EQ(lines[0], "DRIVERVERSION = 1024\r");
    EXPECT_EQ(lines[4], "HORZRES = 1728\r");
    EXPECT_EQ(lines[5], "VERTRES = 2156\r");
    EXPECT_EQ(lines[6], "BITSPIXEL = 1\r");
    EXPECT_EQ(lines[14], "SIZEPALETTE = 0\r");
    EXPECT_EQ(lines[21], "SCALINGFACTORY = 0\r");

    // A page the service cannot read leaves its blank job page, with the call's error logged.
    qvil::test::WriteFile(path, "not a cover page");
    const QImage blank = mMSCover::RenderMSCover(path, 306, 396);
    ASSERT_EQ(blank.size(), QSize(306, 396));
    EXPECT_EQ(DarkIn(blank, 0, 0, 612, 792), 0);
    EXPECT_TRUE(Errors().contains("FaxPrintCoverPage")) << Errors().toStdString();
}

TEST_F(mMSCoverServiceTest, ACommonPageIsTheServersOwnAndAPersonalOneIsTakenAsItLies)
{
    // The same file name in both folders: the flag decides which page the service draws.
    const QString common
        = mCoverCommon::GetCoverPageFolder(mCoverCommon::kCommonFolder) + u"/Twin.cov";
    const QString personal
        = mCoverCommon::GetCoverPageFolder(mCoverCommon::kPersonalFolder) + u"/Twin.cov";
    // The two fields lie 300 points apart: ink at 100 can come from the common page alone, ink at
    // 400 from the personal one.
    qvil::test::WriteFile(common, "QVIL-COV 1\nfield 200 100 14 0 RecipientName\n");
    qvil::test::WriteFile(personal, "QVIL-COV 1\nfield 200 400 14 0 RecipientName\n");
    ASSERT_TRUE(mCoverCommon::IsCommonCoverPage(common));
    ASSERT_FALSE(mCoverCommon::IsCommonCoverPage(personal));
    struct Case {
        QString path;
        double drawnAt, emptyAt;
    };
    for (const Case& c : { Case { common, 100, 400 }, Case { personal, 400, 100 } }) {
        SCOPED_TRACE(c.path.toStdString());
        QImage page(850, 1100, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        ASSERT_TRUE(mMSCover::PrintMSCover_(painter, c.path, UserInfo {}, QStringLiteral("5550102"),
            QStringLiteral("Bob Builder"), {}, {}, 1, QDateTime::currentDateTime()));
        EXPECT_GT(DarkIn(page, 200, c.drawnAt, 200, 20), 50);
        EXPECT_EQ(DarkIn(page, 200, c.emptyAt, 200, 20), 0);
    }
}

TEST_F(mMSCoverServiceTest, AnInvalidValueStillCopiesThePageAndOtherFailuresPrintNothing)
{
    const QString path = RootPath(QStringLiteral("a.cov"));
    qvil::test::WriteFile(path, kCover);
    struct Case {
        const char* name;
        QString path;
        QDateTime sendTime;
        std::int32_t pageCount;
        bool printed;
        const char* logged;
    };
    // The service calls a time that is no time, or a negative page count, invalid (87), and
    // draws the page without them; that is no failure.
    for (const Case& c : {
             Case { "valid", path, QDateTime::currentDateTime(), 2, true, "" },
             Case { "no time", path, QDateTime(), 2, true, "" },
             Case { "negative count", path, QDateTime::currentDateTime(), -1, true, "" },
             Case { "missing page", RootPath(QStringLiteral("missing.cov")),
                 QDateTime::currentDateTime(), 1, false, "FaxPrintCoverPage (2)" },
         }) {
        SCOPED_TRACE(c.name);
        // The log is removed before each case, so an entry left by the case before cannot count
        // for this one.
        QFile::remove(mLogger::GetLogFolder() + u"/Errors.log");
        QImage page(850, 1100, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        EXPECT_EQ(mMSCover::PrintMSCover_(painter, c.path, UserInfo {}, QStringLiteral("5550102"),
                      QStringLiteral("Bob Builder"), {}, {}, c.pageCount, c.sendTime),
            c.printed);
        // The ink must agree with the return value: a recipient's name on the page when the call
        // reports success, and none when it reports failure.
        EXPECT_EQ(DarkIn(page, 200, 100, 200, 20) > 50, c.printed);
        if (*c.logged == 0)
            EXPECT_EQ(Errors(), QByteArray());
        else
            EXPECT_TRUE(Errors().contains("mCoverRender::PrintMSCover_")) << Errors().toStdString();
    }
}

TEST_F(mMSCoverServiceTest, WithoutTheServiceAnsweringThePreviewIsBlankAndTheCoverFails)
{
    const QString path = RootPath(QStringLiteral("a.cov"));
    qvil::test::WriteFile(path, kCover);
    // Stopping ends a service that is already running, and the bare install folder below keeps a
    // new one from being started in its place.
    msfax::StopFaxService();
    (void)OwnInstallFolder(); // no service program to start
    // Without a connection the preview is null, unlike the blank page the service leaves for a
    // cover it cannot read.
    EXPECT_TRUE(mMSCover::RenderMSCover(path, 306, 396).isNull());
    const QByteArray log = Errors();
    EXPECT_TRUE(log.contains("FaxConnectFaxServer")) << log.toStdString();
    EXPECT_TRUE(log.contains("FaxStartPrintJob")) << log.toStdString();
    EXPECT_TRUE(log.contains("1722")) << log.toStdString();

    // The preview has already logged FaxConnectFaxServer; with the log removed, the match below
    // must come from PrintMSCover.
    QFile::remove(mLogger::GetLogFolder() + u"/Errors.log");
    UserInfo sender;
    EXPECT_FALSE(mMSCover::PrintMSCover(path, QString::fromLatin1(msfax::kFaxPrinterName), {}, {},
        sender, QStringLiteral("5550102"), QStringLiteral("Bob"), {}, {}, 1,
        QDateTime::currentDateTime()));
    EXPECT_TRUE(Errors().contains("FaxConnectFaxServer")) << Errors().toStdString();
}

TEST_F(mMSCoverTest, APaletteIsKeptOnlyFromAPageOf256Entries)
{
    // The capability log goes to an install folder of the root's own.
    const QByteArray install = qgetenv("QVIL_INSTALL_DIR");
    qvil::test::WriteFile(RootPath(QStringLiteral("install/.keep")), {});
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(RootPath(QStringLiteral("install"))));
    struct Case {
        const char* name;
        QImage::Format format;
        int colors;
        bool palette;
    };
    for (const Case& c : { Case { "256 entries", QImage::Format_Indexed8, 256, true },
             Case { "16 entries", QImage::Format_Indexed8, 16, false },
             Case { "1-bit", QImage::Format_Mono, 2, false },
             Case { "true colour", QImage::Format_RGB32, 0, false } }) {
        SCOPED_TRACE(c.name);
        QImage source(400, 300, c.format);
        if (c.colors > 0) {
            QList<QRgb> table;
            // A ramp from blue to red: with 16 entries, entry 1 is qRgb(17, 0, 238). A case with a
            // table needs at least 2 entries, because the step divides by the count less one.
            for (int i = 0; i < c.colors; ++i)
                table << qRgb(i * 255 / (c.colors - 1), 0, 255 - i * 255 / (c.colors - 1));
            source.setColorTable(table);
        }
        // For an indexed format fill takes a table index, so 1 means entry 1; for RGB32 it takes
        // the colour itself.
        source.fill(c.colors > 0 ? 1 : qRgb(10, 20, 30));
        const QImage picture = mMSCover::DCToPicture(source, 100, 75);
        ASSERT_EQ(picture.size(), QSize(100, 75));
        // An RGB32 source has an empty table, which would equal that of a picture without one, so
        // an empty table is ruled out first.
        EXPECT_EQ(!picture.colorTable().isEmpty() && picture.colorTable() == source.colorTable(),
            c.palette);
        EXPECT_EQ(picture.pixel(50, 40), source.pixel(200, 150));
        // The logged size follows the source's format, not whether the palette is kept: the
        // 16-entry image logs 16 though its table is dropped, and the 1-bit one logs 0 though it
        // has two colours.
        const QByteArray entries
            = QByteArray::number(c.format == QImage::Format_Indexed8 ? c.colors : 0);
        EXPECT_TRUE(qvil::test::ReadFile(RootPath(QStringLiteral("install/DeviceCaps.log")))
                        .contains(QByteArray("SIZEPALETTE = ").append(entries).append("\r\n")));
    }
    // The service fixture restores the variable in TearDown; this test runs on the plain one and
    // does it here.
    qputenv("QVIL_INSTALL_DIR", install);
}

} // namespace
