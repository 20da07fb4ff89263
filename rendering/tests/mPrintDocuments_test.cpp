#include "rendering/mPrintDocuments.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "main_services/mMisc.h"
#include "outside/imaging/FaxImage.h"
#include "outside/imaging/PdfRaster.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/WindowHandles.h"
#include "platform/print/PrintDocument.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "rendering/FaxPrinterBracket.h"
#include "rendering/FaxService.h"
#include "rendering/PrintStrategy.h"
#include "rendering/frmPrintProgress.h"
#include "rendering/mPrintPDF.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/WorldRootTest.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/file.h>
#include <sys/mount.h>

namespace {

const QString kPrintDocumentsProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");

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
        if (key.InitForRead(CWinReg::HKEY_CURRENT_USER,
                kPrintDocumentsProductKey + QStringLiteral("\\ProgressBar"))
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
        if (key.InitForWrite(CWinReg::HKEY_CURRENT_USER,
                kPrintDocumentsProductKey + QStringLiteral("\\ProgressBar"), false))
            key.SetLong(QStringLiteral("Abort"), 1);
    }
    return 0;
}

// Holds the spool folder as another run of the program would, until its input closes.
// Holds the spool folder until its input ends, or lets go after the milliseconds given and
// stays until then.
QVIL_TEST_CHILD(spool_holder)
{
    auto hold = std::make_unique<SpoolFolderLock>(mCommon::GetSpoolFolder());
    fputs("holding\n", stdout);
    fflush(stdout);
    if (!args.isEmpty()) {
        QThread::msleep(args[0].toULong());
        hold.reset();
    }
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
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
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
        ASSERT_TRUE(
            machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kPrintDocumentsProductKey, true));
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

// Every box that says why the fax was not made has the warning icon, as the other refusals.
void ExpectWarnings(const platform::forms::ScriptedDialogs& dialogs)
{
    for (const auto& shown : dialogs.AllShown()) {
        EXPECT_EQ(shown.style, platform::forms::kMbOk | platform::forms::kMbIconExclamation)
            << shown.prompt.toStdString();
    }
}

using PgCoverPrintTest = qvil::test::WorldRootTest;

// Every failure of a cover page is one error line of the renderer's source: a renderer that
// cannot be loaded counts as a page that cannot be opened, with the page's path; a failed
// print carries the renderer's result, negated.
TEST_F(PgCoverPrintTest, FailuresAreLoggedAsTheRendererReportsThem)
{
    const QString stage = platform::InstallDir();
    const QString page = stage + u"/CoverPages/Standard.pg";
    const QString missing = RootPath(u"covers/missing.pg"_qs);
    QDir().mkpath(RootPath(u"covers"_qs));
    const QString emptyInstall = RootPath(u"empty install"_qs);
    QDir().mkpath(emptyInstall);
    struct Case {
        const char* what;
        QString install;
        QString cover;
        QString printer;
        QString line; // the Errors.log line after its stamp and program
    };
    // The renderer stays bound once it was loaded, so the case without it comes first.
    const Case cases[] = {
        { "no renderer", emptyInstall, page, u"QvilOutlook"_qs,
            u"Err[126] in mTelvoxCover.RenderTelvoxCover.pg_Create: "_qs + page },
        { "no such page", stage, missing, u"QvilOutlook"_qs,
            u"Err[2] in mTelvoxCover.RenderTelvoxCover.pg_Create: "_qs + missing },
        { "no such folder", stage, RootPath(u"nowhere/a.pg"_qs), u"QvilOutlook"_qs,
            u"Err[3] in mTelvoxCover.RenderTelvoxCover.pg_Create: "_qs
                + RootPath(u"nowhere/a.pg"_qs) },
        { "no such printer", stage, page, u"No Such Printer"_qs,
            u"Err[1] in mTelvoxCover.RenderTelvoxCover: pg_Print"_qs },
    };
    const QString errors = mLogger::GetLogFolder() + u"/Errors.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(errors);
        qputenv("QVIL_INSTALL_DIR", QFile::encodeName(c.install));
        FaxJob job;
        job.RecipientCount = 1;
        EXPECT_FALSE(mPrintDocuments::PrintPgCover(
            c.cover, job, QDateTime::currentDateTime(), 3, c.printer));
        const QList<QByteArray> lines = qvil::test::ReadFile(errors).split('\n');
        ASSERT_EQ(lines.size(), 2) << qvil::test::ReadFile(errors).toStdString();
        // Without its stamp and the program's name and version.
        const QByteArray line = lines.first().mid(18);
        const qsizetype program = line.indexOf(" in (");
        ASSERT_GT(program, 0) << line.toStdString();
        EXPECT_EQ(line.left(program + 4) + line.mid(line.indexOf(')', program) + 1),
            (c.line + u"\r"_qs).toUtf8());
    }
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(stage));
}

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

