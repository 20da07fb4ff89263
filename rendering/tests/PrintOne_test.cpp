#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/imaging/PdfViewer.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "platform/windows/WindowTable.h"
#include "rendering/CPrinterInfo.h"
#include "rendering/CRegStatus.h"
#include "rendering/frmWebPrint.h"
#include "rendering/mPrintDocuments2.h"
#include "rendering/mPrintPDF.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QTimer>

namespace {

const QString kProgressKey = QStringLiteral("Software\\Korvane\\QvilOffice\\ProgressBar");

std::uint32_t ProgressValueCount()
{
    CWinReg key;
    std::uint32_t keys = 0, values = 0;
    if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProgressKey)
        || !key.QueryInfo(&keys, &values))
        return 1000;
    return values;
}

void WriteAbort()
{
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProgressKey, false));
    key.SetLong(QStringLiteral("Abort"), 1);
}

using ProgressChannelTest = qvil::test::WorldRootTest;

TEST_F(ProgressChannelTest, AbortIsSeenOnceAndNoValueOutlivesTheChannel)
{
    {
        CRegStatus status;
        status.Init(3, 0, 1, 0, QString());
        EXPECT_EQ(ProgressValueCount(), 5u); // "Abort" is written by its first use
        EXPECT_EQ(status.GetProgressMax(), 3);
        EXPECT_FALSE(status.Aborted());
        WriteAbort();
        EXPECT_TRUE(status.Aborted());
        EXPECT_FALSE(status.Aborted());
        CWinReg key;
        ASSERT_TRUE(key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProgressKey));
        EXPECT_EQ(key.GetLong(QStringLiteral("Abort"), -1), 0);
        status.SetStatusText(QStringLiteral("Printing a.txt..."));
        EXPECT_EQ(key.GetString(QStringLiteral("Caption"), QString()), u"Printing a.txt...");
    }
    EXPECT_EQ(ProgressValueCount(), 0u);
}

TEST_F(ProgressChannelTest, AChannelThatWasNeverOpenedIgnoresEverything)
{
    CRegStatus status;
    status.SetPos(2);
    EXPECT_FALSE(status.Aborted());
    EXPECT_EQ(status.GetProgressMax(), 0);
    status.Done();
}

class DocumentTypeTest : public qvil::test::WorldRootTest {
protected:
    void TearDown() override
    {
        qunsetenv("QVIL_WINVER");
        WorldRootTest::TearDown();
    }
    static void Write(const QString& key, const QString& value)
    {
        CWinReg k;
        ASSERT_TRUE(k.InitForWrite(CWinReg::HKEY_CLASSES_ROOT, key, true));
        k.SetString(QString(), value);
    }
};

TEST_F(DocumentTypeTest, PrintableTypesByExtensionVersionAndAssociation)
{
    // ".rtf" prints through the current version of its class, ".csv" has a class without a
    // print command.
    Write(u".rtf"_qs, u"Writer.Document"_qs);
    Write(u"Writer.Document\\CurVer"_qs, u"Writer.Document.2"_qs);
    Write(u"Writer.Document.2\\Shell\\Printto\\Command"_qs, u"writer /pt \"%1\" \"%2\""_qs);
    Write(u".txt"_qs, u"txtfile"_qs);
    Write(u"txtfile\\shell\\printto\\command"_qs, u"print \"%1\" \"%2\""_qs);
    Write(u".csv"_qs, u"csvfile"_qs);
    Write(u"csvfile\\shell\\open\\command"_qs, u"open \"%1\""_qs);
    struct Case {
        const char* winver;
        QString name;
        bool image;
        bool html;
        bool printable;
    };
    const Case cases[] = {
        { "6.0", u"/docs/page.EMF"_qs, true, false, true },
        { "5.0", u".emf"_qs, true, false, true },
        { "5.1", u"/docs/photo.JPEG"_qs, true, false, true },
        { "5.0", u"/docs/photo.png"_qs, true, false, false },
        { "5.0", u"/docs/site.HTM"_qs, false, true, true },
        { "6.0", u"/docs/letter.rtf"_qs, false, false, true },
        { "6.0", u".txt"_qs, false, false, true },
        { "6.0", u"/docs/table.csv"_qs, false, false, false },
        { "6.0", u"/docs/name.x"_qs, false, false, false },
        { "6.0", QString(), false, false, false },
        { "6.0", u"/docs/noextension"_qs, false, false, false },
        // No program of the suite draws a metafile; icons and run-length bitmaps it reads.
        { "6.0", u"/docs/drawing.WMF"_qs, true, false, false },
        { "6.0", u"/docs/icon.ico"_qs, true, false, true },
        { "6.0", u"/docs/scan.rle"_qs, true, false, true },
        // Without an extension the content decides: a text is printed as ".txt" is.
        { "6.0", RootPath(u"README"_qs), false, false, true },
        { "6.0", RootPath(u"core"_qs), false, false, false },
    };
    qvil::test::WriteFile(RootPath(u"README"_qs), "Dear Bob,\r\nthe meeting is at ten.\r\n");
    qvil::test::WriteFile(RootPath(u"core"_qs),
        QByteArray("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
            10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " on " + c.winver);
        qputenv("QVIL_WINVER", c.winver);
        EXPECT_EQ(mPrintDocuments2::IsImageFile(c.name), c.image);
        EXPECT_EQ(mPrintDocuments2::IsHtmlFile(c.name), c.html);
        EXPECT_EQ(mPrintDocuments2::CantPrintDocument(c.name), c.printable);
    }
}

