#include "quillmoor/pocketserver/CPocketSaveSuspender_Server.h"

#include "quillmoor/QuillmoorLog.h"

#include <new>

std::shared_ptr<CPocketSaveSuspender_Server> CPocketSaveSuspender_Server::Create(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return nullptr;
    try
    {
        return std::make_shared<CPocketSaveSuspender_Server>(pPocketServer);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

// The pocket server's saves come with its gateway; until then a request is refused.
CQuillmoorOperation* CPocketSaveSuspender_Server::SavePocketServer(CPocket*, PlayableType, const CKRString&,
                                                                   const CKRString&, std::int32_t, std::int32_t)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Pocket-server saves are not available in this build.");
    return nullptr;
}

bool CPocketSaveSuspender_Server::SuspendPocketServer(CPocket*, const QMDateTime*)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Pocket-server suspend requests are not available in this build.");
    return false;
}
