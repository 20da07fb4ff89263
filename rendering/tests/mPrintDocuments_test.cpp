#include "rendering/mPrintDocuments.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/mCommon.h"
#include "outside/imaging/FaxImage.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/WindowHandles.h"
#include "platform/print/PrintDocument.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"
#include "rendering/FaxPrinterBracket.h"
#include "rendering/FaxService.h"
#include "rendering/PrintStrategy.h"
#include "rendering/frmPrintProgress.h"
#include "rendering/mPrintPDF.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

namespace {

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");

// The "printto" program of ".txt" files in these tests: prints the file's text on one page of
// the named printer, keeps a copy of what it printed, and when asked through the environment
// plays the outside progress display that asks the run to stop.
QVIL_TEST_CHILD(print_text)
{
    const QByteArray text = qvil::test::ReadFile(args.value(0));
    const QString temp = platform::RootFolderPath(platform::RootFolder::Temp);
    qvil::test::WriteFile(temp + u"/printed.txt", text);
    {
        // What the progress channel says while this document prints.
        CWinReg key;
        QFile progress(temp + u"/progress.txt");
        if (key.InitForRead(
                CWinReg::HKEY_CURRENT_USER, kProductKey + QStringLiteral("\\ProgressBar"))
            && progress.open(QIODevice::Append)) {
            progress.write(QByteArray::number(key.GetLong(QStringLiteral("ProgressPos"), -1)) + '/'
                + QByteArray::number(key.GetLong(QStringLiteral("ProgressMax"), -1)) + '\n');
        }
    }
    platform::print::PrintDocument doc;
    if (doc.StartDoc(args.value(1), QStringLiteral("text")) != 0)
        return 1;
    QPainter* painter = doc.StartPage();
    if (!painter)
        return 1;
    painter->drawText(QPointF(100, 100), QString::fromUtf8(text));
    if (doc.EndDoc() != 0)
        return 1;
    // Lets a test look at its own windows while this document prints.
    if (const platform::Hwnd probe
        = platform::windows::FindWindow(QStringLiteral("QvilTestProbe"), QString()))
        (void)platform::windows::SendCopyData(probe, 0, 1, {}, nullptr, 20000);
    if (qEnvironmentVariableIsSet("QVIL_TEST_ABORT_RUN")) {
        CWinReg key;
        if (key.InitForWrite(
                CWinReg::HKEY_CURRENT_USER, kProductKey + QStringLiteral("\\ProgressBar"), false))
            key.SetLong(QStringLiteral("Abort"), 1);
    }
    return 0;
}

// Holds the spool folder as another run of the program would, until its input closes.
QVIL_TEST_CHILD(spool_holder)
{
    SpoolFolderLock hold(mCommon::GetSpoolFolder());
    fputs("holding\n", stdout);
    fflush(stdout);
    char buffer[16];
    while (fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    return 0;
}

// A world root set up as an installation: the fax printer with its spool copier, the spool
// folder, the fax-modem engine as phone transport, and ".txt" printed by print_text.
class PipelineTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_TRUE(Lang().Init(
            platform::InstallDir() + QStringLiteral("/English.lng"), QStringLiteral("qvilwzrd")));
        QProcess setup;
        setup.start(platform::InstallDir() + u"/QvilSetup", {});
        ASSERT_TRUE(setup.waitForFinished(30000));
        ASSERT_EQ(setup.exitCode(), 0);
        m_spool = mCommon::GetSpoolFolder();
        ASSERT_TRUE(m_spool.startsWith(Root()));
        QStringList command = qvil::test::ChildCommand(QStringLiteral("print_text"));
        QString line;
        for (const QString& part : command)
            line += platform::process::QuoteArgument(part) + u' ';
        line += u"\"%1\" \"%2\"";
        CWinReg classes;
        ASSERT_TRUE(classes.InitForWrite(CWinReg::HKEY_CLASSES_ROOT, u".txt"_qs, true));
        classes.SetString(QString(), u"txtfile"_qs);
        CWinReg verb;
        ASSERT_TRUE(verb.InitForWrite(
            CWinReg::HKEY_CLASSES_ROOT, u"txtfile\\shell\\printto\\command"_qs, true));
        verb.SetString(QString(), line);
        mPrintDocuments::SetImagingTimeoutMs(20000);
        FaxPrinterBracket::SetQueueTimeoutMs(20000);
    }
    void TearDown() override
    {
        // Strategy 2 leaves the PDF viewer to the program's exit.
        mPrintPDF::CloseAcrobat();
        EXPECT_EQ(mPrintPDF::FindAcrobatWindow(), 0);
        FaxService::Register({});
        qunsetenv("QVIL_WINVER");
        qunsetenv("QVIL_TEST_ABORT_RUN");
        WorldRootTest::TearDown();
    }
    static void SetPhoneFax(const QString& api)
    {
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProductKey, true));
        machine.SetString(QStringLiteral("!PhoneFaxAPI"), api);
    }
    QString Document(const QString& name, const QByteArray& bytes)
    {
        const QString path = RootPath(u"documents/"_qs + name);
        qvil::test::WriteFile(path, bytes);
        return path;
    }
    QString Pdf(const QString& name, int pages)
    {
        const QString path = RootPath(u"documents/"_qs + name);
        QDir().mkpath(QFileInfo(path).path());
        QPdfWriter writer(path);
        QPainter painter(&writer);
        for (int page = 1; page <= pages; ++page) {
            if (page > 1)
                writer.newPage();
            painter.drawText(QPointF(500, 500), u"Page "_qs + QString::number(page));
        }
        return path;
    }
    QString Png(const QString& name, QSize size)
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter(&picture).fillRect(QRect(QPoint(20, 20), size / 2), Qt::black);
        const QString path = RootPath(u"documents/"_qs + name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    QStringList SpoolFiles() const { return QDir(m_spool).entryList(QDir::Files, QDir::Name); }
    bool IsPdfPage(const QString& name) const
    {
        return qvil::test::ReadFile(m_spool + name).startsWith("%PDF");
    }

    QString m_spool;
    platform::forms::ScriptedDialogs m_dialogs;
};

