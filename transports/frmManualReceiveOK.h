#pragma once

#include "platform/forms/Form.h"

/// The small box that tells the user a fax was received by hand, with a button that opens it.
class frmManualReceiveOK final : public platform::forms::Form {
public:
    explicit frmManualReceiveOK(QObject* parent = nullptr);

    /// The received image, set before the box is shown.
    QString m_sFilename;

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
};
