#pragma once

#include "platform/core/Types.h"

#include <QString>

/// Brings an already running copy of the main program to the front: the program has no
/// single-instance lock, so verbs whose window must not exist twice call this instead.
namespace mPrevInstance {

/// The caption of the hidden import window, which is shown when it is the only window found.
inline constexpr char kImportWindowCaption[] = "QvilOffice.ImportWindow";

/// Finds a window of another running copy of this program (its newest visible one, or the hidden
/// import window, which it shows) and brings it to the foreground; returns it, 0 when there is
/// none (nothing is done then).
platform::Hwnd ActivatePrevInstaceWindow();

/// The caption of a window; "" when it has none or does not exist.
QString GetWindowCaption(platform::Hwnd window);

} // namespace mPrevInstance
