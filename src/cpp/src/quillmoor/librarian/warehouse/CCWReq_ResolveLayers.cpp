/*
 * Fills the chunk lists of a product's layers that have none, by posting their hashes to the
 * warehouse's layer manifest. CollectLayers gathers the layers into a map ordered by hash.
 * MakeRequest then picks the ones without chunks, has the answer parsed into fresh layers, and
 * checks that each fresh layer got chunks. Only after that are chunks copied into the product's
 * own layers. An answer that came from a proxy challenge is never applied.
 */
#include "quillmoor/librarian/warehouse/CCWReq_ResolveLayers.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/documents/CLayersXMLParser.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/librarian/warehouse/CHttpConnection.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

#include <vector>

bool CCWReq_ResolveLayers::CollectLayers(OrderedLayers& rMapLayers) const
{
    // A product holding only save playables takes its layers from each playable's save layer, not
    // from the product's layer list.
    if (m_spProduct->ContainsOnlySavePlayables())
    {
        CProduct::PlayableList vecPlayables;
        if (KR_CALL_FAILED(m_spProduct->GetAllPlayables(vecPlayables)))
            return false;
        for (const auto& spPlayable : vecPlayables)
        {
            if (KR_IS_NULL(spPlayable))
                return false;
            const std::shared_ptr<CLayer> spLayer = spPlayable->GetSaveLayer();
            if (KR_IS_NULL(spLayer))
                return false;
            // emplace keeps the first entry for a hash, so two playables sharing a save layer give
            // one entry.
            rMapLayers.emplace(spLayer->GetHash(), spLayer);
        }
        return true;
    }
    for (const auto& [strHash, spLayer] : m_spProduct->GetLayers())
    {
        if (KR_IS_NULL(spLayer))
            return false;
        // The key is the layer's own hash, not the key the product's map stores it under.
        rMapLayers.emplace(spLayer->GetHash(), spLayer);
    }
    return true;
}

bool CCWReq_ResolveLayers::MakeRequest(CContentWarehouseClient* pCWClient)
{
    if (KR_HANDED_IN_NULL(pCWClient) || KR_IS_NULL(m_spProduct))
        return false;
    OrderedLayers mapLayers;
    if (!CollectLayers(mapLayers))
        return false;
    std::vector<CKRString> vecHashes;
    for (const auto& [strHash, spLayer] : mapLayers)
    {
        if (KR_IS_NULL(spLayer))
            return false;
        // Only layers with no chunks yet are asked for. Running the request again after a success
        // therefore asks for nothing.
        if (spLayer->GetChunks().empty())
            vecHashes.push_back(strHash);
    }
    if (vecHashes.empty())
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "No layers needed to be resolved, so not making request to resolve layers");
        // This counts as success, with no connection taken and nothing sent.
        return true;
    }
    CHttpConnection* pHttpConnection = pCWClient->GetHttpConnection();
    if (KR_IS_NULL(pHttpConnection))
        return false;
    CKRString strHashes;
    // The answer goes into fresh layers first, so a cut answer leaves the product alone.
    CLayersXMLParser::LayerMap mapFresh;
    for (const CKRString& strHash : vecHashes)
    {
        // The body is the hashes joined by CRLF. Two hashes a and b give "a\r\nb", with no
        // trailing separator.
        if (!strHashes.empty())
            strHashes += "\r\n";
        strHashes += strHash;
        // The parser fills these fresh layers, each already carrying its hash, so the product's
        // layers stay untouched until every check below passes.
        std::shared_ptr<CLayer> spFresh = CLayer::Create();
        if (KR_IS_NULL(spFresh) || KR_CALL_FAILED(spFresh->SetHash(strHash)))
            return false;
        mapFresh.emplace(strHash, spFresh);
    }
    CLayersXMLParser objXMLParser(mapFresh);
    if (KR_CALL_FAILED(objXMLParser.StartParsing("CWC-Layers-XML")))
        return false;
    CKRString strProductName;
    if (KR_CALL_FAILED(CHttpConnection::EscapePathComponent(m_spProduct->GetName(), strProductName)))
        return false;
    CKRString strPath = CKRString::FormatString("/layer-manifest/%s/with-files", strProductName.c_str());
    // The path becomes /layer-manifest/<escaped name>/with-files, with /with-addresses added when
    // the client's settings ask for chunk addresses.
    if (pCWClient->GetRequestChunkAddresses())
    {
        KR_LOG(QUILLMOOR, LVL_DEBUG, "Requesting chunk addresses.");
        strPath += "/with-addresses";
    }
    else
        KR_LOG(QUILLMOOR, LVL_DEBUG, "Not requesting chunk addresses.");
    // The reply is cut off at uMaxManifestBytes. Any failure, including a cut reply, returns
    // before the product is touched.
    if (KR_CALL_FAILED(pHttpConnection->MakeRequestForXML(CHttpConnection::METHOD_POST, pCWClient->GetServerURL(),
                                                          strPath, strHashes, &objXMLParser,
                                                          pCWClient->GetSettings().uMaxManifestBytes)))
        return false;
    // The proxy's body filled nothing real, so this returns success without applying anything.
    if (pHttpConnection->WasProxyChallenged())
        return true;
    for (const CKRString& strHash : vecHashes)
    {
        // mapFresh holds every requested hash (emplaced above), so operator[] inserts nothing
        // here. One empty layer fails the whole request before any chunk is copied.
        if (mapFresh[strHash]->GetChunks().empty())
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Layer manifest gave no chunks for layer %s.", strHash.c_str());
            return false;
        }
    }
    for (const CKRString& strHash : vecHashes)
    {
        for (const auto& spChunk : mapFresh[strHash]->GetChunks())
        {
            // mapLayers has every hash in vecHashes, because those were taken from it, so
            // operator[] finds the product's own layer.
            if (KR_CALL_FAILED(mapLayers[strHash]->AddChunk(spChunk)))
                return false;
        }
    }
    return true;
}
