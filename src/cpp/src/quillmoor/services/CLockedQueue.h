#pragma once
// A first-in-first-out list with its own mutex and condition variable, for handing elements
// from one thread to another.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

template <typename T>
class CLockedQueue
{
public:
    // Appends at the tail and wakes one waiter.
    void Push(T element)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deque.push_back(std::move(element));
        }
        m_condition.notify_one();
    }

    // Removes the head into rElement; false when the list is empty.
    bool TryPop(T& rElement)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_deque.empty())
            return false;
        rElement = std::move(m_deque.front());
        m_deque.pop_front();
        return true;
    }

    std::size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deque.size();
    }

    // Removes the head into rElement, waiting without limit while the list is empty.
    void WaitAndPop(T& rElement)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait(lock, [this] { return !m_deque.empty(); });
        rElement = std::move(m_deque.front());
        m_deque.pop_front();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<T> m_deque;
};
