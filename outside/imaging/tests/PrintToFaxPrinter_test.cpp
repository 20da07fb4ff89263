// Documents printed to the fax printer through their "printto" associations, with the real
// programs of the install folder: the set-up, the print helper, the spool copier and the
// imaging program.
#include "outside/imaging/FaxImage.h"
#include "outside/imaging/PrintFile.h"
#include "outside/imaging/tests/FaxPrinterTest.h"
#include "outside/imaging/tests/SpoolPages.h"
#include "platform/core/SpecialFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FullFileSystem.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <cstdio>
#include <optional>

namespace imaging {
namespace {

using PrintToFaxPrinterTest = test::FaxPrinterTest;

// Leaves room bytes on the full file system of the folder (args: folder, room), prints the
// document to the fax printer with the print helper (args: helper, document) and says what came
// of it: the helper's exit code and standard error, the fax printer's jobs and the spool files.
QVIL_TEST_CHILD(PrintToAFullSpool)
{
    const QString folder = args.value(0);
    if (const qint64 room = args.value(1).toLongLong(); room > 0) {
        QFile filler(folder + u"/filler"_qs);
        if (!filler.resize(filler.size() - room))
            return 2;
    }
    QProcess helper;
    helper.start(args.value(2), { args.value(3), QStringLiteral("QvilOutlook") });
    if (!helper.waitForFinished(60000))
        return 3;
    namespace pp = platform::print;
    int jobs = -1;
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(QStringLiteral("QvilOutlook"), pp::kPrinterAccessUse, &handle) == 0) {
        std::vector<pp::JobInfo1> list;
        if (pp::EnumJobs(handle, 0, 0xFFFFFFFF, &list) == 0)
            jobs = int(list.size());
        pp::ClosePrinter(handle);
    }
    const QString said = QString::fromUtf8(helper.readAllStandardError()).simplified();
    const QStringList files
        = QDir(folder + u"/PRINTERS"_qs).entryList({ u"*.SPL"_qs }, QDir::Files);
    std::fputs(
        qPrintable(QStringLiteral("exit=%1\nsaid=%2\njobs=%3\nfiles=%4\n")
                       .arg(helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1)
                       .arg(said)
                       .arg(jobs)
                       .arg(files.join(u','))),
        stdout);
    return 0;
}

// The print helper on a full disk, whatever room is left: it prints the document whole, or it
// ends at once with the system's reason and leaves no job and no spool file on the fax printer.
TEST_F(PrintToFaxPrinterTest, ThePrintHelperOnAFullDiskSaysWhyAndLeavesNoJob)
{
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString spool = platform::RootFolderPath(platform::RootFolder::Spool);
    const QString letter = RootPath(u"letter.txt"_qs);
    qvil::test::WriteFile(letter, "Dear Bob,\r\n" + QByteArray(2000, 'x') + "\r\n");
    int refused = 0;
    for (const qint64 room : { 0, 16 * 1024, 32 * 1024, 48 * 1024, 64 * 1024 }) {
        SCOPED_TRACE(room);
        QProcess child;
        const QStringList command = qvil::test::OnAFullFileSystem(spool,
            qvil::test::ChildCommand(u"PrintToAFullSpool"_qs,
                { spool, QString::number(room), platform::InstallDir() + u"/QvilPrintTo"_qs,
                    letter }));
        child.start(command.first(), command.mid(1));
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        if (out.contains(u"exit=0\n"_qs))
            continue; // it fitted
        ++refused;
        EXPECT_TRUE(out.contains(u"exit=1\n"_qs)) << out.toStdString();
        EXPECT_TRUE(out.contains(u"No space left on device"_qs)) << out.toStdString();
        EXPECT_FALSE(out.contains(u"Empty filename"_qs)) << out.toStdString();
        EXPECT_TRUE(out.contains(u"jobs=0\nfiles=\n"_qs)) << out.toStdString();
    }
    EXPECT_GT(refused, 0) << "no room was too small to print";
}

// Records a print failure where the note folder is full (args: document, "room" when the
// program that asked for the print made room for the note first) and says what was taken back.
QVIL_TEST_CHILD(RecordOnAFullDisk)
{
    const QString folder
        = platform::RootFolderPath(platform::RootFolder::Run) + u"/PrintFailures"_qs;
    std::optional<PrintFailureRoom> room;
    if (args.value(1) == u"room") {
        QFile filler(folder + u"/filler"_qs);
        if (!filler.resize(filler.size() - 8192))
            return 2;
        room.emplace(args.value(0));
        if (!room->Made())
            return 3;
        // The rest is taken again.
        QFile more(folder + u"/more"_qs);
        if (!more.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return 4;
        const QByteArray block(4096, '\0');
        while (more.write(block) == block.size()) { }
    }
    RecordPrintFailure(args.value(0), u"the printer is gone"_qs);
    std::fputs(qPrintable(u"taken=" + TakePrintFailure(args.value(0)) + u'\n'), stdout);
    return 0;
}

// The helper's reason for the program that asked for the print is not lost on a full disk: it
// is written into the room made for it, or, without one, kept and said on the standard error
// and in the log with the system's reason.
TEST_F(PrintToFaxPrinterTest, APrintFailureOnAFullDiskIsKeptAndSaid)
{
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString notes
        = platform::RootFolderPath(platform::RootFolder::Run) + u"/PrintFailures"_qs;
    ASSERT_TRUE(QDir().mkpath(notes));
    const QString document = RootPath(u"letter.txt"_qs);
    struct Case {
        const char* what;
        const char* room;
        bool said;
    };
    for (const Case& c : { Case { "without room for the note", "none", true },
             Case { "with its room made first", "room", false } }) {
        SCOPED_TRACE(c.what);
        QProcess child;
        const QStringList command = qvil::test::OnAFullFileSystem(notes,
            qvil::test::ChildCommand(
                u"RecordOnAFullDisk"_qs, { document, QString::fromLatin1(c.room) }));
        child.start(command.first(), command.mid(1));
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        EXPECT_EQ(child.readAllStandardOutput(), "taken=the printer is gone\n");
        const QString said = QString::fromUtf8(child.readAllStandardError());
        EXPECT_EQ(said.contains(u"cannot be written to "_qs + notes), c.said) << said.toStdString();
        EXPECT_EQ(said.contains(u"No space left on device"_qs), c.said) << said.toStdString();
    }
    EXPECT_TRUE(ErrorLog().contains("No space left on device")) << ErrorLog().toStdString();
}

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
