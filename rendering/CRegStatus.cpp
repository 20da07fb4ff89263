/*
 * Publishes a run's progress as registry values and picks up the abort request left there. An open
 * m_key marks the channel as live: without it the setters do nothing and the getters answer with
 * their defaults, so callers need not check whether Init succeeded.
 */
#include "rendering/CRegStatus.h"

namespace {

const QString kKey = QStringLiteral("Software\\Korvane\\QvilOffice\\ProgressBar");

} // namespace

CRegStatus::~CRegStatus()
{
    Done();
}

void CRegStatus::Init(std::int32_t maximum, std::int32_t minimum, std::int32_t step,
    std::int32_t position, const QString& caption)
{
    m_key = std::make_unique<CWinReg>();
    if (!m_key->InitForAllAccess(CWinReg::HKEY_CURRENT_USER, kKey, true))
        m_key.reset();
    // SetRange takes the minimum first, while Init receives the maximum first.
    SetRange(minimum, maximum);
    SetPos(position);
    SetStep(step);
    SetStatusText(caption);
}

bool CRegStatus::Aborted()
{
    if (!m_key || m_key->GetLong(QStringLiteral("Abort"), 0) != 1)
        return false;
    // Resetting the value consumes the request, so a second call answers false until "Abort" is
    // set to 1 again.
    m_key->SetLong(QStringLiteral("Abort"), 0);
    return true;
}

void CRegStatus::SetAborted(bool aborted)
{
    if (m_key)
        m_key->SetLong(QStringLiteral("Abort"), aborted ? 1 : 0);
}

void CRegStatus::SetStep(std::int32_t step)
{
    if (m_key)
        m_key->SetLong(QStringLiteral("ProgressStep"), step);
}

void CRegStatus::SetPos(std::int32_t position)
{
    if (m_key)
        m_key->SetLong(QStringLiteral("ProgressPos"), position);
}

void CRegStatus::SetStatusText(const QString& text)
{
    if (m_key)
        m_key->SetString(QStringLiteral("Caption"), text);
}

void CRegStatus::SetRange(std::int32_t minimum, std::int32_t maximum)
{
    if (!m_key)
        return;
    m_key->SetLong(QStringLiteral("ProgressMin"), minimum);
    m_key->SetLong(QStringLiteral("ProgressMax"), maximum);
}

std::int32_t CRegStatus::GetProgressMax() const
{
    return m_key ? m_key->GetLong(QStringLiteral("ProgressMax"), 0) : 0;
}

void CRegStatus::DeleteValues()
{
    // Needs an open key; Done checks for one before calling.
    for (const char* name :
        { "Caption", "ProgressMin", "ProgressMax", "ProgressStep", "ProgressPos", "Abort" })
        m_key->DeleteValue(QString::fromLatin1(name));
}

void CRegStatus::Done()
{
    if (!m_key)
        return;
    // The values must go while the key is still open. The reset afterwards makes a second Done,
    // such as the destructor's, return at once.
    DeleteValues();
    m_key->CloseKey();
    m_key.reset();
}
