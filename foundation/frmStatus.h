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

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
};
