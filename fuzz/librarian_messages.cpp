// Every librarian message a local process can send: the text goes through the JSON reader, the
// request registry, the request's reader, its answer against a recording librarian and its
// writer, and through the response reader a client uses, without crashing or leaking.

#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/protocol/CLibrarianRequest.h"
#include "quillmoor/protocol/CLibrarianRequestType.h"
#include "quillmoor/protocol/CLibrarianResponse.h"
#include "quillmoor/protocol/CQuillmoorLib.h"
#include "quillmoor/json/JSONHelpers.h"
#include "support/CRecordingLibrarian.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string Text(const CJSONObject& obj)
{
    std::string strText;
    CJSONWriter::Write(obj, strText);
    return strText;
}

void Answer(const CJSONObject& obj)
{
    CKRString strType;
    if (!JSON_GetPropValue(obj, "type", strType))
        return;
    const std::shared_ptr<CLibrarianRequest> spRequest = CLibrarianRequestType::CreateRequest(strType);
    if (spRequest == nullptr)
        return;
    CKRString strError("Internal Programming Error");
    if (!spRequest->FromJSON(obj, strError))
        return;
    CRecordingLibrarian objLibrarian;
    const std::shared_ptr<CLibrarianResponse> spResponse = spRequest->Respond(&objLibrarian);
    if (spResponse == nullptr)
        return;
    CJSONObject objResponse;
    if (!spResponse->ToJSON(objResponse))
        std::abort();
    // What the librarian answers, a client must be able to read.
    if (CLibrarianResponse::Create(objResponse) == nullptr)
        std::abort();
    spRequest->HandleResponse(spResponse);
    CJSONObject objRequest;
    if (!spRequest->ToJSON(objRequest))
        std::abort();
    Text(objRequest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const bool s_bInitialized = CQuillmoorLib::InitLibrary();
    if (!s_bInitialized)
        std::abort();

    CJSONObject obj;
    try
    {
        CJSONReader::Read(std::string_view(reinterpret_cast<const char*>(pData), nSize), obj);
    }
    catch (const CJSONException&)
    {
        return 0;
    }
    Answer(obj);
    const std::shared_ptr<CLibrarianResponse> spResponse = CLibrarianResponse::Create(obj);
    if (spResponse != nullptr)
    {
        CJSONObject objResponse;
        if (!spResponse->ToJSON(objResponse))
            std::abort();
        Text(objResponse);
    }
    return 0;
}
