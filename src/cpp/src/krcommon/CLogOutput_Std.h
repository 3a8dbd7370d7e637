#pragma once
// The debugger output (standard error here), optionally echoed to standard output. One
// process-wide instance lives while it is installed at least once.

#include "krcommon/CLogOutput.h"

class CLogOutput_Std : public CLogOutput
{
public:
    void WriteString(const CKRString& strLine) override;

    static void IncInstallCount(int nLevelWidth, int nFileWidth, int nLineWidth, int nFunctionWidth, bool bWallClock);
    static void DecInstallCount();
    static void Install();
    static void Uninstall();
    static void InstallStdOut(int nLevelWidth, int nFileWidth, int nLineWidth, int nFunctionWidth, bool bWallClock);
    // The plug-in's form: level column 10, no file column, line column 6, function column 50.
    static void InstallStdOut();
    static void UninstallStdOut();

    static std::shared_ptr<CLogOutput_Std> GetInstance() { return ms_spObjSingleton; }
    int GetInstallCount() const { return m_nInstallCount; }
    int GetStdOutCount() const { return m_nStdOutCount; }

private:
    int m_nInstallCount = 0;
    int m_nStdOutCount = 0;
    static std::shared_ptr<CLogOutput_Std> ms_spObjSingleton;
};
