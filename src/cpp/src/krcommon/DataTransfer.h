#pragma once
// The pump that moves bytes from a producer to a consumer in pieces.

#include <cstdint>

class CDataProducer;
class CDataConsumer;

enum BufferBehavior : int
{
    // Borrow the producer's buffer and hand it to the consumer's ConsumeData.
    LOCK_PRODUCER_BUFFERS = 0,
    // Borrow the consumer's buffer and let the producer's ProduceData fill it.
    LOCK_CONSUMER_BUFFERS = 1,
};

// Moves bytes until the producer runs dry or the limit is reached, in pieces of at most
// uiPieceSize bytes. puiByteCount: in, a limit (0 = none); out, the bytes moved.
// In LOCK_PRODUCER_BUFFERS mode the consumer gets whatever the lock offered, so with a limit the
// last piece can pass it when the producer offers more than asked.
bool BufferedDataTransfer(CDataProducer* pProducer, CDataConsumer* pConsumer, BufferBehavior eBehavior,
                          std::uint32_t uiPieceSize, std::uint64_t* puiByteCount = nullptr);
