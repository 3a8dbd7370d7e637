/*
 * Emits the elements of a product document through a CXMLWriter held by reference, so every call
 * writes into whatever document that writer has open. StartProductDoc opens the document and its
 * product element, and EndProductDoc closes them. StartRelease opens a release and leaves closing
 * it to the caller. WritePlayable writes a playable's attributes, then its client playable,
 * parameters, layer names, names and descriptions; WriteLocales writes a release's locale pairs.
 * WriteNewDocument creates the output file and reports the XML writer's errors around a write
 * callback.
 */
#include "quillmoor/documents/CProductXMLWriterElements.h"

#include "krcommon/CBool.h"
#include "krcommon/CMemMapFileStream.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProductXMLParser_Names.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

namespace {

// The create time's text while none was set.
constexpr const char* NO_CREATE_TIME = "not-a-date-time";

} // namespace

// A null consumer fails before anything is written. Otherwise the product element stays open until
// EndProductDoc.
bool CProductXMLWriterElements::StartProductDoc(CDataConsumer* pOutputConsumer, const CProduct& rProduct)
{
    if (KR_HANDED_IN_NULL(pOutputConsumer))
        return false;
    m_rXMLWriter.StartDocument(pOutputConsumer);
    CXMLAttributeList attributes;
    attributes.Add(PRODUCTXML_PRODUCT_NAME, rProduct.GetName());
    m_rXMLWriter.StartElement(PRODUCTXML_PRODUCT, attributes);
    return true;
}

bool CProductXMLWriterElements::EndProductDoc()
{
    // Closes the innermost open element. That is the product element only when every element
    // opened since has been closed.
    m_rXMLWriter.EndElement();
    m_rXMLWriter.EndDocument();
    return true;
}

// The playable reports an unset create time as fixed text. This turns that text into empty, so
// WritePlayable leaves the attribute out.
CKRString CProductXMLWriterElements::GetCreateTimeText(const CPlayable& rPlayable)
{
    const CKRString strCreateTime = rPlayable.GetCreateTimeString();
    return strCreateTime == NO_CREATE_TIME ? CKRString() : strCreateTime;
}

void CProductXMLWriterElements::StartRelease(const CRelease& rRelease)
{
    CXMLAttributeList attributes;
    attributes.Add(PRODUCTXML_RELEASE_VERSION, rRelease.GetVersion().ToString());
    // Updating is written only when true; a release that is not updating has no such attribute at
    // all.
    if (rRelease.IsUpdating())
        attributes.Add(PRODUCTXML_RELEASE_UPDATING, CBool::ToString(true));
    m_rXMLWriter.StartElement(PRODUCTXML_RELEASE, attributes);
}

bool CProductXMLWriterElements::WritePlayable(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    CXMLAttributeList attributes;
    if (!spPlayable->GetHash().empty())
        attributes.Add(PRODUCTXML_PLAYABLE_HASH, spPlayable->GetHash());
    attributes.Add(PRODUCTXML_PLAYABLE_OWNER, spPlayable->GetOwner());
    attributes.Add(PRODUCTXML_PLAYABLE_TYPE, ToString(spPlayable->GetType()));
    attributes.Add(PRODUCTXML_PLAYABLE_NAME, spPlayable->GetName());
    attributes.Add(PRODUCTXML_PLAYABLE_VERSION, spPlayable->GetVersion().ToString());
    const CKRString strCreateTime = GetCreateTimeText(*spPlayable);
    if (!strCreateTime.empty())
        attributes.Add(PRODUCTXML_PLAYABLE_CREATETIME, strCreateTime);
    m_rXMLWriter.StartElement(PRODUCTXML_PLAYABLE, attributes);

    // Children come in a fixed order. The first one that fails returns false before EndElement, so
    // the playable element is not closed.
    if (KR_CALL_FAILED(WritePlayableClientPlayable(spPlayable)) || KR_CALL_FAILED(WritePlayableParameters(spPlayable)) ||
        KR_CALL_FAILED(WritePlayableLayers(spPlayable)) || KR_CALL_FAILED(WritePlayableNames(spPlayable)) ||
        KR_CALL_FAILED(WritePlayableDescriptions(spPlayable)))
        return false;
    m_rXMLWriter.EndElement();
    return true;
}

bool CProductXMLWriterElements::WritePlayableClientPlayable(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    // With no saved-from hash, the element is left out entirely, and that counts as success.
    const CKRString strHash = spPlayable->GetSavedFromPlayableHash();
    if (strHash.empty())
        return true;
    CXMLAttributeList attributes;
    attributes.Add(PRODUCTXML_CLIENTPLAYABLE_HASH, strHash);
    m_rXMLWriter.WriteElement(PRODUCTXML_CLIENTPLAYABLE, attributes, CKRString());
    return true;
}