// The strategy that hands the spool pages to the fax service leaves the PDF viewer open; the
// run's end closes it, and a run that printed no PDF leaves a viewer of another run alone.
// A printer of the machine may have blanks and quotes in its name; the print program gets it
// as one argument, so the job lands on that printer and no other.
TEST_F(PipelineTest, APrinterNameWithBlanksAndQuotesReachesThePrintProgramWhole)
{
    namespace pp = platform::print;
    const QString name = u"Front desk \"A4\" 2"_qs;
    pp::PrinterInfo2 info;
    info.printerName = name;
    info.portName = u"LPT1:"_qs;
    ASSERT_EQ(pp::AddPrinter(info), 0);
    const QString file = RootPath(u"documents/note.txt"_qs);
    qvil::test::WriteFile(file, "a note");
    EXPECT_TRUE(mPrintDocuments::PrintFileWait(name, file, 0));
    pp::PrinterHandle handle = 0;
    ASSERT_EQ(pp::OpenPrinter(name, pp::kPrinterAccessUse, &handle), 0);
    std::vector<pp::JobInfo1> jobs;
    EXPECT_EQ(pp::EnumJobs(handle, 0, 10, &jobs), 0);
    pp::ClosePrinter(handle);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].document, u"text"_qs);
}

TEST_F(PipelineTest, TheRunsEndClosesThePdfViewerThatTheRunOpened)
{
    qputenv("QVIL_WINVER", "6.0");
    SetPhoneFax(u"MSFAX"_qs);
    FaxService::Register({ [] { return true; },
        [](const QString&, const QString& tiff) {
            return mPrintDocuments::RunConsoleSpool(true, true, false, false, false)
                && QFileInfo(tiff).isFile();
        } });
    FaxJob job;
    job.SendBy = 0;
    job.Attachments << Pdf(u"one page.pdf"_qs, 1);
    ASSERT_EQ(mPrintDocuments::GetPrintStrategy(job.SendBy, false), ZQO_VIA_PAGEPLAY);
    ASSERT_TRUE(mPrintDocuments::PrintDocuments(job, false, 0));
    ASSERT_NE(mPrintPDF::FindAcrobatWindow(), 0);

    mMisc::exitApp(false);
    EXPECT_EQ(mPrintPDF::FindAcrobatWindow(), 0);
    EXPECT_FALSE(PdfViewerOpened);
}

// A PDF viewer that an earlier run started and left behind (that run was killed) prints the
// document of the run that asks it now: its pages are this run's, not the ended run's.
TEST_F(PipelineTest, AViewerAnEndedRunStartedPrintsForTheRunThatAsks)
{
    SetPhoneFax(u"TELVOX"_qs);
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QVIL_FAX_RUN"_qs, u"1-ended"_qs);
    viewer.setProcessEnvironment(env);
    viewer.start(platform::InstallDir() + u"/QvilPdfView"_qs, { u"/viewer"_qs });
    ASSERT_TRUE(viewer.waitForStarted(20000));
    ASSERT_NE(platform::windows::WaitForWindow(u"QvilPdfViewFrame"_qs, QString(), 60000), 0u);
    FaxJob job;
    job.SendBy = 4;
    job.Attachments << Pdf(u"two pages.pdf"_qs, 2);
    ASSERT_TRUE(mPrintDocuments::PrintDocuments(job, true, 0));
    EXPECT_EQ(m_dialogs.MessagePrompts(), QStringList {});
    const auto pages = imaging::ReadFaxTiff(job.BodyTiff);
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->size(), 2u);
    mPrintPDF::CloseAcrobat();
    viewer.waitForFinished(20000);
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
    // An empty text file: its print helper fails, leaves no page and says why.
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
        QStringList { Lang().Item(u"LID_DOCUMENT_NOT_PRINTED_BECAUSE"_qs, job.Attachments.at(2),
            job.Attachments.at(2) + u" is empty"_qs) });
    ExpectWarnings(m_dialogs);
    EXPECT_EQ(SpoolFiles(), QStringList {});
    EXPECT_TRUE(job.PreviewTiff.isEmpty() && job.SendDocument.isEmpty());
}

// A web page document whose print helper fails: the message carries the helper's reason, as
// for any other document.
TEST_F(PipelineTest, AWebPageThatPrintsNoPageStopsTheRunWithTheHelpersReason)
{
    CWinReg type;
    ASSERT_TRUE(type.InitForWrite(CWinReg::HKEY_CLASSES_ROOT, u".htm"_qs, true));
    type.SetString(QString(), u"QvilOffice.WebPage"_qs);
    CWinReg verb;
    ASSERT_TRUE(verb.InitForWrite(
        CWinReg::HKEY_CLASSES_ROOT, u"QvilOffice.WebPage\\shell\\printto\\command"_qs, true));
    verb.SetString(
        QString(), u"\""_qs + platform::InstallDir() + u"/QvilPrintTo\" \"%1\" \"%2\""_qs);
    FaxJob job;
    job.SendBy = 4;
    job.Attachments << Png(u"chart.png"_qs, QSize(200, 100)) << Document(u"empty.htm"_qs, "");
    EXPECT_FALSE(mPrintDocuments::PrintDocuments(job, true, 0));
    EXPECT_EQ(m_dialogs.MessagePrompts(),
        QStringList { Lang().Item(u"LID_DOCUMENT_NOT_PRINTED_BECAUSE"_qs, job.Attachments.at(2),
            job.Attachments.at(2) + u" is empty"_qs) });
    EXPECT_EQ(SpoolFiles(), QStringList {});
}

