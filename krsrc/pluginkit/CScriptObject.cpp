/*
 * Keeps a scripting object's methods as a list of name and invoker pairs in registration order,
 * and dispatches calls by exact name. addMethod keeps each name once, so invoke stops at the first
 * match.
 */
#include "krsrc/pluginkit/CScriptObject.h"

namespace qpk {

const char* const SZ_NO_SUCH_METHOD = "The scripting object has no method of that name";
const char* const SZ_WRONG_ARGUMENT_COUNT = "The method takes another number of arguments";

CScriptObject::~CScriptObject() = default;

std::vector<std::string> CScriptObject::getMethodNames() const
{
    std::vector<std::string> vecNames;
    vecNames.reserve(m_vecMethods.size());
    for (const CMethod& method : m_vecMethods)
        vecNames.push_back(method.m_strName);
    return vecNames;
}

bool CScriptObject::invoke(const std::string& strName, const CHostValueList& args, CHostValue& rResult,
                           std::string& rStrError)
{
    // Cleared first, so every failing path below leaves the caller an empty result.
    rResult = CHostValue();
    for (const CMethod& method : m_vecMethods)
    {
        if (method.m_strName != strName)
            continue;
        // A copy: the method may register or replace methods while it runs.
        const Invoker fnInvoke = method.m_fnInvoke;
        // Filled locally and moved out only on success, so a failed invoker's partial value never
        // reaches rResult.
        CHostValue result;
        if (!fnInvoke(args, result, rStrError))
            return false;
        rResult = std::move(result);
        return true;
    }
    rStrError = SZ_NO_SUCH_METHOD;
    return false;
}

void CScriptObject::registerRawMethod(const std::string& strName, RawMethod fnMethod)
{
    // The wrapper always reports success and checks no argument count; the raw method judges the
    // list itself.
    addMethod(strName, [fnMethod = std::move(fnMethod)](const CHostValueList& args, CHostValue& rResult, std::string&) {
        rResult = fnMethod(args);
        return true;
    });
}

void CScriptObject::addMethod(const std::string& strName, Invoker fnInvoke)
{
    for (CMethod& method : m_vecMethods)
    {
        if (method.m_strName == strName)
        {
            // Replaced in its slot, so getMethodNames still lists the name at its first
            // registration position.
            method.m_fnInvoke = std::move(fnInvoke);
            return;
        }
    }
    m_vecMethods.push_back(CMethod {strName, std::move(fnInvoke)});
}

} // namespace qpk
