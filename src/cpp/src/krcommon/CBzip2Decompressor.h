#pragma once
// A producer that expands a bzip2 stream read from an input producer. The input is left
// positioned right after the stream.

#include "krcommon/CInputLockingDecompressor.h"

#include <bzlib.h>

struct CBzip2DecompressorOper
{
    bz_stream bzStream {};
    bool bStreamInitialised = false;
    bool bInputBufferLocked = false;
    std::uint32_t bytesProducedFromInputBuffer = 0;

    int Init();
    // A decompression that failed half-way is still ended when the record goes.
    ~CBzip2DecompressorOper();
};

class CBzip2Decompressor : public CInputLockingDecompressor<CBzip2DecompressorOper>
{
public:
    CBzip2Decompressor();
    ~CBzip2Decompressor() override;
    CBzip2Decompressor(const CBzip2Decompressor&) = delete;
    CBzip2Decompressor& operator=(const CBzip2Decompressor&) = delete;

    // Gives back the input buffer (bytes after the stream stay unread) and goes idle.
    bool FinishDecompression();

    bool ProduceData(void* pvData, std::uint32_t* pByteCount) override;

private:
    bool RefillInput();
};
