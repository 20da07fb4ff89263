#pragma once

#include "platform/forms/Form.h"

class QFrame;
class QLabel;
class QPushButton;

/// The small borderless please-wait window shown while the program waits for an outside
/// program: load it, give it an owner, set lblStatus, show it modeless, let events run once,
/// do the work, unload it. It has no taskbar button and opens centred on its owner.
class frmStatus final : public platform::forms::Form {
public:
    explicit frmStatus(QObject* parent = nullptr);

    /// The design this window shares with the rendering pipeline's progress window: a
    /// borderless tool window of 4260 x 885 twips, the disabled button Command1 as its raised
    /// background, the frame Picture1 and in it the label lblStatus.
    static void BuildStatusDesign(QWidget* window);
    /// What such a window does at load: the button covers the whole window, the frame loses
    /// its border, and the window is not topmost.
    static void LoadStatusDesign(platform::forms::Form& form);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
};
