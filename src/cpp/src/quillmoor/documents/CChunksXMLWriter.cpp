#include "quillmoor/documents/CChunksXMLWriter.h"

#include "krcommon/CMemMapFileStream.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CChunk.h"
#include "quillmoor/documents/SizeText.h"

CChunksXMLWriter::CChunksXMLWriter(const ChunkList& vecChunks) : m_pVecChunks(&vecChunks), m_objXMLWriter("\t")
{
}

bool CChunksXMLWriter::WriteChunksFile(const ChunkList& vecChunks, const CKRString& rStrFilename)
{
    if (vecChunks.empty())
    {
        KR_LOG(QUILLMOOR, 1, "No chunks to write!");
        return false;
    }
    CChunksXMLWriter objWriter(vecChunks);
    if (KR_CALL_FAILED(objWriter.WriteChunksFile(rStrFilename)))
        return false;
    return true;
}

bool CChunksXMLWriter::WriteChunksFile(const CKRString& rStrFilename)
{
    if (fs_exists(krpath(rStrFilename.View())))
    {
        KR_LOG(QUILLMOOR, 1, "File '%s' already exists.", rStrFilename.c_str());
        return false;
    }
    // Created exclusively: a file that appeared since the test above is left alone too.
    CMemMapFileStream output;
    if (KR_CALL_FAILED(output.Open(rStrFilename, CMemMapFile::FLAG_WRITE_EXCLUSIVE_NEW_FILE)))
    {
        if (fs_exists(krpath(rStrFilename.View())))
            KR_LOG(QUILLMOOR, 1, "File '%s' already exists.", rStrFilename.c_str());
        return false;
    }

    if (KR_CALL_FAILED(StartChunksDoc(&output)))
        return false;
    const bool bWritten = !KR_CALL_FAILED(WriteChunks());
    EndChunksDoc();
    if (!bWritten)
        return false;

    if (m_objXMLWriter.GetErrorCount() > 0)
    {
        for (int nIndex = 0; nIndex < m_objXMLWriter.GetErrorCount(); ++nIndex)
            KR_LOG(QUILLMOOR, 1, "Error writing to %s: %s", rStrFilename.c_str(),
                   m_objXMLWriter.GetError(nIndex).c_str());
        m_objXMLWriter.ClearErrors();
        return false;
    }
    // Closing cuts the mapped file to the bytes written; a file left longer is no document.
    if (KR_CALL_FAILED(output.Close()))
        return false;
    return true;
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
        m_objXMLWriter.WriteElement("file", attributes, CKRString());
    }
    return true;
}

void CChunksXMLWriter::EndChunksDoc()
{
    m_objXMLWriter.EndElement();
    m_objXMLWriter.EndDocument();
}
