#include "cover_editor/ImagePlugin.h"

#include "platform/core/WorldRoot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace ImagePluginFileIo {

namespace {

constexpr std::int32_t kOpenFailed = 4;
constexpr std::int32_t kOutOfMemory = 6;
constexpr std::int32_t kModeExist = 0x4000;
constexpr std::int32_t kModeCreate = 0x1000;
constexpr std::int32_t kPiece = 32768;
constexpr std::uint16_t kBufferEmpty = 512;
constexpr char kErrorText[] = "Error reading/writing to file.";

struct PluginFile {
    int fd = -1;
    std::int32_t errorState = 0;
    std::uint16_t bufferPos = kBufferEmpty;
    std::uint16_t bufferFill = 0;
    std::uint8_t buffer[512] {};
};

} // namespace

const Rasdl4FileIo& Table()
{
    static const Rasdl4FileIo table { Open, Close, Read, Write, Seek, GetByte, GetErrorText };
    return table;
}

std::int32_t Open(const char* name, std::int32_t mode, void** block)
{
    if (block)
        *block = nullptr;
    if (!name || !block)
        return kOpenFailed;
    auto* file = new (std::nothrow) PluginFile;
    if (!file)
        return kOutOfMemory;
    int flags = O_CLOEXEC;
    switch (mode & 3) {
    case 1:
        flags |= O_WRONLY;
        break;
    case 2:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    if (mode & kModeCreate)
        flags = O_CLOEXEC | O_RDWR | O_CREAT | O_TRUNC;
    file->fd = ::open(name, flags, 0644);
    if (file->fd < 0) {
        delete file;
        return kOpenFailed;
    }
    if (mode & kModeExist) {
        ::close(file->fd);
        delete file;
        return 1;
    }
    file->errorState = 1;
    *block = file;
    return 1;
}

std::int32_t Close(void* block)
{
    auto* file = static_cast<PluginFile*>(block);
    if (!file)
        return 0;
    ::close(file->fd);
    delete file;
    return 1;
}

std::int32_t Read(void* block, void* buffer, std::int32_t count)
{
    auto* file = static_cast<PluginFile*>(block);
    if (!file || !buffer || count <= 0)
        return 0;
    std::int32_t done = 0;
    while (done < count) {
        const std::int32_t piece = std::min(count - done, kPiece);
        ssize_t got;
        do
            got = ::read(file->fd, static_cast<char*>(buffer) + done, size_t(piece));
        while (got < 0 && errno == EINTR);
        if (got > 0)
            done += std::int32_t(got);
        if (got != piece) {
            file->errorState = 3;
            break;
        }
    }
    return done;
}

std::int32_t Write(void* block, const void* buffer, std::int32_t count)
{
    auto* file = static_cast<PluginFile*>(block);
    if (!file || !buffer || count <= 0)
        return 0;
    std::int32_t done = 0;
    while (done < count) {
        const std::int32_t piece = std::min(count - done, kPiece);
        ssize_t put;
        do
            put = ::write(file->fd, static_cast<const char*>(buffer) + done, size_t(piece));
        while (put < 0 && errno == EINTR);
        if (put > 0)
            done += std::int32_t(put);
        if (put != piece) {
            file->errorState = 3;
            break;
        }
    }
    return done;
}

std::int32_t Seek(void* block, std::int32_t offset, std::int32_t origin)
{
    auto* file = static_cast<PluginFile*>(block);
    if (!file || origin < 0 || origin > 2)
        return -1;
    file->bufferPos = kBufferEmpty;
    const off_t position = ::lseek(file->fd, offset,
        origin == 0       ? SEEK_SET
            : origin == 1 ? SEEK_CUR
                          : SEEK_END);
    return position < 0 || position > INT32_MAX ? -1 : std::int32_t(position);
}

std::int32_t GetByte(void* block)
{
    auto* file = static_cast<PluginFile*>(block);
    if (!file)
        return -1;
    if (file->bufferPos >= file->bufferFill || file->bufferPos == kBufferEmpty) {
        const ssize_t got = ::read(file->fd, file->buffer, sizeof file->buffer);
        file->bufferFill = std::uint16_t(got > 0 ? got : 0);
        file->bufferPos = 0;
        if (got <= 0) {
            file->bufferPos = kBufferEmpty;
            return -1;
        }
    }
    return std::int8_t(file->buffer[file->bufferPos++]);
}

std::int32_t GetErrorText(void* block, char* text)
{
    if (text)
        std::memcpy(text, kErrorText, sizeof kErrorText);
    auto* file = static_cast<PluginFile*>(block);
    return file ? file->errorState : 0;
}

} // namespace ImagePluginFileIo

