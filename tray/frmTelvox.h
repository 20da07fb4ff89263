#pragma once

#include "platform/com/Com.h"
#include "platform/forms/Form.h"

namespace tray {

/// The tray's own hidden host of the fax-modem engine's control ("Unvisible"): it hands the
/// engine's status events to the fax monitor, and says on the tray icon when the tray does not
/// hear an engine that runs. A control of its own, so that the monitor's list selection never
/// changes the one the receive side reads.
class frmTelvox final : public platform::forms::Form {
public:
    /// The program's one host; not loaded until Load.
    static frmTelvox& Instance();

    /// The engine control while loaded; nullptr when it could not be created (logged).
    const platform::com::DispatchPtr& ctl() const { return m_ctl; }

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    void OnUnload() override;

private:
    frmTelvox();
    void EngineUnheard(const QString& why);
    void EngineHeard();

    platform::com::DispatchPtr m_ctl;
    std::uint32_t m_cookie = 0;
    // The icon says that the tray does not hear the engine.
    bool m_unheard = false;
};

} // namespace tray
