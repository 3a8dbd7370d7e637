/*
 * Writes a product document from a CProduct. The static WriteProductFile calls each build a writer
 * for a single call. Its instance WriteProductFile first checks that the product would be readable
 * and, for a new file, that the name is free. Next it files the saves, and only then does
 * CProductXMLWriterElements write the document, with WriteReleaseContents as the callback that
 * fills a release. The writer and its element helper both emit through the one m_objXMLWriter.
 */
#include "quillmoor/documents/CProductXMLWriter.h"

#include "krcommon/CFileReplacer.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CProductXMLParser_Names.h"
#include "quillmoor/documents/internal/WriteNewXMLDocument.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

// m_objElements keeps a reference to m_objXMLWriter. This works only because the header declares
// the XML writer first, so it is constructed first.
CProductXMLWriter::CProductXMLWriter(const CProduct* pProduct, DocumentFile eFile)
    : m_pProduct(pProduct), m_eFile(eFile), m_objXMLWriter("\t"), m_objElements(m_objXMLWriter)
{
}

bool CProductXMLWriter::WriteProductFile(const CProduct* pProduct, const CKRString& rStrFilename)
{
    return WriteDocument(pProduct, rStrFilename, DOCUMENT_NEW_FILE);
}

// The replacer's temporary file already exists, so this path skips the free-name check in the
// instance WriteProductFile.
bool CProductXMLWriter::WriteProductFile(const CProduct* pProduct, const CFileReplacer& rReplacer)
{
    return WriteDocument(pProduct, fs_path_text(rReplacer.GetTempPath()), DOCUMENT_REPLACER_TEMPORARY);
}

bool CProductXMLWriter::WriteDocument(const CProduct* pProduct, const CKRString& rStrFilename, DocumentFile eFile)
{
    if (KR_HANDED_IN_NULL(pProduct))
        return false;
    // Each call gets a fresh writer, so no XML or element state carries over between documents.
    CProductXMLWriter objWriter(pProduct, eFile);
    if (KR_CALL_FAILED(objWriter.WriteProductFile(rStrFilename)))
        return false;
    return true;
}

bool CProductXMLWriter::WriteProductFile(const CKRString& rStrFilename)
{
    if (KR_IS_NULL(m_pProduct))
        return false;
    // Before anything moves on disk: saves are not filed for a document that can't be written.
    if (!CProductXMLWriterElements::IsReadable(*m_pProduct, CProductXMLWriterElements::PRODUCT_DOCUMENT))
        return false;
    // The file is refused before saves are filed, not after they moved.
    if (m_eFile == DOCUMENT_NEW_FILE && !IsFileNameFree(rStrFilename))
        return false;
    if (KR_CALL_FAILED(WriteSaves()))
        return false;
    return m_objElements.WriteProductDocument(*m_pProduct, rStrFilename,
                                              [this](const std::shared_ptr<CRelease>& spRelease) {
                                                  return WriteReleaseContents(spRelease);
                                              },
                                              m_eFile);
}

// The || chain short-circuits: the first part that fails skips the parts after it, and the release
// reports false.
bool CProductXMLWriter::WriteReleaseContents(const std::shared_ptr<CRelease>& spRelease)
{
    // Layers before playables: a playable's layer names must be known when it is read.
    return !(KR_CALL_FAILED(WriteExtensionPath(spRelease)) || KR_CALL_FAILED(WriteReleaseLayers(spRelease)) ||
             KR_CALL_FAILED(WritePlayables(spRelease)) || KR_CALL_FAILED(WriteLocales(spRelease)));
}

bool CProductXMLWriter::WriteExtensionPath(const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spRelease))
        return false;
    // The element is written even when the extension is empty; the parser then sets an empty path.
    m_objXMLWriter.WriteElement(PRODUCTXML_EXTENSIONPATH, spRelease->GetExtension());
    return true;
}

bool CProductXMLWriter::WriteReleaseLayers(const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spRelease))
        return false;
    const krpath pathProductDir(m_pProduct->GetProductDirectory().View());
    // A null named layer or layer ends the write with false, after any earlier layers have already
    // been emitted.
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : spRelease->GetLayers())
    {
        if (KR_IS_NULL(spNamedLayer))
            return false;
        const std::shared_ptr<CLayer>& spLayer = spNamedLayer->GetLayer();
        if (KR_IS_NULL(spLayer))
            return false;
        CKRString strDirectory;
        // A fixed-directory layer stores its directory relative to the product directory, which
        // the parser's ResolveLayerDirectory joins back on. Other layers pass an empty directory.
        if (spLayer->HasFixedDir())
            strDirectory = fs_path_text(fs_get_relative_path(krpath(spLayer->GetLayerDir().View()), pathProductDir));
        m_objElements.WriteReleaseLayer(*spNamedLayer, *spLayer, strDirectory);
    }
    return true;
}
