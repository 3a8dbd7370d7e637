#include "krcommon/CMemMapFile.h"

#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"

#include <cerrno>
#include <new>

CMemMapFile::CMemMapFile(const CKRString& rStrFilename, std::uint32_t uiFlags)
{
    if (!rStrFilename.empty())
        KR_CALL_FAILED(Open(rStrFilename, uiFlags));
}

CMemMapFile::~CMemMapFile()
{
    KR_CALL_FAILED(Close());
}

bool CMemMapFile::Open(const CKRString& rStrFilename, std::uint32_t uiFlags)
{
    if (IsOpen() && KR_CALL_FAILED(Close()))
        return false;
    if (KR_IS_FALSE(m_pFileData == 0))
        return false;

    m_pFileData.reset(new (std::nothrow) FileData);
    if (KR_IS_NULL(m_pFileData))
        return false;
    if (!OpenFileData(rStrFilename, uiFlags))
    {
        // A failed open leaves the object closed.
        m_pFileData.reset();
        m_bWritable = false;
        m_uiFileSize = 0;
        return false;
    }
    return true;
}

bool CMemMapFile::OpenFileData(const CKRString& rStrFilename, std::uint32_t uiFlags)
{
    m_strFilename = rStrFilename;
    m_pFileData->pathFilename = krpath(rStrFilename.ToStdString());
    m_pFileData->modeAccess = MODE_READ_ONLY;

    if (uiFlags & FLAG_WRITE)
    {
        m_pFileData->modeAccess = MODE_READ_WRITE;
        if (uiFlags & FLAG_CREATE_EXCLUSIVE)
        {
            if (!CreateEmptyFile(m_pFileData->pathFilename, true) && errno == EEXIST)
            {
                KR_LOG(KRCOMMON, 1, "File '%s' already exists.", m_strFilename.c_str());
                return false;
            }
        }
        else if (uiFlags & FLAG_REPLACE_EXISTING)
        {
            if (fs_exists(m_pFileData->pathFilename) && KR_CALL_FAILED(fs_remove(m_pFileData->pathFilename)))
                return false;
            // A file that cannot be created is reported as missing below.
            CreateEmptyFile(m_pFileData->pathFilename, false);
        }
        m_bWritable = true;
    }

    if (KR_IS_FALSE(fs_exists(m_pFileData->pathFilename)))
    {
        KR_LOG(KRCOMMON, 1, "File '%s' doesn't exist for reading.", m_strFilename.c_str());
        return false;
    }
    m_uiFileSize = fs_file_size(m_pFileData->pathFilename);

    if ((uiFlags & FLAG_WRITE) && (uiFlags & FLAG_TRUNCATE) && KR_CALL_FAILED(ResizeFile(0)))
        return false;
    return true;
}

bool CMemMapFile::Close()
{
    if (!m_pFileData)
        return true;
    DestroyMap();
    m_pFileData.reset();
    m_bWritable = false;
    m_uiFileSize = 0;
    return true;
}

bool CMemMapFile::Extend(std::uint32_t uiAmount)
{
    if (KR_CALL_FAILED(ResizeFile(m_uiFileSize + uiAmount)))
        return false;
    return true;
}

void* CMemMapFile::CreateMap(std::uint64_t uiOffset, std::uint32_t mapSize, bool bAllowGrow)
{
    if (IsMapped() && KR_CALL_FAILED(DestroyMap()))
        return nullptr;
    if (KR_IS_NULL(m_pFileData) || KR_IS_FALSE(m_pvRawData == 0) || KR_IS_FALSE(mapSize > 0))
        return nullptr;

    if (uiOffset + mapSize > m_uiFileSize)
    {
        if (m_bWritable && bAllowGrow)
        {
            if (KR_CALL_FAILED(ResizeFile(uiOffset + mapSize)))
                return nullptr;
        }
        else
        {
            KR_LOG(KRCOMMON, 0, "Offset %llu + map size %u goes beyond end of file of size %llu in %s",
                   static_cast<unsigned long long>(uiOffset), mapSize, static_cast<unsigned long long>(m_uiFileSize),
                   m_strFilename.c_str());
            return nullptr;
        }
    }

    const std::uint64_t uiSlack = uiOffset % CMappedFile::alignment();
    m_pFileData->fileMapped.open(m_pFileData->pathFilename, m_pFileData->modeAccess == MODE_READ_WRITE,
                                 mapSize + uiSlack, uiOffset - uiSlack);
    if (KR_IS_FALSE(m_pFileData->fileMapped.is_open()))
    {
        KR_LOG(KRCOMMON, 0, "Failed to open '%s'.  modeAccess=%d", m_pFileData->pathFilename.c_str(),
               m_pFileData->modeAccess);
        return nullptr;
    }
    char* pBase = m_pFileData->modeAccess == MODE_READ_WRITE ? m_pFileData->fileMapped.data()
                                                             : const_cast<char*>(m_pFileData->fileMapped.const_data());
    if (!pBase)
    {
        KR_LOG(KRCOMMON, 0, "Error mem-mapping file %s", m_strFilename.c_str());
        m_pFileData->fileMapped.close();
        return nullptr;
    }

    m_uiMapOffset = uiOffset;
    m_uiMapSize = mapSize;
    m_pvRawData = pBase + uiSlack;
    return m_pvRawData;
}

bool CMemMapFile::DestroyMap()
{
    if (m_pFileData && m_pvRawData)
        m_pFileData->fileMapped.close();
    m_uiMapOffset = 0;
    m_uiMapSize = 0;
    m_pvRawData = nullptr;
    return true;
}

bool CMemMapFile::IsRangeInCurMap(std::uint64_t uiFileOffset, std::uint32_t uiCount) const
{
    return uiFileOffset >= m_uiMapOffset && uiFileOffset + uiCount < m_uiMapOffset + m_uiMapSize;
}

void* CMemMapFile::GetDataAtFileOffset(std::uint64_t uiFileOffset) const
{
    if (KR_IS_FALSE(IsRangeInCurMap(uiFileOffset, 0)))
        return nullptr;
    return static_cast<char*>(m_pvRawData) + (uiFileOffset - m_uiMapOffset);
}
