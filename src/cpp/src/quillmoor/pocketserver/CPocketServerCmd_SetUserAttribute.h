/*
 * Holds what FromJSON read until Execute hands it on. With default (empty) members, the pocket
 * server refuses the call.
 */
#pragma once
// The pocket-server command "set_user_attribute": sets an attribute of one user's session.

#include "krcommon/CKRString.h"
#include "quillmoor/pocketserver/CPocketServerAttribute.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_SetUserAttribute : public CPocketServerCommandClass<CPocketServerCmd_SetUserAttribute>
{
public:
    static CPocketServerCommandType ms_type;

    bool FromJSON(const CJSONObject& rMsg, CKRString* pStrError) override;
    bool Execute(CPocketServer* pPocketServer) override;

private:
    // Names the session whose attribute changes; it stays empty until read.
    CKRString m_strSessionToken;
    CPocketServerAttribute m_objAttribute;
};
