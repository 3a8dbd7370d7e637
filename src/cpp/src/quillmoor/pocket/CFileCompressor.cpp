#include "quillmoor/pocket/CFileCompressor.h"

#include "krcommon/CBzip2Compressor.h"
#include "krcommon/CBzip2Decompressor.h"
#include "krcommon/CFolderDescriptor.h"
#include "krcommon/CMemMapFileStream.h"
#include "krcommon/DataTransfer.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/ContentPaths.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace {

constexpr std::uint64_t MAX_FILE_SIZE = 0xFFFFFFFFull; // the record's 32-bit size field

class CFolderPacker
{
public:
    CFolderPacker(const krpath& pathBaseDir, CDataConsumer* pConsumer) : m_pathBaseDir(pathBaseDir), m_pConsumer(pConsumer) {}

    // Depth first, in the order the listing gives; links to folders are not followed.
    bool PackFolder(const krpath& pathFolder)
    {
        std::error_code ec;
        bfs::directory_iterator itEntry(pathFolder, ec);
        for (; !ec && itEntry != bfs::directory_iterator(); itEntry.increment(ec))
        {
            const krpath& pathEntry = itEntry->path();
            std::error_code ecStatus;
            const bfs::file_status linkStatus = bfs::symlink_status(pathEntry, ecStatus);
            if (ecStatus)
            {
                // Whatever it is, its files would be lost without a word.
                KR_LOG(QUILLMOOR, LVL_ERROR, "Can't read the entry '%s': %s", pathEntry.c_str(),
                       ecStatus.message().c_str());
                return false;
            }
            if (bfs::is_directory(linkStatus))
            {
                if (!PackFolder(pathEntry))
                    return false;
            }
            else if (fs_is_regular_file(pathEntry) && !PackFile(pathEntry))
                return false;
        }
        if (ec)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Can't list folder '%s': %s", pathFolder.c_str(), ec.message().c_str());
            return false;
        }
        return true;
    }

private:
    bool PackFile(const krpath& pathFullFilename)
    {
        const CKRString strRelativePath = fs_path_text(fs_get_relative_path(pathFullFilename, m_pathBaseDir));
        if (KR_IS_FALSE(fs_is_regular_file(pathFullFilename)) || KR_IS_FALSE(fs_exists(pathFullFilename)))
            return false;
        const CKRString strPathFullFilename = fs_path_text(pathFullFilename);
        if (KR_CALL_FAILED(m_input.Open(strPathFullFilename)))
            return false;
        const std::uint64_t uiFileSize = m_input.GetFileSize();
        if (uiFileSize > MAX_FILE_SIZE)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Can't compress file %s of size %llu", strPathFullFilename.c_str(),
                   static_cast<unsigned long long>(uiFileSize));
            m_input.Close();
            return false;
        }
        if (KR_CALL_FAILED(m_pConsumer->ConsumeString(strRelativePath)) ||
            KR_CALL_FAILED(m_pConsumer->ConsumeValue<std::uint32_t>(static_cast<std::uint32_t>(uiFileSize))) ||
            KR_CALL_FAILED(m_pConsumer->ConsumeValue<std::uint32_t>(0)))
            return false;
        if (KR_CALL_FAILED(m_compressor.StartCompression(m_pConsumer)) ||
            KR_CALL_FAILED(BufferedDataTransfer(&m_input, &m_compressor, LOCK_PRODUCER_BUFFERS, 1024 * 1024)) ||
            KR_CALL_FAILED(m_compressor.FinishCompression()) || KR_CALL_FAILED(m_input.Close()))
            return false;
        return true;
    }

    krpath m_pathBaseDir;
    CDataConsumer* m_pConsumer;
    // One input and one compressor serve every file.
    CMemMapFileStream m_input;
    CBzip2Compressor m_compressor;
};

bool CreateFolder(const krpath& path)
{
    if (KR_CALL_FAILED(fs_create_directories(path)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "fs_create_directories(%s) failed.", path.c_str());
        return false;
    }
    return true;
}

