#include "rendering/mPrintDocuments.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/mCommon.h"
#include "outside/imaging/FaxImage.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/print/PrintDocument.h"
#include "platform/process/Process.h"
#include "rendering/FaxPrinterBracket.h"
#include "rendering/PrintStrategy.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

namespace {

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");

// The "printto" program of ".txt" files in these tests: prints the file's text on one page of
// the named printer, keeps a copy of what it printed, and when asked through the environment
// plays the outside progress display that asks the run to stop.
QVIL_TEST_CHILD(print_text)
{
    const QByteArray text = qvil::test::ReadFile(args.value(0));
    qvil::test::WriteFile(
        platform::RootFolderPath(platform::RootFolder::Temp) + u"/printed.txt", text);
    platform::print::PrintDocument doc;
    if (doc.StartDoc(args.value(1), QStringLiteral("text")) != 0)
        return 1;
    QPainter* painter = doc.StartPage();
    if (!painter)
        return 1;
    painter->drawText(QPointF(100, 100), QString::fromUtf8(text));
    if (doc.EndDoc() != 0)
        return 1;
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
    QStringList SpoolFiles() const { return QDir(m_spool).entryList(QDir::Files, QDir::Name); }
    bool IsPdfPage(const QString& name) const
    {
        return qvil::test::ReadFile(m_spool + name).startsWith("%PDF");
    }

    QString m_spool;
    platform::forms::ScriptedDialogs m_dialogs;
};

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
