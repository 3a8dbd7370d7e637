/*
 * Writes, for each save or auto-save playable of a product, an XML document into its save layer's
 * folder that names the playable it was saved from and adds only what the save changes. The static
 * entry points check each save, work out and create its folder, and then build a short-lived
 * writer instance for that one file. The instance holds the playable and an XML writer that every
 * element method writes through. The document is written in a fixed order: StartSaveDoc opens the
 * document and the <save> element, WriteSave adds its children, and EndSaveDoc closes both.
 */
#include "quillmoor/documents/CSavePlayableXMLWriter.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CProductXMLWriterElements.h"
#include "quillmoor/documents/CSavePlayableXMLParser.h"
#include "quillmoor/documents/internal/WriteNewXMLDocument.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableDesc.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

#include <algorithm>

namespace {

// <save product type name version create-time>
constexpr const char* SAVEXML_SAVE = "save";
constexpr const char* SAVEXML_SAVE_PRODUCT = "product";
constexpr const char* SAVEXML_SAVE_TYPE = "type";
constexpr const char* SAVEXML_SAVE_NAME = "name";
constexpr const char* SAVEXML_SAVE_VERSION = "version";
constexpr const char* SAVEXML_SAVE_CREATETIME = "create-time";
// save <playable release name version>
constexpr const char* SAVEXML_PLAYABLE = "playable";
// These values are taken from the saved-from playable's description, not from the save itself.
constexpr const char* SAVEXML_PLAYABLE_RELEASE = "release";
constexpr const char* SAVEXML_PLAYABLE_NAME = "name";
constexpr const char* SAVEXML_PLAYABLE_VERSION = "version";
// save <params>
constexpr const char* SAVEXML_PARAMS = "params";
// save <name locale>, save <description locale>
constexpr const char* SAVEXML_NAME = "name";
constexpr const char* SAVEXML_DESCRIPTION = "description";
// The same attribute name is passed for both the localized name elements and the description
// elements.
constexpr const char* SAVEXML_LOCALE = "locale";

// The save's layers should be its own layer in front of the saved-from playable's layers.
// Anything else is only reported: the document does not list layers.
void CheckLayers(const CPlayable& rSave, const CPlayable& rSavedFrom)
{
    const auto& vecSaveLayers = rSave.GetLayers();
    const auto& vecLayers = rSavedFrom.GetLayers();
    // For example, a save with 3 layers over a source with 2 passes the count. The source's 2
    // layers are then compared with the save's layers from index 1, which skips the save's own
    // layer at index 0. A save with 4 layers over 2 logs the count instead.
    if (vecSaveLayers.size() != vecLayers.size() + 1)
        KR_LOG(QUILLMOOR, LVL_WARN, "Save playable has %d layers and original playable has %d layers.",
               static_cast<int>(vecSaveLayers.size()), static_cast<int>(vecLayers.size()));
    else if (!std::equal(vecLayers.begin(), vecLayers.end(), vecSaveLayers.begin() + 1))
        KR_LOG(QUILLMOOR, LVL_WARN, "Save playable and original playable have mismatched layers.");
}

} // namespace

CSavePlayableXMLWriter::CSavePlayableXMLWriter(const CPlayable* pPlayable)
    : m_pPlayable(pPlayable), m_objXMLWriter("\t")
{
}

bool CSavePlayableXMLWriter::WriteSavesDirectory(const CProduct* pProduct, const CKRString& rStrDirectory)
{
    if (KR_HANDED_IN_NULL(pProduct))
        return false;
    for (const std::shared_ptr<CRelease>& spRelease : pProduct->GetReleases())
    {
        if (KR_IS_NULL(spRelease))
            continue;
        for (const std::shared_ptr<CPlayable>& spPlayable : spRelease->GetPlayables())
        {
            if (KR_IS_NULL(spPlayable))
                continue;
            // Other playable types are skipped, so a release with no saves writes nothing.
            if (spPlayable->GetType() != PLAYABLE_TYPE_SAVE && spPlayable->GetType() != PLAYABLE_TYPE_AUTO_SAVE)
                continue;
            // One broken save must not keep the others from being written.
            if (KR_CALL_FAILED(WriteSavePlayableFile(spPlayable.get(), rStrDirectory)))
                continue;
        }
    }
    // True even when every save failed, so a caller cannot learn of a failure for a single save
    // from this result.
    return true;
}

