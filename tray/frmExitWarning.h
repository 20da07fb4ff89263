#pragma once

#include "platform/forms/Form.h"

/// The warning before the tray ends: without it faxes are no longer filed or printed. A box
/// stops the warning for this product version.
class frmExitWarning final : public platform::forms::Form {
public:
    explicit frmExitWarning(QObject* parent = nullptr);

    /// True when the user chose Cancel (the close box counts as Exit).
    bool m_bCancel = false;

    /// Whether the user chose not to see the warning for the running product version.
    static bool DontShow();
    static void SetDontShow(bool dontShow);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
};
