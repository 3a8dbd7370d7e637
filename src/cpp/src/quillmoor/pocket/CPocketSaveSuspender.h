#pragma once
// Who carries out a pocket's save and suspend requests in place of the pocket's own queued
// save: the pocket server gives its pockets one.

#include "krcommon/CKRString.h"
#include "quillmoor/model/PlayableType.h"
#include "quillmoor/pocket/QuillmoorExtension.h"

#include <cstdint>

class CPocket;
class CQuillmoorOperation;

class CPocketSaveSuspender
{
public:
    virtual ~CPocketSaveSuspender() = default;

    // The operation that carries out the save (the extension polls and ends it), or null.
    virtual CQuillmoorOperation* SavePocketServer(CPocket* pPocket, PlayableType eSaveType,
                                                  const CKRString& rStrSaveName, const CKRString& rStrSaveDesc,
                                                  std::int32_t nSaveID, std::int32_t nMaxAutoSaves) = 0;
    // pAutoResumeTime is null when the pocket is not to be resumed by itself.
    virtual bool SuspendPocketServer(CPocket* pPocket, const QMDateTime* pAutoResumeTime) = 0;
};