TEST_F(PipelineTest, ARunThatFailsAfterAPdfClosesThePdfViewer)
{
    CWinReg verb;
    ASSERT_TRUE(verb.InitForWrite(
        CWinReg::HKEY_CLASSES_ROOT, u"txtfile\\shell\\printto\\command"_qs, true));
    verb.SetString(
        QString(), u"\""_qs + platform::InstallDir() + u"/QvilPrintTo\" \"%1\" \"%2\""_qs);
    struct Case {
        const char* what;
        QStringList attachments;
    };
    const Case cases[] = {
        { "a damaged PDF", { Document(u"damaged.pdf"_qs, "%PDF-1.4 and nothing else") } },
        { "a PDF, then a document that prints nothing",
            { Pdf(u"good.pdf"_qs, 1), Document(u"empty.txt"_qs, "") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaxJob job;
        job.SendBy = 4;
        job.Attachments << c.attachments;
        EXPECT_FALSE(mPrintDocuments::PrintDocuments(job, true, 0));
        EXPECT_EQ(mPrintPDF::FindAcrobatWindow(), 0) << "the viewer outlived the failed run";
        EXPECT_FALSE(PdfViewerOpened);
        EXPECT_EQ(SpoolFiles(), QStringList {});
    }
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
        { { present,
              Document(u"core"_qs,
                  QByteArray("\x7f"
                             "ELF\x02\0\0",
                      7)) },
            0, {}, Lang().Item(u"LID_DOCUMENT_UNKNOWN_CONTENT"_qs, u"core"_qs) },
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
        ExpectWarnings(dialogs);
        EXPECT_EQ(job.PreviewTiff, u"kept"_qs);
        EXPECT_EQ(SpoolFiles(), QStringList { u"00000001.emf"_qs });
    }
}

TEST_F(PipelineTest, ADocumentWithoutAnExtensionPrintsAsWhatItHolds)
{
    FaxJob job;
    job.SendBy = 4;
    job.Attachments << Document(u"notes"_qs, "Dear Bob,\r\nthe meeting is at ten.\r\n");
    const QString log = RootPath(u"appdata/Korvane/QvilOffice/Logs/Errors.log"_qs);
    EXPECT_TRUE(mPrintDocuments::PrintDocuments(job, true, 0));
    EXPECT_EQ(m_dialogs.MessagePrompts(), QStringList());
    EXPECT_TRUE(SpoolFiles().contains(u"Fax.tif"_qs)) << SpoolFiles().join(u' ').toStdString();
    EXPECT_FALSE(job.SendDocument.isEmpty());
    // No association was looked for: neither a failed type '' nor an assertion is logged.
    EXPECT_FALSE(qvil::test::ReadFile(log).contains("CanPrintDocument()"));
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
        QString name;
        bool printed;
    };
    // Metafiles are not read by the suite: such a cover fails with the message, never silently.
    for (const Case& c :
        { Case { png, u"cover.png"_qs, true }, Case { "not a picture", u"cover.png"_qs, false },
            Case { QByteArray("\xd7\xcd\xc6\x9a\0\0", 6), u"cover.wmf"_qs, false },
            Case { QByteArray("\x01\0\0\0\x6c\0\0\0", 8), u"cover.emf"_qs, false } }) {
        SCOPED_TRACE(c.name.toStdString() + (c.printed ? " printed" : " refused"));
        platform::forms::ScriptedDialogs dialogs;
        FaxJob job;
        job.Attachments << Document(u"page.emf"_qs, "%PDF-1.4 document page");
        job.CoverpageType = 1;
        job.CoverpageFile = Document(c.name, c.cover);
        const bool result = mPrintDocuments::PrintDocuments(job, false, 0);
        if (c.printed) {
            EXPECT_TRUE(IsPdfPage(u"00000000.emf"_qs));
            // The picture is wider than tall: its page is a landscape page, not turned.
            const auto cover = imaging::PdfPages::Open(m_spool + u"00000000.emf"_qs);
            ASSERT_TRUE(cover.has_value());
            const auto drawn = (*cover)->RenderPageImage(0, 20);
            ASSERT_TRUE(drawn.has_value());
            EXPECT_GT(drawn->width(), drawn->height());
            EXPECT_EQ(qvil::test::ReadFile(m_spool + u"00000001.emf"), "%PDF-1.4 document page");
        } else {
            EXPECT_FALSE(result);
            EXPECT_EQ(SpoolFiles(), QStringList {});
            EXPECT_EQ(dialogs.MessagePrompts(),
                QStringList { Lang().Item(u"LID_COVERPAGE_NOT_PRINTED"_qs, job.CoverpageFile) });
            ExpectWarnings(dialogs);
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
    ASSERT_TRUE(key.InitForRead(
        CWinReg::HKEY_CURRENT_USER, kPrintDocumentsProductKey + QStringLiteral("\\ProgressBar")));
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
    ExpectWarnings(m_dialogs);
    EXPECT_EQ(SpoolFiles(), QStringList { u"00000001.emf"_qs });
    EXPECT_EQ(qvil::test::ReadFile(m_spool + u"00000001.emf"), "the other run's page");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));
}

