/*
 * Reads a layers document with one element parser per element, nested as layers, layer, chunk,
 * then address or file. Each parser is made by its parent's HandleChildElement and receives what
 * it fills: the shared layer map, the layer, or the chunk. A layer is found in the map by hash or
 * created there in HandleStart, and a chunk is added to its layer only at its end tag, after its
 * addresses and files are filled. The document root is built by CXMLEltParse_Document around the
 * layers element, bound to the caller's map, with the whole document capped at MAX_MANIFEST_BYTES.
 */
#include "quillmoor/documents/CLayersXMLParser.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CXMLEltParse_Document.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/documents/internal/SizeText.h"
#include "quillmoor/documents/internal/XMLAttributeChecks.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/services/ContentPaths.h"

#include <algorithm>
#include <array>

namespace {

using LayerMap = CLayersXMLParser::LayerMap;

// Takes the listed attributes, each present and not empty, in the order of the names; any
// other attribute is refused. False after the refusal is logged.
template <std::size_t N>
bool ReadRequiredAttributes(const XMLAttributeMap& mapAttributes, const char* szElement,
                            const std::array<const char*, N>& arrNames, std::array<CKRString, N>& rArrValues)
{
    // Unknown names are checked first, so a document with a stray attribute fails even when all
    // required ones are present.
    if (!AreKnownAttributes(mapAttributes, arrNames.data(), arrNames.size(), szElement))
        return false;
    for (std::size_t nIndex = 0; nIndex < N; ++nIndex)
    {
        // The first missing or empty value stops; values after it are left untouched.
        if (!ReadRequiredAttribute(mapAttributes, szElement, arrNames[nIndex], rArrValues[nIndex]))
            return false;
    }
    return true;
}

class CXMLEltParse_layers_layer_chunk_address : public CXMLElementParser
{
public:
    static constexpr const char* ELEMENT_NAME = "address";

    static std::shared_ptr<CXMLEltParse_layers_layer_chunk_address>
    Create(const std::shared_ptr<CXMLElementParser>& spParent, const std::shared_ptr<CChunk>& spChunk)
    {
        return std::shared_ptr<CXMLEltParse_layers_layer_chunk_address>(
            new CXMLEltParse_layers_layer_chunk_address(spParent, spChunk));
    }

    // Attributes of an address carry nothing.
    bool HandleStart(const XMLAttributeMap&) override { return true; }

    // The text is kept exactly: white space and line breaks belong to the address.
    bool HandleCharData(const CKRString& rStrCharData) override
    {
        // Character data can come in several pieces, so the limit is on the running total; written
        // as a subtraction it cannot overflow, since m_strAddress never exceeds the limit. With
        // the 2048-byte limit and 2000 bytes held, a 49-byte piece is refused (49 > 48) and a
        // 48-byte one is taken.
        if (rStrCharData.size() > CLayersXMLParser::MAX_ADDRESS_BYTES - m_strAddress.size())
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Address text in <%s> is longer than %zu bytes", "address",
                   CLayersXMLParser::MAX_ADDRESS_BYTES);
            return false;
        }
        m_strAddress += rStrCharData;
        return true;
    }

    bool HandleEnd() override
    {
        if (KR_IS_NULL(m_spChunk))
            return false;
        // The address goes to the chunk once, at the end tag, with all pieces joined.
        return m_spChunk->AddAddress(m_strAddress);
    }

private:
    CXMLEltParse_layers_layer_chunk_address(const std::shared_ptr<CXMLElementParser>& spParent,
                                            const std::shared_ptr<CChunk>& spChunk)
        : CXMLElementParser(ELEMENT_NAME, spParent), m_spChunk(spChunk)
    {
    }

    std::shared_ptr<CChunk> m_spChunk;
    CKRString m_strAddress;
};

class CXMLEltParse_layers_layer_chunk_file : public CXMLElementParser
{
public:
    static constexpr const char* ELEMENT_NAME = "file";

