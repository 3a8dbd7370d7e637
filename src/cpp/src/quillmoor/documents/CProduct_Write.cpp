#include "quillmoor/model/CProduct.h"

#include "krcommon/CFileReplacer.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProductXMLWriter.h"
#include "quillmoor/services/CNamedMutexScope.h"

namespace {

const char* const PRODUCT_TEMP_FORMAT = "product-%lld.xml";

} // namespace

bool CProduct::WriteProductFile()
{
    if (KR_IS_FALSE(!m_strFilename.empty()) || KR_IS_FALSE(!m_strDirectory.empty()) ||
        KR_IS_FALSE(!m_strName.empty()) || KR_IS_FALSE(ms_bEmbeddedMode == false) || KR_IS_FALSE(HasWriteLock()) ||
        KR_IS_FALSE(m_pProductMutex != 0))
        return false;

    if (m_bSavesLoaded && !AreSavesInProductFile())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR,
               "Tried to write a product file %s when saves were loaded but saves are not located in the product file.",
               m_strFilename.c_str());
        return false;
    }

    const krpath pathProductDir(m_strDirectory.View());
    if (!fs_exists(pathProductDir) && KR_CALL_FAILED(fs_create_directories(pathProductDir)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "fs_create_directories(%s) failed.", pathProductDir.c_str());
        return false;
    }

    // What a crashed writer left goes; a writer at work holds its temporary's lock.
    CFileReplacer::RemoveStaleTemporaries(pathProductDir, PRODUCT_TEMP_FORMAT);
    const CKRString strFullProductFilename = GetFullProductFilename();
    const krpath pathFullProductFilename(strFullProductFilename.View());
    // The new file is written outside the semaphore; readers wait only for the rename.
    CFileReplacer replacer(pathFullProductFilename, PRODUCT_TEMP_FORMAT);
    if (KR_CALL_FAILED(replacer.Create()))
        return false;
    const krpath& pathTempFile = replacer.GetTempPath();
    const CKRString strTempFilename = fs_path_text(pathTempFile);
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Generated temp filename '%s'", strTempFilename.c_str());
    if (KR_CALL_FAILED(CProductXMLWriter::WriteProductFile(this, replacer)))
        return false;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Wrote product.xml file to '%s'", strTempFilename.c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Saves location: %d", ms_eSavesLocation);

    if (AreSavesInProductDir())
    {
        // Saves filed into their own folders stay out of product.xml, and a product that lost
        // every release keeps the file it had.
        if (ContainsSavePlayables() || KR_IS_FALSE(!GetReleases().empty()))
        {
            KR_LOG(QUILLMOOR, LVL_INFO, "Not replacing current product file: %s", strFullProductFilename.c_str());
            return true;
        }
    }

    if (KR_IS_FALSE(fs_exists(pathTempFile)))
        return false;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "New file exists '%s'", strTempFilename.c_str());

    CNamedMutexScope objLock(m_pProductMutex.get());
    KR_LOG(QUILLMOOR, LVL_INFO, "Renaming product.xml");
    // One rename over the old file: a reader finds the old file or the new one, never none,
    // and a crash leaves one of them whole.
    if (KR_CALL_FAILED_NAMED(replacer.Commit(), "fs_rename(pathTempFile, pathFullProductFilename)"))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to rename from %s to %s", strTempFilename.c_str(),
               strFullProductFilename.c_str());
        return false;
    }
    KR_LOG(QUILLMOOR, LVL_INFO, "Wrote product to '%s'", strFullProductFilename.c_str());
    return true;
}
