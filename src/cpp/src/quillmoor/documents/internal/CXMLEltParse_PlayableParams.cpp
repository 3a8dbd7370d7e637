/*
 * Reads the parameter text of a save's params element or a mod's parameters element into the
 * playable that Create was given. Create refuses a null parent, product or playable. HandleStart
 * refuses any attribute, and HandleCharData collects the text. HandleEnd stores the text on the
 * playable and, for a save, also resets the client playable.
 */
#include "quillmoor/documents/internal/CXMLEltParse_PlayableParams.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/XMLAttributeChecks.h"
#include "quillmoor/model/CPlayable.h"

namespace {

// Also the name the base parser is built with, so the attribute check and the log messages show
// it.
constexpr const char* ElementName(PlayableParamsKind eKind)
{
    return eKind == PLAYABLE_PARAMS_SAVE ? "params" : "parameters";
}

// The checks name the playable as each document's handler calls it.
constexpr const char* PlayableArgumentName(PlayableParamsKind eKind)
{
    return eKind == PLAYABLE_PARAMS_SAVE ? "spSavePlayable" : "spModPlayable";
}

// Names the playable in the null check at the element's end, as PlayableArgumentName does at
// creation.
constexpr const char* PlayableMemberName(PlayableParamsKind eKind)
{
    return eKind == PLAYABLE_PARAMS_SAVE ? "m_spSavePlayable" : "m_spModPlayable";
}

} // namespace

template <PlayableParamsKind eKind>
std::shared_ptr<CXMLEltParse_PlayableParams<eKind>> CXMLEltParse_PlayableParams<eKind>::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CProduct>& spProduct,
    const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spProduct) || KR_HANDED_IN_NULL_NAMED(spPlayable, PlayableArgumentName(eKind)))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_PlayableParams>(
        new CXMLEltParse_PlayableParams(spParentParser, spProduct, spPlayable));
}

template <PlayableParamsKind eKind>
CXMLEltParse_PlayableParams<eKind>::CXMLEltParse_PlayableParams(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CProduct>& spProduct,
    const std::shared_ptr<CPlayable>& spPlayable)
    : CXMLElementParser(ElementName(eKind), spParentParser), m_spProduct(spProduct), m_spPlayable(spPlayable)
{
}

template <PlayableParamsKind eKind>
bool CXMLEltParse_PlayableParams<eKind>::HandleStart(const XMLAttributeMap& mapAttributes)
{
    // nullptr with a count of 0 lists no allowed attributes, so any attribute on the element fails
    // the parse.
    return AreKnownAttributes(mapAttributes, nullptr, 0, ElementName(eKind));
}

template <PlayableParamsKind eKind>
bool CXMLEltParse_PlayableParams<eKind>::HandleCharData(const CKRString& rStrCharData)
{
    // Appends rather than assigns, so text handed over in several pieces is joined; with no text
    // at all m_strParams stays empty.
    m_strParams += rStrCharData;
    return true;
}

template <PlayableParamsKind eKind>
bool CXMLEltParse_PlayableParams<eKind>::HandleEnd()
{
    if (KR_IS_NULL_NAMED(m_spPlayable, PlayableMemberName(eKind)))
        return false;
    // A save written with empty parameters must read back, so only a mod's are refused.
    if (eKind == PLAYABLE_PARAMS_MOD && m_strParams.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Playable has %s tag but contains no params text.", ElementName(eKind));
        return false;
    }
    // SetParameters runs before ResetClientPlayable, so a failing set returns before the client
    // playable is touched.
    if (KR_CALL_FAILED(m_spPlayable->SetParameters(m_strParams)))
        return false;
    // Own parameters make the save run as its own client.
    if (eKind == PLAYABLE_PARAMS_SAVE && KR_CALL_FAILED(m_spPlayable->ResetClientPlayable()))
        return false;
    return true;
}

// The template is defined only in this file, so these two instantiations, matched by the extern
// declarations, are the only kinds that link.
template class CXMLEltParse_PlayableParams<PLAYABLE_PARAMS_SAVE>;
template class CXMLEltParse_PlayableParams<PLAYABLE_PARAMS_MOD>;
