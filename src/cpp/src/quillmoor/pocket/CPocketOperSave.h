#pragma once
// The save of a pocket's server, carried out on the pocket's operation queue.

#include "krcommon/CKRString.h"
#include "krcommon/CRefPtr.h"
#include "quillmoor/model/PlayableType.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/services/CQuillmoorOperation.h"

#include <cstdint>

class CPocketOperSave : public CQuillmoorOperation
{
public:
    // A new save operation for the pocket, or null. The caller queues it and gives up its hold.
    static CPocketOperSave* Create(const CRefPtr<CPocket>& spPocket, PlayableType eSaveType,
                                   const CKRString& strSaveName, const CKRString& strSaveDesc, std::int32_t nSaveID,
                                   std::int32_t nMaxAutoSaves);

    // Once the save has finished: the new save playable's hash and its folder.
    CKRString m_strNewPlayableHash;
    CKRString m_strNewPlayablePath;

protected:
    ~CPocketOperSave() override = default;
};