// A PDF of two pages, a text file and a picture with a cover page become the images of each
// strategy; every page is a fax page of full width and fine resolution.
TEST_F(PipelineTest, AFaxOfEveryKindBecomesTheImagesOfEachStrategy)
{
    struct Case {
        PrintStrategy strategy;
        const char* winver;
        QString phoneFax;
        std::int32_t sendBy;
        std::int32_t coverType;
        // Pages of the outputs; -1: no output.
        int preview, body, cover;
        QString sendDocument;
        bool coverInBody;
    };
    const Case cases[] = {
        { TIF_VIA_CONSOLE, "6.0", u"TELVOX"_qs, 4, 1, 5, 4, 1, u"Fax.tif"_qs, false },
        { TIF_VIA_FAXCOMLIBEX, "5.1", u"MSFAX"_qs, 3, 2, 5, -1, -1, u"FaxPreview.tif"_qs, true },
        { ZQO_VIA_PAGEPLAY, "6.0", u"MSFAX"_qs, 0, 2, 5, 4, 1, u"spool.zqo"_qs, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strategy);
        qputenv("QVIL_WINVER", c.winver);
        SetPhoneFax(c.phoneFax);
        // The fax service's conversion: the imaging program's preview of the listed pages.
        FaxService::Register({ [] { return true; },
            [](const QString&, const QString& tiff) {
                return mPrintDocuments::RunConsoleSpool(true, true, false, false, false)
                    && QFileInfo(tiff).isFile();
            } });
        QFile::remove(platform::RootFolderPath(platform::RootFolder::Temp) + u"/progress.txt");
        FaxJob job;
        job.SendBy = c.sendBy;
        job.Attachments << Pdf(u"two pages.pdf"_qs, 2) << Document(u"notes.txt"_qs, "Notes")
                        << Png(u"chart.PNG"_qs, QSize(400, 300));
        job.CoverpageType = c.coverType;
        job.CoverpageFile = platform::InstallDir() + u"/CoverPages/Standard.pg";
        job.RecipientNames = u"Ann"_qs;
        job.RecipientCount = 1;
        job.Subject = u"Figures"_qs;
        ASSERT_EQ(
            mPrintDocuments::GetPrintStrategy(job.SendBy, job.CoverpageType == 1), c.strategy);
        ASSERT_TRUE(mPrintDocuments::PrintDocuments(job, true, 0));
        EXPECT_EQ(m_dialogs.MessagePrompts(), QStringList {});
        struct Output {
            const char* name;
            QString path;
            int pages;
        };
        for (const Output& output : { Output { "preview", job.PreviewTiff, c.preview },
                 Output { "body", job.BodyTiff, c.body },
                 Output { "cover", job.CoverTiff, c.cover } }) {
            SCOPED_TRACE(output.name);
            if (output.pages < 0) {
                EXPECT_TRUE(output.path.isEmpty());
                continue;
            }
            const auto pages = imaging::ReadFaxTiff(output.path);
            ASSERT_TRUE(pages.has_value()) << pages.error().toStdString();
            ASSERT_EQ(int(pages->size()), output.pages);
            for (const imaging::FaxTiffPage& page : *pages) {
                EXPECT_EQ(page.bitmap.width, 1728);
                EXPECT_NEAR(page.bitmap.yDpi, 196, 1);
                EXPECT_GT(page.bitmap.height, 2000);
            }
        }
        EXPECT_EQ(job.SendDocument, m_spool + c.sendDocument);
        EXPECT_EQ(job.CoverInBody, c.coverInBody);
        if (c.strategy == ZQO_VIA_PAGEPLAY) {
            const QList<QByteArray> lines = qvil::test::ReadFile(job.SendDocument).split('\n');
            EXPECT_EQ(lines.value(0), (m_spool + u"00000001.emf\r").toUtf8());
            EXPECT_EQ(lines.value(3), (m_spool + u"00000004.emf\r").toUtf8());
            EXPECT_EQ(lines.value(4), "// MSFAX NORMAL QUALITY\r");
        }
        // The text document printed as the second of four steps.
        EXPECT_TRUE(qvil::test::ReadFile(
            platform::RootFolderPath(platform::RootFolder::Temp) + u"/progress.txt")
                        .startsWith("1/4\n"));
        EXPECT_FALSE(PdfViewerOpened && c.strategy != ZQO_VIA_PAGEPLAY);
        EXPECT_EQ(FaxPrinterBracket::PendingJobs(), 0);
    }
}