    static std::shared_ptr<CXMLEltParse_layers_layer_chunk_file>
    Create(const std::shared_ptr<CXMLElementParser>& spParent, const std::shared_ptr<CChunk>& spChunk)
    {
        return std::shared_ptr<CXMLEltParse_layers_layer_chunk_file>(
            new CXMLEltParse_layers_layer_chunk_file(spParent, spChunk));
    }

    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        if (KR_IS_NULL(m_spChunk))
            return false;
        std::array<CKRString, 3> arrValues;
        // The order of names sets the indexes below: 0 hash, 1 path, 2 size.
        if (!ReadRequiredAttributes(mapAttributes, "file", std::array<const char*, 3> {"hash", "path", "size"},
                                    arrValues))
            return false;
        // Not const, so the hash text can be moved into the chunk.
        CKRString& strHash = arrValues[0];
        const CKRString& strPath = arrValues[1];
        const CKRString& strSize = arrValues[2];
        std::uint64_t nSize = 0;
        // The size is parsed before anything is added, so a bad size leaves the chunk without this
        // file.
        if (KR_CALL_FAILED(SizeFromText(strSize, nSize)))
            return false;
        // The chunk refuses a path that would leave the layer folder. The hash text goes into it
        // as it is: a copy per file costs a manifest of many files.
        if (KR_CALL_FAILED_NAMED(m_spChunk->AddFile(strPath, std::move(strHash), nSize),
                                 "m_spChunk->AddFile(strPath, strHash, nSize)"))
            return false;
        return true;
    }

    bool HandleEnd() override { return true; }

private:
    CXMLEltParse_layers_layer_chunk_file(const std::shared_ptr<CXMLElementParser>& spParent,
                                         const std::shared_ptr<CChunk>& spChunk)
        : CXMLElementParser(ELEMENT_NAME, spParent), m_spChunk(spChunk)
    {
    }

    std::shared_ptr<CChunk> m_spChunk;
};

class CXMLEltParse_layers_layer_chunk : public CXMLElementParser
{
public:
    static constexpr const char* ELEMENT_NAME = "chunk";

    static std::shared_ptr<CXMLEltParse_layers_layer_chunk> Create(const std::shared_ptr<CXMLElementParser>& spParent,
                                                                   const std::shared_ptr<CLayer>& spLayer)
    {
        return std::shared_ptr<CXMLEltParse_layers_layer_chunk>(new CXMLEltParse_layers_layer_chunk(spParent, spLayer));
    }

    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        std::array<CKRString, 3> arrValues;
        // Indexes 0 hash, 1 size, 2 archive-size, as in the name list.
        if (!ReadRequiredAttributes(mapAttributes, "chunk", std::array<const char*, 3> {"hash", "size", "archive-size"},
                                    arrValues))
            return false;
        const CKRString& strHash = arrValues[0];
        const CKRString& strSize = arrValues[1];
        const CKRString& strArchiveSize = arrValues[2];
        // The chunk exists only once its attributes have passed, and it is not in the layer until
        // HandleEnd.
        m_spChunk = CChunk::Create();
        if (KR_IS_NULL(m_spChunk))
            return false;
        std::uint64_t nSize = 0;
        std::uint64_t nArchiveSize = 0;
        if (KR_CALL_FAILED(SizeFromText(strSize, nSize)) || KR_CALL_FAILED(SizeFromText(strArchiveSize, nArchiveSize)))
            return false;
        if (KR_CALL_FAILED(m_spChunk->SetHash(strHash)) || KR_CALL_FAILED(m_spChunk->SetSize(nSize)) ||
            KR_CALL_FAILED(m_spChunk->SetArchiveSize(nArchiveSize)))
            return false;
        return true;
    }

    bool HandleEnd() override
    {
        if (KR_IS_NULL(m_spLayer) || KR_IS_NULL(m_spChunk))
            return false;
        // A chunk hash the layer already holds stops the document.
        if (KR_CALL_FAILED(m_spLayer->AddChunk(m_spChunk)))
            return false;
        return true;
    }

    // Address and file parsers get this element's chunk, made in HandleStart.
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (KR_IS_NULL(m_spLayer))
            return nullptr;
        if (rStrName == "address")
            return CXMLEltParse_layers_layer_chunk_address::Create(shared_from_this(), m_spChunk);
        if (rStrName == "file")
            return CXMLEltParse_layers_layer_chunk_file::Create(shared_from_this(), m_spChunk);
        return RefuseChild(rStrName, "chunk");
    }

private:
    CXMLEltParse_layers_layer_chunk(const std::shared_ptr<CXMLElementParser>& spParent,
                                    const std::shared_ptr<CLayer>& spLayer)
        : CXMLElementParser(ELEMENT_NAME, spParent), m_spLayer(spLayer)
    {
    }

    std::shared_ptr<CLayer> m_spLayer;
    std::shared_ptr<CChunk> m_spChunk;
};

class CXMLEltParse_layers_layer : public CXMLElementParser
{
public:
    static constexpr const char* ELEMENT_NAME = "layer";

