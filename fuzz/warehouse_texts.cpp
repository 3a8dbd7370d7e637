// Two small texts come from the network around the warehouse: the challenge header line of a
// proxy (its realm) and the warehouse's chunk-server list. Whatever their bytes, reading them
// must not crash, a realm must hold no double quote, and every kept server must be https.
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/librarian/warehouse/CHttpConnection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const CKRString strText(std::string_view(reinterpret_cast<const char*>(pData), nSize));
    CKRString strRealm;
    if (ParseProxyAuthRealm(strText, strRealm) && strRealm.find('"') != CKRString::npos)
        std::abort();
    for (const CKRString& strServer : ParseChunkServerList(strText))
    {
        if (strServer.View().substr(0, 8) != "https://")
            std::abort();
    }
    return 0;
}
