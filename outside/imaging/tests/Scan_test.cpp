// One page from SANE's test scanner into the first free scan file, and no file at all when
// the scanner fails half-way.
#include "outside/imaging/Scan.h"

#include "platform/process/Process.h"
#include "tests/support/SaneTestScanner.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QImage>

namespace imaging {
namespace {

class ScanTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        if (!qvil::test::SaneTestScanner::Available())
            QVIL_SKIP_OR_FAIL("SANE's scanimage is not installed");
    }

    // Runs "console scan2;" and waits for its end.
    void RunConsoleScan()
    {
        platform::ProcessId pid = 0;
        ASSERT_EQ(
            platform::process::StartCommandLine(QStringLiteral("console.exe scan2;"), {}, &pid), 0);
        platform::process::ProcessWatch watch(pid);
        ASSERT_EQ(watch.Wait(120000), platform::process::kWaitObject0);
    }
};

TEST_F(ScanTest, TheFirstFreeNameGetsTheScannedPage)
{
    const QString folder = ScanFolder();
    qvil::test::WriteFile(folder + u"/FaxScan1.bmp", "BM");
    qvil::test::WriteFile(folder + u"/FaxScan3.bmp", "BM");
    ASSERT_EQ(FirstFreeScanFile(folder), folder + u"/FaxScan2.bmp");

    qvil::test::SaneTestScanner scanner(RootPath(QStringLiteral("sane")));
    ASSERT_NO_FATAL_FAILURE(RunConsoleScan());
    QImage page(folder + u"/FaxScan2.bmp");
    ASSERT_FALSE(page.isNull());
    // An A6 page at 200 dpi, with the grid's black and white squares.
    EXPECT_NEAR(page.width(), 826, 2);
    EXPECT_NEAR(page.height(), 1165, 2);
    EXPECT_NE(page.pixelColor(5, 5), page.pixelColor(100, 5));
    EXPECT_EQ(qvil::test::ReadFile(folder + u"/FaxScan1.bmp"), QByteArray("BM"));
}

TEST_F(ScanTest, AScannerThatFailsHalfWayOrIsMissingLeavesNoFile)
{
    const struct {
        const char* what;
        QString dll;
        QString status;
    } cases[] = {
        { "unplugged during the scan", QStringLiteral("test"),
            QStringLiteral("SANE_STATUS_IO_ERROR") },
        { "no scanner at all", QString(), QStringLiteral("Default") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString config
            = RootPath(QStringLiteral("sane-") + QString::fromUtf8(c.what).left(2));
        qvil::test::SaneTestScanner scanner(config, QStringLiteral("Grid"), c.status);
        if (c.dll.isEmpty())
            scanner.RemoveBackends();
        const QString target = RootPath(QStringLiteral("page.bmp"));
        // SANE's test backend, told to fail a read, now and then hangs in its own cancel (about
        // one scan in three hundred on a loaded machine): the scan's time limit ends it then,
        // which is a failure that leaves no file all the same.
        const auto scanned = ScanPage(target, 20000);
        ASSERT_FALSE(scanned);
        EXPECT_FALSE(scanned.error().isEmpty());
        EXPECT_FALSE(QFile::exists(target));
    }
}

} // namespace
} // namespace imaging
