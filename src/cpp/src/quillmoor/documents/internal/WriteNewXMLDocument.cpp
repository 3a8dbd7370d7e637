#include "quillmoor/documents/internal/WriteNewXMLDocument.h"

#include "krcommon/CMemMapFileStream.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"

bool IsFileNameFree(const CKRString& rStrFilename)
{
    if (!fs_exists(krpath(rStrFilename.View())))
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "File '%s' already exists.", rStrFilename.c_str());
    return false;
}

bool WriteNewXMLDocument(CXMLWriter& rXMLWriter, const CKRString& rStrFilename,
                         const std::function<bool(CDataConsumer*)>& fnWrite, DocumentFile eFile)
{
    CMemMapFileStream output;
    if (eFile == DOCUMENT_REPLACER_TEMPORARY)
    {
        // The replacer's file, opened as it is: never created here.
        if (KR_CALL_FAILED(output.Open(rStrFilename, CMemMapFile::FLAG_WRITE)))
            return false;
    }
    else
    {
        if (!IsFileNameFree(rStrFilename))
            return false;
        // Created exclusively: a file that appeared since the test above is left alone too.
        if (KR_CALL_FAILED(output.Open(rStrFilename, CMemMapFile::FLAG_WRITE_EXCLUSIVE_NEW_FILE)))
        {
            if (fs_exists(krpath(rStrFilename.View())))
                KR_LOG(QUILLMOOR, LVL_ERROR, "File '%s' already exists.", rStrFilename.c_str());
            return false;
        }
    }
    // The writer's own errors are reported whether or not the document was finished.
    const bool bWritten = fnWrite(&output);
    if (rXMLWriter.HasErrors())
    {
        for (int nIndex = 0; nIndex < rXMLWriter.GetErrorCount(); ++nIndex)
            KR_LOG(QUILLMOOR, LVL_ERROR, "Error writing to %s: %s", rStrFilename.c_str(),
                   rXMLWriter.GetError(nIndex).c_str());
        rXMLWriter.ClearErrors();
        return false;
    }
    if (!bWritten)
        return false;
    // Closing cuts the mapped file to the bytes written; a file left longer is no document.
    if (KR_CALL_FAILED(output.Close()))
        return false;
    return true;
}
