/*
 * Writes one product's save document through the shared product XML elements writer. The static
 * entry checks the product and makes a one-shot writer. That writer refuses a product that could
 * not be read back as a save document, then lets the elements writer write the document while this
 * class supplies what each release holds. A release gets its playables' save layers, then its
 * playables, then its locales, and any failure stops the write.
 */
#include "quillmoor/documents/CProductSaveXMLWriter.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

// Indents with tabs. m_objElements is built on m_objXMLWriter, so the writer member must be
// declared before it, as it is.
CProductSaveXMLWriter::CProductSaveXMLWriter(const CProduct* pProduct)
    : m_pProduct(pProduct), m_objXMLWriter("\t"), m_objElements(m_objXMLWriter)
{
}

bool CProductSaveXMLWriter::WriteProductFile(const std::shared_ptr<CProduct>& spProduct, const CKRString& rStrFilename)
{
    return WriteProductFile(spProduct.get(), rStrFilename);
}

bool CProductSaveXMLWriter::WriteProductFile(const CProduct* pProduct, const CKRString& rStrFilename)
{
    if (KR_HANDED_IN_NULL(pProduct))
        return false;
    CProductSaveXMLWriter objWriter(pProduct);
    if (KR_CALL_FAILED(objWriter.WriteProductFile(rStrFilename)))
        return false;
    return true;
}

bool CProductSaveXMLWriter::WriteProductFile(const CKRString& rStrFilename)
{
    if (KR_IS_NULL(m_pProduct))
        return false;
    if (!CProductXMLWriterElements::IsReadable(*m_pProduct, CProductXMLWriterElements::SAVE_DOCUMENT))
        return false;
    return m_objElements.WriteProductDocument(*m_pProduct, rStrFilename,
                                              [this](const std::shared_ptr<CRelease>& spRelease) {
                                                  return WriteReleaseContents(spRelease);
                                              });
}

bool CProductSaveXMLWriter::WriteReleaseContents(const std::shared_ptr<CRelease>& spRelease)
{
    // Short-circuits: layers come before playables and locales, and a failure skips the rest.
    return !(KR_CALL_FAILED(WriteReleaseLayers(spRelease)) || KR_CALL_FAILED(WritePlayables(spRelease)) ||
             KR_CALL_FAILED(WriteLocales(spRelease)));
}

// Only the layers that hold the saves' own files, grouped by playable.
bool CProductSaveXMLWriter::WriteReleaseLayers(const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spRelease))
        return false;
    // A playable without a save layer fails the whole release. For each playable, every named
    // layer of the release is scanned, and each one whose layer is that playable's save layer is
    // written.
    for (const std::shared_ptr<CPlayable>& spPlayable : spRelease->GetPlayables())
    {
        if (KR_IS_NULL(spPlayable))
            return false;
        const std::shared_ptr<CLayer> spSaveLayer = spPlayable->GetSaveLayer();
        if (KR_IS_NULL(spSaveLayer))
            return false;
        for (const std::shared_ptr<CNamedLayer>& spNamedLayer : spRelease->GetLayers())
        {
            if (KR_IS_NULL(spNamedLayer))
                return false;
            if (spNamedLayer->GetLayer() == spSaveLayer && KR_CALL_FAILED(WriteReleaseLayer(spNamedLayer)))
                return false;
        }
    }
    return true;
}

bool CProductSaveXMLWriter::WriteReleaseLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer)
{
    if (KR_HANDED_IN_NULL(spNamedLayer))
        return false;
    const std::shared_ptr<CLayer>& spLayer = spNamedLayer->GetLayer();
    if (KR_IS_NULL(spLayer))
        return false;
    // A save's layer lies in the folder its hash names: no folder is written.
    m_objElements.WriteReleaseLayer(*spNamedLayer, *spLayer, CKRString());
    return true;
}
