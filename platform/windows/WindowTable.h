#pragma once

#include "platform/core/Types.h"
#include "platform/windows/ControlMessages.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/// Top-level windows that other processes of the same user can find and message. Each Window
/// is an entry in the per-user window table of the run folder (handle, process, class,
/// caption, visibility, owner); entries of processes that ended, crash included, are ignored
/// and removed the first time they are seen. A message to a window of another process travels
/// as a framed request over that process's socket and runs on its UI thread, inside whatever
/// event loop is running there (the main loop, a modal dialog, a pumping wait), or inside a
/// send of its own: a process that waits for the answer to a message it sent answers the
/// messages sent to its windows meanwhile (and nothing else), so A -> B -> A completes at
/// once. A message to a window of the same process calls its handler directly.
namespace platform {
class ChangeWatch;
}

namespace platform::windows {

constexpr std::uint32_t kWmCopyData = 0x004A;
/// The largest WM_COPYDATA payload accepted, by senders and by receivers.
constexpr std::int32_t kMaxCopyDataBytes = 64 * 1024;
/// How long a blocking send waits for the receiver's handler. A hung receiver must not
/// freeze its sender for ever.
constexpr int kDefaultSendTimeoutMs = 60000;
/// The system's "invalid window handle".
constexpr std::int32_t kErrorInvalidWindowHandle = 1400;
/// The system's "busy": answered at once to a message that arrives while this process is
/// already kMaxSendNesting handlers deep in messages sent from inside handlers.
constexpr std::int32_t kErrorBusy = 170;
constexpr int kMaxSendNesting = 8;

/// Show commands with their Windows values.
enum ShowCommand : int {
    kSwHide = 0,
    kSwShowNormal = 1,
    kSwShowMinimized = 2,
    kSwShowMaximized = 3,
    kSwShow = 5,
    kSwMinimize = 6,
    kSwRestore = 9,
};

struct WindowInfo {
    Hwnd handle = 0;
    ProcessId process = 0;
    QString className;
    QString caption;
    bool visible = false;
    Hwnd owner = 0;
};

/// What a window does with a WM_COPYDATA; runs on the UI thread of the window's process.
using CopyDataHandler
    = std::function<std::intptr_t(Hwnd sender, std::uint32_t dwData, const QByteArray& data)>;
/// What a window does with a posted message; runs on the UI thread of the window's process,
/// when its event loop next runs. A record that lParam points to travels as data.
using MessageHandler = std::function<void(
    std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, const QByteArray& data)>;
/// What a window answers to a control message (ControlMessages.h); runs on the UI thread.
using ControlHandler = std::function<ControlReply(const ControlRequest& request)>;

/// A top-level window as the table knows it. Create it on the thread that runs the process's
/// event loop; messages from other processes are handled there.
class Window {
public:
    /// Registers the window. Where its entry cannot be written (no room left on the disk) the
    /// table lists the window through this process, which answers for it, so it is found and
    /// messaged all the same. Handle() is 0 when neither can be done (the run folder cannot be
    /// written, this process cannot listen).
    Window(const QString& className, const QString& caption, bool visible = false, Hwnd owner = 0);
    /// Removes the window from the table; sends to it fail from then on.
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Hwnd Handle() const;
    /// Whether the table holds the window's entry itself: false when it is listed through this
    /// process only (no room for the entry) or not at all.
    bool IsEntered() const;
    WindowInfo Info() const;
    void SetCaption(const QString& caption);
    void SetVisible(bool visible);
    /// Sets the owner and returns the previous one.
    Hwnd SetOwner(Hwnd owner);

    void SetCopyDataHandler(CopyDataHandler handler);
    /// Called for ShowWindow requests (the show command) and SetForegroundWindow requests
    /// (kSwShow, with foreground true).
    void SetShowHandler(std::function<void(int showCommand, bool foreground)> handler);
    /// Without one, posted messages are taken and dropped.
    void SetMessageHandler(MessageHandler handler);
    /// Without one, control messages to the window are answered with kErrorNotSupported.
    void SetControlHandler(ControlHandler handler);

    struct Impl; // the table's state, shared with the process's endpoint

private:
    std::unique_ptr<Impl> m_impl;
};

/// The newest live top-level window whose class and caption match without regard to case; a
/// null text matches any. Hidden windows are found too. 0 when there is none.
Hwnd FindWindow(const QString& className, const QString& caption);

/// Has watch told of every change of the table (a window that comes or goes, a new caption,
/// a window shown or hidden), so a wait for a window is woken by it. False when that cannot be
/// watched.
bool WatchWindows(ChangeWatch& watch);
/// Every live window of the table, newest first.
std::vector<WindowInfo> EnumWindows();
/// The window's entry; nothing when it does not exist or its process has ended.
std::optional<WindowInfo> GetWindowInfo(Hwnd window);
bool IsWindow(Hwnd window);

/// Sends WM_COPYDATA and waits until the receiver's handler has returned; its answer goes to
/// *result. Returns 0, or: 1400 when the window does not exist (also when its process ended
/// or ends meanwhile: found at once, never waited for), 87 when the payload exceeds
/// kMaxCopyDataBytes or the receiver refused the frame, 170 when the receiver is too deep in
/// nested sends, 1460 when the receiver did not answer within timeoutMs. While it waits, the
/// calling thread answers the messages other processes send to this process's windows, and
/// handles no other events. The caller logs failures.
[[nodiscard]] std::int32_t SendCopyData(Hwnd target, Hwnd sender, std::uint32_t dwData,
    const QByteArray& data, std::intptr_t* result = nullptr, int timeoutMs = kDefaultSendTimeoutMs);

/// How long a post waits for the receiver to take the message (not to handle it).
constexpr int kDefaultPostTimeoutMs = 5000;

/// Posts a message with its wParam and lParam, and the bytes of a record lParam stands for,
/// to a window's message handler: returns once the receiver has queued it; the handler runs
/// later, in the receiver's event loop (also for a window of this process). Returns 0, or: 1400
/// when the window does not exist, 87 when data exceeds kMaxCopyDataBytes less 16 bytes, 1460
/// when the receiver did not take it within timeoutMs.
[[nodiscard]] std::int32_t PostMessage(Hwnd target, std::uint32_t message, std::uintptr_t wParam,
    std::intptr_t lParam, const QByteArray& data = {}, int timeoutMs = kDefaultPostTimeoutMs);

/// Asks the window's process to show the window (best effort: the request is delivered, not
/// waited for); false when the window does not exist or the request could not be delivered.
bool ShowWindow(Hwnd window, int showCommand);
/// Asks the window's process to bring the window to the front (best effort, as ShowWindow).
bool SetForegroundWindow(Hwnd window);

/// The owner of a window; 0 when it has none or does not exist.
Hwnd GetWindowOwner(Hwnd window);
/// Sets the owner of a window of this process and returns the previous owner. Windows of other
/// processes are not changed: 0 and *error 5; 0 and *error 1400 for no window.
Hwnd SetWindowOwner(Hwnd window, Hwnd owner, std::int32_t* error = nullptr);

} // namespace platform::windows
