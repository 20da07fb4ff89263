#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class CInterfaxSession;
class CInterfaxInboundLib;
class CInterfaxOutboundLib;

/// The library's entry object: names the log, opens one session per account (one per user
/// name, compared without regard to case) over the service clients of its protocol.
class CWebrelay {
public:
    CWebrelay();
    ~CWebrelay();
    CWebrelay(const CWebrelay&) = delete;
    CWebrelay& operator=(const CWebrelay&) = delete;

    QString LogFilename() const;
    /// Names the library's log (renewing its language object). Nothing is written until an
    /// entry is logged, so a run with nothing to say leaves no log file.
    void SetLogFilename(const QString& path);
    /// A new session, or nullptr when this object holds one for the user already or the
    /// service clients cannot be readied (logged).
    std::shared_ptr<CInterfaxSession> NewSession(
        const QString& username, const QString& password, bool https);
    /// False when the user has no session here.
    bool CloseSession(const QString& username);
    /// The i-th session from 1; nullptr outside 1..SessionCount.
    std::shared_ptr<CInterfaxSession> Session(std::int32_t i) const;
    std::shared_ptr<CInterfaxSession> FindSession(const QString& username) const;
    std::int32_t SessionCount() const { return std::int32_t(m_sessions.size()); }

    /// Why the library's last call failed ("<where>: <cause>", as its log has it), for the
    /// caller's own log; "" when the last NewSession, reload or other call met no error.
    static QString LastFault();

private:
    bool Init(bool https);

    std::vector<std::pair<QString, std::shared_ptr<CInterfaxSession>>> m_sessions;
    std::shared_ptr<CInterfaxOutboundLib> m_outbound;
    std::shared_ptr<CInterfaxOutboundLib> m_outboundHttps;
    std::shared_ptr<CInterfaxInboundLib> m_inbound;
    std::shared_ptr<CInterfaxInboundLib> m_inboundHttps;
};
