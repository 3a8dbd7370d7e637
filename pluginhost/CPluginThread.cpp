/*
 * Runs queued tasks one at a time, in first-in first-out order, on one worker thread. post appends
 * a task under m_mutex and wakes loop; run wraps a task so the caller can block until it has
 * finished, or runs it directly when already on the worker. m_cvRan is signalled after each task,
 * on each post and on close, so waitIdle, waitUntil and waitFor re-check their conditions. close
 * sets m_bClosed, and loop empties the queue before it returns and is joined.
 */
#include "pluginhost/internal/CPluginThread.h"

#include "krsrc/pluginkit/CKitLog.h"

#include <exception>
#include <system_error>

namespace qph {

CPluginThread::CPluginThread()
{
    try
    {
        m_thread = std::thread([this] { loop(); });
    }
    catch (const std::system_error& e)
    {
        // Closed from the start: every task is refused, so each step fails and says why.
        m_strStartError = std::string("Could not start the plug-in thread: ") + e.what();
        // With the thread never made, m_idThread keeps its "no thread" value, so isPluginThread is
        // false for every caller, and waitIdle and waitFor return at once.
        m_bClosed = true;
        QPK_LOG_WARN("Host", m_strStartError);
        return;
    }
    m_idThread = m_thread.get_id();
}

CPluginThread::~CPluginThread()
{
    close();
}

bool CPluginThread::post(Task fnTask)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bClosed)
            return false;
        m_dequeTasks.push_back(std::move(fnTask));
        // Counts every accepted task, so waitUntil can tell whether anything new arrived since its
        // snapshot.
        ++m_nPosted;
    }
    m_cvTasks.notify_one();
    m_cvRan.notify_all(); // a waiting condition may see something new
    return true;
}

void CPluginThread::run(const Task& fnTask)
{
    // Running inline avoids a self-wait: blocking on cvDone here would stall the very loop that
    // must run the task.
    if (isPluginThread())
    {
        fnTask();
        return;
    }
    std::mutex mutexDone;
    std::condition_variable cvDone;
    bool bDone = false;
    // The lambda refers to the three locals above; the caller blocks below until bDone, so they
    // outlive the task's use of them.
    const bool bPosted = post([&] {
        // Done even when the task throws (the loop reports it), so the caller never waits on.
        struct CDone
        {
            std::mutex& m_rMutex;
            std::condition_variable& m_rCv;
            bool& m_rbDone;
            ~CDone()
            {
                std::lock_guard<std::mutex> lock(m_rMutex);
                m_rbDone = true;
                m_rCv.notify_one();
            }
        } done {mutexDone, cvDone, bDone};
        fnTask();
    });
    // A refused task never runs, so waiting for it would never end; run returns without having run
    // it.
    if (!bPosted)
        return;
    std::unique_lock<std::mutex> lock(mutexDone);
    cvDone.wait(lock, [&] { return bDone; });
}

void CPluginThread::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
    }
    m_cvTasks.notify_one();
    m_cvRan.notify_all();
    // A task that calls close from the plug-in thread skips the join, since a thread cannot join
    // itself.
    if (m_thread.joinable() && !isPluginThread())
        m_thread.join();
}

bool CPluginThread::waitUntil(const std::function<bool()>& fnCondition, std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        waitIdle(deadline);
        std::uint64_t nPosted = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Taken after the queue drained and before the condition is checked, so a task posted
            // while the condition runs makes the wait below return at once.
            nPosted = m_nPosted;
        }
        if (fnCondition())
            return true;
        std::unique_lock<std::mutex> lock(m_mutex);
        // Only a task posted since can change what the condition sees.
        if (!m_cvRan.wait_until(lock, deadline, [&] { return m_nPosted != nPosted || m_bClosed; }) || m_bClosed)
        {
            lock.unlock();
            return fnCondition();
        }
    }
}

bool CPluginThread::waitIdle(std::chrono::steady_clock::time_point deadline)
{
    // The queue cannot drain while its own thread blocks here, so the wait fails at once.
    if (isPluginThread())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_bRunning covers a task already popped but still running, when the deque is empty.
    return m_cvRan.wait_until(lock, deadline, [&] { return (m_dequeTasks.empty() && !m_bRunning) || m_bClosed; });
}

void CPluginThread::waitFor(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cvRan.wait_until(lock, deadline, [&] { return m_bClosed; });
}

void CPluginThread::loop()
{
    for (;;)
    {
        Task fnTask;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cvTasks.wait(lock, [&] { return m_bClosed || !m_dequeTasks.empty(); });
            // Empty only when closed, so tasks posted before close still run first.
            if (m_dequeTasks.empty())
                return;
            fnTask = std::move(m_dequeTasks.front());
            m_dequeTasks.pop_front();
            m_bRunning = true;
        }
        try
        {
            fnTask();
        }
        catch (const std::exception& e)
        {
            QPK_LOG_WARN("Host", std::string("A task on the plug-in thread failed: ") + e.what());
        }
        // Dropped outside the lock: its captures may post or release plug-in objects.
        fnTask = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_nRan;
            // Cleared under the lock before the notify, so waitIdle sees the thread idle.
            m_bRunning = false;
        }
        m_cvRan.notify_all();
    }
}

} // namespace qph
