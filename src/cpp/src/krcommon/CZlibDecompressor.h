#pragma once
// A producer that inflates a zlib stream (header and checksum, 15-bit window) read from an
// input producer. The input is left positioned right after the stream.
// The inflating is ISA-L's (about twice zlib's speed on chunk archives), reading the zlib format
// and checking its Adler-32. zlib itself checks the two header bytes, which ISA-L reads more
// leniently (it takes any window size), and ISA-L's failures are logged with zlib's texts: what
// zlib refuses is refused, with what zlib would have said.

#include "krcommon/CInputLockingDecompressor.h"

#include <isa-l/igzip_lib.h>

#define ZLIB_CONST
#include <zlib.h>

struct CZlibDecompressorOper
{
    inflate_state zStream {};
    bool bInputBufferLocked = false;
    std::uint32_t bytesProducedFromInputBuffer = 0;
    // The input buffer locked now, as the producer lent it.
    const std::uint8_t* pLockedInput = nullptr;
    std::uint32_t uiLockedInput = 0;

    // zlib's check of the header, fed the first two bytes of the stream.
    z_stream zHeader {};
    bool bHeaderStreamInitialised = false;
    std::uint32_t uiHeaderBytesChecked = 0;

    int Init();
    int End();
    ~CZlibDecompressorOper();
};

class CZlibDecompressor : public CInputLockingDecompressor<CZlibDecompressorOper>
{
public:
    bool ProduceData(void* pvData, std::uint32_t* pByteCount) override;

private:
    bool RefillInput();
    // Counts the bytes of the locked buffer taken so far, leaving out uiHeld bytes that ISA-L has
    // read ahead into its bit buffer without using.
    void CountInputUsed(std::uint32_t uiHeld);
    // Hands the header bytes among those just locked to zlib; false (logged) when it refuses them.
    bool CheckHeader();
};
