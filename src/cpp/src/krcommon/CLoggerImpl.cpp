/*
 * Sends each logged line to every output in its set whose channel is enabled, stamped with the
 * time since the start. The start time restarts when the first output is added.
 */
#include "krcommon/CLoggerImpl.h"

#include "krcommon/CLogOutput_File.h"
#include "krcommon/platform/FatalMessage.h"

CLoggerImpl::CLoggerImpl() : m_timeStart(LocalNow())
{
}

CLoggerImpl::~CLoggerImpl()
{
    m_setOutputs.clear();
}

void CLoggerImpl::Log(const CLogChannel& channel, int nLevel, const char* szFunction, const char* szFile, int nLine,
                      const char* szText)
{
    // A FAIL line also goes to the fatal-error output, before the others and without a channel
    // test.
    if (nLevel == LVL_FAIL)
    {
        if (std::shared_ptr<CLogOutput> spFatal = GetFatalErrorOutput())
            spFatal->Output(channel, LocalNow() - m_timeStart, nLevel, szFunction, szFile, nLine, szText);
    }
    // The lock is shared, so many threads can log at once while AddOutput and RemoveOutput wait
    // for the exclusive lock.
    std::shared_lock<std::shared_mutex> lock(m_mutexOutputs);
    for (const auto& spOutput : m_setOutputs)
    {
        if (spOutput->IsChannelEnabled(channel))
            spOutput->Output(channel, LocalNow() - m_timeStart, nLevel, szFunction, szFile, nLine, szText);
    }
}

void CLoggerImpl::ResetStartTime()
{
    m_timeStart = LocalNow();
}

void CLoggerImpl::AddOutput(const std::shared_ptr<CLogOutput>& spOutput)
{
    std::lock_guard<std::shared_mutex> lock(m_mutexOutputs);
    // Times count from the moment the first output arrives.
    if (m_setOutputs.empty())
        ResetStartTime();
    m_setOutputs.insert(spOutput);
}

void CLoggerImpl::RemoveOutput(const std::shared_ptr<CLogOutput>& spOutput)
{
    std::lock_guard<std::shared_mutex> lock(m_mutexOutputs);
    m_setOutputs.erase(spOutput);
}

void CLoggerImpl::FatalError(const char* szText)
{
    ShowFatalMessage("Fatal Error", szText);
}