TEST_F(PipelineTest, ARunTakesTheSpoolFolderWhenItsOtherHolderLetsGo)
{
    qvil::test::WriteFile(m_spool + u"00000001.emf", "the other run's page");
    QStringList command = qvil::test::ChildCommand(QStringLiteral("spool_holder"), { u"1000"_qs });
    QProcess other;
    other.start(command.takeFirst(), command);
    ASSERT_TRUE(other.waitForReadyRead(30000));
    mPrintDocuments::SetSpoolBusyTimeoutMs(120000);
    FaxJob job;
    job.Attachments << Document(u"page.emf"_qs, "%PDF-1.4 mine");
    QElapsedTimer took;
    took.start();
    (void)mPrintDocuments::PrintDocuments(job, true, 0);
    // Told by the holder's letting go, not found at the bound.
    EXPECT_LT(took.elapsed(), 60000);
    EXPECT_FALSE(m_dialogs.MessagePrompts().contains(Lang().Item(u"LID_SPOOL_FOLDER_BUSY"_qs)));
    EXPECT_EQ(qvil::test::ReadFile(m_spool + u"00000001.emf"), "%PDF-1.4 mine");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));
}

// The number of files and folders the spool folder's file system takes in the test below: its
// own folder, "Jobs", the older version's record and its three pages. Then the disk is full.
constexpr int kFullDiskEntries = 6;

// An older version's print job waits in the spool folder (its record names its pages there) on
// a disk that is full: a run of the program, its clean-up, and once there is room again the
// next take-over. Runs on a file system of its own mounted on the spool folder (first
// argument; the second is the document to fax), and says what it found, a line each.
QVIL_TEST_CHILD(old_job_on_a_full_disk)
{
    const QString spool = args.value(0);
    Lang().Init(
        platform::InstallDir() + QStringLiteral("/English.lng"), QStringLiteral("qvilwzrd"));
    qvil::test::WriteFile(
        spool + u"/Jobs/job-21"_qs, "00000001.emf\n00000002.emf\n00000003.emf\nTitle=Old report\n");
    for (int n = 1; n <= 3; ++n)
        qvil::test::WriteFile(spool + QStringLiteral("/%1.emf").arg(n, 8, 10, QChar(u'0')),
            "old page " + QByteArray::number(n));
    const auto pages = [&] {
        return QDir(spool).entryList({ u"*.emf"_qs }, QDir::Files, QDir::Name).join(u',');
    };
    const auto say = [](const QString& line) {
        std::fputs(qPrintable(line + u'\n'), stdout);
        std::fflush(stdout);
    };
    platform::forms::ScriptedDialogs dialogs;
    FaxJob job;
    job.Attachments << args.value(1);
    say(u"made=%1"_qs.arg(mPrintDocuments::PrintDocuments(job, true, 0) ? 1 : 0));
    say(u"told=%1"_qs.arg(dialogs.MessagePrompts().join(u'|')));
    say(u"pages after the run=%1"_qs.arg(pages()));
    mMisc::CleanSpoolFolder(false);
    say(u"pages after the clean-up=%1"_qs.arg(pages()));
    // Room again: the next take-over gives the job its home.
    if (::mount(
            "qvilfull", QFile::encodeName(spool).constData(), "tmpfs", MS_REMOUNT, "nr_inodes=1000")
        != 0)
        return 3;
    mMisc::CleanSpoolFolder(false);
    say(u"pages at last=%1"_qs.arg(pages()));
    const QStringList homes = SpoolJobs::Homes(spool);
    say(u"homes=%1"_qs.arg(homes.size()));
    if (!homes.isEmpty()) {
        say(u"home's pages=%1"_qs.arg(SpoolJobs::PagesOf(homes.first()).join(u',')));
        say(u"home's title=%1"_qs.arg(SpoolJobs::TitleOf(homes.first())));
        say(u"home's page 2=%1"_qs.arg(
            QString::fromUtf8(qvil::test::ReadFile(homes.first() + u"/00000002.emf"_qs))));
    }
    return 0;
}

// An older version's job that cannot be given its home (the disk is full) is never deleted: the
// run that finds it makes no fax (its pages would join it), says why, and neither it nor the
// clean-up deletes the job's pages; the next take-over with room gives the job its home whole.
TEST_F(PipelineTest, AnOlderVersionsJobOnAFullDiskStaysWhole)
{
    const QString spool = QDir::cleanPath(m_spool);
    QStringList command = qvil::test::ChildCommand(
        u"old_job_on_a_full_disk"_qs, { spool, Document(u"letter.txt"_qs, "a letter") });
    QProcess child;
    // A file system of its own with room for kFullDiskEntries entries, in a mount namespace of
    // the child's (a user namespace lets a test that is not root mount it).
    child.start(u"unshare"_qs,
        QStringList { u"-Urm"_qs, u"--"_qs, u"sh"_qs, u"-c"_qs,
            u"mount -t tmpfs -o size=4m,nr_inodes=%1 qvilfull \"$0\" || exit 77; exec \"$@\""_qs
                .arg(kFullDiskEntries),
            spool }
            + command);
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 77)
        GTEST_SKIP() << "this system lets no test mount a file system of its own";
    ASSERT_EQ(child.exitCode(), 0)
        << output.toStdString() << child.readAllStandardError().toStdString();
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    const QString pages = u"00000001.emf,00000002.emf,00000003.emf"_qs;
    EXPECT_EQ(lines,
        (QStringList { u"made=0"_qs,
            u"told="_qs
                + Lang().Item(
                    u"LID_SPOOL_FOLDER_OLD_JOB"_qs, m_spool, u"No space left on device"_qs),
            u"pages after the run="_qs + pages, u"pages after the clean-up="_qs + pages,
            u"pages at last="_qs, u"homes=1"_qs, u"home's pages="_qs + pages,
            u"home's title=Old report"_qs, u"home's page 2=old page 2"_qs }));
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_TRUE(errors.contains("the print job 21 waits in the spool folder and cannot be given a "
                                "folder of its own"))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains("No space left on device")) << errors.toStdString();
    // The letter was never printed beside the old job's pages.
    EXPECT_FALSE(
        QFileInfo::exists(platform::RootFolderPath(platform::RootFolder::Temp) + u"/printed.txt"));
}

