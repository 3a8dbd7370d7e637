#pragma once
// Reads a chunks.xml into a list of chunks. Any element or attribute it does not know makes
// the document unreadable; chunks finished before the refusal stay in the list.

#include "krcommon/CTobbleParser.h"

#include <memory>
#include <vector>

class CChunk;

class CChunksXMLParser : public CTobbleParser
{
public:
    using ChunkList = std::vector<std::shared_ptr<CChunk>>;

    // A parser that appends to the list, for CTobbleParser::ParseFile.
    explicit CChunksXMLParser(ChunkList& rVecChunks);
    ~CChunksXMLParser() override;

    // Appends the file's chunks to the list and sets every chunk of the list to the folder
    // holding the file.
    static bool ParseChunksFile(const CKRString& rStrFilename, ChunkList& rVecChunks);
};
