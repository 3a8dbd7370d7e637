/*
 * Turns a content-warehouse product reference into a request path, fetches the product XML there,
 * and parses it into a newly created product. MakePath maps each supported reference kind to its
 * path and rejects the others. MakeRequest caps the reply at the settings'
 * uMaxProductDocumentBytes. It stores the product only after the HTTP call and the parse succeed,
 * so a failed attempt leaves any earlier result in place.
 */
#include "quillmoor/librarian/warehouse/CCWReq_ResolveProductRef.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/librarian/warehouse/CHttpConnection.h"
#include "quillmoor/model/CProduct.h"

bool CCWReq_ResolveProductRef::MakePath(CKRString& rStrPath) const
{
    CKRString strProductName;
    switch (m_refProduct.GetType())
    {
    // A pointer reference becomes /pointer/<escaped pointer name>/win32.
    case REF_TYPE_POINTER: {
        CKRString strPointer;
        if (KR_CALL_FAILED(m_refProduct.GetPointerName(strPointer)) ||
            KR_CALL_FAILED(CHttpConnection::EscapePathComponent(strPointer, strPointer)))
            return false;
        rStrPath = "/pointer/" + strPointer + "/win32";
        return true;
    }
    // Returning false fails the attempt like a network error, so the client requeues it after its
    // retry delay and counts it toward its attempt limit.
    case REF_TYPE_PRODUCT:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Content warehouse does not support referencing an entire product.");
        return false;
    // A release becomes /release/<product>/<version>, with the version written by
    // CQMVersion::ToString and both parts escaped.
    case REF_TYPE_RELEASE: {
        CQMVersion objReleaseVersion;
        CKRString strVersion;
        if (KR_CALL_FAILED(m_refProduct.GetProductName(strProductName)) ||
            KR_CALL_FAILED(m_refProduct.GetReleaseVersion(objReleaseVersion)) ||
            KR_CALL_FAILED(CHttpConnection::EscapePathComponent(strProductName, strProductName)) ||
            KR_CALL_FAILED(CHttpConnection::EscapePathComponent(objReleaseVersion.ToString(), strVersion)))
            return false;
        rStrPath = CKRString::FormatString("/release/%s/%s", strProductName.c_str(), strVersion.c_str());
        return true;
    }
    // A playable hash becomes /playable/<product>/<hash>, with both parts escaped.
    case REF_TYPE_PLAYABLE_HASH: {
        CKRString strHash;
        if (KR_CALL_FAILED(m_refProduct.GetProductName(strProductName)) ||
            KR_CALL_FAILED(m_refProduct.GetPlayableHash(strHash)) ||
            KR_CALL_FAILED(CHttpConnection::EscapePathComponent(strProductName, strProductName)) ||
            KR_CALL_FAILED(CHttpConnection::EscapePathComponent(strHash, strHash)))
            return false;
        rStrPath = CKRString::FormatString("/playable/%s/%s", strProductName.c_str(), strHash.c_str());
        return true;
    }
    case REF_TYPE_PLAYABLE_NAME:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Content warehouse does not support referencing a playable by name.");
        return false;
    default:
        // Logs the numeric type and the raw reference string, because no name exists for an
        // unknown type.
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown content warehouse product ref type %d with ref string '%s'",
               static_cast<int>(m_refProduct.GetType()), m_refProduct.GetRefString().c_str());
        return false;
    }
}

bool CCWReq_ResolveProductRef::MakeRequest(CContentWarehouseClient* pCWClient)
{
    if (KR_HANDED_IN_NULL(pCWClient))
        return false;
    CKRString strPath;
    if (!MakePath(strPath))
        return false;
    CHttpConnection* pHttpConnection = pCWClient->GetHttpConnection();
    if (KR_IS_NULL(pHttpConnection))
        return false;
    // A fresh product per attempt keeps a half-parsed document from any earlier attempt out of the
    // result.
    std::shared_ptr<CProduct> spProduct = CProduct::Create();
    if (KR_IS_NULL(spProduct))
        return false;
    // The parser runs in its network-document mode, the one whose size cap the client's default
    // settings copy.
    CProductXMLParser objXMLParser(spProduct, CProductXMLParser::DOCUMENT_FROM_NETWORK);
    if (KR_CALL_FAILED(objXMLParser.StartParsing("CWC-Product-XML")))
        return false;
    if (KR_CALL_FAILED(pHttpConnection->MakeRequestForXML(CHttpConnection::METHOD_GET, pCWClient->GetServerURL(),
                                                          strPath, "", &objXMLParser,
                                                          pCWClient->GetSettings().uMaxProductDocumentBytes)))
        return false;
    m_spProduct = spProduct;
    return true;
}
