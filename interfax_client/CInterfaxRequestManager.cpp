#include "interfax_client/CInterfaxRequestManager.h"

#include "interfax_client/mMain.h"

namespace {

qint64 Seconds(const QDateTime& from, const QDateTime& to)
{
    return from.secsTo(to);
}

} // namespace

CInterfaxRequestManager::CInterfaxRequestManager()
    : m_clock([] { return QDateTime::currentDateTime(); })
{
}

QDateTime CInterfaxRequestManager::Now() const
{
    QDateTime now = m_clock();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

void CInterfaxRequestManager::Purge(const QDateTime& now)
{
    for (auto i = m_requests.size(); i-- > 0;) {
        const qint64 age = Seconds(m_requests[i], now);
        if (age >= 60 || age < 0)
            m_requests.erase(m_requests.begin() + qsizetype(i));
    }
}

void CInterfaxRequestManager::RequestDone()
{
    m_requests.push_back(Now());
}

std::int32_t CInterfaxRequestManager::GetNextRequestTimeout()
{
    const QDateTime now = Now();
    Purge(now);
    if (m_requests.size() < 6)
        return 0;
    const QDateTime sixthLatest = m_requests[m_requests.size() - 6];
    return std::int32_t(Seconds(now, sixthLatest.addSecs(60)));
}

void CInterfaxRequestManager::AddTask(const QString& task)
{
    static const QString kSource = QStringLiteral("CInterfaxRequestManager.AddTask");
    mMain::LogAssert(!task.isEmpty(), kSource, QStringLiteral("Len(sTask)<>0"));
    const QDateTime due = Now().addSecs(GetNextRequestTimeout());
    if (Seconds(Now(), due) >= 600) {
        mMain::LogError(0, QStringLiteral("to many tasks"), kSource);
        return;
    }
    m_tasks.push_back({ due, task });
}

bool CInterfaxRequestManager::FindTask(const QString& task) const
{
    for (const Task& t : m_tasks) {
        if (t.name == task)
            return true;
    }
    return false;
}

void CInterfaxRequestManager::RemoveTasks(const QString& task)
{
    for (auto i = m_tasks.size(); i-- > 0;) {
        if (m_tasks[i].name == task)
            m_tasks.erase(m_tasks.begin() + qsizetype(i));
    }
}

std::int32_t CInterfaxRequestManager::GetLastTaskTimeout() const
{
    if (m_tasks.empty())
        return 0;
    return std::int32_t(Seconds(Now(), m_tasks.back().due));
}

void CInterfaxRequestManager::OnTimer()
{
    const QDateTime now = Now();
    std::size_t noted = m_tasks.size();
    std::size_t position = 0;
    while (position < noted && position < m_tasks.size()) {
        const qint64 wait = Seconds(now, m_tasks[position].due);
        if (wait <= 0 || wait >= 600) {
            const QString name = m_tasks[position].name;
            m_tasks.erase(m_tasks.begin() + qsizetype(position));
            --noted;
            if (OnTask)
                OnTask(name);
        } else {
            ++position;
        }
    }
}

void CInterfaxRequestManager::Clear()
{
    m_requests.clear();
    m_tasks.clear();
}
