#pragma once
// The element handlers of the save description reader, one class per element path.

#include "krcommon/CXMLElementParser.h"
#include "quillmoor/documents/internal/CXMLEltParse_ItemDocument.h"
#include "quillmoor/documents/internal/CXMLEltParse_PlayableParams.h"
#include "quillmoor/documents/internal/CXMLEltParse_PlayableText.h"
#include "quillmoor/model/CQMVersion.h"
#include "quillmoor/model/PlayableType.h"

#include <memory>

class CNamedLayer;
class CPlayable;
class CPlayableDesc;
class CProduct;
class CRelease;

// What <save> says of the save playable, handed to <playable>, which makes it.
struct CSaveArgs
{
    PlayableType m_eType = PLAYABLE_TYPE_COUNT;
    CKRString m_strName;
    CKRString m_strVersion;
    CKRString m_strCreateTime;
    std::shared_ptr<CNamedLayer> m_spLayer; // the save folder's own layer
};

class CXMLEltParse_save : public CXMLElementParser
{
public:
    static constexpr const char* ELEMENT_NAME = "save";

    static std::shared_ptr<CXMLEltParse_save> Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                     const std::shared_ptr<CProduct>& spProduct);
    // Checks the save's attributes and makes its folder's layer.
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    // Adds the save layer and the save playable to the release, when a playable was made.
    bool HandleEnd() override;
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override;

private:
    CXMLEltParse_save(const std::shared_ptr<CXMLElementParser>& spParentParser,
                      const std::shared_ptr<CProduct>& spProduct);

    std::shared_ptr<CProduct> m_spProduct;
    CSaveArgs m_objSaveArgs;
    std::shared_ptr<CPlayable> m_spPlayable;
    std::shared_ptr<CRelease> m_spRelease;
};

using CXMLEltParse_DocSavePlayable = CXMLEltParse_ItemDocument<CXMLEltParse_save>;

class CXMLEltParse_save_playable : public CXMLElementParser
{
public:
    // pspPlayable and pspRelease: the <save> handler's save playable and release, filled here.
    static std::shared_ptr<CXMLEltParse_save_playable> Create(std::shared_ptr<CPlayable>* pspPlayable,
                                                              std::shared_ptr<CRelease>* pspRelease,
                                                              const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                              const std::shared_ptr<CProduct>& spProduct,
                                                              const CSaveArgs& rSaveArgs);
    // Finds the playable the save was saved from and makes the save playable from it.
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleEnd() override { return true; }

private:
    CXMLEltParse_save_playable(std::shared_ptr<CPlayable>* pspPlayable, std::shared_ptr<CRelease>* pspRelease,
                               const std::shared_ptr<CXMLElementParser>& spParentParser,
                               const std::shared_ptr<CProduct>& spProduct, const CSaveArgs& rSaveArgs);
    // False on an error; true with an empty result when nothing suitable exists.
    bool FindSavedFromPlayable(const CQMVersion& objRelease, const CKRString& strName, const CQMVersion& objVersion,
                               std::shared_ptr<CPlayable>& rSpFound, CPlayableDesc& rFoundDesc) const;
    bool MakeSavePlayable(const std::shared_ptr<CPlayable>& spSavedFrom);

    std::shared_ptr<CPlayable>* m_pspPlayable;
    std::shared_ptr<CRelease>* m_pspRelease;
    std::shared_ptr<CProduct> m_spProduct;
    CSaveArgs m_objSaveArgs;
};

using CXMLEltParse_save_params = CXMLEltParse_PlayableParams<PLAYABLE_PARAMS_SAVE>;
using CXMLEltParse_save_name = CXMLEltParse_PlayableText<PLAYABLE_TEXT_NAME>;
using CXMLEltParse_save_description = CXMLEltParse_PlayableText<PLAYABLE_TEXT_DESCRIPTION>;
