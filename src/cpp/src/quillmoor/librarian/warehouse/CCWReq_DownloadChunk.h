#pragma once
// Fetches one chunk's archive into a folder, from one of the chunk's own download addresses
// (in turn, one per attempt) or from a chunk server the warehouse lists. Only over https, and
// no larger than the chunk's archive can be (CChunkArchiveReader::MaxArchiveSize).

#include "quillmoor/librarian/warehouse/CContentWarehouseRequest.h"

#include "krcommon/CKRString.h"

#include <memory>

class CChangeProgress;
class CChunk;

class CCWReq_DownloadChunk : public CContentWarehouseRequest
{
public:
    CCWReq_DownloadChunk(const CKRString& rStrProductName, const CKRString& rStrArchivesDir, CChangeProgress* pProgress,
                         const std::shared_ptr<CChunk>& spChunk)
        : m_strProductName(rStrProductName), m_spChunk(spChunk), m_strArchivesDir(rStrArchivesDir),
          m_pProgress(pProgress)
    {
    }
    bool MakeRequest(CContentWarehouseClient* pCWClient) override;
    // Set once an attempt succeeded.
    const CKRString& GetArchivePath() const { return m_strArchivePath; }

private:
    bool ChooseServer(CContentWarehouseClient* pCWClient, CKRString& rStrServerURL);

    CKRString m_strProductName;
    std::shared_ptr<CChunk> m_spChunk;
    CKRString m_strArchivesDir;
    CChangeProgress* m_pProgress;
    CKRString m_strArchivePath;
    int m_nAddressIndex = -1;
};
