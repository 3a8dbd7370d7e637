/*
 * Parses chunks.xml with one element parser per level. The document parser starts
 * CXMLEltParse_chunks for the root, which starts a CXMLEltParse_chunks_chunk for each chunk
 * element, which in turn starts a CXMLEltParse_chunks_chunk_file for each file element. The chunk
 * parser creates its CChunk at the start tag and hands it to each file parser, which adds a file
 * to it. The chunk is appended to the shared list only at its end tag, so a chunk left unfinished
 * by an error never enters the list. ParseChunksFile then points every chunk at the folder holding
 * the file.
 */
#include "quillmoor/documents/CChunksXMLParser.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CXMLEltParse_Document.h"
#include "quillmoor/documents/internal/XMLAttributeChecks.h"
#include "quillmoor/model/CChunk.h"

namespace {

using ChunkList = CChunksXMLParser::ChunkList;

class CXMLEltParse_chunks_chunk_file : public CXMLElementParser
{
public:
    static constexpr const char* ELEMENT_NAME = "file";

    static std::shared_ptr<CXMLEltParse_chunks_chunk_file> Create(const std::shared_ptr<CXMLElementParser>& spParent,
                                                                  const std::shared_ptr<CChunk>& spChunk)
    {
        // The private constructor forces creation through Create, so each parser is owned by a
        // shared_ptr.
        return std::shared_ptr<CXMLEltParse_chunks_chunk_file>(new CXMLEltParse_chunks_chunk_file(spParent, spChunk));
    }

    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        if (KR_IS_NULL(m_spChunk))
            return false;
        // Any attribute other than path, hash and size refuses the element.
        if (!AreKnownAttributes(mapAttributes, {"path", "hash", "size"}, "file"))
            return false;
        CKRString strPath;
        // The path is required; a missing hash gives an empty one.
        if (!ReadRequiredAttribute(mapAttributes, "file", "path", strPath))
            return false;
        CKRString strHash = AttributeOrEmpty(mapAttributes, "hash");
        std::uint64_t nSize = 0;
        // A size that cannot be read refuses the element, and no file is added.
        if (!ReadSizeAttribute(mapAttributes, "file", "size", true, nSize))
            return false;
        // The hash text goes into the chunk as it is: a copy per file costs a parse of many files.
        if (KR_CALL_FAILED_NAMED(m_spChunk->AddFile(strPath, std::move(strHash), nSize),
                                 "m_spChunk->AddFile(strPath, strHash, nSize)"))
            return false;
        return true;
    }

    // There is nothing to do at the end tag, since the file was added at its start.
    bool HandleEnd() override { return true; }

private:
    CXMLEltParse_chunks_chunk_file(const std::shared_ptr<CXMLElementParser>& spParent,
                                   const std::shared_ptr<CChunk>& spChunk)
        : CXMLElementParser(ELEMENT_NAME, spParent), m_spChunk(spChunk)
    {
    }

    // This chunk is shared with the parent chunk parser, which appends it to the list at its own
    // end tag.
    std::shared_ptr<CChunk> m_spChunk;
};

class CXMLEltParse_chunks_chunk : public CXMLElementParser
{
public:
    static constexpr const char* ELEMENT_NAME = "chunk";

