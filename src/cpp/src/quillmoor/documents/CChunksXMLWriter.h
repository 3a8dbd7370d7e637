#pragma once
// Writes a layer's chunk list as a new chunks.xml; an existing file is never overwritten.

#include "krcommon/CDataConsumer.h"
#include "krcommon/CXMLWriter.h"

#include <memory>
#include <vector>

class CChunk;

class CChunksXMLWriter
{
public:
    using ChunkList = std::vector<std::shared_ptr<CChunk>>;

    // True when the whole document was written to a file that did not exist before.
    static bool WriteChunksFile(const ChunkList& vecChunks, const CKRString& rStrFilename);

private:
    explicit CChunksXMLWriter(const ChunkList& vecChunks);

    bool WriteChunksFile(const CKRString& rStrFilename);
    bool StartChunksDoc(CDataConsumer* pOutputConsumer);
    bool WriteChunks();
    bool WriteChunk(const std::shared_ptr<CChunk>& spChunk);
    bool WriteFiles(const std::shared_ptr<CChunk>& spChunk);
    void EndChunksDoc();

    const ChunkList* m_pVecChunks;
    CXMLWriter m_objXMLWriter;
};