TEST(PdfViewerCaptionTest, ViewerCaptionsAreTheIdleTitleOrEndInABracketedName)
{
    struct Case {
        QString title;
        bool viewer;
    };
    const Case cases[] = {
        { u"Acrobat Reader"_qs, true },
        { u"Acrobat Reader 9.0"_qs, true },
        { u"Acrobat Reader 9.0 - [fax.pdf]"_qs, true },
        { u"Acrobat Reader -  [fax.pdf]  "_qs, true },
        { u"Acrobat Reader - fax.pdf"_qs, false },
        { u"Acrobat Reader - [fax.pdf"_qs, false },
        { u"acrobat reader"_qs, false },
        { u"My Acrobat Reader"_qs, false },
        { QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(mPrintPDF::ParseAcrobatCaption(c.title), c.viewer);
    }
}

using PrintPdfTest = qvil::test::WorldRootTest;

// The viewer may already show the document when the pipeline first looks at it (it printed a
// short document at once): the print is over when it shows no document again.
TEST_F(PrintPdfTest, AViewerFoundShowingTheDocumentIsDoneWhenItShowsNone)
{
    qputenv("QVIL_NO_DESKTOP_OPEN", "1");
    platform::forms::ScriptedDialogs dialogs;
    platform::windows::Window viewer(imaging::kPdfViewerClass,
        imaging::PdfViewerDocumentCaption(QStringLiteral("fax.pdf")), true);
    ASSERT_NE(viewer.Handle(), 0U);
    QTimer::singleShot(300, [&viewer] { viewer.SetCaption(imaging::kPdfViewerIdleCaption); });
    mPrintPDF::SetWaitLimits(30000, 30000);
    CPrinterInfo printer;
    printer.SetDeviceName(QStringLiteral("QvilOutlook"));
    mPrintPDF::PrintPDF(RootPath(QStringLiteral("fax.pdf")), 0, printer);
    // Ended by the caption, not at the bound, which logs its end and asks to close the viewer.
    const QByteArray log
        = qvil::test::ReadFile(mLogger::GetLogFolder() + u'/' + platform::ProgramName() + u".log");
    EXPECT_FALSE(log.contains("ExitByTimeOut")) << log.toStdString();
    EXPECT_TRUE(log.contains("3. Waiting of unloading")) << log.toStdString();
    EXPECT_EQ(dialogs.MessagePrompts(), QStringList {});
    EXPECT_NE(mPrintPDF::FindAcrobatWindow(), 0U);
    mPrintPDF::SetWaitLimits(30000, 2 * 60 * 1000);
    qunsetenv("QVIL_NO_DESKTOP_OPEN");
}

using WebPrintTest = qvil::test::WorldRootTest;

TEST_F(WebPrintTest, FilesLoadAsFileLocationsAndThePageIsPrintedOnce)
{
    const QString page = RootPath(u"documents/page.htm"_qs);
    qvil::test::WriteFile(page, "<html><body>Hello</body></html>");
    struct Case {
        QString location;
        QString loaded;
    };
    for (const Case& c : { Case { page, u"file:\\\\"_qs + page },
             Case { u"http://example.invalid/a.htm"_qs, u"http://example.invalid/a.htm"_qs } }) {
        SCOPED_TRACE(c.location.toStdString());
        frmWebPrint web;
        web.Load();
        auto* browser = web.Control<WebBrowserControl>(u"WebBrowser1"_qs);
        ASSERT_NE(browser, nullptr);
        int completions = 0;
        QObject::connect(browser, &WebBrowserControl::DocumentComplete,
            [&completions](const QString&) { ++completions; });
        web.PrintPage(c.location);
        EXPECT_FALSE(web.bWebLoad);
        EXPECT_EQ(browser->Location(), c.loaded);
        const QDeadlineTimer deadline(10000);
        while (!web.bWebLoad && !deadline.hasExpired())
            platform::forms::DoEvents();
        EXPECT_TRUE(web.bWebLoad);
        // A frame's later completion prints nothing more.
        Q_EMIT browser->DocumentComplete(c.loaded);
        EXPECT_TRUE(web.bWebLoad);
        EXPECT_EQ(completions, 2);
        web.Unload();
    }
}

} // namespace