bool CSavePlayableXMLWriter::WriteSavePlayableFile(const CPlayable* pSavePlayable, const CKRString& rStrDirectory)
{
    if (KR_HANDED_IN_NULL(pSavePlayable))
        return false;
    const std::shared_ptr<CPlayable>& spSavedFromPlayable = pSavePlayable->GetSavedFromPlayable();
    if (KR_IS_NULL(spSavedFromPlayable))
        return false;
    // A save that names itself as its source would write a document pointing back at itself.
    if (spSavedFromPlayable.get() == pSavePlayable)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Save playable wasn't saved from another playable.");
        return false;
    }
    // Only logs; a layer mismatch never stops the write.
    CheckLayers(*pSavePlayable, *spSavedFromPlayable);

    const std::shared_ptr<CLayer> spLayer = pSavePlayable->GetSaveLayer();
    if (KR_IS_NULL(spLayer))
        return false;
    // Only a layer without a folder has no path from the saves folder; a folder elsewhere is
    // still the save's own and gets its document.
    const krpath pathLayerDir(spLayer->GetLayerDir().View());
    if (pathLayerDir.empty() || fs_get_relative_path(pathLayerDir, krpath(rStrDirectory.View())).empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to look up relative layer directory for '%s' from saves directory '%s'",
               spLayer->GetLayerDir().c_str(), rStrDirectory.c_str());
        return false;
    }

    const krpath pathFile = pathLayerDir / CSavePlayableXMLParser::SAVE_PLAYABLE_FILENAME;
    // Calling this again over the same folder stops here for each save already written, before the
    // readability check or any folder work.
    if (fs_exists(pathFile))
        return true;
    // Refused before the folder is made, so a save the reader would drop leaves nothing behind.
    if (!CProductXMLWriterElements::IsSavePlayableReadable(*pSavePlayable))
        return false;
    // An existing folder is reused as it is; only a missing one is created.
    if (!fs_exists(pathLayerDir) && KR_CALL_FAILED(fs_create_directories(pathLayerDir)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "fs_create_directories(%s) failed.", spLayer->GetLayerDir().c_str());
        return false;
    }

    const CKRString strFile = fs_path_text(pathFile);
    // A fresh instance per file, so one save's XML writer state never carries over to the next.
    CSavePlayableXMLWriter objWriter(pSavePlayable);
    if (KR_CALL_FAILED(objWriter.WriteSavePlayable(strFile)))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Wrote save_playable.xml file to '%s'", strFile.c_str());
    // Success is reported only once the file is actually found on disk after the writer returned.
    if (KR_IS_FALSE(fs_exists(pathFile)))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "New file exists '%s'", strFile.c_str());
    return true;
}

bool CSavePlayableXMLWriter::WriteSavePlayable(const CKRString& rStrFilename)
{
    // If StartSaveDoc fails, it does so before StartDocument, so returning early never leaves an
    // opened document unclosed.
    return WriteNewXMLDocument(m_objXMLWriter, rStrFilename, [this](CDataConsumer* pOutput) {
        if (KR_CALL_FAILED(StartSaveDoc(pOutput)))
            return false;
        // The document is closed even after a failure, so the writer's state stays whole.
        const bool bWritten = !KR_CALL_FAILED(WriteSave());
        EndSaveDoc();
        return bWritten;
    });
}

bool CSavePlayableXMLWriter::StartSaveDoc(CDataConsumer* pOutputConsumer)
{
    if (KR_HANDED_IN_NULL(pOutputConsumer) || KR_IS_NULL(m_pPlayable))
        return false;
    // The release and product are resolved before anything is written, so a missing one leaves the
    // output untouched.
    const std::shared_ptr<CRelease> spRelease = m_pPlayable->GetRelease();
    if (KR_IS_NULL(spRelease))
        return false;
    const std::shared_ptr<CProduct> spProduct = spRelease->GetProduct();
    if (KR_IS_NULL(spProduct))
        return false;

    m_objXMLWriter.StartDocument(pOutputConsumer);
    CXMLAttributeList attributes;
    attributes.Add(SAVEXML_SAVE_PRODUCT, spProduct->GetName());
    // The type text is what separates a save from an auto-save in the document.
    attributes.Add(SAVEXML_SAVE_TYPE, ToString(m_pPlayable->GetType()));
    attributes.Add(SAVEXML_SAVE_NAME, m_pPlayable->GetName());
    attributes.Add(SAVEXML_SAVE_VERSION, m_pPlayable->GetVersion().ToString());
    // The create-time attribute is left out entirely when this text comes back empty.
    const CKRString strCreateTime = CProductXMLWriterElements::GetCreateTimeText(*m_pPlayable);
    if (!strCreateTime.empty())
        attributes.Add(SAVEXML_SAVE_CREATETIME, strCreateTime);
    // The <save> element stays open here; the EndElement call in EndSaveDoc closes it after the
    // children are written.
    m_objXMLWriter.StartElement(SAVEXML_SAVE, attributes);
    return true;
}

