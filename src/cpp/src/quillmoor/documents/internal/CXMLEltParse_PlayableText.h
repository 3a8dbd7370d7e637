#pragma once
// A localised name or description of a playable, read alike in product, save and mod
// documents: <name locale="..."> or <description locale="...">. The playable may be missing
// (a save's text before its <playable>); the text is then checked and dropped.

#include "krcommon/CXMLElementParser.h"

#include <memory>

class CPlayable;

enum PlayableTextKind
{
    PLAYABLE_TEXT_NAME = 0,
    PLAYABLE_TEXT_DESCRIPTION = 1,
};

template <PlayableTextKind eKind>
class CXMLEltParse_PlayableText : public CXMLElementParser
{
public:
    // Refuses a missing parent only.
    static std::shared_ptr<CXMLEltParse_PlayableText> Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                             const std::shared_ptr<CPlayable>& spPlayable);
    // The locale alone, required.
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleCharData(const CKRString& rStrCharData) override;
    // A name must have text; a second text for one locale is refused.
    bool HandleEnd() override;

private:
    CXMLEltParse_PlayableText(const std::shared_ptr<CXMLElementParser>& spParentParser,
                              const std::shared_ptr<CPlayable>& spPlayable);

    // The text read so far: the name's or the description's.
    CKRString& Text() { return eKind == PLAYABLE_TEXT_NAME ? m_strName : m_strDescription; }

    std::shared_ptr<CPlayable> m_spPlayable;
    CKRString m_strLocale;
    CKRString m_strName;
    CKRString m_strDescription;
};

extern template class CXMLEltParse_PlayableText<PLAYABLE_TEXT_NAME>;
extern template class CXMLEltParse_PlayableText<PLAYABLE_TEXT_DESCRIPTION>;
