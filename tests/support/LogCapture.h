#pragma once
// Records every log line while it lives: channel, level, function, file, line and text.

#include "krcommon/CLogOutput.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct CapturedLogLine
{
    std::string strChannel;
    int nLevel = 0;
    std::string strFunction;
    std::string strFile;
    int nLine = 0;
    std::string strText;
};

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLogLine> Lines() const;
    std::vector<std::string> Texts() const;
    // True when some line's text is exactly this.
    bool Has(const std::string& strText) const;
    // True when some line's text contains this.
    bool HasSubstring(const std::string& strPart) const;
    // The first line with exactly this text, or null.
    const CapturedLogLine* Find(const std::string& strText) const;
    void Clear();
    std::string Dump() const;

private:
    class Sink;
    std::shared_ptr<Sink> m_spOutput;
    mutable std::vector<CapturedLogLine> m_vecSnapshot;
};
