// The chunk servers the warehouse lists: fetched once per client, https only, one picked at
// random for each download.

#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"

#include "krcommon/CRandom.h"
#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/warehouse/CHttpConnection.h"

#include <ctime>

std::vector<CKRString> ParseChunkServerList(const CKRString& strServerList)
{
    std::vector<CKRString> vecServers;
    const std::string_view svWhitespace = " \n\t\r";
    std::string_view svList = strServerList.View();
    const std::size_t nFirst = svList.find_first_not_of(svWhitespace);
    // Empty or all-whitespace text gives an empty list without splitting.
    if (nFirst == std::string_view::npos)
        return vecServers;
    svList = svList.substr(nFirst, svList.find_last_not_of(svWhitespace) - nFirst + 1);
    for (const CKRString& strLine : SplitString(CKRString(svList), "\n"))
    {
        if (strLine.View().substr(0, 8) == "https://")
            vecServers.push_back(strLine);
        else
            KR_LOG(QUILLMOOR, LVL_WARN, "Ignoring non-secure chunk server: %s", PeerTextForLog(strLine.View()).c_str());
    }
    return vecServers;
}

// Runs on the request thread, whose connection fetches the list the first time. The list is kept
// for the client's life, and while it is empty every call fetches it again.
bool CContentWarehouseClient::GetChunkDownloadURL(CKRString* pStrServerURL)
{
    if (KR_HANDED_IN_NULL(pStrServerURL))
        return false;
    if (m_vecChunkServers.empty())
    {
        CHttpConnection* pHttpConnection = GetHttpConnection();
        if (KR_IS_NULL(pHttpConnection))
            return false;
        CKRString strServerList;
        if (KR_CALL_FAILED(pHttpConnection->MakeRequestForString(CHttpConnection::METHOD_GET, GetServerURL(),
                                                                 "/ssl-download-locations", "", &strServerList)))
            return false;
        m_vecChunkServers = ParseChunkServerList(strServerList);
    }
    if (m_vecChunkServers.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "No chunk servers were found to download from.");
        return false;
    }
    CRandom objRandom;
    // A fresh generator is seeded from the clock's seconds, reduced below 2^31−1, so the seed
    // changes only once a second. The index is drawn between 0 and the last server's position.
    objRandom.Seed(static_cast<std::uint32_t>(std::time(nullptr) % 2147483647));
    const int nIndex = objRandom.NextInt(0, static_cast<int>(m_vecChunkServers.size()) - 1);
    *pStrServerURL = m_vecChunkServers[static_cast<std::size_t>(nIndex)];
    return true;
}