    static std::shared_ptr<CXMLEltParse_chunks_chunk> Create(const std::shared_ptr<CXMLElementParser>& spParent,
                                                             ChunkList& rVecChunks)
    {
        return std::shared_ptr<CXMLEltParse_chunks_chunk>(new CXMLEltParse_chunks_chunk(spParent, rVecChunks));
    }

    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        // Only hash and size are allowed on a chunk; its files come as child elements.
        if (!AreKnownAttributes(mapAttributes, {"hash", "size"}, "chunk"))
            return false;
        std::shared_ptr<CChunk> spChunk = CChunk::Create();
        if (KR_IS_NULL(spChunk))
            return false;
        // A chunk without a hash attribute gets an empty hash.
        const CKRString strHash = AttributeOrEmpty(mapAttributes, "hash");
        if (KR_CALL_FAILED(spChunk->SetHash(strHash)))
            return false;
        std::uint64_t nSize = 0;
        if (!ReadSizeAttribute(mapAttributes, "chunk", "size", true, nSize))
            return false;
        if (KR_CALL_FAILED(spChunk->SetSize(nSize)))
            return false;
        // The chunk is stored only after every attribute was accepted, so a half-read chunk is
        // never handed to a file parser.
        m_spChunk = spChunk;
        return true;
    }

    bool HandleEnd() override
    {
        // A chunk whose start was refused has no CChunk, so nothing is appended.
        if (KR_IS_NULL(m_spChunk))
            return false;
        // The chunk is appended at its end tag, after all its files were added.
        m_rVecChunks.push_back(m_spChunk);
        return true;
    }

    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName != "file")
            return RefuseChild(rStrName, "chunk");
        if (KR_IS_NULL(m_spChunk))
            return nullptr;
        // The chunk parser passes itself as the parent and shares its chunk with the file parser.
        return CXMLEltParse_chunks_chunk_file::Create(shared_from_this(), m_spChunk);
    }

private:
    CXMLEltParse_chunks_chunk(const std::shared_ptr<CXMLElementParser>& spParent, ChunkList& rVecChunks)
        : CXMLElementParser(ELEMENT_NAME, spParent), m_rVecChunks(rVecChunks)
    {
    }

    // This is a reference to the caller's list, so that list must outlive the parser.
    ChunkList& m_rVecChunks;
    std::shared_ptr<CChunk> m_spChunk;
};

class CXMLEltParse_chunks : public CXMLElementParser
{
public:
    static constexpr const char* ELEMENT_NAME = "chunks";

    static std::shared_ptr<CXMLEltParse_chunks> Create(const std::shared_ptr<CXMLElementParser>& spParent,
                                                       ChunkList& rVecChunks)
    {
        return std::shared_ptr<CXMLEltParse_chunks>(new CXMLEltParse_chunks(spParent, rVecChunks));
    }

    // The root element takes no attributes.
    bool HandleStart(const XMLAttributeMap& mapAttributes) override { return AreNoAttributes(mapAttributes, "chunks"); }

    bool HandleEnd() override { return true; }

    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName != "chunk")
            return RefuseChild(rStrName, "chunks");
        // Every chunk parser appends to the same list.
        return CXMLEltParse_chunks_chunk::Create(shared_from_this(), m_rVecChunks);
    }

private:
    CXMLEltParse_chunks(const std::shared_ptr<CXMLElementParser>& spParent, ChunkList& rVecChunks)
        : CXMLElementParser(ELEMENT_NAME, spParent), m_rVecChunks(rVecChunks)
    {
    }

    ChunkList& m_rVecChunks;
};

} // namespace

CChunksXMLParser::CChunksXMLParser(ChunkList& rVecChunks)
    : CTobbleParser(CXMLEltParse_Document<CXMLEltParse_chunks, ChunkList&>::Create(rVecChunks))
{
}

CChunksXMLParser::~CChunksXMLParser() = default;

bool CChunksXMLParser::ParseChunksFile(const CKRString& rStrFilename, ChunkList& rVecChunks)
{
    const krpath pathFilename(rStrFilename.View());
    // For example, /x/layer/chunks.xml gives the folder /x/layer.
    const krpath pathDirectory = pathFilename.parent_path();
    // Logged for the reader of the log; the parse below fails on its own.
    KR_CALL_FAILED(fs_is_regular_file(pathFilename));
    KR_CALL_FAILED(fs_is_directory(pathDirectory));

    CChunksXMLParser objParser(rVecChunks);
    if (KR_CALL_FAILED(objParser.ParseFile(rStrFilename)))
        return false;

    const CKRString strDirectory = fs_path_text(pathDirectory);
    // Every chunk in the list gets the folder, including any chunk the list held before this call;
    // a null entry fails the call, but only after the parse has succeeded.
    for (const std::shared_ptr<CChunk>& spChunk : rVecChunks)
    {
        if (KR_IS_NULL(spChunk))
            return false;
        spChunk->SetChunkDir(strDirectory);
    }
    return true;
}
