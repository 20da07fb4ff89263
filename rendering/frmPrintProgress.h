#pragma once

#include "platform/core/Types.h"
#include "platform/forms/Form.h"

/// The small borderless window the rendering pipeline shows over its caller's window while it
/// prints a fax's documents: lblStatus names the file being printed. It has no taskbar button,
/// opens centred on its owner and is not topmost.
class frmPrintProgress final : public platform::forms::Form {
public:
    explicit frmPrintProgress(QObject* parent = nullptr);

    /// Makes the window the owner of the progress window (used by the next Show).
    void SetParent(platform::Hwnd owner);
    platform::Hwnd Owner() const { return m_owner; }
    /// Sets lblStatus (loads the form).
    void SetStatus(const QString& text);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;

private:
    platform::Hwnd m_owner = 0;
};
