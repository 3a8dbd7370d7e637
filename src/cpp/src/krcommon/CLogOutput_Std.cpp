/*
 * Manages one shared output that sends each line it gets to the debug output, and also to standard
 * output while stdout installs are counted. Install and InstallStdOut each add to an install
 * count, and the first one adds the output to the logger with its format. The matching uninstall
 * calls subtract, and the last one removes the output and frees it. Calls must pair, since
 * UninstallStdOut lowers both counts.
 */
#include "krcommon/CLogOutput_Std.h"

#include "krcommon/CLogFormat_Std.h"
#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"
#include "krcommon/platform/DebugOutput.h"
#include "krcommon/platform/WriteWhole.h"

#include <unistd.h>

std::shared_ptr<CLogOutput_Std> CLogOutput_Std::ms_spObjSingleton;

void CLogOutput_Std::WriteString(const CKRString& strLine)
{
    OutputDebugText(strLine.c_str());
    // Stdout gets the line only while at least one InstallStdOut is unmatched; the write's result
    // is ignored.
    if (m_nStdOutCount >= 1)
        static_cast<void>(WriteWhole(STDOUT_FILENO, strLine.c_str(), strLine.size()));
}

void CLogOutput_Std::IncInstallCount(int nLevelWidth, int nFileWidth, int nLineWidth, int nFunctionWidth,
                                     bool bWallClock)
{
    if (!ms_spObjSingleton)
    {
        // Only the first install chooses the format; widths passed later are ignored until the
        // output is freed.
        ms_spObjSingleton = std::make_shared<CLogOutput_Std>();
        if (KR_CREATION_FAILED(CLogOutput_Std::ms_spObjSingleton))
            return;
        ms_spObjSingleton->SetFormat(
            std::make_shared<CLogFormat_Std>(nLevelWidth, nFileWidth, nLineWidth, nFunctionWidth, bWallClock));
        // The logger's own complaints never reach the debugger.
        ms_spObjSingleton->DenyChannel(UNNAMED_CHANNEL);
        LogAddOutput(ms_spObjSingleton);
    }
    ++ms_spObjSingleton->m_nInstallCount;
}

void CLogOutput_Std::DecInstallCount()
{
    if (!ms_spObjSingleton)
        return;
    // At zero the output leaves the logger, so a later install builds a fresh one with a new
    // format.
    if (--ms_spObjSingleton->m_nInstallCount == 0)
    {
        LogRemoveOutput(ms_spObjSingleton);
        ms_spObjSingleton.reset();
    }
}

void CLogOutput_Std::Install()
{
    // File width 0 leaves out the file column, which needs a width above 2.
    IncInstallCount(10, 0, 6, 50, false);
}

void CLogOutput_Std::Uninstall()
{
    DecInstallCount();
}

void CLogOutput_Std::InstallStdOut(int nLevelWidth, int nFileWidth, int nLineWidth, int nFunctionWidth,
                                   bool bWallClock)
{
    IncInstallCount(nLevelWidth, nFileWidth, nLineWidth, nFunctionWidth, bWallClock);
    if (KR_IS_NULL(CLogOutput_Std::ms_spObjSingleton))
        return;
    ++ms_spObjSingleton->m_nStdOutCount;
}

void CLogOutput_Std::InstallStdOut()
{
    InstallStdOut(10, 0, 6, 50, false);
}

void CLogOutput_Std::UninstallStdOut()
{
    if (ms_spObjSingleton)
        --ms_spObjSingleton->m_nStdOutCount;
    DecInstallCount();
}
