#pragma once
// A binary stream over a file; every file is opened in binary mode.

#include "krcommon/CStream.h"

#include <fstream>

class CFileStream : public CStream
{
public:
    enum OpenMode
    {
        MODE_READ = 1,
        MODE_WRITE = 2,
        MODE_TRUNCATE = 4,
        MODE_AT_END = 8,
    };

    // Opens for reading when bInput is true, else for writing (the file is emptied).
    CFileStream(const char* szFileName, bool bInput);
    // Opens for reading.
    explicit CFileStream(const CKRString& strFileName);
    ~CFileStream() override;

    // Closes an open file first. A failed open leaves the stream failed.
    bool Open(const char* szFileName, bool bInput);
    bool Open(const char* szFileName, int nModeBits);
    bool IsOpen() const;
    void Close();

    void Dump() override;

    const CKRString& GetFileName() const { return m_strFileName; }
    bool IsInput() const { return m_bInput; }

private:
    std::fstream* m_pFile = nullptr; // the base's stream, once a file was opened
    CKRString m_strFileName;
    bool m_bInput;
};