TEST_F(PipelineTest, ProgressShowsOverTheCallersWindowAndPositionsCountTheSteps)
{
    QWidget owner;
    owner.show();
    // Each print asks this window what the progress window shows meanwhile.
    QStringList seen;
    platform::windows::Window probe(QStringLiteral("QvilTestProbe"), QString());
    probe.SetCopyDataHandler([&seen](platform::Hwnd, std::uint32_t, const QByteArray&) {
        for (platform::forms::Form* form : platform::forms::Form::LoadedForms()) {
            if (form->Name() == u"frmPrintProgress")
                seen << form->Control<QLabel>(u"lblStatus"_qs)->text();
        }
        return std::intptr_t(0);
    });
    FaxJob job;
    job.SendBy = 4;
    job.Attachments << Document(u"one.txt"_qs, "one") << Document(u"two.txt"_qs, "two");
    job.CoverpageType = 2;
    ASSERT_TRUE(mPrintDocuments::PrintDocuments(job, true, platform::forms::HandleOf(&owner)));
    EXPECT_EQ(seen,
        (QStringList { Lang().Item(u"LID_PRINTING_FILE"_qs, u"one.txt"_qs),
            Lang().Item(u"LID_PRINTING_FILE"_qs, u"two.txt"_qs),
            Lang().Item(u"LID_PRINTING_FILE"_qs, u"fax.txt"_qs) }));
    EXPECT_EQ(qvil::test::ReadFile(
                  platform::RootFolderPath(platform::RootFolder::Temp) + u"/progress.txt"),
        "0/3\n1/3\n2/3\n");
    for (platform::forms::Form* form : platform::forms::Form::LoadedForms())
        EXPECT_NE(form->Name(), u"frmPrintProgress");
}

