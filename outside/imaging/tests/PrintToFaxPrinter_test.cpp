// Documents printed to the fax printer through their "printto" associations, with the real
// programs of the install folder: the set-up, the print helper, the spool copier and the
// imaging program.
#include "outside/imaging/FaxImage.h"
#include "outside/imaging/tests/FaxPrinterTest.h"
#include "outside/imaging/tests/SpoolPages.h"
#include "platform/core/SpecialFolders.h"

#include <QImage>
#include <QPainter>
#include <QProcess>

namespace imaging {
namespace {

using PrintToFaxPrinterTest = test::FaxPrinterTest;

TEST_F(PrintToFaxPrinterTest, PdfPictureAndTextArriveAsPageFilesAndRenderToFaxPages)
{
    const QString pdf = RootPath(QStringLiteral("documents/three pages.pdf"));
    QDir().mkpath(RootPath(QStringLiteral("documents")));
    test::WritePdf(pdf, 3, test::PageKind::TextAndGrey);

    const QString png = RootPath(QStringLiteral("documents/picture.PNG"));
    QImage picture(1200, 800, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter(&picture).fillRect(100, 100, 1000, 600, Qt::darkGray);
    picture.setDotsPerMeterX(5906); // 150 dpi
    picture.setDotsPerMeterY(5906);
    ASSERT_TRUE(picture.save(png));

    const QString text = RootPath(QStringLiteral("documents/notes.txt"));
    QByteArray lines;
    for (int i = 1; i <= 100; ++i)
        lines += "Line " + QByteArray::number(i) + " of the notes\r\n";
    qvil::test::WriteFile(text, lines);

    const struct {
        QString file;
        int pages;
    } cases[] = { { pdf, 3 }, { png, 1 }, { text, 2 } };
    const auto mainProgram = PrintForTheMainProgram();
    int expected = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file.toStdString());
        WaitForPrint(PrintTo(row.file));
        expected += row.pages;
        EXPECT_EQ(PageFiles().size(), expected) << PageFiles().join(u' ').toStdString();
    }

