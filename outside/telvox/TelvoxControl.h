#pragma once

#include "platform/com/Com.h"

#include <QJsonObject>
#include <memory>

namespace telvox {

class EngineClient;

/// The main control's ProgID and class id, and the fax object's interface id.
inline constexpr char kTelvoxProgId[] = "TelvoxCtrl.Telvox";
inline constexpr char kTelvoxClsid[] = "{4B1E5C1A-7A51-4C0B-9F3E-3D2A6C1F7E01}";
inline constexpr char kTelvoxFaxIid[] = "{66BAC9EA-9ECF-455A-B793-600029101C5D}";

/// The control's events, by position in its event interface.
enum ControlEvent : int {
    kEventDetectionFinished = 5, ///< dispatch id 14
    kEventFaxReceived = 10, ///< (text, completion code 16-bit)
    kEventFaxStatus = 11, ///< (device 16-bit, state 16-bit)
    kEventFaxLogAdd = 13, ///< (log index 16-bit, fax id 32-bit)
    kEventFaxRemove = 15, ///< (fax id 32-bit)
    /// dispatch id 117, no arguments: the engine had ended and runs again; what it did
    /// meanwhile (a fax received, one sent) raised no event here.
    kEventEngineReconnected = 16,
    /// dispatch id 118, no arguments: the engine ended (an idle end, a shutdown, a kill); a call
    /// it had on the line ended with it.
    kEventEngineLost = 17,
    /// dispatch id 119, (why: text): the engine runs, but this control does not hear it (it does
    /// not take the control's subscription: its process is stopped, it does not answer; or it
    /// listens where the control does not reach it). EngineReconnected follows once it does.
    kEventEngineUnheard = 18,
};

/// One fax of the engine as the control hands it out: a snapshot of its record, read by
/// dispatch id (ID is 10, Files 7, Log 27 ...).
class TelvoxFax : public platform::com::Dispatch {
public:
    explicit TelvoxFax(QJsonObject record)
        : m_record(std::move(record))
    {
    }
    platform::com::InvokeResult Invoke(platform::com::DispId id, platform::com::InvokeKind kind,
        std::vector<platform::com::Variant>& args) override;
    const QJsonObject& Record() const { return m_record; }

protected:
    std::vector<std::pair<QString, platform::com::DispId>> MemberNames() const override;

private:
    QJsonObject m_record;
};

/// The engine's main control: the properties of the fax being built, the submit, the fax
/// lists, devices and options, all reached by dispatch id; the engine's events through its
/// connection point. The first member that needs the engine connects to the world root's
/// server, starting it when none runs. A call the engine cannot answer fails with
/// kDispEException and a description; nothing is thrown.
class TelvoxControl : public platform::com::Dispatch {
public:
    TelvoxControl();
    ~TelvoxControl() override;

    platform::com::InvokeResult Invoke(platform::com::DispId id, platform::com::InvokeKind kind,
        std::vector<platform::com::Variant>& args) override;
    /// Advising a sink connects to the engine so its events flow.
    platform::com::ConnectionPoint* Events() override;

protected:
    std::vector<std::pair<QString, platform::com::DispId>> MemberNames() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// Makes the main and the junior control creatable in this process (the program calls it at
/// start-up).
void RegisterTelvoxClasses();
/// Writes both controls' class registrations into HKEY_CLASSES_ROOT (the set-up calls it);
/// the registry's error code.
std::int32_t WriteTelvoxRegistration();

} // namespace telvox