// Makes a fax where an older version's print job waits in the spool folder (first argument;
// the second is the document to fax) and says whether it was made and what the user was told.
QVIL_TEST_CHILD(fax_beside_an_old_job)
{
    Lang().Init(
        platform::InstallDir() + QStringLiteral("/English.lng"), QStringLiteral("qvilwzrd"));
    platform::forms::ScriptedDialogs dialogs;
    FaxJob job;
    job.Attachments << args.value(1);
    const bool made = mPrintDocuments::PrintDocuments(job, true, 0);
    std::fputs(
        qPrintable(
            u"made=%1\ntold=%2\n"_qs.arg(made ? 1 : 0).arg(dialogs.MessagePrompts().join(u'|'))),
        stdout);
    return 0;
}

// An older version's job that cannot be given its home for a reason other than room (its
// "Jobs" folder cannot be written: a read-only mount stops root too) is told with the system's
// reason, not as a full disk.
TEST_F(PipelineTest, AnOlderVersionsJobThatCannotGetItsHomeIsToldWithTheSystemsReason)
{
    const QString spool = QDir::cleanPath(m_spool);
    qvil::test::WriteFile(spool + u"/Jobs/job-21"_qs, "00000001.emf\nTitle=Old report\n");
    qvil::test::WriteFile(spool + u"/00000001.emf"_qs, "old page 1");
    QProcess child;
    child.start(u"unshare"_qs,
        QStringList { u"-Urm"_qs, u"--"_qs, u"sh"_qs, u"-c"_qs,
            u"mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" || exit 77; "
            "exec \"$@\""_qs,
            spool + u"/Jobs"_qs }
            + qvil::test::ChildCommand(
                u"fax_beside_an_old_job"_qs, { spool, Document(u"letter.txt"_qs, "a letter") }));
    ASSERT_TRUE(child.waitForFinished(120000));
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 77)
        GTEST_SKIP() << "this system lets no test mount a folder read-only";
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QStringList lines
        = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList expected { u"made=0"_qs,
        u"told="_qs
            + Lang().Item(u"LID_SPOOL_FOLDER_OLD_JOB"_qs, m_spool, u"Read-only file system"_qs) };
    EXPECT_EQ(lines, expected) << lines.join(u'\n').toStdString();
    EXPECT_FALSE(lines.join(u'\n').contains(u"disk space"_qs));
    // The job stays whole for a later take-over.
    EXPECT_EQ(qvil::test::ReadFile(spool + u"/00000001.emf"_qs), "old page 1");
    EXPECT_TRUE(QFileInfo::exists(spool + u"/Jobs/job-21"_qs));
}

// A fax made of page files on a full disk: the first argument is the spool folder, then "emf"
// for a fax of a print job's page files or "documents" for a fax whose documents are page
// files, then the pages. Says whether a fax was made, what the user was told and which page
// files the spool folder holds afterwards.
QVIL_TEST_CHILD(page_copies_on_a_full_disk)
{
    Lang().Init(
        platform::InstallDir() + QStringLiteral("/English.lng"), QStringLiteral("qvilwzrd"));
    platform::forms::ScriptedDialogs dialogs;
    FaxJob job;
    job.IsEmf = args.value(1) == u"emf";
    job.Attachments << args.mid(2);
    const bool made = mPrintDocuments::PrintDocuments(job, false, 0);
    const QString pages
        = QDir(args.value(0)).entryList({ u"*.emf"_qs }, QDir::Files, QDir::Name).join(u',');
    std::fputs(qPrintable(u"made=%1\ntold=%2\npages=%3\n"_qs.arg(made ? 1 : 0)
                              .arg(dialogs.MessagePrompts().join(u'|'), pages)),
        stdout);
    return 0;
}

