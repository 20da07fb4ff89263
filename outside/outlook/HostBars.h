#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace office {
class CommandBar;
class CommandBarControl;
class CommandBars;
} // namespace office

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

/// Every control with the id on the bar and its pop-ups, in the bars' order, added to found.
void ControlsWithId(const office::CommandBar& bar, std::int32_t id,
    std::vector<std::shared_ptr<office::CommandBarControl>>& found);

/// Hides the controls a window does not carry out.
void HideControls(const std::vector<std::shared_ptr<office::CommandBarControl>>& controls);

/// The sinks a window holds on the controls it carries out.
using CommandSinks
    = std::vector<std::pair<std::shared_ptr<office::CommandBarControl>, std::uint32_t>>;

/// Each click on one of the controls that no add-in cancelled runs run with the control's id,
/// after the click (the bars may be rebuilt inside it) and only while window lives.
void AnswerClicks(const std::vector<std::shared_ptr<office::CommandBarControl>>& controls,
    QObject* window, const std::function<void(std::int32_t)>& run, CommandSinks& sinks);

/// Takes the sinks off their controls.
void StopAnswering(CommandSinks& sinks);

} // namespace outlook
