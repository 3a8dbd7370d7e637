#pragma once
// The plug-in thread: runs posted tasks one after another, in the order they were posted. Any
// thread may post; a closed thread takes no more tasks.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qph {

class CPluginThread
{
public:
    using Task = std::function<void()>;

    // A thread that cannot be made leaves this one closed, with the reason in getStartError.
    CPluginThread();
    // Closes and joins.
    ~CPluginThread();
    CPluginThread(const CPluginThread&) = delete;
    CPluginThread& operator=(const CPluginThread&) = delete;

    // False when the thread was closed: the task will never run.
    bool post(Task fnTask);
    // Runs the task on the plug-in thread and waits for it (at once when called on it).
    void run(const Task& fnTask);
    // Lets the tasks posted so far run; tasks posted later are dropped. Joins the thread.
    void close();

    bool isPluginThread() const { return std::this_thread::get_id() == m_idThread; }
    std::thread::id getId() const { return m_idThread; }
    // Why the thread could not be made; empty when it runs or ran.
    const std::string& getStartError() const { return m_strStartError; }

    // Waits until the condition holds, checking it whenever the plug-in thread has nothing left
    // to run; false when the deadline passed first. The condition runs on the caller.
    bool waitUntil(const std::function<bool()>& fnCondition, std::chrono::steady_clock::time_point deadline);
    // Waits until the plug-in thread has nothing left to run; false when the deadline passed first.
    bool waitIdle(std::chrono::steady_clock::time_point deadline);
    // Sleeps until the deadline while the plug-in thread runs on; at once when closed.
    void waitFor(std::chrono::steady_clock::time_point deadline);

private:
    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_cvTasks;
    std::condition_variable m_cvRan;
    std::deque<Task> m_dequeTasks;
    std::uint64_t m_nPosted = 0;
    std::uint64_t m_nRan = 0;
    bool m_bRunning = false; // a task is running
    bool m_bClosed = false;
    std::string m_strStartError;
    std::thread m_thread;
    std::thread::id m_idThread;
};

} // namespace qph
