#pragma once
// A producer that inflates a zlib stream (header and checksum, 15-bit window) read from an
// input producer. The input is left positioned right after the stream.

#include "krcommon/CInputLockingDecompressor.h"

#define ZLIB_CONST
#include <zlib.h>

struct CZlibDecompressorOper
{
    z_stream zStream {};
    bool bStreamInitialised = false;
    bool bInputBufferLocked = false;
    std::uint32_t bytesProducedFromInputBuffer = 0;

    int Init();
    int End();
    // A decompression that failed half-way is still ended when the record goes.
    ~CZlibDecompressorOper();
};

class CZlibDecompressor : public CInputLockingDecompressor<CZlibDecompressorOper>
{
public:
    bool ProduceData(void* pvData, std::uint32_t* pByteCount) override;

private:
    bool RefillInput();
};
