#include "quillmoor/documents/CChunksXMLParser.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CXMLEltParse_Document.h"
#include "quillmoor/documents/XMLAttributeChecks.h"
#include "quillmoor/documents/CChunk.h"
#include "quillmoor/documents/SizeText.h"

namespace {

using ChunkList = CChunksXMLParser::ChunkList;

// A size attribute as an unsigned 64-bit count; false after a logged line when it is absent
// or not wholly decimal digits within range.
bool ReadSizeAttribute(const XMLAttributeMap& mapAttributes, const char* szElement, std::uint64_t& ruSize)
{
    const auto itSize = mapAttributes.find("size");
    if (itSize == mapAttributes.end() || itSize->second.empty())
    {
        KR_LOG(QUILLMOOR, 1, "<%s> missing required attribute '%s'.", szElement, "size");
        return false;
    }
    if (!SizeFromText(itSize->second, ruSize))
    {
        KR_LOG(QUILLMOOR, 1, "Invalid value '%s' for attribute '%s' in <%s>", itSize->second.c_str(), "size",
               szElement);
        return false;
    }
    return true;
}

class CXMLEltParse_chunks_chunk_file : public CXMLElementParser
{
public:
    CXMLEltParse_chunks_chunk_file(const CKRString& rStrName, const std::shared_ptr<CXMLElementParser>& spParent,
                                   const std::shared_ptr<CChunk>& spChunk)
        : CXMLElementParser(rStrName, spParent), m_spChunk(spChunk)
    {
    }

    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        if (KR_IS_NULL(m_spChunk))
            return false;
        if (!AreKnownAttributes(mapAttributes, {"path", "hash", "size"}, "file"))
            return false;
        const CKRString strPath = AttributeOrEmpty(mapAttributes, "path");
        if (strPath.empty())
        {
            KR_LOG(QUILLMOOR, 1, "<%s> missing required attribute '%s'.", "file", "path");
            return false;
        }
        const CKRString strHash = AttributeOrEmpty(mapAttributes, "hash");
        std::uint64_t nSize = 0;
        if (!ReadSizeAttribute(mapAttributes, "file", nSize))
            return false;
        if (KR_CALL_FAILED(m_spChunk->AddFile(strPath, strHash, nSize)))
            return false;
        return true;
    }

    bool HandleEnd() override { return true; }

private:
    std::shared_ptr<CChunk> m_spChunk;
};

class CXMLEltParse_chunks_chunk : public CXMLElementParser
{
public:
    CXMLEltParse_chunks_chunk(const CKRString& rStrName, const std::shared_ptr<CXMLElementParser>& spParent,
                              ChunkList& rVecChunks)
        : CXMLElementParser(rStrName, spParent), m_rVecChunks(rVecChunks)
    {
    }

    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        if (!AreKnownAttributes(mapAttributes, {"hash", "size"}, "chunk"))
            return false;
        std::shared_ptr<CChunk> spChunk = CChunk::Create();
        if (KR_IS_NULL(spChunk))
            return false;
        const CKRString strHash = AttributeOrEmpty(mapAttributes, "hash");
        if (KR_CALL_FAILED(spChunk->SetHash(strHash)))
            return false;
        std::uint64_t nSize = 0;
        if (!ReadSizeAttribute(mapAttributes, "chunk", nSize))
            return false;
        if (KR_CALL_FAILED(spChunk->SetSize(nSize)))
            return false;
        m_spChunk = spChunk;
        return true;
    }

    bool HandleEnd() override
    {
        if (KR_IS_NULL(m_spChunk))
            return false;
        m_rVecChunks.push_back(m_spChunk);
        return true;
    }

    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName != "file")
        {
            KR_LOG(QUILLMOOR, 1, "<%s> is not a valid child of <%s>", rStrName.c_str(), "chunk");
            return nullptr;
        }
        if (KR_IS_NULL(m_spChunk))
            return nullptr;
        return std::make_shared<CXMLEltParse_chunks_chunk_file>(rStrName, shared_from_this(), m_spChunk);
    }

private:
    ChunkList& m_rVecChunks;
    std::shared_ptr<CChunk> m_spChunk;
};

class CXMLEltParse_chunks : public CXMLElementParser
{
public:
    CXMLEltParse_chunks(const CKRString& rStrName, const std::shared_ptr<CXMLElementParser>& spParent,
                        ChunkList& rVecChunks)
        : CXMLElementParser(rStrName, spParent), m_rVecChunks(rVecChunks)
    {
    }

    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        if (!mapAttributes.empty())
        {
            KR_LOG(QUILLMOOR, 1, "Element '%s' takes no attributes", "chunks");
            return false;
        }
        return true;
    }

    bool HandleEnd() override { return true; }

    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName != "chunk")
        {
            KR_LOG(QUILLMOOR, 1, "<%s> is not a valid child of <%s>", rStrName.c_str(), "chunks");
            return nullptr;
        }
        return std::make_shared<CXMLEltParse_chunks_chunk>(rStrName, shared_from_this(), m_rVecChunks);
    }

private:
    ChunkList& m_rVecChunks;
};

} // namespace

CChunksXMLParser::CChunksXMLParser(ChunkList& rVecChunks)
    : CTobbleParser(std::make_shared<CXMLEltParse_Document<CXMLEltParse_chunks, ChunkList>>("chunks", rVecChunks))
{
}

CChunksXMLParser::~CChunksXMLParser() = default;

bool CChunksXMLParser::ParseChunksFile(const CKRString& rStrFilename, ChunkList& rVecChunks)
{
    const krpath pathFilename(rStrFilename.View());
    const krpath pathDirectory = pathFilename.parent_path();
    // Logged for the reader of the log; the parse below fails on its own.
    KR_CALL_FAILED(fs_is_regular_file(pathFilename));
    KR_CALL_FAILED(fs_is_directory(pathDirectory));

    CChunksXMLParser objParser(rVecChunks);
    if (KR_CALL_FAILED(objParser.ParseFile(rStrFilename)))
        return false;

    const CKRString strDirectory(std::string_view(pathDirectory.native()));
    for (const std::shared_ptr<CChunk>& spChunk : rVecChunks)
    {
        if (KR_IS_NULL(spChunk))
            return false;
        spChunk->SetChunkDir(strDirectory);
    }
    return true;
}
