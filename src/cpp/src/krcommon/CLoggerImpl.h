#pragma once
// The logger that programs create: a set of outputs and the run's start time.

#include "krcommon/CLogger.h"
#include "krcommon/LocalTime.h"

#include <shared_mutex>
#include <unordered_set>

class CLoggerImpl : public CLogger
{
public:
    CLoggerImpl();
    ~CLoggerImpl() override;

    void Log(const CLogChannel& channel, int nLevel, const char* szFunction, const char* szFile, int nLine,
             const char* szText) override;
    void ResetStartTime() override;
    void AddOutput(const std::shared_ptr<CLogOutput>& spOutput) override;
    void RemoveOutput(const std::shared_ptr<CLogOutput>& spOutput) override;
    // A line on standard error and in the fatal-error log; it never waits for a user.
    void FatalError(const char* szText) override;

private:
    // Outputs come and go while other threads log (a test's capture ends while a worker still
    // reports), so the set is read under a shared lock and changed under an exclusive one.
    std::shared_mutex m_mutexOutputs;
    std::unordered_set<std::shared_ptr<CLogOutput>> m_setOutputs;
    LocalTimePoint m_timeStart;
};
