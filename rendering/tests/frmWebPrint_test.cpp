// The hidden web print window with the real print helper and web page converter of the install
// folder, through the fax printer of a root prepared by the set-up.
#include "rendering/frmWebPrint.h"

#include "foundation/CWinReg.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "outside/imaging/DocumentPrint.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/PrintDocument.h"
#include "rendering/FaxPrinterBracket.h"
#include "rendering/mPrintDocuments.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPageServer.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QUrl>
#include <atomic>

namespace {

// Two pages: the first paragraph ends its page.
const QByteArray kPage = "<html><body><h1>Rates</h1>"
                         "<p style=\"page-break-after: always\">The first page.</p>"
                         "<p>The second page.</p></body></html>";

// Another program of the user prints one page to the fax printer.
QVIL_TEST_CHILD(print_other)
{
    platform::print::PrintDocument doc;
    if (doc.StartDoc(u"QvilOutlook"_qs, u"another program's page"_qs) != 0)
        return 1;
    QPainter* painter = doc.StartPage();
    if (!painter)
        return 1;
    painter->drawText(QPointF(100, 100), u"not the web page"_qs);
    return doc.EndDoc() == 0 ? 0 : 1;
}

class WebPageFaxTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        m_spool = mCommon::GetSpoolFolder();
        ASSERT_TRUE(m_spool.startsWith(Root()));
        mPrintDocuments::SetPrintProgramTimeoutMs(imaging::kConverterTimeoutMs);
        FaxPrinterBracket::SetQueueTimeoutMs(30000);
    }
    void TearDown() override
    {
        mPrintDocuments::SetPrintProgramTimeoutMs(5 * 60 * 1000);
        WorldRootTest::TearDown();
    }
    int PageFiles() const
    {
        return static_cast<int>(
            QDir(m_spool).entryList({ QStringLiteral("*.emf") }, QDir::Files).size());
    }
    QByteArray ErrorLog() const
    {
        return qvil::test::ReadFile(
            RootPath(QStringLiteral("appdata/Korvane/QvilOffice/Logs/Errors.log")));
    }

    QString m_spool;
};

// A page given as a path and one given as a file address each arrive as their two pages.
TEST_F(WebPageFaxTest, PagesByPathAndByFileAddressArriveAtTheFaxPrinter)
{
    if (imaging::WebConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("Chromium is not installed");
    const QString page = RootPath(u"documents/rates.htm"_qs);
    const QString other = RootPath(u"documents/rates of 100%.html"_qs);
    qvil::test::WriteFile(page, kPage);
    qvil::test::WriteFile(other, kPage);
    const QString locations[] = { page, QUrl::fromLocalFile(other).toString() };
    int expected = 0;
    for (const QString& location : locations) {
        SCOPED_TRACE(location.toStdString());
        EXPECT_EQ(mPrintDocuments::PrintWebPage(location), QString());
        expected += 2;
        EXPECT_EQ(PageFiles(), expected) << ErrorLog().toStdString();
    }
    EXPECT_FALSE(ErrorLog().contains("time-out")) << ErrorLog().toStdString();
}

// Where nothing prints web pages, a web address prints nothing: the wait ends at once, with
// the missing print program as the reason, logged; nothing waits for a job that cannot come.
TEST_F(WebPageFaxTest, WithoutAWebPagePrinterTheWaitEndsAndSaysSo)
{
    CWinReg classes;
    ASSERT_TRUE(classes.InitForWrite(
        CWinReg::HKEY_CLASSES_ROOT, u"http\\shell\\printto\\command"_qs, true));
    classes.SetString(QString(), QString());
    mPrintDocuments::SetPrintProgramTimeoutMs(300);
    const QString address = u"http://example.invalid/rates.htm"_qs;
    EXPECT_EQ(
        mPrintDocuments::PrintWebPage(address), u"no program prints web pages: "_qs + address);
    EXPECT_EQ(PageFiles(), 0);
    const QByteArray errors = ErrorLog();
    EXPECT_TRUE(errors.contains(QByteArray("no program prints web pages: " + address.toUtf8())))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains("time-out")) << errors.toStdString();
}

// A page that cannot be loaded: the print helper's own reason ends the wait as soon as the
// helper has ended.
TEST_F(WebPageFaxTest, APageThatCannotBeLoadedFailsWithThePrintHelpersReason)
{
    if (imaging::WebConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("Chromium is not installed");
    const quint16 port = qvil::test::ClosedLoopbackPort();
    ASSERT_NE(port, 0);
    const QString address = QStringLiteral("http://127.0.0.1:%1/rates.htm").arg(port);
    const QString failure = mPrintDocuments::PrintWebPage(address);
    EXPECT_TRUE(failure.contains(address)) << failure.toStdString();
    EXPECT_TRUE(failure.contains(u"refused"_qs, Qt::CaseInsensitive)) << failure.toStdString();
    EXPECT_EQ(PageFiles(), 0);
    EXPECT_FALSE(ErrorLog().contains("time-out")) << ErrorLog().toStdString();
}

// A job another program prints while the page prints neither ends the wait for the page nor
// joins it: the run's spool folder gets the page's two pages, and the other job has a home of
// its own for the print watcher.
TEST_F(WebPageFaxTest, AnotherProgramsJobPrintedMeanwhileIsHeldApart)
{
    if (imaging::WebConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("Chromium is not installed");
    // Before the page is answered, another program prints and its job is spooled.
    std::atomic<int> otherExit { -1 };
    qvil::test::LoopbackPageServer server(kPage, [&otherExit] {
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"QVIL_FAX_RUN"_qs);
        other.setProcessEnvironment(env);
        QStringList command = qvil::test::ChildCommand(u"print_other"_qs);
        other.start(command.takeFirst(), command);
        if (other.waitForFinished(60000))
            otherExit = other.exitCode();
    });
    ASSERT_TRUE(server.Listen());
    ASSERT_TRUE(mPrintDocuments::TakeSpoolFolderForRun());
    EXPECT_EQ(mPrintDocuments::PrintWebPage(
                  QStringLiteral("http://127.0.0.1:%1/rates.htm").arg(server.Port())),
        QString());
    EXPECT_EQ(otherExit, 0);
    EXPECT_EQ(PageFiles(), 2) << ErrorLog().toStdString();
    const QStringList homes = SpoolJobs::Homes(m_spool);
    ASSERT_EQ(homes.size(), 1);
    EXPECT_EQ(SpoolJobs::PagesOf(homes.first()).size(), 1);
    EXPECT_EQ(SpoolJobs::TitleOf(homes.first()), u"another program's page"_qs);
}

} // namespace