    // The imaging program turns them into fax pages.
    platform::ProcessId pid = 0;
    ASSERT_EQ(
        platform::process::StartCommandLine(QStringLiteral("console.exe spool;silent;"), {}, &pid),
        0);
    platform::process::ProcessWatch watch(pid);
    ASSERT_EQ(watch.Wait(60000), platform::process::kWaitObject0);
    const auto fax = ReadFaxTiff(m_spool + QStringLiteral("Fax.tif"));
    ASSERT_TRUE(fax) << fax.error().toStdString();
    ASSERT_EQ(fax->size(), 6U);
    for (const FaxTiffPage& page : *fax) {
        EXPECT_EQ(page.bitmap.width, kFaxWidth);
        EXPECT_GT(page.bitmap.BlackPixels(), 1000);
    }
}

TEST_F(PrintToFaxPrinterTest, MaxPagesPrintsThatManyPagesOfAFaxImage)
{
    const QString tiff = RootPath(QStringLiteral("fax.tif"));
    FaxTiffWriter writer;
    QString error;
    ASSERT_TRUE(writer.Open(tiff, 3, &error));
    for (int i = 0; i < 3; ++i) {
        FaxBitmap page;
        page.width = kFaxWidth;
        page.height = 400;
        page.bits
            = QByteArray(page.BytesPerRow() * page.height, static_cast<char>(i == 1 ? 0xFF : 0x0F));
        ASSERT_TRUE(writer.AddPage(page, &error));
    }
    ASSERT_TRUE(writer.Commit(&error));

    platform::ProcessId pid = 0;
    ASSERT_EQ(platform::process::StartCommandLine(
                  QStringLiteral("console.exe /maxpages:2 /pt \"%1\" \"QvilOutlook\"").arg(tiff),
                  {}, &pid),
        0);
    WaitForPrint(pid);
    EXPECT_EQ(PageFiles().size(), 2);
}

// The mail program's fax add-in prints a fax image through the image viewer's entry, named by
// the system folder as the add-in writes it; the imaging program prints every page.
TEST_F(PrintToFaxPrinterTest, TheImageViewersPrintEntryPrintsEveryPageOfAFaxImage)
{
    const QString tiff = RootPath(QStringLiteral("saved fax/Fax FM12.tif"));
    QDir().mkpath(RootPath(QStringLiteral("saved fax")));
    FaxTiffWriter writer;
    QString error;
    ASSERT_TRUE(writer.Open(tiff, 2, &error));
    for (int i = 0; i < 2; ++i) {
        FaxBitmap page;
        page.width = kFaxWidth;
        page.height = 400;
        page.bits = QByteArray(page.BytesPerRow() * page.height, static_cast<char>(0x0F));
        ASSERT_TRUE(writer.AddPage(page, &error));
    }
    ASSERT_TRUE(writer.Commit(&error));
    const QString system = platform::SpecialFolderPath(platform::SpecialFolder::System) + u'/';
    platform::ProcessId pid = 0;
    ASSERT_EQ(platform::process::StartCommandLine(system + QStringLiteral("rundll32.exe ") + system
                      + QStringLiteral("shimgvw.dll,ImageView_PrintTo /pt \"%1\" \"QvilOutlook\"")
                            .arg(tiff),
                  {}, &pid),
        0);
    WaitForPrint(pid);
    EXPECT_EQ(PageFiles().size(), 2);
}

// The image viewer's entry ends as its print did: a fax image that cannot be printed fails the
// entry with the imaging program's reason on its standard error, not with success and silence.
TEST_F(PrintToFaxPrinterTest, TheImageViewersPrintEntryFailsWithTheReasonOfAFailedPrint)
{
    const QString broken = RootPath(QStringLiteral("saved fax/Fax FM13.tif"));
    qvil::test::WriteFile(broken, "not a fax image at all");
    QProcess entry;
    entry.start(platform::InstallDir() + QStringLiteral("/rundll32"),
        { QStringLiteral("shimgvw.dll,ImageView_PrintTo"), QStringLiteral("/pt"), broken,
            QStringLiteral("QvilOutlook") });
    ASSERT_TRUE(entry.waitForFinished(60000));
    EXPECT_EQ(entry.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(entry.exitCode(), 1);
    const QString said = QString::fromUtf8(entry.readAllStandardError());
    EXPECT_TRUE(said.startsWith(u"console: "_qs)) << said.toStdString();
    EXPECT_TRUE(said.contains(u"Fax FM13.tif"_qs)) << said.toStdString();
    EXPECT_TRUE(PageFiles().isEmpty());
}

TEST_F(PrintToFaxPrinterTest, DocumentsThatCannotBePrintedLeaveNoPagesAndNoJob)
{
    // An empty text file and an unreadable picture reach the helper, which logs and prints
    // nothing; a type without an association fails in the shell with 1155.
    const QString empty = RootPath(QStringLiteral("empty.txt"));
    const QString broken = RootPath(QStringLiteral("broken.png"));
    qvil::test::WriteFile(empty, {});
    qvil::test::WriteFile(broken, "not a picture at all");
    for (const QString& file : { empty, broken }) {
        SCOPED_TRACE(file.toStdString());
        WaitForPrint(PrintTo(file));
        EXPECT_TRUE(PageFiles().isEmpty());
    }
    const QByteArray errors = ErrorLog();
    EXPECT_TRUE(errors.contains("empty.txt is empty")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("broken.png cannot be read as a picture")) << errors.toStdString();

    const QString unknown = RootPath(QStringLiteral("data.xyz"));
    qvil::test::WriteFile(unknown, "data");
    platform::ProcessId pid = 0;
    std::int32_t error = 0;
    EXPECT_FALSE(platform::shell::ShellExecuteEx(0, QStringLiteral("printto"), unknown,
        QStringLiteral("\"QvilOutlook\""), QString(), 0, &pid, &error));
    EXPECT_EQ(error, platform::shell::kErrorNoAssociation);
}

} // namespace
} // namespace imaging
