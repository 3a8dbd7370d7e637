#pragma once
// The parameter text of a save or mod playable: <params> in a save description, whose text
// replaces what the save took over and makes the save its own client (an empty one gives
// empty parameters); <parameters> in a mod description, which must have text.

#include "krcommon/CXMLElementParser.h"

#include <memory>

class CPlayable;
class CProduct;

enum PlayableParamsKind
{
    PLAYABLE_PARAMS_SAVE = 0,
    PLAYABLE_PARAMS_MOD = 1,
};

template <PlayableParamsKind eKind>
class CXMLEltParse_PlayableParams : public CXMLElementParser
{
public:
    // Every argument is required.
    static std::shared_ptr<CXMLEltParse_PlayableParams> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CProduct>& spProduct,
        const std::shared_ptr<CPlayable>& spPlayable);
    // Takes no attributes.
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleCharData(const CKRString& rStrCharData) override;
    bool HandleEnd() override;

private:
    CXMLEltParse_PlayableParams(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                const std::shared_ptr<CProduct>& spProduct,
                                const std::shared_ptr<CPlayable>& spPlayable);

    std::shared_ptr<CProduct> m_spProduct;
    std::shared_ptr<CPlayable> m_spPlayable;
    CKRString m_strParams;
};

extern template class CXMLEltParse_PlayableParams<PLAYABLE_PARAMS_SAVE>;
extern template class CXMLEltParse_PlayableParams<PLAYABLE_PARAMS_MOD>;
