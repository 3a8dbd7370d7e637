/*
 * Builds one line of text from the product name, release version and playable name, leaving out
 * the hash, owner, type and version.
 */
#include "quillmoor/model/CPlayableDesc.h"

CKRString CPlayableDesc::ToString() const
{
    return CKRString::FormatString("product=%s release=%s name=%s", m_strProduct.c_str(),
                                   m_objRelease.ToString().c_str(), m_strName.c_str());
}
