// A warehouse reference made into a reference into a loaded product: it lives with the wire's
// product references, which the model below does not know.

#include "quillmoor/model/CPlayableRef.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayableRef_Hash.h"
#include "quillmoor/model/CPlayableRef_Name.h"
#include "quillmoor/protocol/CCWProductRef.h"

// Only a playable's hash, or its name with any owner, type and version, is looked up in the
// installed product; every other kind is left to the warehouse to resolve.
std::shared_ptr<CPlayableRef> CPlayableRef::CreateFromCWProductRef(const CCWProductRef& rProductRef)
{
    switch (rProductRef.GetType())
    {
    case REF_TYPE_PLAYABLE_HASH:
    {
        CKRString strPlayableHash;
        if (KR_CALL_FAILED(rProductRef.GetPlayableHash(strPlayableHash)))
            return nullptr;
        return CPlayableRef_Hash::Create(strPlayableHash);
    }
    case REF_TYPE_PLAYABLE_NAME:
    {
        CQMVersion objReleaseVersion;
        if (KR_CALL_FAILED(rProductRef.GetReleaseVersion(objReleaseVersion)))
            return nullptr;
        CKRString strPlayableName;
        if (KR_CALL_FAILED(rProductRef.GetPlayableName(strPlayableName)))
            return nullptr;
        return CPlayableRef_Name::Create(objReleaseVersion, CKRString(), PLAYABLE_TYPE_COUNT, strPlayableName,
                                         CQMVersion());
    }
    default:
        return nullptr;
    }
}
