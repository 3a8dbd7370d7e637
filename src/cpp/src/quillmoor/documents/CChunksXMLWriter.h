#pragma once
// Writes a layer's chunk list as a new chunks.xml, or into the temporary file of the replacer that
// puts it in place of the old one; an existing file is never overwritten.

#include "krcommon/CDataConsumer.h"
#include "krcommon/CXMLWriter.h"
#include "quillmoor/documents/internal/WriteNewXMLDocument.h"

#include <memory>
#include <vector>

class CChunk;
class CFileReplacer;

class CChunksXMLWriter
{
public:
    using ChunkList = std::vector<std::shared_ptr<CChunk>>;

    // True when the whole document was written to a file that did not exist before.
    static bool WriteChunksFile(const ChunkList& vecChunks, const CKRString& rStrFilename);
    // The same into the empty temporary file rReplacer has created, left for its commit.
    static bool WriteChunksFile(const ChunkList& vecChunks, const CFileReplacer& rReplacer);

private:
    CChunksXMLWriter(const ChunkList& vecChunks, DocumentFile eFile);

    static bool WriteDocument(const ChunkList& vecChunks, const CKRString& rStrFilename, DocumentFile eFile);
    bool WriteChunksFile(const CKRString& rStrFilename);
    bool StartChunksDoc(CDataConsumer* pOutputConsumer);
    bool WriteChunks();
    bool WriteChunk(const std::shared_ptr<CChunk>& spChunk);
    bool WriteFiles(const std::shared_ptr<CChunk>& spChunk);
    void EndChunksDoc();

    const ChunkList* m_pVecChunks;
    DocumentFile m_eFile;
    CXMLWriter m_objXMLWriter;
};
