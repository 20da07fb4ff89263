#pragma once

#include <functional>
#include <optional>

/// The keyboard's lock keys, as the status bars of the suite's programs show them.
namespace platform::forms {

enum class LockKey { Caps, Num, Scroll };

/// Whether the lock key is on, as the display keeps it (an X display through its keyboard
/// extension); std::nullopt where the display tells nothing: no display, the offscreen
/// platform, or a display server that keeps it to itself. Never fails.
std::optional<bool> LockKeyOn(LockKey key);

/// For tests: answers in place of the display's; an empty function returns to the display.
void SetLockKeySource(std::function<std::optional<bool>(LockKey)> source);

} // namespace platform::forms
