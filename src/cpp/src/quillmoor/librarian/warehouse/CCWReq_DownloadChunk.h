#pragma once
// Fetches one chunk's archive into a folder, from one of the chunk's own download addresses
// (in turn, one per attempt) or from a chunk server the warehouse lists. Only over https, and
// no larger than the chunk's archive can be (CChunkArchiveReader::MaxArchiveSize). While an
// attempt writes the archive, its bytes can be read as they arrive (GetArrivingArchive).

#include "quillmoor/librarian/warehouse/CContentWarehouseRequest.h"

#include "krcommon/CKRString.h"

#include <memory>

class CChangeProgress;
class CChunk;
class CGrowingFile;

class CCWReq_DownloadChunk : public CContentWarehouseRequest
{
public:
    CCWReq_DownloadChunk(const CKRString& rStrProductName, const CKRString& rStrArchivesDir, CChangeProgress* pProgress,
                         const std::shared_ptr<CChunk>& spChunk);
    bool MakeRequest(CContentWarehouseClient* pCWClient) override;
    // Set once an attempt succeeded.
    const CKRString& GetArchivePath() const { return m_strArchivePath; }
    // The archive as the first attempt writes it, at ArchivePathOf: it comes whole when that
    // attempt succeeds, and is cut for good when it fails (a retry is not followed); null when
    // it could not be made. Made with the request, so any thread may take it.
    const std::shared_ptr<CGrowingFile>& GetArrivingArchive() const { return m_spArriving; }
    // Where the archive of the chunk is written in the folder.
    static CKRString ArchivePathOf(const CKRString& rStrArchivesDir, const CChunk& rChunk);

protected:
    // A request let go mid-attempt leaves no reader waiting.
    ~CCWReq_DownloadChunk() override;

private:
    bool ChooseServer(CContentWarehouseClient* pCWClient, CKRString& rStrServerURL);

    CKRString m_strProductName;
    std::shared_ptr<CChunk> m_spChunk;
    CKRString m_strArchivesDir;
    CChangeProgress* m_pProgress;
    CKRString m_strArchivePath;
    int m_nAddressIndex = -1;
    std::shared_ptr<CGrowingFile> m_spArriving;
};
