#pragma once

#include "outside/telvox/rasdl4.h"
#include "platform/gdi/Gdi.h"

#include <QLibrary>
#include <QString>
#include <cstdint>
#include <expected>
#include <vector>

/// The default file callbacks handed to the image plug-in: files opened by path (no length
/// limit on the path), read and written in pieces of at most 32768 bytes, a 512-byte buffer
/// for single bytes.
namespace ImagePluginFileIo {
const Rasdl4FileIo& Table();
std::int32_t Open(const char* name, std::int32_t mode, void** block);
std::int32_t Close(void* block);
std::int32_t Read(void* block, void* buffer, std::int32_t count);
std::int32_t Write(void* block, const void* buffer, std::int32_t count);
std::int32_t Seek(void* block, std::int32_t offset, std::int32_t origin);
std::int32_t GetByte(void* block);
std::int32_t GetErrorText(void* block, char* text);
} // namespace ImagePluginFileIo

/// A fax page read through the plug-in: 1728 pixels wide, 1 bit per pixel, rows from the top.
struct FaxPage {
    int width = 0;
    int height = 0; ///< rows in `rows`
    int lines = 0; ///< rows the image delivered; the rest are white
    std::array<platform::gdi::ColorRef, 2> palette {};
    std::vector<std::uint8_t> rows;

    platform::gdi::MonoDib Dib() const;
};

enum class FaxPageError {
    NoModule, ///< the plug-in module is missing or lacks its functions
    NotOpened, ///< the file is missing or no image the plug-in reads
    NotFaxFile, ///< not 1 bit per pixel, or not 1728 pixels wide
};

/// The binding of the engine kit's image plug-in, loaded from a module file for the life of
/// the object and unloaded with it.
class ImagePlugin {
public:
    static constexpr int kFaxWidth = 1728;
    static constexpr int kBytesPerRow = 216;

    /// Loads the module; when it cannot be loaded the object exists without functions.
    explicit ImagePlugin(const QString& modulePath = DefaultModulePath());
    ~ImagePlugin();
    ImagePlugin(const ImagePlugin&) = delete;
    ImagePlugin& operator=(const ImagePlugin&) = delete;

    /// "rasdl4.dil" in the install folder.
    static QString DefaultModulePath();
    bool IsLoaded() const { return m_open != nullptr; }

    /// Opens an image; with no block the file is opened here first (read-only) through the
    /// table, which defaults to ImagePluginFileIo. 1 on success, 0 otherwise (nothing stays
    /// open).
    std::int32_t OpenImage(const QString& name, std::int32_t* handle, void* block = nullptr,
        const Rasdl4FileIo* io = nullptr);
    void CloseImage(std::int32_t handle);
    std::int32_t GetImageInfo(std::int32_t handle, Rasdl4ImageInfo* info);
    void PrepareRead(std::int32_t handle);
    std::int32_t ReadLines(
        std::int32_t handle, std::uint8_t* buffer, std::int32_t lines, Rasdl4ReadState* state);

    /// Reads a whole fax page into `rows` rows (the image's own height when rows is 0). The
    /// line count the plug-in reports is held to the image's height and to the rows, so a
    /// wrong count never writes outside the buffer; pages taller than 16384 rows are refused.
    std::expected<FaxPage, FaxPageError> ReadFaxPage(const QString& path, int rows = 0);

private:
    QLibrary m_module;
    Rasdl4OpenImageFn m_open = nullptr;
    Rasdl4CloseImageFn m_close = nullptr;
    Rasdl4GetImageInfoFn m_info = nullptr;
    Rasdl4PrepareReadFn m_prepare = nullptr;
    Rasdl4ReadLinesFn m_read = nullptr;
};
