#pragma once

#include "platform/com/Com.h"
#include "platform/forms/Form.h"

namespace platform::forms {
class FormCatalog;
}

/// The hidden window that hosts the fax-modem engine's control and notes the end of device
/// auto-detection. One per program: any use loads it, and it stays loaded.
class frmTelvox : public platform::forms::Form {
    Q_OBJECT
public:
    static frmTelvox& Instance();

    /// The engine control, created on first use; nullptr when the control class is not
    /// registered or not carried by this program (logged once per attempt).
    platform::com::DispatchPtr ctl();
    /// Starts device detection; AutoDetectDone is false until the control reports its end.
    void AutoDetect();
    bool AutoDetectDone() const { return m_autoDetectDone; }

protected:
    void Build(QWidget* window) override;
    bool Drawn() const override { return false; }
    void OnLoad() override;
    /// Unloading lets the control go; the next use creates a fresh one.
    void OnUnload() override;

private:
    friend void RegisterTransportsForms(platform::forms::FormCatalog& catalog);
    frmTelvox();
    platform::com::DispatchPtr m_ctl;
    bool m_autoDetectDone = false;
};
