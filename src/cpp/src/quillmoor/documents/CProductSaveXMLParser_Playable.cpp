// The playable element of the save document reader and its layers.

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CProductSaveXMLParser_Handlers.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"

// A null parent or release gives no parser. The constructor passes false as the network flag, so a
// save document is always read as a local one.
std::shared_ptr<CXMLEltParse_product_save_release_playable> CXMLEltParse_product_save_release_playable::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spRelease))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_save_release_playable>(
        new CXMLEltParse_product_save_release_playable(spParentParser, spRelease));
}

CXMLEltParse_product_save_release_playable::CXMLEltParse_product_save_release_playable(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease)
    : CXMLEltParse_product_release_playable(spParentParser, spRelease, false)
{
}

// Called once for each layer child in document order, and only the first call relocates; for
// example, layers A, B and C get true, false and false.
std::shared_ptr<CXMLElementParser> CXMLEltParse_product_save_release_playable::CreateLayerParser()
{
    // The save's own layer comes first; the later ones are the layers it was saved from.
    const bool bRelocate = m_bFirstLayer;
    m_bFirstLayer = false;
    // The layer parser writes through the address of this playable parser's error flag, so a layer
    // name that does not resolve makes this playable's end tag drop it.
    return CXMLEltParse_product_save_release_playable_layer::Create(shared_from_this(), m_spPlayable, &m_bParseError,
                                                                    bRelocate);
}

std::shared_ptr<CXMLEltParse_product_save_release_playable_layer>
CXMLEltParse_product_save_release_playable_layer::Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                         const std::shared_ptr<CPlayable>& spPlayable,
                                                         bool* pbParseError, bool bRelocate)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spPlayable) || KR_HANDED_IN_NULL(pbParseError))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_save_release_playable_layer>(
        new CXMLEltParse_product_save_release_playable_layer(spParentParser, spPlayable, pbParseError, bRelocate));
}

CXMLEltParse_product_save_release_playable_layer::CXMLEltParse_product_save_release_playable_layer(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CPlayable>& spPlayable,
    bool* pbParseError, bool bRelocate)
    : CXMLEltParse_product_release_playable_layer(spParentParser, spPlayable, pbParseError), m_bRelocate(bRelocate)
{
}

// Runs after the named layer has resolved and before it joins the playable; returning false stops
// the parse. Layers after the first pass through unchanged.
bool CXMLEltParse_product_save_release_playable_layer::PrepareLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer)
{
    if (!m_bRelocate)
        return true;
    std::shared_ptr<CLayer> spLayer = spNamedLayer->GetLayer();
    if (KR_IS_NULL(spLayer))
        return false;
    // The save's files lie in the folder its playable's hash names, beside the folders of
    // the layers given by hash. A missing or malformed hash names no folder.
    CKRString strLayerHashDir;
    CLayer::GetDirName(m_spPlayable->GetHash(), strLayerHashDir);
    if (KR_IS_FALSE(!strLayerHashDir.empty()))
        return false;
    // Keeps the parent of the layer's current folder and replaces the last part with the hash's
    // folder name; for example <saves>/x becomes <saves>/<folder of the playable hash>.
    const krpath pathLayerDir = krpath(spLayer->GetLayerDir().View()).parent_path() / krpath(strLayerHashDir.View());
    return spLayer->SetLayerDir(fs_path_text(pathLayerDir));
}
