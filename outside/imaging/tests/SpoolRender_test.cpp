#include "outside/imaging/SpoolRender.h"

#include "outside/imaging/FaxImage.h"
#include "outside/imaging/PdfRaster.h"
#include "outside/imaging/tests/SpoolPages.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sched.h>

extern "C" {
#include <tiffio.h>
}

namespace imaging {
namespace {

class SpoolRenderTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_spool = RootPath(QStringLiteral("spool/"));
        ASSERT_TRUE(QDir().mkpath(m_spool));
    }

    QString Spool(const QString& name) const { return m_spool + name; }

    // The cover page and three document pages, as the print capture leaves them; one name
    // in upper case, as the capture writes it.
    void WriteCoverAndThreePages()
    {
        test::WritePdf(
            Spool(QStringLiteral("00000000.emf")), 1, test::PageKind::TextAndGrey, false, 0);
        test::WritePdf(Spool(QStringLiteral("00000001.emf")), 1);
        test::WritePdf(
            Spool(QStringLiteral("00000002.EMF")), 1, test::PageKind::TextAndGrey, false, 2);
        test::WritePdf(Spool(QStringLiteral("00000003.emf")), 1, test::PageKind::Text, false, 3);
    }

    std::vector<FaxTiffPage> Read(const QString& name)
    {
        auto pages = ReadFaxTiff(Spool(name));
        EXPECT_TRUE(pages) << pages.error().toStdString();
        return pages ? *pages : std::vector<FaxTiffPage> {};
    }

    QString m_spool;
};

TEST(SpoolCommandTest, ParsesTheOptionsTheCallersWrite)
{
    const struct {
        const char* line;
        bool isSpool;
        SpoolOptions options;
    } cases[] = {
        { "spool;", true, {} },
        { "spool;keep;preview;silent;draft;", true, { true, true, false, true, true } },
        { " SPOOL;Fast;", true, { false, false, true, false, false } },
        { "spool;unknown;keep;", true, { true, false, false, false, false } },
        { "spooler;keep;", false, {} },
        { "", false, {} },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        const auto options = ParseSpoolCommand(QString::fromLatin1(row.line));
        ASSERT_EQ(options.has_value(), row.isSpool);
        if (!options)
            continue;
        EXPECT_EQ(options->keep, row.options.keep);
        EXPECT_EQ(options->preview, row.options.preview);
        EXPECT_EQ(options->fast, row.options.fast);
        EXPECT_EQ(options->silent, row.options.silent);
        EXPECT_EQ(options->draft, row.options.draft);
    }
}

TEST(PageWorkersTest, NoMoreThanThePagesTheUsableCoresAndTheIdleCores)
{
    const struct {
        const char* what;
        int pages;
        CpuState cpus;
        int workers;
    } cases[] = {
        { "idle machine, many pages", 200, { 8, 8, 1 }, 8 },
        { "one page", 1, { 8, 8, 1 }, 1 },
        { "three pages", 3, { 8, 8, 1 }, 3 },
        { "affinity of two cores", 200, { 2, 8, 1 }, 2 },
        { "one core", 200, { 1, 1, 1 }, 1 },
        { "six others running", 200, { 8, 8, 7 }, 2 },
        { "every core busy", 200, { 8, 8, 20 }, 1 },
        { "busy one-core machine", 200, { 1, 1, 5 }, 1 },
        { "big machine", 500, { 64, 64, 1 }, 8 },
        { "no pages", 0, { 8, 8, 1 }, 1 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(PageWorkers(row.pages, row.cpus), row.workers);
    }
}

TEST(PageWorkersTest, TheCurrentStateCountsThisProcessAndItsMask)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const CpuState pinned = CurrentCpuState();
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(pinned.usable, 1);
    EXPECT_EQ(PageWorkers(200, pinned), 1);
    const CpuState free = CurrentCpuState();
    EXPECT_EQ(free.usable, CPU_COUNT(&saved));
    EXPECT_GE(free.online, free.usable);
    // This thread is running while it reads.
    EXPECT_GE(free.runnable, 1);
}

