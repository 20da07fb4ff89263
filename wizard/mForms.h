#pragma once

#include <cstdint>

/// Launchers of the wizard's small dialogs.
namespace mForms {

/// The first-use choice of "sendnow": 1 at once when the user ticked "do not show" for this
/// version, else the modal choice owned by the caller's window: 1 send now, 2 the wizard, 0
/// closed without a choice. Where nobody can answer the window (platform::forms::
/// WhyNobodyCanAnswer: no display and no driver, or no room for its entry in the window table)
/// it is not shown: 1, the choice it has selected, with a warning in the log and a line on the
/// standard error; nothing is stored.
std::int32_t ShowSendnowFirstTime();

} // namespace mForms
