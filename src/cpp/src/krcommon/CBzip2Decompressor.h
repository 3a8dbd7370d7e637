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
    int End();
    // A decompression that failed half-way is still ended when the record goes.
    ~CBzip2DecompressorOper();
};

class CBzip2Decompressor : public CInputLockingDecompressor<CBzip2DecompressorOper>
{
public:
    bool ProduceData(void* pvData, std::uint32_t* pByteCount) override;

private:
    bool RefillInput();
};
