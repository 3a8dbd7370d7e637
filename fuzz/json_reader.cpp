// Librarian messages arrive as JSON text from any local process: the reader and the record
// readers above it must refuse bad text without crashing or leaking.

#include "JSONInputFuzz.h"
#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/json/JSONHelpers.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    CJSONObject obj;
    if (!JSONInputFuzz::Read(pData, nSize, obj))
        return 0;

    // What was read writes out as text that reads back to the same tree.
    std::string strText;
    CJSONWriter::Write(obj, strText);
    if (strText.size() <= JSON_MAX_REQUEST_BYTES)
    {
        CJSONObject objAgain;
        CJSONReader::Read(strText, objAgain);
        if (!(objAgain == obj))
            std::abort();
    }

    CKRString strError;
    CKRString strType;
    JSON_GetPropValue(obj, "type", strType, &strError);
    std::int32_t nToken = 0;
    JSON_GetPropValue(obj, "token", nToken, &strError);
    CCWProductRef objRef;
    if (objRef.FromJSON(obj, &strError))
    {
        objRef.ToString();
        CJSONObject objOut;
        objRef.ToJSON(objOut);
    }
    CCWConnectData objConnect;
    objConnect.FromJSON(obj, &strError);
    CJSONArray arrLocks;
    if (JSON_GetPropValue(obj, "blocked_by_locks", arrLocks, &strError))
    {
        CKRString strLock;
        for (std::uint32_t i = 0; i <= arrLocks.Size(); ++i)
            JSON_GetArrayElt(arrLocks, i, strLock);
    }
    return 0;
}
