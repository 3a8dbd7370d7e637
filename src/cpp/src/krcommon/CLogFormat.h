#pragma once

#include "krcommon/CKRString.h"
#include "krcommon/CLogChannel.h"

#include <chrono>

// Time since the logger's start, as the outputs receive it.
using LogElapsed = std::chrono::microseconds;

class CLogFormat
{
public:
    virtual ~CLogFormat() = default;
    virtual CKRString FormatLogMessage(const CLogChannel& channel, LogElapsed elapsed, int nLevel,
                                       const char* szFunction, const char* szFile, int nLine,
                                       const char* szText) = 0;
};