TEST_F(PipelineTest, ADocumentThatPrintsNoPageStopsTheRun)
{
    // An empty text file: its print helper fails and leaves no page.
    CWinReg verb;
    ASSERT_TRUE(verb.InitForWrite(
        CWinReg::HKEY_CLASSES_ROOT, u"txtfile\\shell\\printto\\command"_qs, true));
    verb.SetString(
        QString(), u"\""_qs + platform::InstallDir() + u"/QvilPrintTo\" \"%1\" \"%2\""_qs);
    FaxJob job;
    job.SendBy = 4;
    job.Attachments << Png(u"chart.png"_qs, QSize(200, 100)) << Document(u"empty.txt"_qs, "");
    EXPECT_FALSE(mPrintDocuments::PrintDocuments(job, true, 0));
    EXPECT_EQ(m_dialogs.MessagePrompts(),
        QStringList { Lang().Item(u"LID_DOCUMENT_NOT_PRINTED"_qs, job.Attachments.at(2)) });
    EXPECT_EQ(SpoolFiles(), QStringList {});
    EXPECT_TRUE(job.PreviewTiff.isEmpty() && job.SendDocument.isEmpty());
}

TEST_F(PipelineTest, ChecksComeBeforeAnythingIsTouched)
{
    qvil::test::WriteFile(m_spool + u"00000001.emf", "earlier run");
    const QString present = Document(u"a.txt"_qs, "a");
    struct Case {
        QStringList attachments;
        int coverType;
        QString coverFile;
        QString message;
    };
    const Case cases[] = {
        { {}, 0, {}, Lang().Item(u"LID_NOTHING_TO_PRINT"_qs) },
        { { present, RootPath(u"missing.txt"_qs), RootPath(u"gone.txt"_qs) }, 0, {},
            Lang().Item(u"LID_DOCUMENT_NOT_EXISTS"_qs, RootPath(u"missing.txt"_qs)) },
        { { present }, 1, RootPath(u"cover.pg"_qs),
            Lang().Item(u"LID_COVERPAGE_NOT_EXISTS"_qs, RootPath(u"cover.pg"_qs)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        platform::forms::ScriptedDialogs dialogs;
        FaxJob job;
        job.Attachments << c.attachments;
        job.CoverpageType = c.coverType;
        job.CoverpageFile = c.coverFile;
        job.PreviewTiff = u"kept"_qs;
        EXPECT_FALSE(mPrintDocuments::PrintDocuments(job, true, 0));
        EXPECT_EQ(dialogs.MessagePrompts(), QStringList { c.message });
        EXPECT_EQ(job.PreviewTiff, u"kept"_qs);
        EXPECT_EQ(SpoolFiles(), QStringList { u"00000001.emf"_qs });
    }
}

TEST_F(PipelineTest, CoverPageOfTheEditorLandsAsPageZeroAfterTheDocuments)
{
    // An ".EMF" document is a page already: it is copied, never printed.
    const QString page = Document(u"page.EMF"_qs, "%PDF-1.4 ready page");
    FaxJob job;
    job.SendBy = 4;
    job.Attachments << page;
    job.CoverpageType = 1;
    job.CoverpageFile = platform::InstallDir() + u"/CoverPages/Standard.pg";
    job.RecipientNames = u"Ann"_qs;
    job.RecipientCount = 1;
    job.Subject = u"Figures"_qs;
    mPrintDocuments::PrintDocuments(job, true, 0);
    EXPECT_TRUE(SpoolFiles().contains(u"00000000.emf"_qs)) << SpoolFiles().join(u' ').toStdString();
    EXPECT_TRUE(IsPdfPage(u"00000000.emf"_qs));
    EXPECT_EQ(qvil::test::ReadFile(m_spool + u"00000001.emf"), "%PDF-1.4 ready page");
    EXPECT_FALSE(SpoolFiles().contains(u"00000002.emf"_qs));
    EXPECT_EQ(FaxPrinterBracket::PendingJobs(), 0);
}

TEST_F(PipelineTest, TextCoverWithoutSubjectAndNotePrintsOneBlankLine)
{
    const QString document = Document(u"letter.txt"_qs, "Dear Ann,\r\n");
    FaxJob job;
    job.SendBy = 4;
    job.Attachments << document;
    job.CoverpageType = 2;
    ASSERT_TRUE(mPrintDocuments::PrintDocuments(job, true, 0));
    EXPECT_EQ(qvil::test::ReadFile(
                  platform::RootFolderPath(platform::RootFolder::Temp) + u"/printed.txt"),
        " \r\n");
    // The imaging program made the three images from the cover and the one document page.
    struct Image {
        QString path;
        std::size_t pages;
    };
    for (const Image& image :
        { Image { job.PreviewTiff, 2 }, Image { job.CoverTiff, 1 }, Image { job.BodyTiff, 1 } }) {
        SCOPED_TRACE(image.path.toStdString());
        const auto pages = imaging::ReadFaxTiff(image.path);
        ASSERT_TRUE(pages.has_value());
        EXPECT_EQ(pages->size(), image.pages);
    }
    // The temporary folder of the text cover is gone again.
    EXPECT_EQ(QDir(platform::RootFolderPath(platform::RootFolder::Temp))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList {});
}

TEST_F(PipelineTest, CoverThatPrintsNothingStopsTheRunAndNeverTakesADocumentPage)
{
    SetPhoneFax(u"MSFAX"_qs);
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::black);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        wide.save(&buffer, "PNG");
    }
    struct Case {
        QByteArray cover;
        bool printed;
    };
    for (const Case& c : { Case { png, true }, Case { "not a picture", false } }) {
        SCOPED_TRACE(c.printed);
        platform::forms::ScriptedDialogs dialogs;
        FaxJob job;
        job.Attachments << Document(u"page.emf"_qs, "%PDF-1.4 document page");
        job.CoverpageType = 1;
        job.CoverpageFile = Document(u"cover.png"_qs, c.cover);
        const bool result = mPrintDocuments::PrintDocuments(job, false, 0);
        if (c.printed) {
            EXPECT_TRUE(IsPdfPage(u"00000000.emf"_qs));
            EXPECT_EQ(qvil::test::ReadFile(m_spool + u"00000001.emf"), "%PDF-1.4 document page");
        } else {
            EXPECT_FALSE(result);
            EXPECT_EQ(SpoolFiles(), QStringList {});
            EXPECT_EQ(dialogs.MessagePrompts(),
                QStringList { Lang().Item(u"LID_COVERPAGE_NOT_PRINTED"_qs, job.CoverpageFile) });
            EXPECT_TRUE(job.SendDocument.isEmpty() && job.PreviewTiff.isEmpty());
        }
    }
}

