#pragma once

#include "platform/core/Types.h"
#include "platform/windows/WindowTable.h"

class QWidget;

/// Window handles for the suite's windows: every top-level window of this process gets a
/// handle the first time one is asked for, and a handle leads back to its window. By default
/// the window becomes an entry of the per-user window table (class kFormWindowClass, its
/// caption and visibility kept up to date), so other processes find it, bring it to the front,
/// see its owner and drive its controls with the standard control messages (ControlAnswers.h);
/// tests may install another provider.
namespace platform::forms {

/// The window class of every top-level form window of the suite's programs.
constexpr char kFormWindowClass[] = "ThunderRT6FormDC";
/// The window class of message boxes, which join the table like forms do.
constexpr char kDialogWindowClass[] = "#32770";

class WindowHandleProvider {
public:
    virtual ~WindowHandleProvider() = default;
    /// The window's handle, assigned on first use; 0 for no window.
    virtual Hwnd HandleOf(QWidget* window) = 0;
    /// The window of this process with that handle; nullptr for 0, a handle of another
    /// process or a window that is gone.
    virtual QWidget* WindowOf(Hwnd handle) = 0;
    /// Records the window's owner (0: none). A window of this process is already owned through
    /// Qt; for a window of another process the provider keeps the window above it where it
    /// can (best effort).
    virtual void SetForeignOwner(QWidget* window, Hwnd owner) = 0;
    /// Whether other processes can find the window and drive it (false: it could not be listed
    /// at all, a run folder that cannot be written say).
    virtual bool IsReachable(QWidget* window) { return HandleOf(window) != 0; }
    /// Whether the table holds the window's entry itself (false on a full disk, where it is
    /// listed through its process only, and where it is not listed).
    virtual bool IsEntered(QWidget* window) { return IsReachable(window); }
};

/// Installs a provider (nullptr: the window table). The provider must outlive its use.
void SetWindowHandleProvider(WindowHandleProvider* provider);

/// The top-level window's handle (a control's window is asked for its top-level window's).
Hwnd HandleOf(QWidget* window);
/// Whether other processes (a driver of the program's windows, a test) can reach the top-level
/// window through its handle; false when only this process knows it.
bool IsReachable(QWidget* window);
/// Whether the window table holds the top-level window's entry itself; false where no room was
/// left for it (the window is then listed through this process, or not at all).
bool IsEntered(QWidget* window);
/// The class the window table lists the top-level window under (default kFormWindowClass).
/// Takes effect only before the window's first handle; later calls are ignored.
void SetWindowClass(QWidget* window, const char* className);
/// Gives the top-level window a handler for the messages posted to its handle
/// (platform::windows::PostMessage), giving it a handle when it has none; an empty handler
/// removes it. Messages posted while it has none are dropped.
void SetMessageHandler(QWidget* window, windows::MessageHandler handler);
/// The window of this process with that handle, nullptr otherwise.
QWidget* WindowOf(Hwnd handle);
/// The handle of the active window of this program; 0 when none of its windows is active.
Hwnd ForegroundWindow();

/// Makes owner the owner of the top-level window: the window stays above it and is centred
/// on it when placed relative to its owner. A window of this process becomes a Qt owned
/// top-level window (it keeps its flags and visibility); a handle of another process is
/// handed to the provider (best effort); 0 removes the owner. Returns the previous owner.
Hwnd SetOwner(QWidget* window, Hwnd owner);
/// The owner set with SetOwner (or by a Qt parent window); 0 when none.
Hwnd OwnerOf(QWidget* window);

/// Places the window centred over its owner (this process) or else over the screen.
void CentreOnOwner(QWidget* window);

} // namespace platform::forms
