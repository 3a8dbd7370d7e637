#pragma once
// The element handlers of the mod description reader, one class per element path.

#include "krcommon/CXMLElementParser.h"
#include "quillmoor/documents/internal/CXMLEltParse_ItemDocument.h"
#include "quillmoor/documents/internal/CXMLEltParse_PlayableParams.h"
#include "quillmoor/documents/internal/CXMLEltParse_PlayableText.h"
#include "quillmoor/model/PlayableType.h"

#include <memory>

class CNamedLayer;
class CPlayable;
class CProduct;
class CRelease;

// What <mod> says of the mod playable.
struct CModArgs
{
    PlayableType m_eType = PLAYABLE_TYPE_COUNT;
    CKRString m_strName;
    CKRString m_strRelease;
    std::shared_ptr<CNamedLayer> m_spLayer; // the mod folder's own layer
};

class CXMLEltParse_mod : public CXMLElementParser
{
public:
    static constexpr const char* ELEMENT_NAME = "mod";

    static std::shared_ptr<CXMLEltParse_mod> Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                    const std::shared_ptr<CProduct>& spProduct);
    // Checks the attributes, picks the release and makes the mod playable with its folder's layer.
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    // Adds the mod layer and the mod playable to the picked release.
    bool HandleEnd() override;
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override;

private:
    CXMLEltParse_mod(const std::shared_ptr<CXMLElementParser>& spParentParser,
                     const std::shared_ptr<CProduct>& spProduct);
    // The release of that version, else the newest one; false when the product has none.
    bool PickRelease();

    std::shared_ptr<CProduct> m_spProduct;
    CModArgs m_objModArgs;
    std::shared_ptr<CPlayable> m_spPlayable;
    std::shared_ptr<CRelease> m_spRelease;
};

using CXMLEltParse_DocModPlayable = CXMLEltParse_ItemDocument<CXMLEltParse_mod>;

class CXMLEltParse_mod_layer : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_mod_layer> Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                          const std::shared_ptr<CPlayable>& spPlayable);
    // Appends the release's named layer; a name the release lacks is logged and left out.
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleEnd() override { return true; }

private:
    CXMLEltParse_mod_layer(const std::shared_ptr<CXMLElementParser>& spParentParser,
                           const std::shared_ptr<CPlayable>& spPlayable);

    std::shared_ptr<CPlayable> m_spPlayable;
};

using CXMLEltParse_mod_params = CXMLEltParse_PlayableParams<PLAYABLE_PARAMS_MOD>;
using CXMLEltParse_mod_name = CXMLEltParse_PlayableText<PLAYABLE_TEXT_NAME>;
using CXMLEltParse_mod_description = CXMLEltParse_PlayableText<PLAYABLE_TEXT_DESCRIPTION>;
