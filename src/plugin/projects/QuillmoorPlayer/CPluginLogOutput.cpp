#include "src/plugin/projects/QuillmoorPlayer/CPluginLogOutput.h"

#include "krcommon/CLogOutput_File.h"
#include "krcommon/kr_fs.h"
#include "krcommon/platform/DebugOutput.h"
#include "krcommon/platform/Disk.h"
#include "krcommon/platform/KnownFolders.h"
#include "krcommon/platform/RetryOnEintr.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char* const kLevelFileName = "FirebreathLogLevel.txt";
// The most characters of the level file's first line that are read.
constexpr std::size_t kLevelTextLength = 19;
// A host line is formatted into this many bytes; a longer one is cut.
constexpr std::size_t kLineBufferSize = 1024;

const char* TextOrEmpty(const char* szText)
{
    return szText != nullptr ? szText : "";
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the first line of the file, at most kLevelTextLength characters, into the zeroed buffer.
void ReadFirstLine(int nFd, char (&aText)[kLevelTextLength + 1])
{
    std::size_t uiDone = 0;
    while (uiDone < kLevelTextLength)
    {
        const ssize_t nRead = RetryOnEintr([&] { return ::read(nFd, aText + uiDone, kLevelTextLength - uiDone); });
        if (nRead <= 0)
            break;
        uiDone += static_cast<std::size_t>(nRead);
        if (std::memchr(aText, '\n', uiDone) != nullptr)
            break;
    }
    // What follows the first line's end is not part of it.
    if (char* pLineEnd = static_cast<char*>(std::memchr(aText, '\n', uiDone)))
        std::memset(pLineEnd + 1, 0, static_cast<std::size_t>(aText + kLevelTextLength - pLineEnd));
}

} // namespace

std::atomic<int> CPluginLogOutput::ms_nThreshold{CPluginLogOutput::THRESHOLD_OFF};

int CPluginLogOutput::ParseLevelText(const char* szText)
{
    const char* p = TextOrEmpty(szText);
    while (IsBlank(*p))
        ++p;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    // A number past the int's range stops at its bound.
    long long nValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        if (nValue <= INT_MAX)
            nValue = nValue * 10 + (*p - '0');
    }
    if (bNegative)
        nValue = -nValue;
    if (nValue < INT_MIN)
        return INT_MIN;
    if (nValue > INT_MAX)
        return INT_MAX;
    return static_cast<int>(nValue);
}

void CPluginLogOutput::startLogging()
{
    ms_nThreshold.store(THRESHOLD_OFF, std::memory_order_relaxed);

    // Without the application-data folder there is nowhere to look: off, silently.
    krpath pathAppData;
    if (!GetRoamingAppDataFolder(pathAppData))
        return;
    if (!fs_is_directory(pathAppData) && !fs_create_directories(pathAppData))
        return;

    const krpath pathLevelFile = pathAppData / GetMakerFolderName() / kLevelFileName;
    const int nFd = OpenRegularFileToRead(pathLevelFile.c_str());
    if (nFd < 0)
    {
        // Whatever the threshold: this line tells the developer where the file is looked for.
        const std::string strLine =
            std::string("INFO(1): Firebreath logging disabled. ") + pathLevelFile.native() + " not found\r\n";
        OutputDebugText(strLine.c_str());
        return;
    }
    char aText[kLevelTextLength + 1] = {};
    ReadFirstLine(nFd, aText);
    ::close(nFd);
    ms_nThreshold.store(ParseLevelText(aText), std::memory_order_relaxed);
}

void CPluginLogOutput::stopLogging()
{
    // The exchange makes the closing line come once, however many calls race.
    if (ms_nThreshold.exchange(THRESHOLD_OFF, std::memory_order_relaxed) < THRESHOLD_OFF)
        OutputDebugText("FB:Log::stopLogging() called\r\n");
}

void CPluginLogOutput::writeTrace(const char* szSource, const char* szMessage, const char* szFile, int nLine,
                                  const char* szFunction)
{
    WriteLine(0, "TRACE(0)", szSource, szMessage, szFile, nLine, szFunction);
}

void CPluginLogOutput::writeInfo(const char* szSource, const char* szMessage, const char* szFile, int nLine,
                                 const char* szFunction)
{
    WriteLine(1, "INFO(1)", szSource, szMessage, szFile, nLine, szFunction);
}

void CPluginLogOutput::writeWarn(const char* szSource, const char* szMessage, const char* szFile, int nLine,
                                 const char* szFunction)
{
    WriteLine(4, "WARN(4)", szSource, szMessage, szFile, nLine, szFunction);
}

void CPluginLogOutput::WriteLine(int nLevel, const char* szLevelName, const char* szSource, const char* szMessage,
                                 const char* szFile, int nLine, const char* szFunction)
{
    if (GetThreshold() > nLevel)
        return;
    char aLine[kLineBufferSize];
    const int nLength = std::snprintf(aLine, sizeof(aLine), "%s %s %s(%d) %s : %s\r\n", szLevelName,
                                      TextOrEmpty(szSource), TextOrEmpty(szFile), nLine, TextOrEmpty(szFunction),
                                      TextOrEmpty(szMessage));
    if (nLength < 0)
        return;
    // A cut line still ends its line, so the next one starts on its own.
    if (static_cast<std::size_t>(nLength) >= sizeof(aLine))
        std::memcpy(aLine + sizeof(aLine) - 3, "\r\n", 3);
    OutputDebugText(aLine);
}
