/*
 * Writes the same pattern into twelve files at once, one file per thread, in 100000-byte pieces,
 * then reads each file back through locked producer buffers and counts the threads whose copy
 * matches. The content is three default window sizes plus 7 bytes, so every stream moves through
 * several windows and ends on a partial one. A thread stops early on any failed write, close or
 * lock, and then never adds to the count.
 */
#include "krcommon/CMemMapFileStream.h"

#include "support/MemoryStreams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Every open file takes its windows from one pool the process shares.
TEST(CMemMapFileStreamThreads, StreamsOnManyThreadsShareTheWindowPool)
{
    TempDir dir;
    constexpr std::uint32_t PIECE = 100000;
    const std::string strContent = TestPattern(3 * CMemMapFileStream::DEFAULT_MEMMAP_SIZE + 7);
    std::atomic<int> nGood {0};
    std::vector<std::thread> vecThreads;
    for (int nThread = 0; nThread < 12; ++nThread)
    {
        vecThreads.emplace_back([&, nThread] {
            const CKRString strName = FileName(dir / ("f" + std::to_string(nThread)));
            CMemMapFileStream writer(strName, CMemMapFile::FLAG_WRITE_NEW_FILE);
            for (std::size_t nDone = 0; nDone < strContent.size(); nDone += PIECE)
            {
                const auto uiCount = static_cast<std::uint32_t>(std::min<std::size_t>(PIECE, strContent.size() - nDone));
                if (!writer.ConsumeData(strContent.data() + nDone, uiCount))
                    return;
            }
            if (!writer.Close())
                return;
            CMemMapFileStream reader(strName);
            std::string strRead;
            while (reader.HasMoreData())
            {
                std::uint32_t uiCount = PIECE;
                // The usable length comes back in uiCount, and both the append and the unlock use
                // that value rather than PIECE.
                const void* pv = reader.LockProducerBuffer(&uiCount);
                if (!pv)
                    return;
                strRead.append(static_cast<const char*>(pv), uiCount);
                reader.UnlockProducerBuffer(uiCount);
            }
            // Adds 1 only when the whole file read back equals what was written.
            nGood += strRead == strContent;
        });
    }
    for (std::thread& rThread : vecThreads)
        rThread.join();
    // Twelve means every thread wrote, closed and read its file completely.
    EXPECT_EQ(nGood.load(), 12);
}
