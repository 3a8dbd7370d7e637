// The playable reference as a product reference on the wire: it lives with the wire's
// product references, which the model below does not know.

#include "quillmoor/model/CPlayableRef_Name.h"

#include "quillmoor/protocol/CCWProductRef.h"

bool CPlayableRef_Name::ToCWProductRef(const CKRString& strProductName, CCWProductRef& rRef) const
{
    rRef = CCWProductRef::CreatePlayableName(strProductName, m_objReleaseVersion, m_strName);
    return true;
}
