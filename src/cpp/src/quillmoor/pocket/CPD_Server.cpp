/*
 * Appends server operations in call order and refuses an empty pointer.
 */
#include "quillmoor/pocket/CPD_Server.h"

#include "krcommon/Verify.h"

bool CPD_Server::AppendOperation(const std::shared_ptr<CPD_ServerOper>& spOperation)
{
    if (KR_HANDED_IN_NULL(spOperation))
        return false;
    m_vecOperations.push_back(spOperation);
    return true;
}
