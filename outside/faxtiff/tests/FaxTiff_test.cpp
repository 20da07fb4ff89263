#include "outside/faxtiff/FaxTiff.h"

#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <vector>

extern "C" {
#include <tiffio.h>
}

namespace faxtiff {
namespace {

using FaxTiffTest = qvil::test::WorldRootTest;

FaxPage StripedPage(int height, float yDpi)
{
    FaxPage page;
    page.width = kFaxWidth;
    page.height = height;
    page.yDpi = yDpi;
    page.bits = QByteArray(static_cast<qsizetype>(page.BytesPerRow()) * height, '\0');
    for (int y = 0; y < height; y += 3)
        page.bits[y * page.BytesPerRow() + (y % page.BytesPerRow())] = static_cast<char>(0xF0);
    return page;
}

TEST_F(FaxTiffTest, PagesComeBackAsClassFGroup3TwoDimensionalWithTheirResolution)
{
    const QString path = RootPath(QStringLiteral("fax.tif"));
    const std::vector<FaxPage> pages
        = { StripedPage(300, kFineYDpi), StripedPage(150, kDraftYDpi) };
    Writer writer;
    QString error;
    ASSERT_TRUE(writer.Open(path, 2, &error)) << error.toStdString();
    for (const FaxPage& page : pages)
        ASSERT_TRUE(writer.AddPage(page, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path)) << "the image must not appear before it is whole";
    ASSERT_TRUE(writer.Commit(&error)) << error.toStdString();

    const auto read = ReadPages(path);
    ASSERT_TRUE(read) << read.error().toStdString();
    ASSERT_EQ(read->size(), 2U);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const TiffPage& page = (*read)[i];
        EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX3);
        EXPECT_EQ(page.group3Options, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS);
        EXPECT_EQ(page.photometric, PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(page.bitmap.width, kFaxWidth);
        EXPECT_FLOAT_EQ(page.bitmap.xDpi, kFaxXDpi);
        EXPECT_FLOAT_EQ(page.bitmap.yDpi, pages[i].yDpi);
        EXPECT_EQ(page.bitmap.bits, pages[i].bits);
    }
    // Only the image itself is left: no temporary file beside it.
    EXPECT_EQ(QDir(Root()).entryList(QDir::Files), QStringList { QStringLiteral("fax.tif") });
}

// Three pages with every kind of run: blocks, hatching and a diagonal at fine resolution, bars
// at standard resolution, and a white strip.
std::vector<FaxPage> SamplePages()
{
    const struct {
        int height;
        float yDpi;
        bool (*black)(int x, int y);
    } kinds[] = {
        { 150, kFineYDpi,
            [](int x, int y) {
                return (x < 600 && (x / 7 + y / 5) % 3 == 0) || x == (y * 11) % kFaxWidth
                    || (x >= 1000 && x < 1200 && y >= 40 && y < 100);
            } },
        { 80, kDraftYDpi,
            [](int x, int y) { return x >= 100 && x < 1600 && y % 10 < 3 && (x / 50) % 2 == 0; } },
        { 30, kFineYDpi, [](int, int) { return false; } },
    };
    std::vector<FaxPage> pages;
    for (const auto& kind : kinds) {
        FaxPage page;
        page.width = kFaxWidth;
        page.height = kind.height;
        page.yDpi = kind.yDpi;
        page.bits = QByteArray(static_cast<qsizetype>(page.BytesPerRow()) * page.height, '\0');
        for (int y = 0; y < page.height; ++y) {
            for (int x = 0; x < page.width; ++x) {
                if (kind.black(x, y))
                    page.bits[y * page.BytesPerRow() + x / 8] |= static_cast<char>(0x80 >> (x % 8));
            }
        }
        pages.push_back(page);
    }
    return pages;
}

// Each coding writes the bytes its readers have always been given: the imaging program's
// images and the engine's store are compared with images kept from before they shared this
// writer, and read back to the same pages.
TEST_F(FaxTiffTest, EachCodingWritesItsStoredFormatByteForByte)
{
    const struct {
        Coding coding;
        const char* stored;
        int fillOrder;
    } cases[] = {
        { Coding::OwnT4, "own_t4.tif", FILLORDER_MSB2LSB },
        { Coding::LibTiffRows, "libtiff_rows.tif", FILLORDER_LSB2MSB },
    };
    const std::vector<FaxPage> pages = SamplePages();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const QString path = RootPath(QString::fromLatin1(c.stored));
        Writer writer(c.coding);
        QString error;
        ASSERT_TRUE(writer.Open(path, int(pages.size()), &error)) << error.toStdString();
        for (const FaxPage& page : pages)
            ASSERT_TRUE(writer.AddPage(page, &error)) << error.toStdString();
        ASSERT_TRUE(writer.Commit(&error)) << error.toStdString();
        EXPECT_EQ(qvil::test::ReadFile(path),
            qvil::test::ReadFile(
                QStringLiteral(QVIL_FAXTIFF_TEST_DATA "/") + QLatin1String(c.stored)));

        TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
        ASSERT_NE(tif, nullptr);
        uint16_t fillOrder = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
        EXPECT_EQ(fillOrder, c.fillOrder);
        TIFFClose(tif);
        const auto read = ReadPages(path);
        ASSERT_TRUE(read) << read.error().toStdString();
        ASSERT_EQ(read->size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ((*read)[i].bitmap, pages[i]) << "page " << i + 1;
    }
}

// More pages than threads, of both resolutions and an odd width, so each thread codes or
// decodes several and the ranges meet at pages of different kinds.
std::vector<FaxPage> ManyPages()
{
    std::vector<FaxPage> pages;
    const std::vector<FaxPage> samples = SamplePages();
    for (int i = 0; i < 19; ++i) {
        if (i % 4 == 3) {
            pages.push_back(StripedPage(40 + i, i % 8 == 3 ? kDraftYDpi : kFineYDpi));
            continue;
        }
        pages.push_back(samples[static_cast<size_t>(i) % samples.size()]);
    }
    FaxPage narrow = StripedPage(60, kDraftYDpi);
    narrow.width = 1001;
    narrow.bits = QByteArray(static_cast<qsizetype>(narrow.BytesPerRow()) * narrow.height, '\0');
    for (int y = 0; y < narrow.height; y += 2)
        narrow.bits[y * narrow.BytesPerRow() + y % narrow.BytesPerRow()] = static_cast<char>(0x3C);
    pages.insert(pages.begin() + 7, narrow);
    return pages;
}

// Pages coded on threads and added coded give the very bytes that adding them one by one
// gives, in both codings, and read back in their order.
TEST_F(FaxTiffTest, PagesCodedOnThreadsMakeTheImageThatPageByPageWritingMakes)
{
    const std::vector<FaxPage> pages = ManyPages();
    for (const Coding coding : { Coding::OwnT4, Coding::LibTiffRows }) {
        SCOPED_TRACE(coding == Coding::OwnT4 ? "own coding" : "libtiff rows");
        const QString byPage = RootPath(QStringLiteral("by-page.tif"));
        const QString coded = RootPath(QStringLiteral("coded.tif"));
        QString error;
        Writer one(coding);
        ASSERT_TRUE(one.Open(byPage, int(pages.size()), &error)) << error.toStdString();
        for (const FaxPage& page : pages)
            ASSERT_TRUE(one.AddPage(page, &error)) << error.toStdString();
        ASSERT_TRUE(one.Commit(&error)) << error.toStdString();

        const auto strips = EncodePages(pages, coding);
        ASSERT_TRUE(strips) << strips.error().toStdString();
        ASSERT_EQ(strips->size(), pages.size());
        Writer two(coding);
        ASSERT_TRUE(two.Open(coded, int(pages.size()), &error)) << error.toStdString();
        for (size_t i = 0; i < pages.size(); ++i)
            ASSERT_TRUE(two.AddEncodedPage(pages[i], (*strips)[i], &error)) << error.toStdString();
        ASSERT_TRUE(two.Commit(&error)) << error.toStdString();

        const QByteArray expected = qvil::test::ReadFile(byPage);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_TRUE(qvil::test::ReadFile(coded) == expected) << "the images differ";
        const auto read = ReadPages(coded);
        ASSERT_TRUE(read) << read.error().toStdString();
        ASSERT_EQ(read->size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ((*read)[i].bitmap, pages[i]) << "page " << i + 1;
    }
    // A page that is not of its stated size is named, and nothing is coded.
    std::vector<FaxPage> broken = ManyPages();
    broken[12].bits.chop(3);
    const auto strips = EncodePages(broken, Coding::LibTiffRows);
    ASSERT_FALSE(strips);
    EXPECT_TRUE(strips.error().startsWith(QStringLiteral("page 13: ")))
        << strips.error().toStdString();
}

// Overwrites the strip of the page (from 1) with zeros, which no G3 decoder can take.
void DamagePage(const QString& path, int page)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    ASSERT_NE(tif, nullptr);
    ASSERT_EQ(TIFFSetDirectory(tif, static_cast<tdir_t>(page - 1)), 1);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets), 1);
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts), 1);
    const auto offset = static_cast<qint64>(offsets[0]);
    const auto count = static_cast<qsizetype>(counts[0]);
    TIFFClose(tif);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(offset));
    ASSERT_EQ(file.write(QByteArray(count, '\0')), count);
}

