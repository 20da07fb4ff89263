#pragma once

#include "platform/core/Types.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class QTreeView;
class QWidget;

/// Window utilities of the main program: the topmost band, client widths, list-view columns
/// that keep filling their list when its vertical scroll bar comes or goes, and a message box
/// that always has an owner. Column widths here are pixels. Unknown handles and null widgets
/// do nothing and read as 0.
namespace mSetWindowStyle {

// The style bits GetWindowStyle reports.
constexpr std::uint32_t kWsVScroll = 0x00200000;
constexpr std::uint32_t kWsHScroll = 0x00100000;
constexpr std::uint32_t kWsDisabled = 0x08000000;
constexpr std::uint32_t kWsVisible = 0x10000000;
constexpr std::uint32_t kWsChild = 0x40000000;

/// The window joins the topmost band, without moving, resizing or hiding it.
void SetTopMost(platform::Hwnd window);
/// The window leaves the topmost band, without moving, resizing or hiding it.
void SetNotTopMost(platform::Hwnd window);

/// The client area's width in twips: inside the frame and without scroll bars.
float GetClientWidth(platform::Hwnd window);
float GetClientWidth(const QWidget* widget);

/// The style word: visible, disabled, child, and the two scroll bar bits of a scrolling
/// control such as a list view.
std::uint32_t GetWindowStyle(platform::Hwnd window);
std::uint32_t GetWindowStyle(const QWidget* widget);

/// After a refill: when the vertical scroll bar appeared (with a horizontal one) or vanished
/// and the columns exactly filled the list before, the columns shrink or grow by the scroll
/// bar's width. oldStyle is GetWindowStyle of the list taken before the refill. Lists whose
/// columns did not fill them exactly are left alone.
void UpdateListViewColumns(std::uint32_t oldStyle, QTreeView* listView);
/// Makes the columns fill the visible width of the list exactly.
void FitListViewColumns(QTreeView* listView);
/// Spreads delta over the widths in proportion, rounding each share to the nearest and
/// carrying the remainder; no width goes below 0. True when the change was spread exactly.
/// Widths that sum to 0 stay as they are (false).
bool SpreadDelta(QList<int>& widths, int delta);

/// A message box owned by owner, or by the foreground window when owner is 0, titled with the
/// program's title when title is empty. Returns the button pressed (kIdYes ...). With
/// closeWhen, the box closes by itself with its first answer once closeWhen is true.
int MsgBoxEx(const QString& prompt, std::uint32_t style, const QString& title, platform::Hwnd owner,
    std::function<bool()> closeWhen = {});

} // namespace mSetWindowStyle