platform::gdi::MonoDib FaxPage::Dib() const
{
    return { width, -height, palette, rows.data(), rows.size() };
}

ImagePlugin::ImagePlugin(const QString& modulePath)
    : m_module(modulePath)
{
    if (!m_module.load())
        return;
    auto open = reinterpret_cast<Rasdl4OpenImageFn>(m_module.resolve(telvox::kRasdl4OpenImage));
    m_close = reinterpret_cast<Rasdl4CloseImageFn>(m_module.resolve(telvox::kRasdl4CloseImage));
    m_info = reinterpret_cast<Rasdl4GetImageInfoFn>(m_module.resolve(telvox::kRasdl4GetImageInfo));
    m_prepare = reinterpret_cast<Rasdl4PrepareReadFn>(m_module.resolve(telvox::kRasdl4PrepareRead));
    m_read = reinterpret_cast<Rasdl4ReadLinesFn>(m_module.resolve(telvox::kRasdl4ReadLines));
    if (m_close && m_info && m_prepare && m_read)
        m_open = open; // all five or none
}

ImagePlugin::~ImagePlugin()
{
    if (m_module.isLoaded())
        m_module.unload();
}

QString ImagePlugin::DefaultModulePath()
{
    return platform::InstallDir() + u'/' + QString::fromLatin1(telvox::kRasdl4Module);
}

std::int32_t ImagePlugin::OpenImage(
    const QString& name, std::int32_t* handle, void* block, const Rasdl4FileIo* io)
{
    if (!IsLoaded() || !handle)
        return 0;
    if (!io)
        io = &ImagePluginFileIo::Table();
    const QByteArray path = name.toUtf8();
    bool opened = false;
    if (!block) {
        if (io->open(path.constData(), 0, &block) != 1 || !block)
            return 0;
        opened = true;
    }
    const std::int32_t result = m_open(path.constData(), handle, block, 0, 0, io);
    if (result != 1 && opened)
        io->close(block);
    return result;
}

void ImagePlugin::CloseImage(std::int32_t handle)
{
    if (IsLoaded())
        m_close(handle);
}

std::int32_t ImagePlugin::GetImageInfo(std::int32_t handle, Rasdl4ImageInfo* info)
{
    return IsLoaded() ? m_info(handle, info) : 0;
}

void ImagePlugin::PrepareRead(std::int32_t handle)
{
    if (IsLoaded())
        m_prepare(handle, 0);
}

std::int32_t ImagePlugin::ReadLines(
    std::int32_t handle, std::uint8_t* buffer, std::int32_t lines, Rasdl4ReadState* state)
{
    return IsLoaded() ? m_read(handle, buffer, lines, kBytesPerRow, 0, state) : 0;
}

std::expected<FaxPage, FaxPageError> ImagePlugin::ReadFaxPage(const QString& path, int rows)
{
    constexpr int kMaxRows = 16384;
    if (!IsLoaded())
        return std::unexpected(FaxPageError::NoModule);
    std::int32_t handle = 0;
    if (OpenImage(path, &handle) != 1)
        return std::unexpected(FaxPageError::NotOpened);
    Rasdl4ImageInfo info {};
    const Rasdl4BitmapInfo* bmi = GetImageInfo(handle, &info) == 1 ? info.bitmapInfo : nullptr;
    if (!bmi || bmi->bitCount != 1 || bmi->width != kFaxWidth || bmi->height == 0
        || std::abs(bmi->height) > kMaxRows) {
        CloseImage(handle);
        return std::unexpected(FaxPageError::NotFaxFile);
    }
    FaxPage page;
    page.width = kFaxWidth;
    page.height = rows > 0 ? std::min(rows, kMaxRows) : std::abs(bmi->height);
    page.lines = std::clamp(info.lineCount, 0, std::min(std::abs(bmi->height), page.height));
    const auto toColorRef = [](std::uint32_t rgbQuad) { // 0x00RRGGBB to 0x00BBGGRR
        return platform::gdi::Rgb(int(rgbQuad >> 16), int(rgbQuad >> 8), int(rgbQuad));
    };
    page.palette = { toColorRef(bmi->colors[0]), toColorRef(bmi->colors[1]) };
    // Rows the image does not deliver stay white, whichever palette index white has.
    const std::uint8_t white = page.palette[0] == platform::gdi::kWhite ? 0x00 : 0xFF;
    page.rows.assign(size_t(page.height) * kBytesPerRow, white);
    Rasdl4ReadState state {};
    PrepareRead(handle);
    if (page.lines > 0 && ReadLines(handle, page.rows.data(), page.lines, &state) != 1)
        page.lines = std::clamp(state.nextRow, 0, page.lines);
    CloseImage(handle);
    return page;
}
