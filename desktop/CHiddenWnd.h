#pragma once

#include "platform/core/Types.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace platform::windows {
class Window;
}

namespace desktop {

/// What the companion window asks of the desktop window.
class CHiddenWndOwner {
public:
    virtual ~CHiddenWndOwner() = default;
    virtual void AddScan(const QString& path) = 0;
    virtual void SetRecipientNumber(const QString& number) = 0;
    virtual void SetRecipientName(const QString& name) = 0;
    virtual void OnFaxReceived(const QString& id) = 0;
    virtual void OnShowReceivedFax() = 0;
    virtual void ClosePleaseWait(bool endWatch) = 0;
};

/// The hidden window "Korvane.QvilDesktop.Exe" (class and caption) through which the main
/// program, the tray and the console reach the desktop window with text commands.
class CHiddenWnd {
public:
    static constexpr const char16_t* kName = u"Korvane.QvilDesktop.Exe";

    CHiddenWnd();
    ~CHiddenWnd();

    /// Enters the window table, owned by the desktop window's handle.
    bool Create(CHiddenWndOwner* owner, platform::Hwnd ownerHandle);
    /// Leaves the window table; commands sent from then on fail at their sender.
    void Destroy();
    platform::Hwnd Handle() const;

    /// Carries out one command's bytes: 0 for no data, else 1. The text ends at its first
    /// NUL; the word before the first "," names the command, the rest is its argument.
    std::intptr_t OnCopyData(const QByteArray& data);

private:
    CHiddenWndOwner* m_owner = nullptr;
    std::unique_ptr<platform::windows::Window> m_window;
};

} // namespace desktop
