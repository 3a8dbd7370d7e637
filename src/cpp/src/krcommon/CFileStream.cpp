/*
 * Opens a file through one std::fstream, made on the first open and handed to the CStream base,
 * which later opens close and reopen. The bool form of Open means read when input, else write and
 * truncate. Close leaves the fstream in place, only shut.
 */
#include "krcommon/CFileStream.h"

#include "krcommon/Verify.h"

#include <cstdio>

CFileStream::CFileStream(const char* szFileName, bool bInput) : m_bInput(bInput)
{
    Open(szFileName, bInput);
}

CFileStream::CFileStream(const CKRString& strFileName) : m_bInput(true)
{
    Open(strFileName.c_str(), true);
}

CFileStream::~CFileStream()
{
    Close();
}

bool CFileStream::Open(const char* szFileName, bool bInput)
{
    return Open(szFileName, bInput ? MODE_READ : MODE_WRITE | MODE_TRUNCATE);
}

bool CFileStream::Open(const char* szFileName, int nModeBits)
{
    if (KR_HANDED_IN_NULL(szFileName))
        return false;
    Close();
    m_strFileName = szFileName;

    std::ios::openmode mode = std::ios::binary;
    if (nModeBits & MODE_READ)
        mode |= std::ios::in;
    if (nModeBits & MODE_WRITE)
        mode |= std::ios::out;
    if (nModeBits & MODE_TRUNCATE)
        mode |= std::ios::trunc;
    if (nModeBits & MODE_AT_END)
        mode |= std::ios::ate;

    // m_pFile is only the address of the stream the base now holds, so a second open reuses the
    // same fstream rather than giving the base another.
    if (m_pFile == nullptr)
    {
        auto spFile = std::make_unique<std::fstream>();
        // Taken before the move, since spFile is empty after it.
        m_pFile = spFile.get();
        SetStream(std::move(spFile));
    }
    m_pFile->open(szFileName, mode);
    return m_pFile->is_open();
}

bool CFileStream::IsOpen() const
{
    return m_pFile != nullptr && m_pFile->is_open();
}

void CFileStream::Close()
{
    if (IsOpen())
        m_pFile->close();
}

void CFileStream::Dump()
{
    std::printf("Serialized Object File - name: \"%s\" input=%d\n", m_strFileName.c_str(), m_bInput ? 1 : 0);
    std::fflush(stdout);
}
