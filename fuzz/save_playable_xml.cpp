// The save description reader on arbitrary bytes: it must refuse or accept without crashing
// or leaking.

#include "quillmoor/documents/CSavePlayableXMLParser.h"

#include "ItemDocumentFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    return ItemDocumentFuzz::Run<CSavePlayableXMLParser>(pData, nSize, "/nonexistent/Saves/Quick/save_playable.xml");
}
