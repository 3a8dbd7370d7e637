// A warehouse reference made into a reference into a loaded product: it lives with the wire's
// product references, which the model below does not know.

#include "quillmoor/model/CPlayableRef.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CCWProductRef.h"

// Not yet built: no warehouse reference names an installed playable, so every one is
// installed anew.
std::shared_ptr<CPlayableRef> CPlayableRef::CreateFromCWProductRef(const CCWProductRef& rProductRef)
{
    KR_LOG(QUILLMOOR, 1, "No playable reference made from product reference '%s'", rProductRef.GetRefString().c_str());
    return nullptr;
}
