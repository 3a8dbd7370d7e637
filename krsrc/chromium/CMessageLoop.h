#pragma once
// A thread's queue of pending work. Any thread may post; only the owning thread runs it
// (CChromiumSetup::PollThread), so posted work always runs on the thread that made the loop.

#include <deque>
#include <functional>
#include <mutex>

class CMessageLoop
{
public:
    using Task = std::function<void()>;

    CMessageLoop() = default;
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

    // Queues work for the owning thread.
    void PostTask(Task task);
    // Runs queued work, including work queued meanwhile, until none is left.
    void RunUntilIdle();
    bool HasPendingWork() const;

private:
    mutable std::mutex m_mutex;
    std::deque<Task> m_dequeTasks;
};
