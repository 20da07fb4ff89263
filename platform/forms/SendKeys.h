#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <expected>
#include <vector>

/// Keystrokes typed into this program's active window, as a person at the keyboard would: the
/// keys go to the window's focus and, when the focus does not take them, on up to the window.
/// They never reach another program's windows.
namespace platform::forms {

/// One key with the modifiers held while it is pressed.
struct KeyStroke {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    QString text; ///< what the key types; empty for function keys and with Alt or Ctrl held
};

/// Reads send-keys notation: "%" (Alt), "^" (Ctrl) and "+" (Shift) hold for the key that
/// follows, "{F1}" to "{F12}" (case ignored) are the function keys, any other character is
/// that character's key. An error text for a modifier with no key after it, an unknown or
/// unclosed "{...}", and empty notation.
std::expected<std::vector<KeyStroke>, QString> ParseSendKeys(const QString& keys);

/// Types the keys (send-keys notation) into the active window of this program without waiting:
/// they are delivered when the event loop next runs, to whatever window is active then, so a
/// window the caller has just brought to the front gets them. 87 for notation ParseSendKeys
/// refuses. A window with no active window at delivery drops them with one log line.
[[nodiscard]] std::int32_t SendKeys(const QString& keys);

} // namespace platform::forms
