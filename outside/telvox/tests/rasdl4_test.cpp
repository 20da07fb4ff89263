#include "outside/telvox/rasdl4.h"

#include "outside/telvox/tests/FaxImageWriter.h"
#include "tests/support/WorldRootTest.h"

#include <cstdio>
#include <vector>

namespace {

// Plain stdio callbacks: the plug-in must work through whatever table its caller hands it.
std::int32_t Open(const char* name, std::int32_t, void** block)
{
    FILE* file = std::fopen(name, "rb");
    *block = file;
    return file ? 1 : 4;
}
std::int32_t Close(void* block)
{
    return std::fclose(static_cast<FILE*>(block)) == 0;
}
std::int32_t Read(void* block, void* buffer, std::int32_t count)
{
    return std::int32_t(std::fread(buffer, 1, size_t(count), static_cast<FILE*>(block)));
}
std::int32_t Write(void*, const void*, std::int32_t)
{
    return 0;
}
std::int32_t Seek(void* block, std::int32_t offset, std::int32_t origin)
{
    auto* file = static_cast<FILE*>(block);
    if (std::fseek(file, offset, origin) != 0)
        return -1;
    return std::int32_t(std::ftell(file));
}
std::int32_t GetByte(void* block)
{
    return std::fgetc(static_cast<FILE*>(block));
}
std::int32_t ErrorText(void*, char* text)
{
    text[0] = 0;
    return 0;
}
const Rasdl4FileIo kIo { Open, Close, Read, Write, Seek, GetByte, ErrorText };

class Rasdl4Test : public qvil::test::WorldRootTest { };

TEST_F(Rasdl4Test, DeliversTheRowsOfAFaxPageThroughTheCallersFiles)
{
    const QString path = RootPath(QStringLiteral("page.tvf"));
    // A black frame one pixel wide and a black row at y = 10.
    ASSERT_TRUE(telvox::test::WriteFaxImage(path, 1728, 40,
        [](int x, int y) { return x == 0 || x == 1727 || y == 0 || y == 39 || y == 10; }));
    std::int32_t handle = 0;
    ASSERT_EQ(telvox::Rasdl4OpenImage(path.toUtf8().constData(), &handle, nullptr, 0, 0, &kIo), 1);
    Rasdl4ImageInfo info {};
    ASSERT_EQ(telvox::Rasdl4GetImageInfo(handle, &info), 1);
    EXPECT_EQ(info.bitmapInfo->width, 1728);
    EXPECT_EQ(info.bitmapInfo->height, -40);
    EXPECT_EQ(info.bitmapInfo->bitCount, 1);
    EXPECT_EQ(info.lineCount, 40);

    std::vector<std::uint8_t> rows(216 * 40, 0xAA);
    Rasdl4ReadState state {};
    telvox::Rasdl4PrepareRead(handle, 0);
    ASSERT_EQ(telvox::Rasdl4ReadLines(handle, rows.data(), 40, 216, 0, &state), 1);
    const std::uint8_t black = info.bitmapInfo->colors[0] == 0 ? 0 : 1;
    auto bit = [&](int x, int y) { return (rows[size_t(y * 216 + x / 8)] >> (7 - x % 8)) & 1; };
    EXPECT_EQ(bit(0, 5), black);
    EXPECT_EQ(bit(1727, 5), black);
    EXPECT_NE(bit(5, 5), black);
    EXPECT_EQ(bit(500, 10), black);
    EXPECT_NE(bit(500, 11), black);
    telvox::Rasdl4CloseImage(handle);
    EXPECT_EQ(telvox::Rasdl4GetImageInfo(handle, &info), 0); // closed
}

TEST_F(Rasdl4Test, ReadsNeverRunPastTheImageOrTheCallersRows)
{
    const QString path = RootPath(QStringLiteral("short.tvf"));
    ASSERT_TRUE(telvox::test::WriteFaxImage(path, 1728, 5, [](int, int) { return true; }));
    std::int32_t handle = 0;
    ASSERT_EQ(telvox::Rasdl4OpenImage(path.toUtf8().constData(), &handle, nullptr, 0, 0, &kIo), 1);
    // Ask for more rows than the image has: only 5 are written, the guard after them stays.
    std::vector<std::uint8_t> rows(216 * 8, 0x55);
    Rasdl4ReadState state {};
    ASSERT_EQ(telvox::Rasdl4ReadLines(handle, rows.data(), 1000, 216, 0, &state), 1);
    EXPECT_EQ(state.nextRow, 5);
    EXPECT_EQ(rows[216 * 5], 0x55);
    // A row narrower than the image's is refused.
    state = {};
    EXPECT_EQ(telvox::Rasdl4ReadLines(handle, rows.data(), 1, 100, 0, &state), 0);
    telvox::Rasdl4CloseImage(handle);
}

TEST_F(Rasdl4Test, RefusesFilesThatAreNoImages)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QString good = RootPath(QStringLiteral("good.tvf"));
    ASSERT_TRUE(telvox::test::WriteFaxImage(good, 1728, 20, [](int x, int) { return x % 3 == 0; }));
    const QByteArray goodBytes = qvil::test::ReadFile(good);
    const Case cases[] = {
        { "empty", QByteArray() },
        { "text", QByteArray("not an image at all") },
        { "header only", goodBytes.left(8) },
        { "bad magic", QByteArray("XX*\0", 4) + goodBytes.mid(4) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = RootPath(QString::fromUtf8(c.name));
        qvil::test::WriteFile(path, c.bytes);
        std::int32_t handle = 7;
        EXPECT_EQ(
            telvox::Rasdl4OpenImage(path.toUtf8().constData(), &handle, nullptr, 0, 0, &kIo), 0);
        EXPECT_EQ(handle, 0);
    }
    std::int32_t handle = 0;
    EXPECT_EQ(telvox::Rasdl4OpenImage(RootPath(QStringLiteral("missing")).toUtf8().constData(),
                  &handle, nullptr, 0, 0, &kIo),
        0);
}

TEST_F(Rasdl4Test, TruncatedImageDataFailsTheReadNotTheProcess)
{
    const QString path = RootPath(QStringLiteral("cut.tvf"));
    ASSERT_TRUE(
        telvox::test::WriteFaxImage(path, 1728, 200, [](int x, int y) { return (x ^ y) & 4; }));
    QByteArray bytes = qvil::test::ReadFile(path);
    // The strip data follows the 8-byte header in files libtiff writes; cut into it.
    qvil::test::WriteFile(path, bytes.left(bytes.size() / 3));
    std::int32_t handle = 0;
    if (telvox::Rasdl4OpenImage(path.toUtf8().constData(), &handle, nullptr, 0, 0, &kIo) != 1)
        return; // refusing the file outright is just as good
    std::vector<std::uint8_t> rows(216 * 200);
    Rasdl4ReadState state {};
    telvox::Rasdl4ReadLines(handle, rows.data(), 200, 216, 0, &state);
    EXPECT_LE(state.nextRow, 200);
    telvox::Rasdl4CloseImage(handle);
}

} // namespace
