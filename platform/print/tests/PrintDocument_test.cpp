#include "platform/print/PrintDocument.h"

#include "platform/core/WinError.h"
#include "platform/gdi/Gdi.h"
#include "platform/print/DevMode.h"
#include "platform/print/SpoolFile.h"
#include "platform/print/Spooler.h"
#include "tests/support/WorldRootTest.h"

#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

namespace {

using namespace platform::print;
using PrintDocumentTest = qvil::test::WorldRootTest;

// The number of page objects a PDF holds.
int CountMatches(const QByteArray& pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![s\\w])"));
    int n = 0;
    auto it = page.globalMatch(QString::fromLatin1(pdf));
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

class PrintDocumentFixture : public PrintDocumentTest {
protected:
    void SetUp() override
    {
        PrintDocumentTest::SetUp();
        PrinterInfo2 p;
        p.printerName = QStringLiteral("Fax");
        DevMode d = FaxDevMode("Fax");
        d.orientation = kDmOrientLandscape;
        p.devMode = d.ToBytes();
        ASSERT_EQ(AddPrinter(p), 0);
    }

    std::vector<JobInfo2> Jobs()
    {
        PrinterHandle h = 0;
        std::vector<JobInfo2> jobs;
        EXPECT_EQ(OpenPrinter(QStringLiteral("Fax"), 0, &h), 0);
        EXPECT_EQ(EnumJobs(h, 0, 100, &jobs), 0);
        ClosePrinter(h);
        return jobs;
    }
};

TEST_F(PrintDocumentFixture, EachPageBecomesOneRecordHoldingAOnePagePdf)
{
    PrintDocument doc;
    ASSERT_EQ(doc.StartDoc(QStringLiteral("Fax"), QStringLiteral("Three pages")), 0);
    EXPECT_EQ(doc.PageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(doc.PageLayout().pageSize().id(), QPageSize::A4);
    const std::uint32_t job = doc.JobId();
    for (int i = 1; i <= 3; ++i) {
        QPainter* painter = doc.StartPage();
        ASSERT_NE(painter, nullptr);
        EXPECT_EQ(doc.StartPage(), nullptr);
        painter->drawText(QPointF(300, 300), QStringLiteral("Page %1").arg(i));
        painter->drawRect(QRectF(100, 100, 1000 * i, 500));
        ASSERT_EQ(doc.EndPage(), 0);
    }
    ASSERT_EQ(doc.EndDoc(), 0);
    EXPECT_EQ(doc.JobId(), 0u);

    const std::vector<JobInfo2> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].jobId, job);
    EXPECT_EQ(jobs[0].document, u"Three pages");
    EXPECT_EQ(jobs[0].totalPages, 3u);
    EXPECT_EQ(jobs[0].status & kJobStatusSpooling, 0u);

    PrinterHandle h = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("Fax"), 0, &h), 0);
    QString spool;
    ASSERT_EQ(GetSpoolFilePath(h, job, &spool), 0);
    ClosePrinter(h);
    const auto pages = spoolfile::ReadPages(spool);
    ASSERT_TRUE(pages.has_value()) << spoolfile::ReadErrorText(pages.error()).toStdString();
    ASSERT_EQ(pages->size(), 3u);
    const QByteArray bytes = qvil::test::ReadFile(spool);
    QSet<QByteArray> distinct;
    for (const spoolfile::PageSpan& page : *pages) {
        const QByteArray pdf = bytes.mid(page.offset, page.size);
        EXPECT_TRUE(pdf.startsWith("%PDF-"));
        EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
        EXPECT_EQ(CountMatches(pdf), 1);
        distinct.insert(pdf);
    }
    EXPECT_EQ(distinct.size(), 3);
}

TEST_F(PrintDocumentFixture, ADeviceContextDrawsOnThePageAtThePrintersResolution)
{
    PrintDocument doc;
    ASSERT_EQ(doc.StartDoc(QStringLiteral("Fax"), QStringLiteral("drawn")), 0);
    const auto surface = doc.StartPageSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(doc.StartPageSurface(), nullptr);
    EXPECT_EQ(surface->DpiX(), 204);
    EXPECT_EQ(surface->DpiY(), 196);
    // A4 landscape: 11.69 x 8.27 inches.
    EXPECT_NEAR(surface->PixelSize().cx, 11.69 * 204, 3);
    EXPECT_NEAR(surface->PixelSize().cy, 8.27 * 196, 3);
    {
        platform::gdi::DeviceContext dc(surface);
        EXPECT_TRUE(dc.Rectangle(10, 10, 500, 300));
        EXPECT_TRUE(dc.LineTo(800, 800));
    }
    ASSERT_NE(surface->Image(), nullptr);
    EXPECT_EQ(surface->Image()->pixelColor(10, 150), QColor(Qt::black));
    EXPECT_EQ(surface->Image()->pixelColor(250, 150), QColor(Qt::white));
    ASSERT_EQ(doc.EndPage(), 0);
    const std::uint32_t job = doc.JobId();
    ASSERT_EQ(doc.EndDoc(), 0);

    PrinterHandle h = 0;
    ASSERT_EQ(OpenPrinter(QStringLiteral("Fax"), 0, &h), 0);
    QString spool;
    ASSERT_EQ(GetSpoolFilePath(h, job, &spool), 0);
    ClosePrinter(h);
    const auto pages = spoolfile::ReadPages(spool);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 1u);
    const QByteArray pdf = qvil::test::ReadFile(spool).mid((*pages)[0].offset, (*pages)[0].size);
    EXPECT_EQ(CountMatches(pdf), 1);
    EXPECT_TRUE(pdf.contains("/Subtype /Image"));
}

TEST_F(PrintDocumentFixture, AbandonedDocumentsLeaveNoJob)
{
    {
        PrintDocument doc;
        ASSERT_EQ(doc.StartDoc(QStringLiteral("Fax"), QStringLiteral("dropped")), 0);
        ASSERT_NE(doc.StartPage(), nullptr);
        EXPECT_EQ(Jobs().size(), 1u);
    }
    EXPECT_TRUE(Jobs().empty());

    PrintDocument doc;
    ASSERT_EQ(doc.StartDoc(QStringLiteral("Fax"), QStringLiteral("aborted")), 0);
    doc.AbortDoc();
    EXPECT_TRUE(Jobs().empty());
    EXPECT_EQ(doc.StartPage(), nullptr);
    EXPECT_EQ(doc.EndPage(), kErrorSplNoStartDoc);
    EXPECT_EQ(doc.EndDoc(), kErrorSplNoStartDoc);
    EXPECT_EQ(doc.StartDoc(QStringLiteral("No such printer"), QStringLiteral("x")),
        kErrorInvalidPrinterName);
}

} // namespace