    static std::shared_ptr<CXMLEltParse_layers_layer> Create(const std::shared_ptr<CXMLElementParser>& spParent,
                                                             LayerMap& rMapLayers)
    {
        return std::shared_ptr<CXMLEltParse_layers_layer>(new CXMLEltParse_layers_layer(spParent, rMapLayers));
    }

    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        std::array<CKRString, 1> arrValues;
        if (!ReadRequiredAttributes(mapAttributes, "layer", std::array<const char*, 1> {"hash"}, arrValues))
            return false;
        const CKRString& strHash = arrValues[0];
        // The hash names the layer's folder once the layer is installed.
        if (!IsValidContentHash(strHash.View()))
            return RefuseValue(strHash, "hash", "layer");
        // A hash already in the map reuses that layer, so its chunks are added to the layer the
        // caller holds; a chunk hash it already has then fails in AddChunk.
        const auto itLayer = m_rMapLayers.find(strHash);
        if (itLayer != m_rMapLayers.end())
        {
            m_spLayer = itLayer->second;
            return true;
        }
        // A layer known only by its hash: it gets a folder when it is installed.
        m_spLayer = CLayer::Create();
        if (KR_CREATION_FAILED(m_spLayer))
            return false;
        // The new layer is put in the map at once, before its chunks are read, so it stays there
        // even if the document is refused later.
        m_spLayer->SetHash(strHash);
        m_rMapLayers.emplace(strHash, m_spLayer);
        return true;
    }

    bool HandleEnd() override
    {
        if (KR_IS_NULL(m_spLayer))
            return false;
        // emplace keeps an entry already under the hash, so the layer HandleStart put or found in
        // the map is not replaced.
        m_rMapLayers.emplace(m_spLayer->GetHash(), m_spLayer);
        return true;
    }

    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName != "chunk")
            return RefuseChild(rStrName, "layer");
        // Only reached when HandleStart left no layer.
        if (KR_IS_NULL(m_spLayer))
            return nullptr;
        return CXMLEltParse_layers_layer_chunk::Create(shared_from_this(), m_spLayer);
    }

private:
    CXMLEltParse_layers_layer(const std::shared_ptr<CXMLElementParser>& spParent, LayerMap& rMapLayers)
        : CXMLElementParser(ELEMENT_NAME, spParent), m_rMapLayers(rMapLayers)
    {
    }

    LayerMap& m_rMapLayers;
    std::shared_ptr<CLayer> m_spLayer;
};

class CXMLEltParse_layers : public CXMLElementParser
{
public:
    static constexpr const char* ELEMENT_NAME = "layers";

    static std::shared_ptr<CXMLEltParse_layers> Create(const std::shared_ptr<CXMLElementParser>& spParent,
                                                       LayerMap& rMapLayers)
    {
        return std::shared_ptr<CXMLEltParse_layers>(new CXMLEltParse_layers(spParent, rMapLayers));
    }

    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        // The root element takes no attributes at all.
        if (!mapAttributes.empty())
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown attribute for element <%s>", "layers");
            return false;
        }
        return true;
    }

    bool HandleEnd() override { return true; }

    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName != "layer")
            return RefuseChild(rStrName, "layers");
        return CXMLEltParse_layers_layer::Create(shared_from_this(), m_rMapLayers);
    }

private:
    CXMLEltParse_layers(const std::shared_ptr<CXMLElementParser>& spParent, LayerMap& rMapLayers)
        : CXMLElementParser(ELEMENT_NAME, spParent), m_rMapLayers(rMapLayers)
    {
    }

    LayerMap& m_rMapLayers;
};

} // namespace

// The root parser expects a layers element and passes the map on by reference to every layer
// parser.
CLayersXMLParser::CLayersXMLParser(LayerMap& rMapLayers)
    : CTobbleParser(CXMLEltParse_Document<CXMLEltParse_layers, LayerMap&>::Create(rMapLayers))
{
    // Applies to a file and to a document fed in pieces alike.
    SetMaxDocumentBytes(MAX_MANIFEST_BYTES);
}

CLayersXMLParser::~CLayersXMLParser() = default;

// Log line for a document over the byte limit, naming the file being read.
void CLayersXMLParser::LogDocumentTooLarge(std::uint64_t uMaxBytes) const
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Layer manifest %s is larger than %llu bytes", GetFileName().c_str(),
           static_cast<unsigned long long>(uMaxBytes));
}

bool CLayersXMLParser::ParseLayerFile(const CKRString& rStrFilename, LayerMap& rMapLayers)
{
    // The parser lives only for this call; results stay in the caller's map, including those built
    // before a failure.
    CLayersXMLParser objParser(rMapLayers);
    if (KR_CALL_FAILED(objParser.ParseFile(rStrFilename)))
        return false;
    return true;
}
