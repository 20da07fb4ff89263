#pragma once

#include "platform/forms/Form.h"

/// The window that tells the user a number is out of the e-mail-to-fax service's reach, with
/// the number in its caption and a link to the service's coverage list.
class frmTPCBadNumber final : public platform::forms::Form {
public:
    explicit frmTPCBadNumber(QObject* parent = nullptr);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;

private:
    void PlaceLink();
};