// A page file that cannot be copied into the spool folder (the disk is full) fails the fax with
// the system's reason: it never goes on without the page.
TEST_F(PipelineTest, APageThatCannotBeCopiedOnAFullDiskFailsTheFaxWithTheReason)
{
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString spool = QDir::cleanPath(m_spool);
    const QString job = RootPath(u"job"_qs);
    QStringList pages;
    for (int n = 1; n <= 2; ++n) {
        pages << job + QStringLiteral("/%1.emf").arg(n, 8, 10, QChar(u'0'));
        qvil::test::WriteFile(pages.last(), "page " + QByteArray::number(n));
    }
    for (const char* kind : { "emf", "documents" }) {
        SCOPED_TRACE(kind);
        QProcess child;
        // The filler goes into a folder of its own there, where the run's take-over, which
        // empties the spool folder of its files, leaves it.
        const QStringList command = qvil::test::OnAFullFileSystem(spool,
            QStringList { u"sh"_qs, u"-c"_qs,
                u"mkdir \"$0/keep\" && mv \"$0/filler\" \"$0/keep/\" && exec \"$@\""_qs, spool }
                + qvil::test::ChildCommand(u"page_copies_on_a_full_disk"_qs,
                    QStringList { spool, QString::fromLatin1(kind) } + pages));
        child.start(command.first(), command.mid(1));
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        const QStringList lines
            = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        const QStringList expected { u"made=0"_qs,
            u"told="_qs
                + Lang().Item(
                    u"LID_PAGE_NOT_COPIED"_qs, pages.first(), spool, u"No space left on device"_qs),
            u"pages="_qs };
        EXPECT_EQ(lines, expected) << lines.join(u'\n').toStdString();
    }
}

// A long document shows that it moves: while it prints, the channel's caption counts the pages
// that have reached the fax printer's queue, a count that only grows; the log names the
// imaging program's stage.
TEST_F(PipelineTest, ALongDocumentReportsGrowingPageCountsThroughTheChannel)
{
    constexpr int kPages = 60;
    FaxJob job;
    job.SendBy = 4;
    job.Attachments << Pdf(u"long.pdf"_qs, kPages);
    std::vector<int> counts;
    const QRegularExpression pages(u"long\\.pdf\\.\\.\\. (\\d+) page"_qs);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        CWinReg key;
        if (!key.InitForRead(
                CWinReg::HKEY_CURRENT_USER, kPrintDocumentsProductKey + u"\\ProgressBar"_qs))
            return;
        const QRegularExpressionMatch match = pages.match(key.GetString(u"Caption"_qs, {}));
        if (match.hasMatch() && (counts.empty() || counts.back() != match.captured(1).toInt()))
            counts.push_back(match.captured(1).toInt());
    });
    look.start(5);
    EXPECT_TRUE(mPrintDocuments::PrintDocuments(job, true, 0));
    look.stop();
    // On a loaded machine every page can reach the queue between two looks, so one count may
    // be all there is to see; any counts seen only grow.
    ASSERT_FALSE(counts.empty());
    EXPECT_TRUE(std::ranges::is_sorted(counts));
    EXPECT_GT(counts.front(), 0);
    EXPECT_LE(counts.back(), kPages);
    const QByteArray log
        = qvil::test::ReadFile(mLogger::GetLogFolder() + u'/' + platform::ProgramName() + u".log");
    EXPECT_TRUE(log.contains("the imaging program renders 60 page file(s)")) << log.toStdString();
    EXPECT_TRUE(log.contains("the imaging program finished after")) << log.toStdString();
}

namespace com = platform::com;

// The office programs' automation as the printing uses it: an application with one collection
// of open documents ("Documents" or "Workbooks"). Every call is written to one shared list as
// "<instance>: <call>"; documents appear by file name.
class FakeOfficeDocument : public com::Dispatch {
public:
    FakeOfficeDocument(QString fullName, QString instance, QStringList* calls)
        : m_fullName(std::move(fullName))
        , m_instance(std::move(instance))
        , m_calls(calls)
    {
    }
    com::InvokeResult Invoke(
        com::DispId id, com::InvokeKind kind, std::vector<com::Variant>& args) override
    {
        const QString name = QFileInfo(m_fullName).fileName();
        if (id == 1 && kind == com::InvokeKind::PropertyGet)
            return com::Variant(m_fullName);
        if (id == 2 && kind == com::InvokeKind::Method) {
            // Where the print goes: the bracket must have made the fax printer the default.
            QString printer;
            (void)platform::print::GetDefaultPrinter(&printer);
            *m_calls << m_instance + u": PrintOut " + name + u" on " + printer;
            return com::Variant();
        }
        if (id == 3 && kind == com::InvokeKind::Method) {
            *m_calls << m_instance + u": Close " + name + u' '
                    + (args.empty() ? QString() : args[0].ToText().value_or(u"?"_qs));
            return com::Variant();
        }
        return std::unexpected(com::ComError { com::kDispEMemberNotFound, {} });
    }

protected:
    std::vector<std::pair<QString, com::DispId>> MemberNames() const override
    {
        return { { u"FullName"_qs, 1 }, { u"PrintOut"_qs, 2 }, { u"Close"_qs, 3 } };
    }

private:
    QString m_fullName;
    QString m_instance;
    QStringList* m_calls;
};

