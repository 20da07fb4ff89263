// The exports of the image plug-in module; the work is done in rasdl4.cpp.
#include "outside/telvox/rasdl4.h"

#define RASDL4_EXPORT extern "C" __attribute__((visibility("default")))

RASDL4_EXPORT std::int32_t rasdl4_OpenImage(const char* name, std::int32_t* handle, void* block,
    std::int32_t a, std::int32_t b, const Rasdl4FileIo* io)
{
    return telvox::Rasdl4OpenImage(name, handle, block, a, b, io);
}

RASDL4_EXPORT void rasdl4_CloseImage(std::int32_t handle)
{
    telvox::Rasdl4CloseImage(handle);
}

RASDL4_EXPORT std::int32_t rasdl4_GetImageInfo(std::int32_t handle, Rasdl4ImageInfo* info)
{
    return telvox::Rasdl4GetImageInfo(handle, info);
}

RASDL4_EXPORT void rasdl4_PrepareRead(std::int32_t handle, std::int32_t a)
{
    telvox::Rasdl4PrepareRead(handle, a);
}

RASDL4_EXPORT std::int32_t rasdl4_ReadLines(std::int32_t handle, std::uint8_t* buffer,
    std::int32_t lines, std::int32_t bytesPerLine, std::int32_t a, Rasdl4ReadState* state)
{
    return telvox::Rasdl4ReadLines(handle, buffer, lines, bytesPerLine, a, state);
}
