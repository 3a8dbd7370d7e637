// The playable reference as a product reference on the wire: it lives with the wire's
// product references, which the model below does not know.

#include "quillmoor/model/CPlayableRef_Hash.h"

#include "quillmoor/protocol/CCWProductRef.h"

bool CPlayableRef_Hash::ToCWProductRef(const CKRString& strProductName, CCWProductRef& rRef) const
{
    rRef = CCWProductRef::CreatePlayableHash(strProductName, m_strHash);
    return true;
}
