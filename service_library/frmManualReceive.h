#pragma once

#include "platform/com/Com.h"
#include "platform/forms/Form.h"

#include <QDateTime>
#include <cstdint>
#include <memory>
#include <vector>

class CManualReceivedFaxes;

/// The state of a call as the junior control's status object reports it.
struct TelvoxJrCallStatus {
    std::int32_t ConnectSpeed = 0;
    std::int32_t CurrentStatus = 0;
    QString CurrentStatusDesc;
    std::int32_t EndTime = 0;
    std::int32_t ErrorCode = 0;
    QString ErrorDesc;
    std::int16_t LastEventType = 0;
    std::int16_t NegotiatedResolution = 0;
    std::int16_t Pages = 0;
    std::int16_t PagesCompleted = 0;
    QString ReceiveFileName;
    QString RemoteID;
    std::int32_t StartTime = 0;

    /// The values of a status object; properties that cannot be read stay at their defaults.
    static TelvoxJrCallStatus Read(const platform::com::DispatchPtr& status);
};

/// "Fax Monitor": receives one fax by hand on one modem port through the junior control,
/// shows the call's progress, records and processes the fax when the call ends and tells the
/// user the outcome.
class frmManualReceive final : public platform::forms::Form {
public:
    explicit frmManualReceive(QObject* parent = nullptr);
    ~frmManualReceive() override;

    /// The ports and their class codes (parallel lists). With one port the reception starts
    /// at once; with several the user picks one.
    void Init(const std::vector<std::int32_t>& arModemPort,
        const std::vector<std::int32_t>& arModemClass);
    /// Starts listening on the chosen port; false (logged) when the device is not idle.
    bool StartReceive();
    /// Asked before the window closes: false keeps it open (the user wants the reception to go
    /// on).
    bool Done();
    /// The processing of an ended call: record, repair, fax record base, notices, imports and
    /// printing. Every outcome is logged.
    void OnReceiveComplete(const TelvoxJrCallStatus& status);
    /// Writes one entry of a manually received fax into the fax record base.
    static void UpdateImportBase(const QString& sID, std::int32_t nChange, std::int32_t nFixed);
    /// A control time (seconds since 1970 UTC) as local time, by the zone rules in force at
    /// that instant.
    static QDateTime TelvoxJrTime2Date(std::int64_t n);
    /// Prints a received fax image on the automatic-printing printer when that is on.
    static void AutoPrint(const QString& file);

    /// The junior control the window hosts (created when the window loads).
    platform::com::DispatchPtr ctlTelvoxJr() const { return m_ctl; }

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    bool OnQueryUnload(UnloadMode mode) override;
    void OnUnload() override;

private:
    void OnControlEvent(
        const platform::com::EventInfo& event, std::vector<platform::com::Variant>& args);
    void OnCompletion(const TelvoxJrCallStatus& status);
    void UpdateDisplay(const TelvoxJrCallStatus& status);
    std::int32_t DeviceState();

    platform::com::DispatchPtr m_ctl;
    std::uint32_t m_cookie = 0;
    std::unique_ptr<CManualReceivedFaxes> m_store;
    std::vector<std::int32_t> m_arModemPort;
    std::vector<std::int32_t> m_arModemClass;
    bool m_resolutionNegotiated = false;
    bool m_cancelling = false;
    bool m_cancelFinished = false;
};
