#pragma once

#include "platform/com/Com.h"

#include <QString>
#include <cstdint>
#include <optional>

/// The fax service's receive handlers: a connection of its own to the service whose archive
/// events announce, import, forward and print each fax the service received, and announce and
/// import each fax it sent; the jobs of its outgoing queue that fail for good are told to the
/// tray. Nothing is written into the fax record base; the periodic import reads the archives
/// itself and finds what the handlers made.
class CFaxEventHandler {
public:
    /// Connects and listens (mask 98); a failed creation or connection is shown once and
    /// logged, and leaves the object unconnected.
    CFaxEventHandler();
    ~CFaxEventHandler();
    CFaxEventHandler(const CFaxEventHandler&) = delete;
    CFaxEventHandler& operator=(const CFaxEventHandler&) = delete;

    bool IsConnected() const { return m_oFaxEvents != nullptr; }

    /// The user's current sender's full name and fax number; both empty when it cannot be read.
    static void GetOwnNameAndNumber(QString& name, QString& number);

private:
    void InitHandlers();
    void Done();
    void oFaxEvents_OnIncomingMessageAdded(const QString& messageId);
    void oFaxEvents_OnOutgoingMessageAdded(const QString& messageId);
    /// status: what the job changed to, as its event gives it; nothing to read the job now.
    void oFaxEvents_OnOutgoingJobChanged(const QString& jobId, std::optional<std::int32_t> status);

    platform::com::DispatchPtr m_oFaxEvents;
    std::uint32_t m_cookie = 0;
};
