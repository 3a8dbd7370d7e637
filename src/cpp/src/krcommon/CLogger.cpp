/*
 * Keeps track of the process-wide logger: the base class's virtual operations do nothing, so a
 * derived logger supplies the work. The free functions fetch that instance and forward to it, and
 * return quietly when there is none. LogMessage is the only one that formats text, and it offers
 * the finished line to CLogHold before the logger sees it.
 */
#include "krcommon/CLogger.h"

#include "krcommon/CLogHold.h"
#include "krcommon/LogChannels.h"

#include <cstdarg>
#include <cstdio>

CLogger* CLogger::ms_pSingleton = nullptr;

namespace {
constexpr std::size_t LOG_BUFFER_SIZE = 2048;
}

// Levels between the named values fall into the band below them: 1 to 3 give ERROR, 4 to 6 WARN, 7
// to 14 INFO, and 15 or more DEBUG.
const char* LogLevelName(int nLevel)
{
    if (nLevel < 0)
        return "????";
    if (nLevel == LVL_FAIL)
        return "FAIL";
    if (nLevel < LVL_WARN)
        return "ERROR";
    if (nLevel < LVL_INFO)
        return "WARN";
    if (nLevel < LVL_DEBUG)
        return "INFO";
    return "DEBUG";
}

CLogger::CLogger()
{
    // Only the first logger built becomes the instance. A later one exists but is never reached
    // through GetInstance.
    if (ms_pSingleton == nullptr)
        ms_pSingleton = this;
    else
        KR_LOG(UNNAMED_CHANNEL, LVL_INFO, "A CLogger instance already exists.");
}

CLogger::~CLogger()
{
    // Destroying a logger that is not the instance leaves the instance in place.
    if (ms_pSingleton == this)
        ms_pSingleton = nullptr;
}

void CLogger::Log(const CLogChannel&, int, const char*, const char*, int, const char*)
{
}

void CLogger::ResetStartTime()
{
}

void CLogger::AddOutput(const std::shared_ptr<CLogOutput>&)
{
}

void CLogger::RemoveOutput(const std::shared_ptr<CLogOutput>&)
{
}

void CLogger::FatalError(const char*)
{
}

void LogMessage(const CLogChannel& channel, int nLevel, const char* szFunction, const char* szFile, int nLine,
                const char* szFormat, ...)
{
    CLogger* pLogger = CLogger::GetInstance();
    // Without a logger the message is dropped before any formatting.
    if (pLogger == nullptr)
        return;
    char szBuffer[LOG_BUFFER_SIZE];
    va_list args;
    va_start(args, szFormat);
    // Longer text is cut to 2047 characters plus the terminator.
    std::vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    szBuffer[LOG_BUFFER_SIZE - 1] = '\0';
    // When CLogHold takes the line, the logger never receives it.
    if (CLogHold::Take(channel, nLevel, szFunction, szFile, nLine, szBuffer))
        return;
    pLogger->Log(channel, nLevel, szFunction, szFile, nLine, szBuffer);
}

void LogExtensionMessage(int nLevel, const char* szFunction, const char* szFile, int nLine, const char* szText)
{
    if (CLogger* pLogger = CLogger::GetInstance())
        pLogger->Log(QUILLMOOR_EXTENSION, nLevel, szFunction, szFile, nLine, szText);
}

void LogOutOfMemory()
{
    if (CLogger* pLogger = CLogger::GetInstance())
        pLogger->FatalError("Out of Memory");
}

void LogAddOutput(const std::shared_ptr<CLogOutput>& spOutput)
{
    if (CLogger* pLogger = CLogger::GetInstance())
        pLogger->AddOutput(spOutput);
}

void LogRemoveOutput(const std::shared_ptr<CLogOutput>& spOutput)
{
    if (CLogger* pLogger = CLogger::GetInstance())
        pLogger->RemoveOutput(spOutput);
}

void LogResetStartTime()
{
    if (CLogger* pLogger = CLogger::GetInstance())
        pLogger->ResetStartTime();
}
