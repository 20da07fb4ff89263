#pragma once

#include <memory>

namespace office {
class CommandBars;
}

/// The mail program's own command bars, in the office hosts' model.
namespace outlook {

/// The built-in controls the add-ins look for.
inline constexpr int kIdPrint = 4;
inline constexpr int kIdSendReceive = 5577;
inline constexpr int kIdInsertFile = 568;
inline constexpr int kIdForward = 356;
inline constexpr int kIdDelete = 478;

/// An explorer's bars: "Menu Bar" (the active one; File > New holds 15 items at version 10
/// and 16 from 11 on) and "Standard", whose print button (Id 4) is its seventh control; at
/// version 9 Send/Receive (Id 5577) follows it.
std::shared_ptr<office::CommandBars> NewExplorerBars(int version);

/// An inspector's bars: "Menu Bar" and "Standard", which for a contact holds Id 568 as its
/// third control.
std::shared_ptr<office::CommandBars> NewInspectorBars(int version, bool contact);

} // namespace outlook