class FakeOfficeCollection : public com::Dispatch {
public:
    FakeOfficeCollection(QString instance, QStringList* calls, com::InvokeKind itemKind)
        : m_instance(std::move(instance))
        , m_calls(calls)
        , m_itemKind(itemKind)
    {
    }
    void Add(const QString& fullName)
    {
        m_items.push_back(std::make_shared<FakeOfficeDocument>(fullName, m_instance, m_calls));
    }
    com::InvokeResult Invoke(
        com::DispId id, com::InvokeKind kind, std::vector<com::Variant>& args) override
    {
        if (id == 1 && kind == com::InvokeKind::PropertyGet)
            return com::Variant(std::int32_t(m_items.size()));
        if (id == 2 && kind == m_itemKind && args.size() == 1) {
            const std::int32_t index = args[0].ToInt32().value_or(0);
            if (index < 1 || index > std::int32_t(m_items.size()))
                return std::unexpected(com::ComError { com::kDispEException, u"Bad index"_qs });
            return com::Variant(com::DispatchPtr(m_items[index - 1]));
        }
        if (id == 3 && kind == com::InvokeKind::Method && !args.empty()) {
            QStringList texts;
            for (const com::Variant& arg : args)
                texts << arg.ToText().value_or(u"?"_qs);
            texts[0] = QFileInfo(texts[0]).fileName();
            *m_calls << m_instance + u": Open " + texts.join(u',');
            Add(args[0].ToText().value_or(QString()));
            return com::Variant(com::DispatchPtr(m_items.back()));
        }
        return std::unexpected(com::ComError { com::kDispEMemberNotFound, {} });
    }

protected:
    std::vector<std::pair<QString, com::DispId>> MemberNames() const override
    {
        return { { u"Count"_qs, 1 }, { u"Item"_qs, 2 }, { u"Open"_qs, 3 } };
    }

private:
    QString m_instance;
    QStringList* m_calls;
    com::InvokeKind m_itemKind;
    std::vector<std::shared_ptr<FakeOfficeDocument>> m_items;
};

class FakeOfficeApplication : public com::Dispatch {
public:
    FakeOfficeApplication(
        QString instance, QString collectionName, QStringList* calls, com::InvokeKind itemKind)
        : m_instance(instance)
        , m_collectionName(std::move(collectionName))
        , m_calls(calls)
        , m_collection(std::make_shared<FakeOfficeCollection>(instance, calls, itemKind))
    {
    }
    FakeOfficeCollection& Collection() { return *m_collection; }
    com::InvokeResult Invoke(
        com::DispId id, com::InvokeKind kind, std::vector<com::Variant>& args) override
    {
        if (id == 1 && kind == com::InvokeKind::PropertyPut) {
            *m_calls << m_instance + u": DisplayAlerts=" + args.back().ToText().value_or(u"?"_qs);
            return com::Variant();
        }
        if (id == 2 && kind == com::InvokeKind::PropertyGet)
            return com::Variant(com::DispatchPtr(m_collection));
        if (id == 3 && kind == com::InvokeKind::Method) {
            *m_calls << m_instance + u": Quit"
                    + (args.empty() ? QString() : u' ' + args[0].ToText().value_or(u"?"_qs));
            return com::Variant();
        }
        return std::unexpected(com::ComError { com::kDispEMemberNotFound, {} });
    }

protected:
    std::vector<std::pair<QString, com::DispId>> MemberNames() const override
    {
        return { { u"DisplayAlerts"_qs, 1 }, { m_collectionName, 2 }, { u"Quit"_qs, 3 } };
    }

private:
    QString m_instance;
    QString m_collectionName;
    QStringList* m_calls;
    std::shared_ptr<FakeOfficeCollection> m_collection;
};

// The two office programs as the printing drives them, and what each call looks like in the
// fakes' list. Word's collection has Item as a method, Excel's as a property.
struct OfficeProgramRow {
    const char* progId;
    QString clsid;
    QString collection;
    com::InvokeKind itemKind;
    QString ext;
    QString alertsOff;
    QString openArguments; ///< after the file name
    QString closeArgument;
    QString quit;
};

const OfficeProgramRow kOfficePrograms[] = {
    { "Word.Application", u"{5A1D0C00-0000-4000-8000-00000000D0C0}"_qs, u"Documents"_qs,
        com::InvokeKind::Method, u".doc"_qs, u"0"_qs, u",,True,False,,,False"_qs, u"0"_qs,
        u"Quit 0"_qs },
    { "Excel.Application", u"{5A1D0C00-0000-4000-8000-0000000000C5}"_qs, u"Workbooks"_qs,
        com::InvokeKind::PropertyGet, u".xls"_qs, u"False"_qs, u",,True,,,,True,,,,True"_qs,
        u"False"_qs, u"Quit"_qs },
};

// Holds a file open and locked, as a program that has the document open does.
class HeldOpen {
public:
    explicit HeldOpen(const QString& path)
        : m_file(path)
    {
        if (m_file.open(QIODevice::ReadWrite))
            m_locked = ::flock(m_file.handle(), LOCK_EX | LOCK_NB) == 0;
    }
    bool Locked() const { return m_locked; }

private:
    QFile m_file;
    bool m_locked = false;
};

class OfficePrintTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        // The shell's print of both types is print_text, so a fallback print shows.
        for (const QString& ext : { u".doc"_qs, u".xls"_qs }) {
            CWinReg classes;
            ASSERT_TRUE(classes.InitForWrite(CWinReg::HKEY_CLASSES_ROOT, ext, true));
            classes.SetString(QString(), u"txtfile"_qs);
        }
    }
    void TearDown() override
    {
        Forget();
        PipelineTest::TearDown();
    }
    // The program installed: its class registered and creatable, each new object is "new".
    void Install(const OfficeProgramRow& program)
    {
        ASSERT_EQ(com::WriteClassRegistration(
                      QString::fromLatin1(program.progId), program.clsid, u"fakeoffice"_qs),
            0);
        com::RegisterFactory(program.clsid, [this, program]() -> com::DispatchPtr {
            ++m_created;
            return std::make_shared<FakeOfficeApplication>(
                u"new"_qs, program.collection, &m_calls, program.itemKind);
        });
    }
    // The user's running instance, holding the given documents open.
    void Run(const OfficeProgramRow& program, const QStringList& fullNames)
    {
        auto app = std::make_shared<FakeOfficeApplication>(
            u"running"_qs, program.collection, &m_calls, program.itemKind);
        for (const QString& name : fullNames)
            app->Collection().Add(name);
        const auto cookie = com::RegisterActiveObject(QString::fromLatin1(program.progId), app);
        ASSERT_TRUE(cookie.has_value());
        m_cookies.push_back(*cookie);
    }
    void Forget()
    {
        for (std::uint32_t cookie : m_cookies)
            com::RevokeActiveObject(cookie);
        m_cookies.clear();
        com::ClearFactories();
        m_calls.clear();
        m_created = 0;
    }

    QStringList m_calls;
    int m_created = 0;
    std::vector<std::uint32_t> m_cookies;
};

TEST_F(OfficePrintTest, ADocumentInUsePrintsFromTheRunningInstanceThatHoldsIt)
{
    enum class Running { None, HoldsIt, HoldsOthers };
    struct Scenario {
        const char* name;
        bool inUse;
        Running running;
        bool newInstance;
    };
    const Scenario scenarios[] = {
        { "in use, held by the running instance", true, Running::HoldsIt, false },
        { "in use, the running instance holds others", true, Running::HoldsOthers, true },
        { "in use, nothing running", true, Running::None, true },
        { "not in use, held by the running instance", false, Running::HoldsIt, true },
    };
    for (const OfficeProgramRow& program : kOfficePrograms) {
        for (const Scenario& scenario : scenarios) {
            SCOPED_TRACE(std::string(program.progId) + ": " + scenario.name);
            Forget();
            const QString path = Document(u"Letter"_qs + program.ext, "letter");
            // Names that differ from the path only in case are other files on this system.
            const QString sameButCase = RootPath(u"documents/LETTER"_qs + program.ext);
            const QString other = RootPath(u"documents/other"_qs + program.ext);
            Install(program);
            if (scenario.running == Running::HoldsIt)
                Run(program, { other, sameButCase, path });
            else if (scenario.running == Running::HoldsOthers)
                Run(program, { other, sameButCase });
            std::optional<HeldOpen> held;
            if (scenario.inUse) {
                held.emplace(path);
                ASSERT_TRUE(held->Locked());
            }
            ASSERT_EQ(mFileUtils::IsFileInUse(path), scenario.inUse);

            mPrintDocuments::PrintOneDocument(path);

            QStringList expected;
            if (scenario.inUse && scenario.running != Running::None)
                expected << u"running: DisplayAlerts="_qs + program.alertsOff;
            if (scenario.running == Running::HoldsIt && !scenario.newInstance)
                expected << u"running: PrintOut Letter"_qs + program.ext + u" on QvilOutlook";
            if (scenario.newInstance) {
                expected << u"new: DisplayAlerts="_qs + program.alertsOff
                         << u"new: Open Letter"_qs + program.ext + program.openArguments
                         << u"new: PrintOut Letter"_qs + program.ext + u" on QvilOutlook"
                         << u"new: Close Letter"_qs + program.ext + u' ' + program.closeArgument
                         << u"new: "_qs + program.quit;
            }
            EXPECT_EQ(m_calls.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
            EXPECT_EQ(m_created, scenario.newInstance ? 1 : 0);
        }
    }
    EXPECT_FALSE(
        QFileInfo::exists(platform::RootFolderPath(platform::RootFolder::Temp) + u"/printed.txt"));
}

TEST_F(OfficePrintTest, WithoutTheProgramOnlyADocumentNotInUseGoesToTheShell)
{
    const QString printed = platform::RootFolderPath(platform::RootFolder::Temp) + u"/printed.txt";
    for (const OfficeProgramRow& program : kOfficePrograms) {
        for (const bool inUse : { false, true }) {
            SCOPED_TRACE(std::string(program.progId) + (inUse ? ": in use" : ": not in use"));
            QFile::remove(printed);
            const QString path = Document(u"sheet"_qs + program.ext, "the document");
            std::optional<HeldOpen> held;
            if (inUse) {
                held.emplace(path);
                ASSERT_TRUE(held->Locked());
            }
            mPrintDocuments::PrintOneDocument(path);
            if (inUse)
                EXPECT_FALSE(QFileInfo::exists(printed));
            else
                EXPECT_EQ(qvil::test::ReadFile(printed), "the document");
        }
    }
    EXPECT_EQ(m_dialogs.MessagePrompts(), QStringList {});
}

} // namespace
