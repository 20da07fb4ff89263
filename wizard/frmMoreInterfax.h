#pragma once

#include "platform/forms/Form.h"

/// Where to get an internet fax account.
class frmMoreInterfax final : public platform::forms::Form {
public:
    explicit frmMoreInterfax(QObject* parent = nullptr);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
};
