#include "interfax_client/CWebrelay.h"

#include "interfax_client/CInterfaxServiceLib.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/mMain.h"

CWebrelay::CWebrelay()
    : m_outbound(std::make_shared<CInterfaxOutboundLib>())
    , m_outboundHttps(std::make_shared<CInterfaxOutboundLib>())
    , m_inbound(std::make_shared<CInterfaxInboundLib>())
    , m_inboundHttps(std::make_shared<CInterfaxInboundLib>())
{
    mMain::RenewLang();
}

CWebrelay::~CWebrelay()
{
    for (auto& [name, session] : m_sessions)
        session->Done();
}

QString CWebrelay::LogFilename() const
{
    return mMain::LogFilename();
}

void CWebrelay::SetLogFilename(const QString& path)
{
    mMain::SetLogFilename(path);
    mMain::RenewLang();
    // No start line: the console names its log at every start, and a warning with nothing to
    // say made a log of empty warnings. The log is made by the first entry worth reading.
}

bool CWebrelay::Init(bool https)
{
    CInterfaxOutboundLib& outbound = https ? *m_outboundHttps : *m_outbound;
    CInterfaxInboundLib& inbound = https ? *m_inboundHttps : *m_inbound;
    for (CInterfaxServiceLib* lib : { static_cast<CInterfaxServiceLib*>(&outbound),
             static_cast<CInterfaxServiceLib*>(&inbound) }) {
        if (lib->Initialized())
            continue;
        if (auto done = lib->Init(https); !done) {
            mMain::LogError(
                done.error().code, done.error().description, QStringLiteral("CWebrelay.Init"));
            return false;
        }
    }
    return outbound.Initialized() && inbound.Initialized();
}

QString CWebrelay::LastFault()
{
    return mMain::LastFault();
}

std::shared_ptr<CInterfaxSession> CWebrelay::NewSession(
    const QString& username, const QString& password, bool https)
{
    mMain::ClearLastFault();
    if (FindSession(username) || !Init(https))
        return nullptr;
    auto session = std::make_shared<CInterfaxSession>();
    session->Init(username, password, https ? m_outboundHttps : m_outbound,
        https ? m_inboundHttps : m_inbound);
    m_sessions.emplace_back(username.toLower(), session);
    return session;
}

bool CWebrelay::CloseSession(const QString& username)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (it->first == username.toLower()) {
            it->second->Done();
            m_sessions.erase(it);
            return true;
        }
    }
    return false;
}

std::shared_ptr<CInterfaxSession> CWebrelay::Session(std::int32_t i) const
{
    return i >= 1 && i <= SessionCount() ? m_sessions[std::size_t(i - 1)].second : nullptr;
}

std::shared_ptr<CInterfaxSession> CWebrelay::FindSession(const QString& username) const
{
    for (const auto& [name, session] : m_sessions) {
        if (name == username.toLower())
            return session;
    }
    return nullptr;
}