TEST_F(SpoolRenderTest, CoverAndThreePagesGiveFourPreviewPagesThreeFaxPagesAndOneCover)
{
    WriteCoverAndThreePages();
    int lastDone = 0;
    const auto result = RenderSpool(m_spool, {}, [&](int done, int total) {
        EXPECT_EQ(done, lastDone + 1);
        EXPECT_EQ(total, 4);
        lastDone = done;
    });
    ASSERT_TRUE(result) << result.error().toStdString();
    EXPECT_EQ(result->coverPages, 1);
    EXPECT_EQ(result->documentPages, 3);
    EXPECT_EQ(lastDone, 4);

    const auto preview = Read(kPreviewTiff);
    const auto body = Read(kBodyTiff);
    const auto cover = Read(kCoverTiff);
    ASSERT_EQ(preview.size(), 4U);
    ASSERT_EQ(body.size(), 3U);
    ASSERT_EQ(cover.size(), 1U);
    for (const FaxTiffPage& page : preview) {
        EXPECT_EQ(page.bitmap.width, kFaxWidth);
        EXPECT_FLOAT_EQ(page.bitmap.xDpi, 204.0F);
        EXPECT_FLOAT_EQ(page.bitmap.yDpi, 196.0F);
        EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX3);
        EXPECT_EQ(page.photometric, PHOTOMETRIC_MINISWHITE);
        // An A4 page at 196 lines an inch is about 2290 rows.
        EXPECT_NEAR(page.bitmap.height, 2290, 10);
        EXPECT_GT(page.bitmap.BlackPixels(), 10000);
    }
    // The preview is the cover followed by the document pages, in order.
    EXPECT_EQ(preview[0].bitmap.bits, cover[0].bitmap.bits);
    for (size_t i = 0; i < body.size(); ++i)
        EXPECT_EQ(preview[i + 1].bitmap.bits, body[i].bitmap.bits) << i;
    // Pages 0 and 2 carry a grey box and so more black than the text-only pages.
    EXPECT_GT(body[1].bitmap.BlackPixels(), body[0].bitmap.BlackPixels() * 3);
    // Without "keep;" the page files are gone once the images are in place.
    EXPECT_EQ(QDir(m_spool).entryList(QDir::Files),
        (QStringList { QStringLiteral("Fax.tif"), QStringLiteral("FaxCover.tif"),
            QStringLiteral("FaxPreview.tif") }));
}

TEST_F(SpoolRenderTest, DraftHalvesTheRowsAndKeepLeavesThePageFiles)
{
    test::WritePdf(Spool(QStringLiteral("00000001.emf")), 1);
    test::WritePdf(Spool(QStringLiteral("00000002.emf")), 1);
    SpoolOptions options;
    options.keep = true;
    ASSERT_TRUE(RenderSpool(m_spool, options));
    const auto fine = Read(kBodyTiff);
    options.draft = true;
    ASSERT_TRUE(RenderSpool(m_spool, options));
    const auto draft = Read(kBodyTiff);
    ASSERT_EQ(fine.size(), 2U);
    ASSERT_EQ(draft.size(), 2U);
    EXPECT_FLOAT_EQ(draft[0].bitmap.yDpi, 98.0F);
    EXPECT_FLOAT_EQ(draft[0].bitmap.xDpi, 204.0F);
    EXPECT_NEAR(draft[0].bitmap.height * 2, fine[0].bitmap.height, 2);
    // No cover page: no cover image, and the preview is the document alone.
    EXPECT_FALSE(QFile::exists(Spool(kCoverTiff)));
    EXPECT_EQ(Read(kPreviewTiff).size(), 2U);
    EXPECT_TRUE(QFile::exists(Spool(QStringLiteral("00000001.emf"))));
    EXPECT_TRUE(QFile::exists(Spool(QStringLiteral("00000002.emf"))));
}

// The pages of a run that ended while they were rendered are deleted by others, and another
// program's pages may come in under the same names: those are not the renderer's to delete.
TEST_F(SpoolRenderTest, OnlyThePageFilesRenderedAreDeletedNotOthersUnderTheirNames)
{
    WriteCoverAndThreePages();
    const QByteArray others = "another program's page";
    const auto result = RenderSpool(m_spool, {}, [&](int done, int) {
        if (done != 1)
            return;
        // Deleted and written anew, as a take-up of a held job links its pages in.
        for (const QString& name : { u"00000001.emf"_qs, u"00000003.emf"_qs }) {
            ASSERT_TRUE(QFile::remove(Spool(name)));
            qvil::test::WriteFile(Spool(name + u".new"_qs), others);
            ASSERT_TRUE(QFile::rename(Spool(name + u".new"_qs), Spool(name)));
        }
    });
    ASSERT_TRUE(result) << result.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(Spool(u"00000000.emf"_qs)));
    EXPECT_FALSE(QFileInfo::exists(Spool(u"00000002.EMF"_qs)));
    EXPECT_EQ(qvil::test::ReadFile(Spool(u"00000001.emf"_qs)), others);
    EXPECT_EQ(qvil::test::ReadFile(Spool(u"00000003.emf"_qs)), others);
}

TEST_F(SpoolRenderTest, PagesStopAtTheFirstMissingNumberAndLandscapePagesStandUpright)
{
    test::WritePdf(Spool(QStringLiteral("00000001.emf")), 1, test::PageKind::Text, true);
    test::WritePdf(Spool(QStringLiteral("00000003.emf")), 1);
    SpoolOptions options;
    options.keep = true;
    const auto result = RenderSpool(m_spool, options);
    ASSERT_TRUE(result) << result.error().toStdString();
    EXPECT_EQ(result->documentPages, 1);
    const auto body = Read(kBodyTiff);
    ASSERT_EQ(body.size(), 1U);
    EXPECT_EQ(body[0].bitmap.width, kFaxWidth);
    EXPECT_GT(body[0].bitmap.height, 2000);
}