// The record's path as one below the folder, its folders made, or false after a line naming it.
// The folders are walked and made below the held target, never through a link, and a link in
// the file's own place is refused too: the file would be written where it leads.
bool MakeRecordPath(const krpath& pathBaseDir, const CKRString& strRecordPath, CKRString& rStrSafePath)
{
    if (!MakeSafeRelativePath(strRecordPath.View(), rStrSafePath))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Refusing the path '%s' of a packed file: it must stay inside '%s'",
               strRecordPath.c_str(), pathBaseDir.c_str());
        return false;
    }
    CFolderDescriptor parent;
    std::string_view strName;
    const CFolderDescriptor::Walk eWalk = parent.OpenParentOf(pathBaseDir.native(), rStrSafePath.View(), strName, true);
    struct stat status {};
    if (eWalk == CFolderDescriptor::WALK_LINK ||
        (eWalk == CFolderDescriptor::WALK_HELD && parent.StatEntry(std::string(strName).c_str(), status) == 0 &&
         S_ISLNK(status.st_mode)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Refusing the path '%s' of a packed file: a symbolic link below '%s' leads it away",
               strRecordPath.c_str(), pathBaseDir.c_str());
        return false;
    }
    const krpath pathParent = (pathBaseDir / krpath(rStrSafePath.View())).parent_path();
    // A file in the folder's own place is left for the write to fail on.
    if (eWalk == CFolderDescriptor::WALK_HELD ||
        (eWalk == CFolderDescriptor::WALK_NOT_FOLDER && parent.StoppedAt() == pathParent.native()))
        return true;
    static_cast<void>(KR_CALL_FAILED_NAMED(false, "fs_create_directories(path)"));
    KR_LOG(QUILLMOOR, LVL_ERROR, "fs_create_directories(%s) failed.", pathParent.c_str());
    return false;
}

// Writes the record's bytes and leaves the producer right after its bzip2 stream. A stream
// that ends early or holds more than the size fails.
bool UnpackFileData(CDataProducer* pProducer, const krpath& pathFullFilename, std::uint32_t uiFileSize)
{
    CBzip2Decompressor decompressor;
    if (KR_CALL_FAILED(decompressor.StartDecompression(pProducer)))
        return false;
    std::uint64_t uiBytesProduced = 0;
    if (uiFileSize > 0)
    {
        uiBytesProduced = uiFileSize;
        if (KR_CALL_FAILED(decompressor.ProduceFile(fs_path_text(pathFullFilename), &uiBytesProduced)))
            return false;
    }
    else
    {
        // A limit of 0 would mean everything: an empty file is made without one.
        CMemMapFileStream output;
        if (KR_CALL_FAILED(output.Open(fs_path_text(pathFullFilename), CMemMapFile::FLAG_WRITE_NEW_FILE)) ||
            KR_CALL_FAILED(output.Close()))
            return false;
    }
    // The size reached, the stream's end marker may still be unread: one more byte must find it.
    if (decompressor.HasMoreData())
    {
        char chExtra = 0;
        std::uint32_t uiExtra = 1;
        if (KR_CALL_FAILED(decompressor.ProduceData(&chExtra, &uiExtra)))
            return false;
        uiBytesProduced += uiExtra;
    }
    if (KR_IS_FALSE(uiBytesProduced == uiFileSize) || KR_IS_FALSE(!decompressor.HasMoreData()))
        return false;
    return !KR_CALL_FAILED(decompressor.FinishDecompression());
}

} // namespace

bool CFileCompressor::CompressFilesInDir(const CKRString& rStrDirectory, CDataConsumer* pConsumer)
{
    if (KR_HANDED_IN_NULL(pConsumer))
        return false;
    const krpath pathBaseDir(rStrDirectory.View());
    if (KR_IS_FALSE(fs_exists(pathBaseDir)) || KR_IS_FALSE(fs_is_directory(pathBaseDir)))
        return false;
    CFolderPacker packer(pathBaseDir, pConsumer);
    return packer.PackFolder(pathBaseDir);
}

bool CFileCompressor::DecompressFilesToDir(const CKRString& rStrDirectory, CDataProducer* pProducer)
{
    if (KR_HANDED_IN_NULL(pProducer))
        return false;
    const krpath pathBaseDir(rStrDirectory.View());
    if (fs_exists(pathBaseDir))
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "'%s' already exists.  Removing", rStrDirectory.c_str());
        if (KR_CALL_FAILED(fs_remove_all(pathBaseDir)))
            return false;
    }
    if (!CreateFolder(pathBaseDir))
        return false;

    while (pProducer->HasMoreData())
    {
        CKRString strRelativePath;
        std::uint32_t uiFileSize = 0;
        std::uint32_t uiCompressedSize = 0; // reserved: written as 0, never used
        if (KR_CALL_FAILED(pProducer->ProduceString(strRelativePath)) ||
            KR_CALL_FAILED(pProducer->ProduceValue<std::uint32_t>(uiFileSize)) ||
            KR_CALL_FAILED(pProducer->ProduceValue<std::uint32_t>(uiCompressedSize)))
            return false;
        CKRString strSafePath;
        if (!MakeRecordPath(pathBaseDir, strRelativePath, strSafePath))
            return false;
        const krpath pathFullFilename = pathBaseDir / krpath(strSafePath.View());
        if (!UnpackFileData(pProducer, pathFullFilename, uiFileSize))
            return false;
    }
    return true;
}
