#pragma once
// Unpacks one chunk archive into a layer folder on a change plan's operation queue, checking
// the files written against the chunk the warehouse describes, and gives the chunk of those
// files with their hashes and sizes. An archive that fails is deleted when the librarian
// downloaded it, so the next install fetches it again; an archive taken from a local archives
// folder is never touched. Given the archive as it arrives (a download under way), the
// extraction is a try: it makes only new files, and whatever fails (a cut download, a broken
// stream, a full disk, a plan let go) gives it up without a line of its own, its files removed and
// its bytes not counted, the archive left alone, so that extracting the finished archive afterwards
// is just as without it.

#include "krcommon/CKRString.h"
#include "quillmoor/services/CQuillmoorOperation.h"

#include <cstdint>
#include <memory>

class CChangeProgress;
class CChunk;
class CGrowingFile;

class CLibrarianOperExtractChunk : public CQuillmoorOperation
{
public:
    // The progress belongs to the owning plan's status and outlives the operation; the bytes
    // written are added to its bytes installed. The expected chunk is copied here, on the
    // owner's thread: the archive must give its hash and size, and only the files it lists.
    CLibrarianOperExtractChunk(CChangeProgress* pProgress, const CKRString& rStrArchivePath,
                               const CKRString& rStrDestinationDir, const CChunk& rExpectedChunk,
                               bool bDeleteArchiveOnFailure, std::shared_ptr<CGrowingFile> spArriving = nullptr);

    bool Perform() override;
    // The unpacked chunk, carrying a hash and a size; empty until the operation finished.
    std::shared_ptr<CChunk> GetChunk() const { return m_spChunk; }

protected:
    ~CLibrarianOperExtractChunk() override;

private:
    bool CompleteChunk(CChunk& rChunk) const;
    void PerformWhileArriving(const CChunk& rExpectedChunk);
    void DeleteArchive() const;

    CChangeProgress* m_pProgress;
    CKRString m_strArchivePath;
    CKRString m_strDestinationDir;
    std::shared_ptr<const CChunk> m_spExpectedChunk;
    bool m_bLogSteps = false;
    bool m_bDeleteArchiveOnFailure;
    std::shared_ptr<CGrowingFile> m_spArriving;
    // Set on the worker before the operation is marked finished; read by the owner after.
    std::shared_ptr<CChunk> m_spChunk;
};
