#pragma once
// The process-wide logger, the message entry points and the KR_LOG macro every call site uses.

#include "krcommon/CLogChannel.h"
#include "krcommon/KRFunctionName.h"

#include <memory>

class CLogOutput;

enum LogLevel
{
    LVL_FAIL = 0,
    LVL_ERROR = 1,
    LVL_WARN = 4,
    LVL_INFO = 7,
    LVL_DEBUG = 15,
};

// "????", "FAIL", "ERROR", "WARN", "INFO" or "DEBUG".
const char* LogLevelName(int nLevel);

class CLogger
{
public:
    CLogger();
    virtual ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    virtual void Log(const CLogChannel& channel, int nLevel, const char* szFunction, const char* szFile, int nLine,
                     const char* szText);
    virtual void ResetStartTime();
    virtual void AddOutput(const std::shared_ptr<CLogOutput>& spOutput);
    virtual void RemoveOutput(const std::shared_ptr<CLogOutput>& spOutput);
    virtual void FatalError(const char* szText);

    static bool HasInstance() { return ms_pSingleton != nullptr; }
    static CLogger* GetInstance() { return ms_pSingleton; }

protected:
    static CLogger* ms_pSingleton;
};

// Formats into a 2048-byte buffer (longer text is cut) and hands the line to the logger.
// The level is not tested here: call sites skip the call when the channel's level is lower.
void LogMessage(const CLogChannel& channel, int nLevel, const char* szFunction, const char* szFile, int nLine,
                const char* szFormat, ...) __attribute__((format(printf, 6, 7)));
// A line already formatted by a game extension, on "Quillmoor Extension", with no level test.
void LogExtensionMessage(int nLevel, const char* szFunction, const char* szFile, int nLine, const char* szText);
void LogOutOfMemory();
void LogAddOutput(const std::shared_ptr<CLogOutput>& spOutput);
void LogRemoveOutput(const std::shared_ptr<CLogOutput>& spOutput);
void LogResetStartTime();

// Logs on a channel when the message level is not above the channel's maximum; otherwise
// nothing is formatted and nothing is called.
#define KR_LOG(channel, level, ...)                                                                \
    do                                                                                             \
    {                                                                                              \
        if ((level) <= (channel).GetMaxOutputLogLevel())                                           \
            ::LogMessage((channel), (level), KR_FUNCTION_NAME, __FILE_NAME__, __LINE__, __VA_ARGS__); \
    } while (0)
