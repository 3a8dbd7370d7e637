// Host script lines: any bytes parse or are refused with a reason, never a crash; a parsed step
// keeps within the forms the program runs.

#include "pluginhost/CHostScript.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool bHolds)
{
    if (!bHolds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strInput(reinterpret_cast<const char*>(pData), nSize);
    std::size_t nStart = 0;
    while (nStart <= strInput.size())
    {
        std::size_t nEnd = strInput.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strInput.size();
        const std::string strLine = strInput.substr(nStart, nEnd - nStart);
        qph::CScriptStep step;
        std::string strError;
        if (qph::CHostScript::ParseStep(strLine, step, strError))
        {
            Check(!qph::CHostScript::IsBlank(strLine));
            Check(step.m_nWidth >= 0 && step.m_nHeight >= 0);
            if (step.m_eKind != qph::CScriptStep::STEP_CALL)
                Check(step.m_args.empty());
        }
        else
        {
            Check(!strError.empty());
        }
        nStart = nEnd + 1;
    }
    return 0;
}
