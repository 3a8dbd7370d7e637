/*
 * Reads one localized name or description. HandleStart takes the required locale, HandleCharData
 * gathers the text into the member Text() selects, and HandleEnd adds the pair to the playable
 * when there is one.
 */
#include "quillmoor/documents/internal/CXMLEltParse_PlayableText.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CProductXMLParser_Handlers.h"
#include "quillmoor/documents/internal/XMLAttributeChecks.h"
#include "quillmoor/model/CPlayable.h"

namespace {

const char* const LOCALE_ATTRIBUTE = "locale";

// Also the element name given to the base parser, and so the name shown in the checks' messages.
constexpr const char* ElementName(PlayableTextKind eKind)
{
    return eKind == PLAYABLE_TEXT_NAME ? "name" : "description";
}

} // namespace

template <PlayableTextKind eKind>
std::shared_ptr<CXMLEltParse_PlayableText<eKind>> CXMLEltParse_PlayableText<eKind>::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spParentParser))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_PlayableText>(new CXMLEltParse_PlayableText(spParentParser, spPlayable));
}

template <PlayableTextKind eKind>
CXMLEltParse_PlayableText<eKind>::CXMLEltParse_PlayableText(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                            const std::shared_ptr<CPlayable>& spPlayable)
    : CXMLElementParser(ElementName(eKind), spParentParser), m_spPlayable(spPlayable)
{
}

template <PlayableTextKind eKind>
bool CXMLEltParse_PlayableText<eKind>::HandleStart(const XMLAttributeMap& mapAttributes)
{
    // locale is the only allowed attribute; any other attribute fails before the locale is read.
    if (!AreKnownAttributes(mapAttributes, {LOCALE_ATTRIBUTE}, ElementName(eKind)))
        return false;
    m_strLocale = AttributeOrEmpty(mapAttributes, LOCALE_ATTRIBUTE);
    // IsRequiredPresent sees only the string, so it is what refuses an element without a locale.
    return IsRequiredPresent(m_strLocale, ElementName(eKind), LOCALE_ATTRIBUTE);
}

template <PlayableTextKind eKind>
bool CXMLEltParse_PlayableText<eKind>::HandleCharData(const CKRString& rStrCharData)
{
    // Appends each piece, so text split over several calls is joined.
    Text() += rStrCharData;
    return true;
}

template <PlayableTextKind eKind>
bool CXMLEltParse_PlayableText<eKind>::HandleEnd()
{
    // Only names need text: an empty description such as one with locale "en" and no content still
    // goes on with empty text.
    if (eKind == PLAYABLE_TEXT_NAME && m_strName.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Playable has %s tag but contains no name text.", ElementName(eKind));
        return false;
    }
    // Without a playable the element has still passed every check, and its text is dropped with
    // success.
    if (!m_spPlayable)
        return true;
    if (eKind == PLAYABLE_TEXT_NAME)
        return !KR_CALL_FAILED(m_spPlayable->AddLocalizedName(m_strLocale, m_strName));
    return !KR_CALL_FAILED(m_spPlayable->AddLocalizedDescription(m_strLocale, m_strDescription));
}

// Only these two kinds are instantiated, to match the extern declarations in the header.
template class CXMLEltParse_PlayableText<PLAYABLE_TEXT_NAME>;
template class CXMLEltParse_PlayableText<PLAYABLE_TEXT_DESCRIPTION>;
