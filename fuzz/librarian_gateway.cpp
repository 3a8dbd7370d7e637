// The librarian port's request handling, as the gateway's listen thread runs it: the input is a
// run of request texts, one after another at each blank line, answered in turn by a real librarian
// whose main pass never runs (no plan, thread, socket or connection is made). Every message gets
// exactly one reply, and every reply reads back as a librarian response. Each input has a librarian
// of its own, so the petitions one input leaves are deleted with it.

#include "quillmoor/json/CJSONException.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/librarian/CContentLibrarianGateway.h"
#include "quillmoor/protocol/CLibrarianResponse.h"
#include "quillmoor/protocol/CQuillmoorLib.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view MESSAGE_SEPARATOR = "\n\n";

// Every response the librarian makes can be written, so the last-resort reply never goes out here.
void CheckReply(const std::string& strReply)
{
    if (strReply == CContentLibrarianGateway::LAST_RESORT_REPLY)
        std::abort();
    CJSONObject objReply;
    try
    {
        CJSONReader::Read(strReply, objReply);
    }
    catch (const CJSONException&)
    {
        std::abort();
    }
    if (CLibrarianResponse::Create(objReply) == nullptr)
        std::abort();
}

void Answer(CContentLibrarian* pLibrarian, std::string_view strRequest)
{
    int nReplies = 0;
    std::string strReply;
    const CContentLibrarianGateway::ReplySender fnSendReply = [&](std::string_view strText)
    {
        ++nReplies;
        strReply.assign(strText);
        return true;
    };
    if (!CContentLibrarianGateway::AnswerRequest(pLibrarian, strRequest, fnSendReply) || nReplies != 1)
        std::abort();
    CheckReply(strReply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const bool s_bInitialized = CQuillmoorLib::InitLibrary();
    if (!s_bInitialized)
        std::abort();

    const std::shared_ptr<CContentLibrarian> spLibrarian = CContentLibrarian::Create(CContentLocator());
    if (spLibrarian == nullptr)
        std::abort();
    std::string_view strInput(reinterpret_cast<const char*>(pData), nSize);
    for (;;)
    {
        const std::size_t nEnd = strInput.find(MESSAGE_SEPARATOR);
        Answer(spLibrarian.get(), strInput.substr(0, nEnd));
        if (nEnd == std::string_view::npos)
            break;
        strInput.remove_prefix(nEnd + MESSAGE_SEPARATOR.size());
    }
    return 0;
}
