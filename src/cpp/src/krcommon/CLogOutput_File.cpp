/*
 * Writes formatted lines to an owned stream under a mutex, flushing after each one. Builds the
 * process-wide fatal-error output on the first successful request. GetFatalErrorOutput finds the
 * roaming application-data folder and creates the maker's folder under it. It then opens a
 * time-stamped file in append mode with the standard line layout.
 */
#include "krcommon/CLogOutput_File.h"

#include "krcommon/CLogFormat_Std.h"
#include "krcommon/LocalTime.h"
#include "krcommon/kr_fs.h"
#include "krcommon/platform/DebugOutput.h"
#include "krcommon/platform/KnownFolders.h"

#include <fstream>

CLogOutput_File::CLogOutput_File(std::ostream* pStream) : m_pStream(pStream)
{
}

CLogOutput_File::~CLogOutput_File()
{
    // The output owns the stream, so it must come from new; deleting null does nothing.
    delete m_pStream;
}

void CLogOutput_File::WriteString(const CKRString& strLine)
{
    if (strLine.empty() || m_pStream == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pStream->write(strLine.data(), static_cast<std::streamsize>(strLine.size()));
    // Flushed per line, so the file holds each line as soon as it is written.
    m_pStream->flush();
}

// The folder joined under roaming application data by GetFatalErrorOutput.
const char* GetMakerFolderName()
{
    return "Tarvo Keld Software";
}

std::shared_ptr<CLogOutput> GetFatalErrorOutput()
{
    static std::mutex s_mutex;
    static std::shared_ptr<CLogOutput> s_spOutput;

    std::lock_guard<std::mutex> lock(s_mutex);
    // Built once; a failed attempt returns null without caching anything, so a later call tries
    // again.
    if (s_spOutput)
        return s_spOutput;

    // The time is taken on each attempt, so the name reflects the attempt that succeeds.
    const CKRString strFileName = CKRString::FormatString("FatalErrors_%s.log", FormatCompactIsoTime(LocalNow()).c_str());

    krpath pathAppData;
    if (!GetRoamingAppDataFolder(pathAppData))
    {
        OutputDebugText("SHGetFolderPathW FAILED in GetFatalErrorOutput() itself...\r\n");
        return nullptr;
    }
    const krpath pathDir = pathAppData / GetMakerFolderName();
    if (!fs_is_directory(pathDir) && !fs_create_directories(pathDir))
    {
        OutputDebugText("Failed to create:");
        OutputDebugText(pathDir.c_str());
        return nullptr;
    }

    const krpath pathFile = pathDir / strFileName.c_str();
    OutputDebugText("Fatal error(s) will be written to: ");
    OutputDebugText(pathFile.c_str());
    OutputDebugText("\n");

    auto pStream = new std::ofstream(pathFile, std::ios::out | std::ios::app | std::ios::binary);
    auto spOutput = std::make_shared<CLogOutput_File>(pStream);
    // Widths 10, 40, 6 and 53 with the elapsed stamp, unless another format has already turned on
    // the wall clock.
    spOutput->SetFormat(std::make_shared<CLogFormat_Std>(10, 40, 6, 53, false));
    s_spOutput = spOutput;
    return s_spOutput;
}
