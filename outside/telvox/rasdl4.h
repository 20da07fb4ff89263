#pragma once

#include <cstdint>

/// The engine kit's image plug-in "rasdl4.dil": opens a one-bit fax image (TIFF Class F,
/// 1728 pixels wide) through the caller's file callbacks and delivers its rows. Programs
/// load the module at run time and bind its five functions by the names below; the types
/// here are the whole contract between them.
extern "C" {

/// The caller's file callbacks, in this order. A "block" is the caller's open file.
struct Rasdl4FileIo {
    /// Opens a file (mode 0 read, 1 write, 2 read and write, 0x1000 create, 0x4000 test for
    /// existence); 1 and *block on success, 4 when it cannot be opened, 6 out of memory.
    std::int32_t (*open)(const char* name, std::int32_t mode, void** block);
    std::int32_t (*close)(void* block);
    std::int32_t (*read)(void* block, void* buffer, std::int32_t count);
    std::int32_t (*write)(void* block, const void* buffer, std::int32_t count);
    /// origin 0 start, 1 current, 2 end; the new position, or -1.
    std::int32_t (*seek)(void* block, std::int32_t offset, std::int32_t origin);
    std::int32_t (*getByte)(void* block);
    /// Copies the error text (at most 64 bytes with its NUL); returns the error state.
    std::int32_t (*getErrorText)(void* block, char* text);
};

/// A BITMAPINFO with its two palette entries (0x00RRGGBB each).
struct Rasdl4BitmapInfo {
    std::uint32_t size;
    std::int32_t width;
    std::int32_t height; ///< negative: the rows run from the top, as ReadLines delivers them
    std::uint16_t planes;
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::uint32_t sizeImage;
    std::int32_t xPelsPerMeter;
    std::int32_t yPelsPerMeter;
    std::uint32_t colorsUsed;
    std::uint32_t colorsImportant;
    std::uint32_t colors[2];
};

/// The information block GetImageInfo fills.
struct Rasdl4ImageInfo {
    std::int32_t reserved0;
    const Rasdl4BitmapInfo* bitmapInfo; ///< valid while the image is open
    std::int32_t reserved1[2];
    std::int32_t lineCount; ///< rows ReadLines can deliver; never more than the height
    std::int32_t reserved2[16];
};

/// Where ReadLines goes on; set to zero before the first read.
struct Rasdl4ReadState {
    std::int32_t nextRow;
    std::int32_t reserved;
};

using Rasdl4OpenImageFn = std::int32_t (*)(const char* name, std::int32_t* handle, void* block,
    std::int32_t, std::int32_t, const Rasdl4FileIo* io);
using Rasdl4CloseImageFn = void (*)(std::int32_t handle);
using Rasdl4GetImageInfoFn = std::int32_t (*)(std::int32_t handle, Rasdl4ImageInfo* info);
using Rasdl4PrepareReadFn = void (*)(std::int32_t handle, std::int32_t);
using Rasdl4ReadLinesFn = std::int32_t (*)(std::int32_t handle, std::uint8_t* buffer,
    std::int32_t lines, std::int32_t bytesPerLine, std::int32_t, Rasdl4ReadState* state);
}

namespace telvox {

/// The module's file name in the install folder.
constexpr const char* kRasdl4Module = "rasdl4.dil";
/// The exported names of the five functions.
constexpr const char* kRasdl4OpenImage = "rasdl4_OpenImage";
constexpr const char* kRasdl4CloseImage = "rasdl4_CloseImage";
constexpr const char* kRasdl4GetImageInfo = "rasdl4_GetImageInfo";
constexpr const char* kRasdl4PrepareRead = "rasdl4_PrepareRead";
constexpr const char* kRasdl4ReadLines = "rasdl4_ReadLines";

/// Opens a fax image through the callbacks (with block null the plug-in opens the file
/// itself through io->open). An open image owns its file and closes it with itself; after a
/// failed open a block the caller passed is still the caller's. 1 and a handle when the file
/// is a TIFF image libtiff can decode; 0 for anything else, and nothing stays open.
std::int32_t Rasdl4OpenImage(const char* name, std::int32_t* handle, void* block, std::int32_t,
    std::int32_t, const Rasdl4FileIo* io);
/// Closes the image and the file it opened; an unknown handle is ignored.
void Rasdl4CloseImage(std::int32_t handle);
/// 1 and the block filled; 0 for an unknown handle.
std::int32_t Rasdl4GetImageInfo(std::int32_t handle, Rasdl4ImageInfo* info);
/// Rewinds to the first row.
void Rasdl4PrepareRead(std::int32_t handle, std::int32_t);
/// Reads up to `lines` rows from state->nextRow into the buffer, bytesPerLine each (which
/// must hold a row of the image: 216 for 1728 pixels), 1 bit per pixel as the palette says.
/// Never writes more than lines x bytesPerLine bytes nor past the image's last row. 1 when
/// every asked row that exists was read, 0 on a decoding failure or bad arguments.
std::int32_t Rasdl4ReadLines(std::int32_t handle, std::uint8_t* buffer, std::int32_t lines,
    std::int32_t bytesPerLine, std::int32_t, Rasdl4ReadState* state);

} // namespace telvox
