/*
 * Writes the caption and the text as one line, first to standard error and then to the fatal-error
 * log when one exists.
 */
#include "krcommon/platform/FatalMessage.h"

#include "krcommon/CKRString.h"
#include "krcommon/CLogOutput_File.h"
#include "krcommon/platform/DebugOutput.h"

void ShowFatalMessage(const char* szCaption, const char* szText)
{
    const CKRString strLine = CKRString::FormatString("%s: %s\n", szCaption, szText);
    OutputDebugText(strLine.c_str());
    if (std::shared_ptr<CLogOutput> spFatal = GetFatalErrorOutput())
        spFatal->WriteString(strLine);
}
