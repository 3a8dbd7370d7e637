#pragma once
// The back end of the host's own log lines (module start, instances, streams, windows). They go
// straight to the debugger output, below a threshold read from a level file that a developer
// drops into the maker's folder; without that file the host's lines stay off.

#include <atomic>

class CPluginLogOutput
{
public:
    // The threshold that writes nothing; the value at load.
    static constexpr int THRESHOLD_OFF = 100;

    // Reads the threshold anew from the level file; off when there is none.
    void startLogging();
    // Writes one closing line when logging was on, then switches it off.
    void stopLogging();

    // Each writes one line of its level when the threshold allows it (trace 0, info 1, warn 4).
    void writeTrace(const char* szSource, const char* szMessage, const char* szFile, int nLine, const char* szFunction);
    void writeInfo(const char* szSource, const char* szMessage, const char* szFile, int nLine, const char* szFunction);
    void writeWarn(const char* szSource, const char* szMessage, const char* szFile, int nLine, const char* szFunction);

    // The process-wide threshold: a line of level L is written when the threshold is not above L.
    static int GetThreshold() { return ms_nThreshold.load(std::memory_order_relaxed); }

    // The threshold named by the first line of a level file: the leading decimal integer (blanks
    // and a sign allowed before it), 0 when there is none.
    static int ParseLevelText(const char* szText);

private:
    static void WriteLine(int nLevel, const char* szLevelName, const char* szSource, const char* szMessage,
                          const char* szFile, int nLine, const char* szFunction);

    // Set on the plug-in thread, read by every log call on any thread.
    static std::atomic<int> ms_nThreshold;
};
