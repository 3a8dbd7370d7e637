// The mod description reader on arbitrary bytes: it must refuse or accept without crashing or
// leaking.

#include "quillmoor/documents/CModPlayableXMLParser.h"

#include "ItemDocumentFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    return ItemDocumentFuzz::Run<CModPlayableXMLParser>(pData, nSize, "/nonexistent/Mods/Shiny/mod_playable.xml");
}
