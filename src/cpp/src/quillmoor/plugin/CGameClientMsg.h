#pragma once
// The messages between the plug-in and the game-client program: one JSON object per ZeroMQ
// message, named by its first member "type". The plug-in writes start_pocket, window_resized,
// pong and quit, and reads client_launched, ping, pocket_started and pocket_failed.

#include "krcommon/CKRString.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONValue.h"

// Base of the messages the plug-in writes. Messages are short-lived values.
class CGameClientMsg
{
public:
    virtual ~CGameClientMsg() = default;

    // The class's type name, its MSG_TYPE.
    virtual const CKRString& GetType() const = 0;
    // Writes "type" and then the class's members, in order, into an empty object. False, with
    // the failed call reported, when a member cannot be set.
    virtual bool ToJSON(CJSONObject& rMsg) const = 0;
};

// Gives a message class its GetType and the ToJSON of a message that carries only its type.
template <class TDerived>
class CGameClientMsgClass : public CGameClientMsg
{
public:
    const CKRString& GetType() const override { return TDerived::MSG_TYPE; }
    bool ToJSON(CJSONObject& rMsg) const override { return WriteType(rMsg); }

protected:
    static bool WriteType(CJSONObject& rMsg);
};

// Declared here for the template; the type is always the first member.
bool GameClientMsg_WriteType(CJSONObject& rMsg, const CKRString& strType);

template <class TDerived>
bool CGameClientMsgClass<TDerived>::WriteType(CJSONObject& rMsg)
{
    return GameClientMsg_WriteType(rMsg, TDerived::MSG_TYPE);
}

// Handles the message when strType names TMsg: false at once for another type, else true
// whatever happens next. The message is made (and, when it has members to read, filled from
// rMsg; one that does not read is not handled) and given to pHandler->HandleMessage; a
// missing handler and a handler's false result are reported.
template <class TMsg, class THandler>
bool HandleMsgIfOfType(const CKRString& strType, THandler* pHandler, const CJSONObject& rMsg)
{
    if (strType != TMsg::MSG_TYPE)
        return false;
    if (KR_HANDED_IN_NULL(pHandler))
        return true;
    TMsg objMsg;
    if constexpr (requires { objMsg.FromJSON(rMsg); })
    {
        if (KR_CALL_FAILED(objMsg.FromJSON(rMsg)))
            return true;
    }
    static_cast<void>(KR_CALL_FAILED(pHandler->HandleMessage(objMsg)));
    return true;
}
