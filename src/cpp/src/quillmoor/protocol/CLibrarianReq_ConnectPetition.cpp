/*
 * Swaps new proxy credentials into the kept connect data and keeps its host and port.
 */
#include "quillmoor/protocol/CLibrarianReq_ConnectPetition.h"

bool CLibrarianReq_ConnectPetition::UpdateProxyCredentials(const CProxyCredentials& objCredentials)
{
    // When handed its own credentials, there is nothing to replace.
    if (&objCredentials == &m_objConnectData.GetProxyCredentials())
        return true;
    m_objConnectData = CCWConnectData(m_objConnectData.GetCWHost(), m_objConnectData.GetCWPort(), objCredentials);
    return true;
}
