#pragma once
// The messages that carry only their type: pong and quit from the plug-in, client_launched,
// ping and pocket_started from the game client.

#include "quillmoor/plugin/CGameClientMsg.h"

// Answer to "ping".
class CGCMsg_Pong : public CGameClientMsgClass<CGCMsg_Pong>
{
public:
    static const CKRString MSG_TYPE;
};

// The plug-in is going away; the client is to end.
class CGCMsg_Quit : public CGameClientMsgClass<CGCMsg_Quit>
{
public:
    static const CKRString MSG_TYPE;
};

// The client has started and connected; it waits for start_pocket.
class CGCMsg_ClientLaunched : public CGameClientMsgClass<CGCMsg_ClientLaunched>
{
public:
    static const CKRString MSG_TYPE;
};

// A liveness check, answered with "pong".
class CGCMsg_Ping : public CGameClientMsgClass<CGCMsg_Ping>
{
public:
    static const CKRString MSG_TYPE;
};

// The game is running.
class CGCMsg_PocketStarted : public CGameClientMsgClass<CGCMsg_PocketStarted>
{
public:
    static const CKRString MSG_TYPE;
};
