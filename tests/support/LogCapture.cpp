/*
 * Captures log lines by adding a Sink output to the logger for the capture's lifetime. The sink
 * appends one record per Output call under its mutex. Every query takes a copy under that same
 * mutex before reading it, so other threads may keep logging.
 */
#include "support/LogCapture.h"

#include "krcommon/CLogger.h"

class LogCapture::Sink : public CLogOutput
{
public:
    // Raw strings are dropped; only Output calls become records.
    void WriteString(const CKRString&) override {}

    void Output(const CLogChannel& channel, LogElapsed, int nLevel, const char* szFunction, const char* szFile,
                int nLine, const char* szText) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A null function, file or text pointer is stored as an empty string.
        m_vecLines.push_back({channel.GetName().ToStdString(), nLevel, szFunction ? szFunction : "",
                              szFile ? szFile : "", nLine, szText ? szText : ""});
    }

    std::mutex m_mutex;
    std::vector<CapturedLogLine> m_vecLines;
};

LogCapture::LogCapture() : m_spOutput(std::make_shared<Sink>())
{
    LogAddOutput(m_spOutput);
}

LogCapture::~LogCapture()
{
    LogRemoveOutput(m_spOutput);
}

std::vector<CapturedLogLine> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_spOutput->m_mutex);
    return m_spOutput->m_vecLines;
}

std::vector<std::string> LogCapture::Texts() const
{
    std::vector<std::string> vecTexts;
    for (const auto& line : Lines())
        vecTexts.push_back(line.strText);
    return vecTexts;
}

bool LogCapture::Has(const std::string& strText) const
{
    return Find(strText) != nullptr;
}

bool LogCapture::HasSubstring(const std::string& strPart) const
{
    for (const auto& line : Lines())
    {
        if (line.strText.find(strPart) != std::string::npos)
            return true;
    }
    return false;
}

const CapturedLogLine* LogCapture::Find(const std::string& strText) const
{
    // The copy is kept in a member so the returned pointer stays valid until the next Find; lines
    // logged after the call are not in it.
    m_vecSnapshot = Lines();
    for (const auto& line : m_vecSnapshot)
    {
        if (line.strText == strText)
            return &line;
    }
    return nullptr;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_spOutput->m_mutex);
    m_spOutput->m_vecLines.clear();
}

std::string LogCapture::Dump() const
{
    std::string strDump;
    for (const auto& line : Lines())
        strDump += "[" + line.strChannel + "/" + std::to_string(line.nLevel) + "] " + line.strFunction + " (" +
                   line.strFile + ":" + std::to_string(line.nLine) + "): " + line.strText + "\n";
    return strDump;
}