// Pages decoded on several threads: the error names the first damaged page, wherever the
// damaged pages lie among the threads' shares, and no pages come back.
TEST_F(FaxTiffTest, ADamagedPageIsNamedWhereverItLies)
{
    const std::vector<FaxPage> pages = ManyPages();
    const struct {
        const char* name;
        std::vector<int> damaged;
        int named;
    } cases[] = {
        { "first", { 1 }, 1 },
        { "middle", { 9 }, 9 },
        { "two far apart", { 6, 17 }, 6 },
        { "last", { 20 }, 20 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = RootPath(QStringLiteral("fax.tif"));
        Writer writer(Coding::LibTiffRows);
        QString error;
        ASSERT_TRUE(writer.Open(path, int(pages.size()), &error));
        for (const FaxPage& page : pages)
            ASSERT_TRUE(writer.AddPage(page, &error)) << error.toStdString();
        ASSERT_TRUE(writer.Commit(&error));
        ASSERT_TRUE(ReadPages(path));
        for (int page : row.damaged)
            DamagePage(path, page);
        const auto read = ReadPages(path);
        ASSERT_FALSE(read);
        EXPECT_EQ(
            read.error(), QStringLiteral("%1: page %2 cannot be decoded").arg(path).arg(row.named));
    }
}

TEST_F(FaxTiffTest, AnAbandonedImageLeavesTheEarlierFileAsItWas)
{
    const QString path = RootPath(QStringLiteral("fax.tif"));
    qvil::test::WriteFile(path, "earlier image");
    {
        Writer writer;
        QString error;
        ASSERT_TRUE(writer.Open(path, 1, &error));
        ASSERT_TRUE(writer.AddPage(StripedPage(100, kFineYDpi), &error));
        FaxPage broken = StripedPage(100, kFineYDpi);
        broken.bits.chop(10);
        EXPECT_FALSE(writer.AddPage(broken, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(qvil::test::ReadFile(path), QByteArray("earlier image"));
    EXPECT_EQ(QDir(Root()).entryList(QDir::Files), QStringList { QStringLiteral("fax.tif") });
}

TEST_F(FaxTiffTest, ReadingRefusesWhatIsNotAFaxImage)
{
    const struct {
        const char* name;
        QByteArray content;
        bool create;
    } cases[] = {
        { "missing.tif", {}, false },
        { "empty.tif", {}, true },
        { "text.tif", "this is not a TIFF", true },
        { "truncated.tif", QByteArray("II*\0\x08\0\0\0\x05\0", 10), true },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = RootPath(QString::fromLatin1(row.name));
        if (row.create)
            qvil::test::WriteFile(path, row.content);
        const auto read = ReadPages(path);
        ASSERT_FALSE(read);
        EXPECT_FALSE(read.error().isEmpty());
    }
}

// Texts added to an image leave its pages and every other directory as they were, for both
// stored formats; a file that is no TIFF gets an error and keeps its bytes.
TEST_F(FaxTiffTest, TextsWrittenIntoAnImageComeBackAndLeaveItsPagesAsTheyWere)
{
    const std::vector<FaxPage> pages
        = { StripedPage(300, kFineYDpi), StripedPage(150, kDraftYDpi), StripedPage(40, kFineYDpi) };
    for (const Coding coding : { Coding::OwnT4, Coding::LibTiffRows }) {
        SCOPED_TRACE(coding == Coding::OwnT4 ? "own coding" : "libtiff rows");
        const QString path = RootPath(QStringLiteral("fax.tif"));
        Writer writer(coding);
        QString error;
        ASSERT_TRUE(writer.Open(path, static_cast<int>(pages.size()), &error));
        for (const FaxPage& page : pages)
            ASSERT_TRUE(writer.AddPage(page, &error)) << error.toStdString();
        ASSERT_TRUE(writer.Commit(&error)) << error.toStdString();
        const auto before = ReadPages(path);
        ASSERT_TRUE(before);

        const TextTags tags { QStringLiteral("TSID=5550101\nSenderName=Zoë Ödegaard"),
            QStringLiteral("2026:12:13 10:20:30") };
        ASSERT_TRUE(WriteTextTags(path, tags));
        const auto read = ReadTextTags(path);
        ASSERT_TRUE(read) << read.error().toStdString();
        EXPECT_EQ(read->description, tags.description);
        EXPECT_EQ(read->dateTime, tags.dateTime);
        const auto after = ReadPages(path);
        ASSERT_TRUE(after) << after.error().toStdString();
        ASSERT_EQ(after->size(), before->size());
        for (size_t i = 0; i < after->size(); ++i) {
            EXPECT_EQ((*after)[i].bitmap, (*before)[i].bitmap) << "page " << i + 1;
            EXPECT_EQ((*after)[i].compression, (*before)[i].compression);
            EXPECT_EQ((*after)[i].group3Options, (*before)[i].group3Options);
        }
        // Written again, the texts are replaced, not added.
        ASSERT_TRUE(WriteTextTags(path, { QStringLiteral("TSID=1"), {} }));
        EXPECT_EQ(ReadTextTags(path)->description, u"TSID=1");
        EXPECT_EQ(QDir(Root()).entryList(QDir::Files), QStringList { QStringLiteral("fax.tif") });
        QFile::remove(path);
    }

    const QString text = RootPath(QStringLiteral("notes.tif"));
    qvil::test::WriteFile(text, "not an image");
    EXPECT_FALSE(WriteTextTags(text, { QStringLiteral("TSID=1"), {} }));
    EXPECT_FALSE(ReadTextTags(text));
    EXPECT_EQ(qvil::test::ReadFile(text), QByteArray("not an image"));
    EXPECT_EQ(QDir(Root()).entryList(QDir::Files), QStringList { QStringLiteral("notes.tif") });
}

} // namespace
} // namespace faxtiff
