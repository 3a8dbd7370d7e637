#include "quillmoor/pocket/CPocketOperSave.h"

#include "quillmoor/QuillmoorLog.h"

// The queued save is not in this build yet: a pocket without a save suspender cannot save.
CPocketOperSave* CPocketOperSave::Create(const CRefPtr<CPocket>&, PlayableType, const CKRString&, const CKRString&,
                                         std::int32_t, std::int32_t)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "The pocket save operation is not available in this build.");
    return nullptr;
}
