#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

/// Holds a session's list reloads to six successful requests within any 60 seconds and keeps
/// the queue of reloads that wait. Times are whole seconds of the local clock, which tests
/// replace through SetClock.
class CInterfaxRequestManager {
public:
    using Clock = std::function<QDateTime()>;
    /// Raised once for each task that runs.
    std::function<void(const QString& task)> OnTask;

    CInterfaxRequestManager();
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    void RequestDone();
    /// Seconds the next request must wait; 0 when it may go now.
    std::int32_t GetNextRequestTimeout();
    /// Queues a task due when the next request may go; refused (logged) 600 s or more ahead.
    void AddTask(const QString& task);
    bool FindTask(const QString& task) const;
    void RemoveTasks(const QString& task);
    std::int32_t GetLastTaskTimeout() const;
    std::int32_t TaskCount() const { return std::int32_t(m_tasks.size()); }
    /// Runs the tasks that are due (or whose due time lies 600 s or more ahead: the clock
    /// went back); tasks queued by the handlers wait for the next call.
    void OnTimer();
    void Clear();

private:
    QDateTime Now() const;
    void Purge(const QDateTime& now);

    Clock m_clock;
    std::vector<QDateTime> m_requests;
    struct Task {
        QDateTime due;
        QString name;
    };
    std::vector<Task> m_tasks;
};
