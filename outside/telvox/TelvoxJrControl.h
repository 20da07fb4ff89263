#pragma once

#include "platform/com/Com.h"

#include <QJsonObject>
#include <memory>

namespace telvox {

/// The junior control's ProgID and class id.
inline constexpr char kTelvoxJrProgId[] = "TelvoxJrCtl.TelvoxJr";
inline constexpr char kTelvoxJrClsid[] = "{4B1E5C1A-7A51-4C0B-9F3E-3D2A6C1F7E02}";

/// The junior control's events, by position in its event interface. Every event but Message
/// and Ring carries a status object (TelvoxJrStatus); Ring carries the ring's number.
enum TelvoxJrEvent : int {
    kJrEventStatus = 1,
    kJrEventMessage = 2,
    kJrEventNegotiatedParms = 3,
    kJrEventPages = 4,
    kJrEventStartTime = 5,
    kJrEventEndTime = 6,
    kJrEventCompletionStatus = 7,
    kJrEventRing = 8,
    kJrEventReceiveFileName = 9,
};

/// The junior control's device states (dispatch id 36).
enum TelvoxJrDeviceState : int {
    kJrDeviceIdle = 1, ///< a reception may start
    kJrDeviceInUse = 2, ///< another holder or a call has the port
    kJrDeviceListening = 3, ///< this control waits for a call
    kJrDeviceReceiving = 4, ///< this control answers a call
};

/// The state of a call as the junior control's events report it: thirteen read-write
/// properties, dispatch ids 1 to 13 in this order: RemoteID, ConnectSpeed, LastEventType,
/// NegotiatedResolution, CurrentStatus, StartTime, EndTime (seconds since 1970 UTC, 0 before),
/// ReceiveFileName, Pages, ErrorCode (0 success), ErrorDesc, PagesCompleted, CurrentStatusDesc.
class TelvoxJrStatus : public platform::com::Dispatch {
public:
    explicit TelvoxJrStatus(QJsonObject status)
        : m_status(std::move(status))
    {
    }
    platform::com::InvokeResult Invoke(platform::com::DispId id, platform::com::InvokeKind kind,
        std::vector<platform::com::Variant>& args) override;

protected:
    std::vector<std::pair<QString, platform::com::DispId>> MemberNames() const override;

private:
    QJsonObject m_status;
};

/// The fax-modem kit's junior control: answers one call on one modem port of the virtual
/// line and writes the fax it receives as a TIFF into its receive folder. While it listens,
/// calls to the port reach this control only. Members by dispatch id: 13 LocalID (text),
/// 29 ReceiveDir (text), 15 Port (16-bit), 17 Class (32-bit), 36 device state (read only),
/// 30 start listening (one 16-bit argument), 28 cancel. A call the engine cannot answer fails
/// with kDispEException and a description; nothing is thrown. Events reach the sinks on the
/// thread of the control, from its event loop.
class TelvoxJrControl : public platform::com::Dispatch {
public:
    TelvoxJrControl();
    ~TelvoxJrControl() override;

    platform::com::InvokeResult Invoke(platform::com::DispId id, platform::com::InvokeKind kind,
        std::vector<platform::com::Variant>& args) override;
    platform::com::ConnectionPoint* Events() override;

protected:
    std::vector<std::pair<QString, platform::com::DispId>> MemberNames() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace telvox
