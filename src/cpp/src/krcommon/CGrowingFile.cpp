#include "krcommon/CGrowingFile.h"

#include <algorithm>
#include <limits>

void CGrowingFile::Grew(std::uint64_t uSize)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bGone || m_bWhole || uSize <= m_uWritten)
            return;
        m_uWritten = uSize;
        // The reader sleeps on until the bytes it waits for are there.
        if (m_uWritten < m_uWakeAt)
            return;
    }
    m_cvChanged.notify_all();
}

void CGrowingFile::Arrived(std::uint64_t uSize)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A file that was cut is not whole, whatever comes after.
        if (m_bGone || m_bWhole)
            return;
        m_uWritten = uSize;
        m_bWhole = true;
    }
    m_cvChanged.notify_all();
}

void CGrowingFile::Cut()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A writer that ends after the file came whole cuts nothing.
        if (m_bGone || m_bWhole)
            return;
        m_bGone = true;
    }
    m_cvChanged.notify_all();
}

void CGrowingFile::GiveUp()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bGone)
            return;
        m_bGone = true;
    }
    m_cvChanged.notify_all();
}

bool CGrowingFile::IsUnderWay() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_bGone && (m_uWritten > 0 || m_bWhole);
}

CGrowingFile::Wait CGrowingFile::WaitBeyond(std::uint64_t uOffset, std::uint64_t uWanted, std::uint64_t& ruWritten)
{
    const std::uint64_t uEnough = uOffset + std::max<std::uint64_t>(uWanted, 1);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_uWakeAt = uEnough;
    m_cvChanged.wait(lock, [&] { return m_bGone || m_bWhole || m_uWritten >= uEnough; });
    m_uWakeAt = 0;
    ruWritten = m_uWritten;
    if (m_bGone)
        return WAIT_GONE;
    if (m_uWritten > uOffset)
        return WAIT_MORE;
    return WAIT_END;
}

bool CGrowingFile::WaitUntilWhole()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // No count of bytes wakes it, only the end.
    m_uWakeAt = std::numeric_limits<std::uint64_t>::max();
    m_cvChanged.wait(lock, [&] { return m_bGone || m_bWhole; });
    m_uWakeAt = 0;
    return !m_bGone;
}
