#pragma once

#include "platform/com/Com.h"
#include "platform/forms/Form.h"

#include <QDateTime>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <optional>

/// The fax monitor ("Fax Monitor"): the engine's call in progress with its status line,
/// progress, elapsed time and, on request, the fax's details; its Stop button cancels the fax
/// being sent or its whole broadcast. It shows itself when a call starts and hides when the
/// modem's port closes; closing it only hides it until the program ends.
class frmTelvoxStatus final : public platform::forms::Form {
public:
    frmTelvoxStatus();
    /// The program's one monitor; loaded on first use.
    static frmTelvoxStatus& Instance();

    /// A send or receive call is in progress (from its start until the port closes).
    bool m_bValid = false;
    /// Closing really unloads (set on the program's exit); otherwise closing hides.
    bool m_bCanUnload = false;

    /// One status event of the engine's device.
    void OnStatus(
        const platform::com::DispatchPtr& ctl, std::int16_t iDevice, std::int16_t iStatus);
    /// The engine ended (killed, say) and with it the call on the line, whose port-closed status
    /// will never come: the call shows as ended, with why, and its animation and sound stop.
    /// Nothing while no call is in progress.
    void OnEngineLost();
    /// Asks whether to stop and cancels the fax on the line, or its broadcast.
    void StopTelvox(bool bTopMost);
    /// Presses Stop from the event loop, after the caller has returned.
    void PressStopLater();
    /// Writes every field of the fax object to the program log (diagnostics).
    void dbgDumpFaxItem(std::int32_t nFaxID);

    /// Stores whether the details show and the monitor stays on top, as its unload does, without
    /// touching its window (the display may be gone); nothing while it is not loaded.
    void KeepSettings();

    /// The engine id of the fax on the line; -1 before the first status event.
    std::int32_t FaxId() const { return m_nFaxID; }

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    bool OnQueryUnload(UnloadMode mode) override;
    void OnUnload() override;

private:
    void ShowDetails(bool bVisible);
    void SetOnTop(bool onTop);
    void StopClicked();
    /// Tells the user that the fax on the line was not stopped, and why.
    void TellNotStopped(const QString& why);
    void UpdateElapsed();
    /// No sound for a call heard from its middle: its start is over.
    void CallStarts(int animation, std::optional<int> sound);
    void CallEnds();
    QString DeviceText(std::int32_t dispId) const;
    std::int32_t DeviceNumber(std::int32_t dispId, bool* ok = nullptr) const;

    platform::com::DispatchPtr m_ctl; // the control of the event being handled
    std::int16_t m_device = 0;
    std::int32_t m_nFaxID = -1;
    QString m_sDetailsFormat;
    QString m_sTimeElapsedFormat;
    bool m_bDetailsShown = true;
    QDateTime m_dtStart;
    bool m_bStopping = false;
    // Stop cancels a fax being sent; the old home systems cannot cancel at all.
    bool m_bStopAllowed = true;
    QTimer m_tmr;
    QTimer m_tmrCancel;
};
