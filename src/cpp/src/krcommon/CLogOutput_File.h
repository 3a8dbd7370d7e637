#pragma once
// A log output into a file stream; it serves the fatal-error log.

#include "krcommon/CLogOutput.h"

#include <mutex>
#include <ostream>

class CLogOutput_File : public CLogOutput
{
public:
    // Takes ownership of the stream, which may be null or failed (writes then do nothing).
    explicit CLogOutput_File(std::ostream* pStream);
    ~CLogOutput_File() override;

    void WriteString(const CKRString& strLine) override;

private:
    std::ostream* m_pStream;
    // FAIL messages of several threads meet here; a line is written whole.
    std::mutex m_mutex;
};

// The fatal-error output "FatalErrors_<time>.log" in the maker's folder under the roaming
// application-data folder, created on first success; empty when it cannot be placed.
std::shared_ptr<CLogOutput> GetFatalErrorOutput();

// "Tarvo Keld Software".
const char* GetMakerFolderName();
