#pragma once
// A file one thread writes from its start while another reads it as it grows. The writer says
// how far the file is written, and at the end whether it came whole or was cut; the reader waits
// for the bytes it needs, for the end, or for either side to give up. Once cut or given up, it
// stays so: bytes after that are never waited for. One writer and one reader, each on a thread
// of its own; the reader is woken only once what it waits for has come.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CGrowingFile
{
public:
    enum Wait
    {
        // More bytes than the offset waited at are written.
        WAIT_MORE,
        // The file came whole and ends at the offset waited at.
        WAIT_END,
        // The file was cut, or the reading given up.
        WAIT_GONE,
    };

    // The writer: the first uSize bytes are written.
    void Grew(std::uint64_t uSize);
    // The writer: the file is whole, uSize bytes long.
    void Arrived(std::uint64_t uSize);
    // The writer: the file will not come whole from this writing (nothing once it came whole).
    void Cut();
    // Either side: nobody reads on, even a whole file; a reader waiting wakes with WAIT_GONE.
    void GiveUp();

    // Bytes written, or the whole file, and neither cut nor given up.
    bool IsUnderWay() const;

    // Until uWanted bytes past uOffset are written, or the file is whole or gone; then WAIT_MORE
    // when any byte past uOffset is there (ruWritten: the bytes written), WAIT_END when the
    // whole file ends at uOffset.
    Wait WaitBeyond(std::uint64_t uOffset, std::uint64_t uWanted, std::uint64_t& ruWritten);
    // Until the file is whole (true) or gone (false).
    bool WaitUntilWhole();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cvChanged;
    std::uint64_t m_uWritten = 0;
    // What the waiting reader waits for (0: nobody waits for bytes).
    std::uint64_t m_uWakeAt = 0;
    bool m_bWhole = false;
    bool m_bGone = false;
};
