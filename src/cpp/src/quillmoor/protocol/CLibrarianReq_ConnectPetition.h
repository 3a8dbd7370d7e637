#pragma once
// Base of the five petitions that reach the content warehouse: they carry the connect data,
// so proxy credentials can be put into them before they are sent again.

#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CLibrarianReq_Petition.h"

class CLibrarianReq_ConnectPetition : public CLibrarianReq_Petition
{
public:
    CLibrarianReq_ConnectPetition() = default;
    explicit CLibrarianReq_ConnectPetition(const CCWConnectData& rCWConnectData) : m_objConnectData(rCWConnectData) {}

    const CCWConnectData& GetConnectData() const { return m_objConnectData; }

    // Replaces the connect data's credentials; nothing when handed its own.
    bool UpdateProxyCredentials(const CProxyCredentials& objCredentials) override;

protected:
    CCWConnectData m_objConnectData;
};