bool CSavePlayableXMLWriter::WriteSave()
{
    if (KR_IS_NULL(m_pPlayable))
        return false;
    // Children are written in the order playable, params, names, descriptions. The ||
    // short-circuits, so the first failure skips the remaining elements.
    if (KR_CALL_FAILED(WriteSavedFromPlayable(m_pPlayable->GetSavedFromPlayable().get())) ||
        KR_CALL_FAILED(WriteSaveParams(m_pPlayable)) || KR_CALL_FAILED(WriteSaveNames(m_pPlayable)) ||
        KR_CALL_FAILED(WriteSaveDescriptions(m_pPlayable)))
        return false;
    return true;
}

bool CSavePlayableXMLWriter::EndSaveDoc()
{
    // Relies on StartSaveDoc having opened exactly one element; it never reports failure.
    m_objXMLWriter.EndElement();
    m_objXMLWriter.EndDocument();
    return true;
}

bool CSavePlayableXMLWriter::WriteSavedFromPlayable(const CPlayable* pPlayable)
{
    if (KR_HANDED_IN_NULL(pPlayable))
        return false;
    CPlayableDesc objDesc;
    // If the description cannot be filled, no <playable> element is written and the whole save
    // fails.
    if (KR_CALL_FAILED(pPlayable->GetPlayableDesc(objDesc)))
        return false;
    CXMLAttributeList attributes;
    attributes.Add(SAVEXML_PLAYABLE_RELEASE, objDesc.GetRelease().ToString());
    attributes.Add(SAVEXML_PLAYABLE_NAME, objDesc.GetName());
    attributes.Add(SAVEXML_PLAYABLE_VERSION, objDesc.GetVersion().ToString());
    // An empty text gives an element that carries only attributes.
    m_objXMLWriter.WriteElement(SAVEXML_PLAYABLE, attributes, CKRString());
    return true;
}

// Parameters equal to the saved-from playable's are taken over from it when read. Empty
// parameters that differ are written as an empty element, which reads back as empty.
bool CSavePlayableXMLWriter::WriteSaveParams(const CPlayable* pPlayable)
{
    if (KR_HANDED_IN_NULL(pPlayable))
        return false;
    const std::shared_ptr<CPlayable>& spSavedFromPlayable = pPlayable->GetSavedFromPlayable();
    // Parameters equal to the source's produce no element. A null source also writes nothing,
    // although WriteSave has already failed on that case.
    if (spSavedFromPlayable && spSavedFromPlayable->GetParameters() != pPlayable->GetParameters())
        m_objXMLWriter.WriteElement(SAVEXML_PARAMS, pPlayable->GetParameters());
    return true;
}

bool CSavePlayableXMLWriter::WriteSaveNames(const CPlayable* pPlayable)
{
    if (KR_HANDED_IN_NULL(pPlayable))
        return false;
    CProductXMLWriterElements::WriteLocalizedTexts(m_objXMLWriter, SAVEXML_NAME, SAVEXML_LOCALE,
                                                   pPlayable->GetLocalizedNames());
    return true;
}

bool CSavePlayableXMLWriter::WriteSaveDescriptions(const CPlayable* pPlayable)
{
    if (KR_HANDED_IN_NULL(pPlayable))
        return false;
    CProductXMLWriterElements::WriteLocalizedTexts(m_objXMLWriter, SAVEXML_DESCRIPTION, SAVEXML_LOCALE,
                                                   pPlayable->GetLocalizedDescriptions());
    return true;
}
