#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace imaging {

/// Items 0 .. count-1 made on several threads and taken in order by one caller. A worker runs
/// at most two items a worker ahead of the caller, which bounds the memory the finished items
/// hold. make(worker, index) runs on the worker's thread; each worker's calls come one after
/// another, so per-worker state indexed by `worker` needs no lock.
template <typename T> class OrderedWork {
public:
    OrderedWork(size_t count, int workers, std::function<T(int worker, size_t index)> make)
        : m_make(std::move(make))
        , m_results(count)
        , m_window(2 * static_cast<size_t>(workers))
    {
        for (int i = 0; i < workers; ++i)
            m_threads.emplace_back([this, i] { Work(i); });
    }

    ~OrderedWork()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    /// Waits for item i and hands it over; items must be taken in order.
    T Take(size_t i)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_results[i].has_value(); });
        T result = std::move(*m_results[i]);
        m_results[i].reset();
        m_taken = i + 1;
        lock.unlock();
        m_changed.notify_all();
        return result;
    }

private:
    void Work(int worker)
    {
        for (;;) {
            size_t i = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stop || m_next >= m_results.size() || m_next < m_taken + m_window;
                });
                if (m_stop || m_next >= m_results.size())
                    return;
                i = m_next++;
            }
            T result = m_make(worker, i);
            {
                std::lock_guard lock(m_mutex);
                m_results[i] = std::move(result);
            }
            m_changed.notify_all();
        }
    }

    std::function<T(int, size_t)> m_make;
    std::vector<std::optional<T>> m_results;
    size_t m_window;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_next = 0;
    size_t m_taken = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace imaging