TEST_F(SpoolRenderTest, ABadPageFileMakesNoImageAndKeepsEveryPageFile)
{
    const struct {
        const char* name;
        QByteArray content; // empty: an encrypted document
    } cases[] = {
        { "zero bytes", QByteArray("") },
        { "not a PDF", QByteArray("GIF89a this is something else") },
        { "damaged PDF", QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog >>\n") },
        { "encrypted PDF", QByteArray() },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        WriteCoverAndThreePages();
        const QString bad = Spool(QStringLiteral("00000002.EMF"));
        if (QByteArray(row.name) == "encrypted PDF")
            test::WriteEncryptedPdf(bad);
        else
            qvil::test::WriteFile(bad, row.content);
        // An image of an earlier run must not survive to look like this run's.
        qvil::test::WriteFile(Spool(kPreviewTiff), "earlier preview");

        const auto result = RenderSpool(m_spool, {});
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().contains(QStringLiteral("00000002.EMF")))
            << result.error().toStdString();
        if (QByteArray(row.name) == "encrypted PDF") {
            EXPECT_TRUE(result.error().contains(QStringLiteral("encrypted")));
        }
        EXPECT_EQ(QDir(m_spool).entryList(QDir::Files),
            (QStringList { QStringLiteral("00000000.emf"), QStringLiteral("00000001.emf"),
                QStringLiteral("00000002.EMF"), QStringLiteral("00000003.emf") }));
    }
}

// One-page documents drawn one after another on one kept device come out as each would on
// its own, whatever page came before: text, grey, landscape, and a document drawn twice.
TEST_F(SpoolRenderTest, PagesDrawnOnAKeptDeviceMatchThoseDrawnAlone)
{
    const struct {
        test::PageKind kind;
        bool landscape;
    } kinds[] = { { test::PageKind::Text, false }, { test::PageKind::TextAndGrey, false },
        { test::PageKind::Text, true }, { test::PageKind::TextAndGrey, false } };
    FaxDevice device;
    int n = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(n);
        const QString path = RootPath(QStringLiteral("kind%1.pdf").arg(n));
        ASSERT_NO_FATAL_FAILURE(test::WritePdf(path, 1, kind.kind, kind.landscape, n + 1));
        auto document = PdfPages::Open(path);
        ASSERT_TRUE(document) << document.error().toStdString();
        for (const FaxQuality quality : { FaxQuality::Fine, FaxQuality::Draft }) {
            const auto alone = (*document)->RenderPage(0, quality);
            auto again = PdfPages::Open(path);
            ASSERT_TRUE(again);
            const auto kept = (*again)->RenderPage(0, quality, &device);
            ASSERT_TRUE(alone && kept);
            EXPECT_EQ(kept->height, alone->height);
            EXPECT_TRUE(kept->bits == alone->bits);
        }
        ++n;
    }
}

// The workers share the opened documents out: the images are the same bytes whether one
// worker draws every page or several draw them (as many as the idle cores allow), with
// one-page files and a file of several pages whose pages go to different workers.
TEST_F(SpoolRenderTest, ImagesAreTheSameBytesOnOneCoreAndOnAll)
{
    test::WritePdf(Spool(QStringLiteral("00000000.emf")), 1, test::PageKind::TextAndGrey);
    test::WritePdf(Spool(QStringLiteral("00000001.emf")), 5, test::PageKind::TextAndGrey, true);
    for (int number = 2; number <= 9; ++number) {
        test::WritePdf(Spool(QStringLiteral("%1.emf").arg(number, 8, 10, QChar(u'0'))), 1,
            number % 2 ? test::PageKind::Text : test::PageKind::TextAndGrey, false, number);
    }
    const auto images = [&] {
        std::vector<QByteArray> bytes;
        const auto result = RenderSpool(m_spool, { .keep = true });
        EXPECT_TRUE(result) << (result ? std::string() : result.error().toStdString());
        for (const QString& name : { kCoverTiff, kBodyTiff, kPreviewTiff }) {
            QFile file(Spool(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            bytes.push_back(file.readAll());
        }
        return bytes;
    };
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const std::vector<QByteArray> alone = images();
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    const std::vector<QByteArray> shared = images();
    ASSERT_EQ(alone.size(), shared.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(alone[i].isEmpty());
        EXPECT_TRUE(alone[i] == shared[i]);
    }
    EXPECT_EQ(Read(kBodyTiff).size(), 13U);
}

TEST_F(SpoolRenderTest, AFolderWithoutPageFilesIsAnError)
{
    const auto result = RenderSpool(m_spool, {});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().contains(QStringLiteral("no page files")));
    EXPECT_FALSE(RenderSpool(RootPath(QStringLiteral("missing/")), {}));
}

} // namespace
} // namespace imaging
