/*
 * Writes a list of chunks as chunks.xml, in the layout CChunksXMLParser reads: a chunks root, one
 * chunk element with hash and size per chunk, and one file element with path, hash and size per
 * file. The static entry points refuse an empty list and build a writer that holds a pointer to
 * the list. WriteNewXMLDocument then opens the target, either a new file or a replacer's temporary
 * file, and runs the element writing.
 */
#include "quillmoor/documents/CChunksXMLWriter.h"

#include "krcommon/CFileReplacer.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/documents/internal/SizeText.h"
#include "quillmoor/documents/internal/WriteNewXMLDocument.h"

CChunksXMLWriter::CChunksXMLWriter(const ChunkList& vecChunks, DocumentFile eFile)
    : m_pVecChunks(&vecChunks), m_eFile(eFile), m_objXMLWriter("\t")
{
}

bool CChunksXMLWriter::WriteChunksFile(const ChunkList& vecChunks, const CKRString& rStrFilename)
{
    return WriteDocument(vecChunks, rStrFilename, DOCUMENT_NEW_FILE);
}

bool CChunksXMLWriter::WriteChunksFile(const ChunkList& vecChunks, const CFileReplacer& rReplacer)
{
    // The document goes to the replacer's temporary path; putting it in place is left to the
    // replacer.
    return WriteDocument(vecChunks, fs_path_text(rReplacer.GetTempPath()), DOCUMENT_REPLACER_TEMPORARY);
}

bool CChunksXMLWriter::WriteDocument(const ChunkList& vecChunks, const CKRString& rStrFilename, DocumentFile eFile)
{
    // An empty list is refused with an error log, so no document is made without a chunk.
    if (vecChunks.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "No chunks to write!");
        return false;
    }
    CChunksXMLWriter objWriter(vecChunks, eFile);
    if (KR_CALL_FAILED(objWriter.WriteChunksFile(rStrFilename)))
        return false;
    return true;
}

bool CChunksXMLWriter::WriteChunksFile(const CKRString& rStrFilename)
{
    return WriteNewXMLDocument(
        m_objXMLWriter, rStrFilename,
        [this](CDataConsumer* pOutput) {
            if (KR_CALL_FAILED(StartChunksDoc(pOutput)))
                return false;
            // EndChunksDoc runs even after a chunk failed, so the open elements are closed; the
            // result still reports the failure.
            const bool bWritten = !KR_CALL_FAILED(WriteChunks());
            EndChunksDoc();
            return bWritten;
        },
        m_eFile);
}

bool CChunksXMLWriter::StartChunksDoc(CDataConsumer* pOutputConsumer)
{
    if (KR_HANDED_IN_NULL(pOutputConsumer))
        return false;
    m_objXMLWriter.StartDocument(pOutputConsumer);
    m_objXMLWriter.StartElement("chunks");
    return true;
}

bool CChunksXMLWriter::WriteChunks()
{
    for (const std::shared_ptr<CChunk>& spChunk : *m_pVecChunks)
    {
        if (KR_CALL_FAILED(WriteChunk(spChunk)))
            return false;
    }
    return true;
}

bool CChunksXMLWriter::WriteChunk(const std::shared_ptr<CChunk>& spChunk)
{
    if (KR_HANDED_IN_NULL(spChunk))
        return false;
    CXMLAttributeList attributes;
    attributes.Add("hash", spChunk->GetHash());
    attributes.Add("size", SizeToText(spChunk->GetSize()));
    m_objXMLWriter.StartElement("chunk", attributes);
    const bool bWritten = !KR_CALL_FAILED(WriteFiles(spChunk));
    // The element is closed whatever WriteFiles returned, which keeps the nesting intact.
    m_objXMLWriter.EndElement();
    return bWritten;
}

bool CChunksXMLWriter::WriteFiles(const std::shared_ptr<CChunk>& spChunk)
{
    for (const CChunk::CFile& rFile : spChunk->GetFiles())
    {
        CXMLAttributeList attributes;
        attributes.Add("path", rFile.m_strPath);
        attributes.Add("hash", rFile.m_strHash);
        attributes.Add("size", SizeToText(rFile.m_uSize));
        // A file element carries only attributes and has no text.
        m_objXMLWriter.WriteElement("file", attributes, CKRString());
    }
    return true;
}

void CChunksXMLWriter::EndChunksDoc()
{
    m_objXMLWriter.EndElement();
    m_objXMLWriter.EndDocument();
}
