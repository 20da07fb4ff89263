#pragma once

#include <cstdint>

namespace platform {

/// A window handle as the suite passes it around (command lines, owners, text commands):
/// a 32-bit number; 0 means no window.
using Hwnd = std::uint32_t;

/// A process id; 0 means none.
using ProcessId = std::uint32_t;

} // namespace platform
