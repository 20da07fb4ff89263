#include "outside/telvox/rasdl4.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <tiffio.h>
#include <vector>

namespace telvox {

namespace {

// One open image: the caller's file behind libtiff.
struct OpenImage {
    const Rasdl4FileIo* io = nullptr;
    void* block = nullptr;
    bool ownsBlock = false;
    TIFF* tiff = nullptr;
    Rasdl4BitmapInfo info {};
    std::vector<std::uint8_t> row;

    ~OpenImage()
    {
        if (tiff)
            TIFFClose(tiff); // closes through CloseProc, which leaves the block alone
        if (ownsBlock && block)
            io->close(block);
    }
};

std::mutex g_mutex;
std::map<std::int32_t, std::unique_ptr<OpenImage>> g_images;
std::int32_t g_nextHandle = 1;

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size)
{
    auto* image = static_cast<OpenImage*>(h);
    tmsize_t done = 0;
    while (done < size) { // the callbacks take 32-bit counts
        const auto piece = std::int32_t(std::min<tmsize_t>(size - done, 1 << 30));
        const std::int32_t got
            = image->io->read(image->block, static_cast<char*>(buffer) + done, piece);
        if (got <= 0)
            break;
        done += got;
        if (got < piece)
            break;
    }
    return done;
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence)
{
    auto* image = static_cast<OpenImage*>(h);
    if (offset > toff_t(std::numeric_limits<std::int32_t>::max()))
        return toff_t(-1); // fax files are small; larger offsets only come from damaged files
    const std::int32_t position = image->io->seek(image->block, std::int32_t(offset), whence);
    return position < 0 ? toff_t(-1) : toff_t(position);
}

int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t h)
{
    auto* image = static_cast<OpenImage*>(h);
    const std::int32_t here = image->io->seek(image->block, 0, 1);
    const std::int32_t end = image->io->seek(image->block, 0, 2);
    image->io->seek(image->block, here, 0);
    return end < 0 ? 0 : toff_t(end);
}

int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t)
{
}

// Damaged images are expected input: libtiff's messages would only clutter stderr.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

OpenImage* Find(std::int32_t handle)
{
    auto it = g_images.find(handle);
    return it == g_images.end() ? nullptr : it->second.get();
}

} // namespace

std::int32_t Rasdl4OpenImage(const char* name, std::int32_t* handle, void* block, std::int32_t,
    std::int32_t, const Rasdl4FileIo* io)
{
    if (!handle || !io || !name)
        return 0;
    *handle = 0;
    auto image = std::make_unique<OpenImage>();
    image->io = io;
    image->block = block;
    if (!block) {
        if (io->open(name, 0, &image->block) != 1 || !image->block)
            return 0;
        image->ownsBlock = true;
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
    image->tiff = TIFFClientOpenExt(name, "rm", image.get(), ReadProc, WriteProc, SeekProc,
        CloseProc, SizeProc, MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!image->tiff) {
        if (!image->ownsBlock)
            image->block = nullptr; // a failed open leaves the caller's file to the caller
        return 0;
    }

    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(image->tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(image->tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(image->tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(image->tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(image->tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (width == 0 || height == 0 || width > 1u << 16 || height > 1u << 16) {
        if (block)
            image->block = nullptr;
        return 0;
    }
    const tmsize_t scanline = TIFFScanlineSize(image->tiff);
    if (scanline <= 0)
        return 0;
    image->row.resize(size_t(scanline));
    image->ownsBlock = true; // from here on the image closes its file with itself

    Rasdl4BitmapInfo& info = image->info;
    info.size = 40;
    info.width = std::int32_t(width);
    info.height = -std::int32_t(height);
    info.planes = 1;
    info.bitCount = std::uint16_t(bits * samples);
    info.xPelsPerMeter = 8000; // 204 dpi
    info.yPelsPerMeter = 7700; // 196 dpi
    info.colorsUsed = 2;
    const bool zeroIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    info.colors[0] = zeroIsWhite ? 0xFFFFFF : 0x000000;
    info.colors[1] = zeroIsWhite ? 0x000000 : 0xFFFFFF;

    std::lock_guard lock(g_mutex);
    *handle = g_nextHandle++;
    if (g_nextHandle <= 0)
        g_nextHandle = 1;
    g_images[*handle] = std::move(image);
    return 1;
}

void Rasdl4CloseImage(std::int32_t handle)
{
    std::unique_ptr<OpenImage> image;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_images.find(handle);
        if (it == g_images.end())
            return;
        image = std::move(it->second);
        g_images.erase(it);
    }
}

std::int32_t Rasdl4GetImageInfo(std::int32_t handle, Rasdl4ImageInfo* info)
{
    std::lock_guard lock(g_mutex);
    OpenImage* image = Find(handle);
    if (!image || !info)
        return 0;
    std::memset(info, 0, sizeof *info);
    info->bitmapInfo = &image->info;
    info->lineCount = -image->info.height;
    return 1;
}

void Rasdl4PrepareRead(std::int32_t, std::int32_t)
{
}

std::int32_t Rasdl4ReadLines(std::int32_t handle, std::uint8_t* buffer, std::int32_t lines,
    std::int32_t bytesPerLine, std::int32_t, Rasdl4ReadState* state)
{
    std::lock_guard lock(g_mutex);
    OpenImage* image = Find(handle);
    if (!image || !buffer || !state || lines < 0 || state->nextRow < 0)
        return 0;
    const auto rowBytes = std::int32_t(image->row.size());
    if (image->info.bitCount != 1 || bytesPerLine < rowBytes)
        return 0;
    const std::int32_t height = -image->info.height;
    const std::int32_t first = state->nextRow;
    const auto last = std::int32_t(std::min<std::int64_t>(std::int64_t(first) + lines, height));
    for (std::int32_t row = first; row < last; ++row) {
        if (TIFFReadScanline(image->tiff, image->row.data(), std::uint32_t(row), 0) < 0)
            return 0;
        std::uint8_t* target = buffer + std::int64_t(row - first) * bytesPerLine;
        std::memcpy(target, image->row.data(), size_t(rowBytes));
        std::memset(target + rowBytes, 0, size_t(bytesPerLine - rowBytes));
        state->nextRow = row + 1;
    }
    state->nextRow = std::max(state->nextRow, last);
    return 1;
}

} // namespace telvox
