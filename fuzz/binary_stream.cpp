// Typed reads of a binary stream over arbitrary bytes: integers and length-prefixed strings in
// both string modes, until the end.

#include "krcommon/CKRCompactString.h"
#include "krcommon/CStream.h"
#include "krcommon/LogChannels.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t uSize)
{
    // Refusals are expected here; formatting them would only slow the run.
    KRCOMMON.SetMaxOutputLogLevel(-1);
    VERIFY.SetMaxOutputLogLevel(-1);

    const std::string strBytes(reinterpret_cast<const char*>(pData), uSize);
    CStream stream(std::make_unique<std::stringstream>(strBytes));
    for (int nStep = 0; nStep < 64 && !stream.IsEOF(); ++nStep)
    {
        const std::uint32_t uKind = stream.ReadUInt32() % 5;
        if (uKind == 0)
            stream.ReadInt64();
        else if (uKind == 1)
            stream.ReadString(CStream::STRING_MODE_8BIT);
        else if (uKind == 2)
            stream.ReadString(CStream::STRING_MODE_UTF16);
        else if (uKind == 3)
        {
            CKRCompactString text;
            stream.ReadCompactString(text);
        }
        else
        {
            stream.SetStringMode(CStream::STRING_MODE_UTF16 - stream.GetStringMode());
            CKRString str;
            stream.ReadString(str);
        }
    }
    return 0;
}