bool CProductXMLWriterElements::WritePlayableParameters(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    // Parameters are always written as element text, even when empty.
    m_rXMLWriter.WriteElement(PRODUCTXML_PARAMETERS, spPlayable->GetParameters());
    return true;
}

bool CProductXMLWriterElements::WritePlayableLayers(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    // Only layer names are written, and they must name layers of the release, which the writer
    // emits before the playables. A null entry returns false.
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : spPlayable->GetLayers())
    {
        if (KR_IS_NULL(spNamedLayer))
            return false;
        CXMLAttributeList attributes;
        attributes.Add(PRODUCTXML_PLAYABLE_LAYER_NAME, spNamedLayer->GetName());
        m_rXMLWriter.WriteElement(PRODUCTXML_PLAYABLE_LAYER, attributes, CKRString());
    }
    return true;
}

void CProductXMLWriterElements::WriteLocalizedTexts(CXMLWriter& rXMLWriter, const char* szElement,
                                                    const char* szLocaleAttribute, const CPlayable::LocaleMap mapTexts)
{
    // Writes one element per entry, in the map's iteration order, with the locale as an attribute
    // and the text as content.
    for (const auto& [strLocale, strText] : mapTexts)
    {
        CXMLAttributeList attributes;
        attributes.Add(szLocaleAttribute, strLocale);
        rXMLWriter.WriteElement(szElement, attributes, strText);
    }
}

bool CProductXMLWriterElements::WritePlayableNames(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    WriteLocalizedTexts(m_rXMLWriter, PRODUCTXML_NAME, PRODUCTXML_NAME_LOCALE, spPlayable->GetLocalizedNames());
    return true;
}

bool CProductXMLWriterElements::WritePlayableDescriptions(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    WriteLocalizedTexts(m_rXMLWriter, PRODUCTXML_DESCRIPTION, PRODUCTXML_DESCRIPTION_LOCALE,
                        spPlayable->GetLocalizedDescriptions());
    return true;
}

bool CProductXMLWriterElements::WriteLocales(const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spRelease))
        return false;
    // Each pair becomes an empty element. The parser refuses a locale whose name or value is
    // empty, so such a pair would not read back.
    for (const auto& [strName, strValue] : spRelease->GetLocales())
    {
        CXMLAttributeList attributes;
        attributes.Add(PRODUCTXML_LOCALE_NAME, strName);
        attributes.Add(PRODUCTXML_LOCALE_VALUE, strValue);
        m_rXMLWriter.WriteElement(PRODUCTXML_LOCALE, attributes, CKRString());
    }
    return true;
}

bool CProductXMLWriterElements::WriteNewDocument(CXMLWriter& rXMLWriter, const CKRString& rStrFilename,
                                                 const std::function<bool(CDataConsumer*)>& fnWrite)
{
    // An existing file is refused outright, so a document is never written over one.
    if (fs_exists(krpath(rStrFilename.View())))
    {
        KR_LOG(QUILLMOOR, 1, "File '%s' already exists.", rStrFilename.c_str());
        return false;
    }
    // Created exclusively: a file that appeared since the test above is left alone too.
    CMemMapFileStream output;
    if (KR_CALL_FAILED(output.Open(rStrFilename, CMemMapFile::FLAG_WRITE_EXCLUSIVE_NEW_FILE)))
    {
        // This exists test only chooses the log message; the open has failed either way.
        if (fs_exists(krpath(rStrFilename.View())))
            KR_LOG(QUILLMOOR, 1, "File '%s' already exists.", rStrFilename.c_str());
        return false;
    }
    // The writer's own errors are reported whether or not the document was finished.
    const bool bWritten = fnWrite(&output);
    if (rXMLWriter.HasErrors())
    {
        for (int nIndex = 0; nIndex < rXMLWriter.GetErrorCount(); ++nIndex)
            KR_LOG(QUILLMOOR, 1, "Error writing to %s: %s", rStrFilename.c_str(), rXMLWriter.GetError(nIndex).c_str());
        rXMLWriter.ClearErrors();
        return false;
    }
    // A callback that failed without any writer errors still makes the call return false.
    if (!bWritten)
        return false;
    // Closing cuts the mapped file to the bytes written; a file left longer is no document.
    if (KR_CALL_FAILED(output.Close()))
        return false;
    return true;
}
