/*
 * Writes the product document and the element pieces its writers share, all through one borrowed
 * CXMLWriter. WriteProductDocument opens the output through WriteNewXMLDocument and calls
 * StartProductDoc. For each release it then calls StartRelease, the caller's contents callback and
 * EndElement, and it finishes with EndProductDoc. The other writers each append elements at the
 * writer's current nesting, so calls must come in document order: a playable's children, for
 * example, go between its StartElement and EndElement.
 */
#include "quillmoor/documents/internal/CProductXMLWriterElements.h"

#include "krcommon/CBool.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CProductXMLParser_Names.h"
#include "quillmoor/documents/internal/SizeText.h"
#include "quillmoor/documents/internal/WriteNewXMLDocument.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

namespace {

// The create time's text while none was set.
constexpr const char* NO_CREATE_TIME = "not-a-date-time";

} // namespace

// Stops at the first null release or failing contents callback, and returns false; later releases
// are not written.
bool CProductXMLWriterElements::WriteProductDocument(
    const CProduct& rProduct, const CKRString& rStrFilename,
    const std::function<bool(const std::shared_ptr<CRelease>&)>& fnReleaseContents, DocumentFile eFile)
{
    const auto fnWriteReleases = [&]() {
        for (const std::shared_ptr<CRelease>& spRelease : rProduct.GetReleases())
        {
            if (KR_IS_NULL(spRelease))
                return false;
            StartRelease(*spRelease);
            if (KR_CALL_FAILED(fnReleaseContents(spRelease)))
                return false;
            m_rXMLWriter.EndElement();
        }
        return true;
    };
    return WriteNewXMLDocument(m_rXMLWriter, rStrFilename, [&](CDataConsumer* pOutput) {
        if (KR_CALL_FAILED(StartProductDoc(pOutput, rProduct)))
            return false;
        // EndProductDoc runs even when a release failed, so the product element and the document
        // are still closed; the failure is reported through bWritten.
        const bool bWritten = !KR_CALL_FAILED(fnWriteReleases());
        EndProductDoc();
        return bWritten;
    }, eFile);
}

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
    m_rXMLWriter.EndElement();
    m_rXMLWriter.EndDocument();
    return true;
}

// Maps the text a playable gives while no create time was set to empty. For example, such a
// playable yields "", and WritePlayable then leaves out the create-time attribute.
CKRString CProductXMLWriterElements::GetCreateTimeText(const CPlayable& rPlayable)
{
    const CKRString strCreateTime = rPlayable.GetCreateTimeString();
    return strCreateTime == NO_CREATE_TIME ? CKRString() : strCreateTime;
}

// updating is written only when true; a release that is not updating has no such attribute at all,
// rather than "false".
void CProductXMLWriterElements::StartRelease(const CRelease& rRelease)
{
    CXMLAttributeList attributes;
    attributes.Add(PRODUCTXML_RELEASE_VERSION, rRelease.GetVersion().ToString());
    if (rRelease.IsUpdating())
        attributes.Add(PRODUCTXML_RELEASE_UPDATING, CBool::ToString(true));
    m_rXMLWriter.StartElement(PRODUCTXML_RELEASE, attributes);
}

void CProductXMLWriterElements::WriteReleaseLayer(const CNamedLayer& rNamedLayer, const CLayer& rLayer,
                                                  const CKRString& strDirectory)
{
    // Attributes go in the order directory, hash, size, name, and size appears only together with
    // hash. For example, an empty directory and an empty hash give just an empty layer element
    // with a name.
    CXMLAttributeList attributes;
    if (!strDirectory.empty())
        attributes.Add(PRODUCTXML_LAYER_DIRECTORY, strDirectory);
    if (!rLayer.GetHash().empty())
    {
        attributes.Add(PRODUCTXML_LAYER_HASH, rLayer.GetHash());
        attributes.Add(PRODUCTXML_LAYER_SIZE, SizeToText(rLayer.GetSize()));
    }
    attributes.Add(PRODUCTXML_LAYER_NAME, rNamedLayer.GetName());
    m_rXMLWriter.WriteElement(PRODUCTXML_LAYER, attributes, CKRString());
}

// A null or failing playable ends the walk with false; the playables after it are not written.
bool CProductXMLWriterElements::WritePlayables(const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spRelease))
        return false;
    for (const std::shared_ptr<CPlayable>& spPlayable : spRelease->GetPlayables())
    {
        if (KR_IS_NULL(spPlayable))
            return false;
        if (KR_CALL_FAILED(WritePlayable(spPlayable)))
            return false;
    }
    return true;
}

bool CProductXMLWriterElements::WritePlayable(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    CXMLAttributeList attributes;
    // hash and create-time are left out when empty, while owner, type, name and version are always
    // written, even when empty.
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

    // Children go in the fixed order client-playable, parameters, layers, names, descriptions; ||
    // skips every later writer once one fails.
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
    // Without a saved-from hash no client-playable element is written, and that counts as success.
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
    // Written even when the parameter text is empty, as an element whose content is that text.
    m_rXMLWriter.WriteElement(PRODUCTXML_PARAMETERS, spPlayable->GetParameters());
    return true;
}

bool CProductXMLWriterElements::WritePlayableLayers(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    // One empty element carrying the layer name per named layer, in list order; a null entry ends
    // the walk with false.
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
    // Iterates the copy handed in, so the caller's map is left as it is; an empty map writes
    // nothing.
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
    // One empty locale element per entry, with name and value as attributes; an empty table writes
    // nothing.
    for (const auto& [strName, strValue] : spRelease->GetLocales())
    {
        CXMLAttributeList attributes;
        attributes.Add(PRODUCTXML_LOCALE_NAME, strName);
        attributes.Add(PRODUCTXML_LOCALE_VALUE, strValue);
        m_rXMLWriter.WriteElement(PRODUCTXML_LOCALE, attributes, CKRString());
    }
    return true;
}

