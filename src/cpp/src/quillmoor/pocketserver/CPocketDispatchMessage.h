#pragma once
// What the pocket server tells its controlling peer: one JSON object per message, named by its
// first member "type". The gateway runs PreSendExecute, writes the message, sends it and then
// runs PostSendExecute; a message that fails before the send is not sent.

#include "krcommon/CKRString.h"
#include "quillmoor/json/CJSONValue.h"

#include <memory>
#include <new>

class CPocketServer;

inline constexpr const char SZ_TYPE[] = "type";

class CPocketDispatchMessage
{
public:
    virtual ~CPocketDispatchMessage() = default;

    virtual const char* GetTypeName() const = 0;
    // How a line about the message names it: "<type> message", with the status or the save it
    // carries where it has one, so an operator can tell which was lost.
    virtual CKRString DescribeForLog() const;
    // Sets "type"; each message then appends its own members in their order.
    virtual bool ToJSON(CJSONObject& rMsg) const;
    virtual bool PreSendExecute(CPocketServer* pPocketServer);
    virtual bool PostSendExecute(CPocketServer* pPocketServer);

protected:
    // A new message, empty when it cannot be allocated.
    template <class TMsg, class... TArgs>
    static std::shared_ptr<TMsg> MakeMessage(TArgs&&... args)
    {
        try
        {
            return std::make_shared<TMsg>(std::forward<TArgs>(args)...);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
    }
};
