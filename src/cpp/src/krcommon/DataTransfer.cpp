/*
 * Moves bytes from a producer to a consumer until the producer reports no more data or an optional
 * limit is reached. For each piece it borrows one side's buffer and lets the other side fill or
 * drain it. Any failed lock, call or unlock ends the transfer with false and leaves the caller's
 * count unwritten.
 */
#include "krcommon/DataTransfer.h"

#include "krcommon/CDataConsumer.h"
#include "krcommon/CDataProducer.h"
#include "krcommon/LogChannels.h"

#include <algorithm>

bool BufferedDataTransfer(CDataProducer* pProducer, CDataConsumer* pConsumer, BufferBehavior eBehavior,
                          std::uint32_t uiPieceSize, std::uint64_t* puiByteCount)
{
    if (eBehavior != LOCK_PRODUCER_BUFFERS && eBehavior != LOCK_CONSUMER_BUFFERS)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Invalid buffer behavior %d", static_cast<int>(eBehavior));
        return false;
    }
    if (KR_HANDED_IN_NULL(pProducer) || KR_HANDED_IN_NULL(pConsumer))
        return false;

    std::uint64_t uiTotal = 0;
    // No counter, or a counter holding 0, means no limit. Otherwise each piece is cut to what
    // remains: with a limit of 100 and a piece size of 64, the pieces are 64 and then 36.
    const std::uint64_t uiLimit = puiByteCount ? *puiByteCount : 0;

    while (pProducer->HasMoreData())
    {
        if (uiLimit != 0 && uiTotal >= uiLimit)
            break;
        std::uint32_t uiPiece = uiPieceSize;
        if (uiLimit != 0)
            uiPiece = static_cast<std::uint32_t>(std::min<std::uint64_t>(uiPiece, uiLimit - uiTotal));

        if (eBehavior == LOCK_PRODUCER_BUFFERS)
        {
            CDataProducer::CBufferLock lock(pProducer, uiPiece);
            const void* pvInputBuffer = lock.m_pvBuffer;
            if (KR_IS_NULL(pvInputBuffer))
                return false;
            const std::uint32_t sizeThisbuffer = lock.m_byteCount;
            if (KR_CALL_FAILED(pConsumer->ConsumeData(pvInputBuffer, sizeThisbuffer)))
                return false;
            uiTotal += sizeThisbuffer;
            lock.m_bytesProduced += sizeThisbuffer;
            // A failed unlock means the bytes did not move as counted.
            if (!lock.Unlock())
                return false;
        }
        else
        {
            CDataConsumer::CBufferLock lock(pConsumer, uiPiece);
            void* pvOutputBuffer = lock.m_pvBuffer;
            if (KR_IS_NULL(pvOutputBuffer))
                return false;
            // In, the room the lock was asked for; out, what the producer actually wrote, which
            // may be less.
            std::uint32_t bytesProduced = uiPiece;
            if (KR_CALL_FAILED(pProducer->ProduceData(pvOutputBuffer, &bytesProduced)))
                return false;
            uiTotal += bytesProduced;
            lock.m_bytesConsumed = bytesProduced;
            // For a simple-buffer consumer the unlock is where the bytes are taken in.
            if (!lock.Unlock())
                return false;
        }
    }

    // Reached only when nothing failed, since every failure returns before this point.
    if (puiByteCount)
        *puiByteCount = uiTotal;
    return true;
}
