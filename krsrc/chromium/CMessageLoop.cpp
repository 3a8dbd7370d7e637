/*
 * A mutex-guarded FIFO of tasks. PostTask appends from any thread. RunUntilIdle pops one task at a
 * time and runs it unlocked, returning the first time it finds the queue empty.
 */
#include "krsrc/chromium/CMessageLoop.h"

#include <utility>

void CMessageLoop::PostTask(Task task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dequeTasks.push_back(std::move(task));
}

void CMessageLoop::RunUntilIdle()
{
    for (;;)
    {
        Task task;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A task that reposts itself on every run keeps this loop from returning.
            if (m_dequeTasks.empty())
                return;
            task = std::move(m_dequeTasks.front());
            m_dequeTasks.pop_front();
        }
        // Run outside the lock: a task may post more work.
        if (task)
            task();
    }
}

bool CMessageLoop::HasPendingWork() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_dequeTasks.empty();
}
