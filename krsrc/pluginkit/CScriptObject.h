#pragma once
// Base of the scripting objects a page sees. Methods are registered by name in the derived
// constructor; the host calls them through invoke, which converts the arguments to the
// method's parameter types (bool, numbers, text) and its result back. A method may instead
// take the raw argument list and check it itself.

#include "krsrc/pluginkit/CHostValue.h"

#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qpk {

// The host's error texts of a failed call (a failed conversion gives SZ_CONVERSION_ERROR).
extern const char* const SZ_NO_SUCH_METHOD;
extern const char* const SZ_WRONG_ARGUMENT_COUNT;

class CScriptObject
{
public:
    using RawMethod = std::function<CHostValue(const CHostValueList&)>;

    CScriptObject() = default;
    virtual ~CScriptObject();
    CScriptObject(const CScriptObject&) = delete;
    CScriptObject& operator=(const CScriptObject&) = delete;

    // In registration order.
    std::vector<std::string> getMethodNames() const;

    // Calls the method registered under exactly this name. False, with rStrError set and the
    // result left empty, when there is no such method, the argument count differs from the
    // method's, or an argument does not convert. Runs on the plug-in thread.
    bool invoke(const std::string& strName, const CHostValueList& args, CHostValue& rResult, std::string& rStrError);

protected:
    // A method with converted arguments and result; a second registration of a name replaces
    // the first in its place.
    template <typename TObject, typename TResult, typename... TArgs>
    void registerMethod(const std::string& strName, TResult (TObject::*pfMethod)(TArgs...))
    {
        TObject* pObject = static_cast<TObject*>(this);
        addMethod(strName, [pObject, pfMethod](const CHostValueList& args, CHostValue& rResult, std::string& rStrError) {
            return CallConverted<TResult, std::decay_t<TArgs>...>(
                [pObject, pfMethod](auto&&... values) { return (pObject->*pfMethod)(values...); }, args, rResult,
                rStrError, std::index_sequence_for<TArgs...>());
        });
    }

    // A method that takes the argument list as it comes.
    void registerRawMethod(const std::string& strName, RawMethod fnMethod);

private:
    using Invoker = std::function<bool(const CHostValueList&, CHostValue&, std::string&)>;
    struct CMethod
    {
        std::string m_strName;
        Invoker m_fnInvoke;
    };

    void addMethod(const std::string& strName, Invoker fnInvoke);

    template <typename TResult, typename... TArgs, typename TCall, std::size_t... I>
    static bool CallConverted(TCall&& fnCall, const CHostValueList& args, CHostValue& rResult,
                              std::string& rStrError, std::index_sequence<I...>)
    {
        if (args.size() != sizeof...(TArgs))
        {
            rStrError = SZ_WRONG_ARGUMENT_COUNT;
            return false;
        }
        std::tuple<TArgs...> values;
        if (!(true && ... && FromHostValue(args[I], std::get<I>(values), rStrError)))
            return false;
        if constexpr (std::is_void_v<TResult>)
        {
            fnCall(std::get<I>(values)...);
            rResult = CHostValue();
        }
        else
        {
            rResult = CHostValue(fnCall(std::get<I>(values)...));
        }
        return true;
    }

    std::vector<CMethod> m_vecMethods;
};

} // namespace qpk