TEST_F(PipelineTest, AbortInTheMiddleLeavesNothingBehind)
{
    qputenv("QVIL_TEST_ABORT_RUN", "1");
    FaxJob job;
    job.SendBy = 4;
    job.Attachments << Document(u"one.txt"_qs, "one") << Document(u"two.txt"_qs, "two");
    job.CoverpageType = 2;
    EXPECT_FALSE(mPrintDocuments::PrintDocuments(job, true, 0));
    EXPECT_EQ(SpoolFiles(), QStringList {});
    EXPECT_TRUE(job.PreviewTiff.isEmpty() && job.BodyTiff.isEmpty() && job.SendDocument.isEmpty());
    EXPECT_EQ(qvil::test::ReadFile(
                  platform::RootFolderPath(platform::RootFolder::Temp) + u"/printed.txt"),
        "one");
    CWinReg key;
    ASSERT_TRUE(
        key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey + QStringLiteral("\\ProgressBar")));
    std::uint32_t keys = 0, values = 0;
    ASSERT_TRUE(key.QueryInfo(&keys, &values));
    EXPECT_EQ(values, 0u);
}

TEST_F(PipelineTest, AnotherRunsSpoolFolderIsNeverTaken)
{
    qvil::test::WriteFile(m_spool + u"00000001.emf", "the other run's page");
    QStringList command = qvil::test::ChildCommand(QStringLiteral("spool_holder"));
    QProcess other;
    other.start(command.takeFirst(), command);
    ASSERT_TRUE(other.waitForReadyRead(30000));
    mPrintDocuments::SetSpoolBusyTimeoutMs(300);
    FaxJob job;
    job.Attachments << Document(u"page.emf"_qs, "%PDF-1.4 mine");
    EXPECT_FALSE(mPrintDocuments::PrintDocuments(job, true, 0));
    EXPECT_EQ(m_dialogs.MessagePrompts(), QStringList { Lang().Item(u"LID_SPOOL_FOLDER_BUSY"_qs) });
    EXPECT_EQ(SpoolFiles(), QStringList { u"00000001.emf"_qs });
    EXPECT_EQ(qvil::test::ReadFile(m_spool + u"00000001.emf"), "the other run's page");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));
}

} // namespace
