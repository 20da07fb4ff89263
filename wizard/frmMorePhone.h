#pragma once

#include "platform/forms/Form.h"

/// What sending over the phone line needs of the computer.
class frmMorePhone final : public platform::forms::Form {
public:
    explicit frmMorePhone(QObject* parent = nullptr);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
};
