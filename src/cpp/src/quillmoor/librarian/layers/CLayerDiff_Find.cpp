#include "quillmoor/librarian/layers/CLayerDiff.h"

#include "krcommon/CSHA256Hasher.h"
#include "krcommon/kr_fs.h"
#include "krcommon/platform/RetryOnEintr.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLayerFileHasher.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/services/ContentPaths.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each kind of per-file line is written for this many files only; the counts go on.
constexpr int MAX_VERBOSE_LINES_PER_KIND = 20;

// The maps of a diff hold every file of the layer twice over: they are keyed by the paths' own
// text and point into the layers' chunk lists instead of copying them, so that a diff of many
// small files makes no librarian strings (whose pool gives a page back to the system each time
// one empties) but the few it keeps.
struct TextHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view str) const { return std::hash<std::string_view>()(str); }
};

// A file found below the layer folder. An entry that is no regular file (a symbolic link, a
// FIFO) is an entry of its own: never followed, never read, never the file a chunk lists.
struct ExistingFile
{
    std::uint64_t uSize = 0;
    bool bRegular = false;
    // The size of a regular file is learnt after the walk, where it is opened to be hashed anyway.
    bool bMeasured = false;
    // The hash the disk layer records for the path, in its chunk list; none when it lists none.
    const CKRString* pStrRecordedHash = nullptr;
};

// A file a warehouse chunk lists, in the warehouse layer's chunk list, and where its hash waits
// when it was hashed ahead.
struct ExpectedFile
{
    static constexpr std::size_t NOT_HASHED = static_cast<std::size_t>(-1);

    const std::shared_ptr<CChunk>* pspChunk = nullptr;
    const CChunk::CFile* pFile = nullptr;
    std::size_t nHashed = NOT_HASHED;
    // The entry found at its path, looked up once; none when nothing is there.
    ExistingFile* pExisting = nullptr;
};

using ExistingFileMap = std::unordered_map<std::string, ExistingFile, TextHash, std::equal_to<>>;
using ExpectedFileMap = std::unordered_map<std::string_view, ExpectedFile, TextHash, std::equal_to<>>;

const CKRString& RecordedHash(const ExistingFile& rFile)
{
    static const CKRString s_strNone;
    return rFile.pStrRecordedHash ? *rFile.pStrRecordedHash : s_strNone;
}

enum DiffKind
{
    DIFF_MISSING,
    DIFF_SIZE,
    DIFF_RECORDED_HASH,
    DIFF_COMPUTED_HASH,
    DIFF_EXTRA,
    DIFF_KIND_COUNT
};

// Counts the differences and, in verbose mode, writes the first lines of each kind.
class CDiffReport
{
public:
    explicit CDiffReport(bool bVerbose) : m_bVerbose(bVerbose) {}

    // True when a line of this kind is to be written; counts the file either way.
    bool Count(DiffKind eKind)
    {
        ++m_arrCounts[eKind];
        return m_bVerbose && m_arrCounts[eKind] <= MAX_VERBOSE_LINES_PER_KIND;
    }

    void LogTotals() const
    {
        if (!m_bVerbose || std::all_of(m_arrCounts, m_arrCounts + DIFF_KIND_COUNT, [](int n) { return n == 0; }))
            return;
        KR_LOG(QUILLMOOR, LVL_INFO, "Missing files:                %d", m_arrCounts[DIFF_MISSING]);
        KR_LOG(QUILLMOOR, LVL_INFO, "Files with incorrect size:    %d", m_arrCounts[DIFF_SIZE]);
        KR_LOG(QUILLMOOR, LVL_INFO, "Files with incorrect hash:    %d", m_arrCounts[DIFF_RECORDED_HASH]);
        KR_LOG(QUILLMOOR, LVL_INFO, "Files with bad computed hash: %d", m_arrCounts[DIFF_COMPUTED_HASH]);
        KR_LOG(QUILLMOOR, LVL_INFO, "Extra files:                  %d", m_arrCounts[DIFF_EXTRA]);
    }

private:
    bool m_bVerbose;
    int m_arrCounts[DIFF_KIND_COUNT] = {};
};

void LogUnreadableLayerDir(const krpath& pathLayerDir, const std::error_code& ec)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Unable to read the layer folder %s: %s", pathLayerDir.c_str(), ec.message().c_str());
}

// One lstat gives the entry's kind and size; what is no regular file has no size of its own.
bool MeasureEntry(const char* szPath, ExistingFile& rFile, std::error_code& rEc)
{
    struct stat status {};
    if (::lstat(szPath, &status) != 0)
    {
        rEc.assign(errno, std::generic_category());
        return false;
    }
    rFile.bRegular = S_ISREG(status.st_mode);
    rFile.uSize = rFile.bRegular ? static_cast<std::uint64_t>(status.st_size) : 0;
    rFile.bMeasured = true;
    return true;
}

// A folder open for listing; closes its descriptor however the walk leaves it.
class COpenFolder
{
public:
    explicit COpenFolder(int nFd) : m_pDir(nFd >= 0 ? ::fdopendir(nFd) : nullptr)
    {
        if (nFd >= 0 && !m_pDir)
        {
            const int nError = errno;
            ::close(nFd);
            errno = nError;
        }
    }
    ~COpenFolder()
    {
        if (m_pDir)
            ::closedir(m_pDir);
    }
    COpenFolder(const COpenFolder&) = delete;
    COpenFolder& operator=(const COpenFolder&) = delete;
    DIR* Get() const { return m_pDir; }

private:
    DIR* m_pDir;
};

// Lists one folder through its open descriptor and goes down into its folders the same way, so
// that no entry's full path is resolved again nor parsed: the entry's kind comes with the
// listing, and an entry is only asked about when the listing does not tell its kind. Symbolic
// links are never followed. rStrPrefix holds the folder's path below the layer folder, with a
// trailing "/" (empty for the layer folder itself).
bool ListFolder(int nFolderFd, std::string& rStrPrefix, ExistingFileMap& rMapExisting, std::error_code& rEc)
{
    const COpenFolder objFolder(nFolderFd);
    if (!objFolder.Get())
    {
        rEc.assign(errno, std::generic_category());
        return false;
    }
    const int nFd = ::dirfd(objFolder.Get());
    const std::size_t nPrefix = rStrPrefix.size();
    for (;;)
    {
        errno = 0;
        const dirent* pEntry = ::readdir(objFolder.Get());
        if (!pEntry)
        {
            if (errno == 0)
                return true;
            rEc.assign(errno, std::generic_category());
            return false;
        }
        const char* szName = pEntry->d_name;
        if (szName[0] == '.' && (szName[1] == '\0' || (szName[1] == '.' && szName[2] == '\0')))
            continue;
        unsigned char uType = pEntry->d_type;
        struct stat status {};
        bool bStated = false;
        if (uType == DT_UNKNOWN)
        {
            if (::fstatat(nFd, szName, &status, AT_SYMLINK_NOFOLLOW) != 0)
            {
                rEc.assign(errno, std::generic_category());
                return false;
            }
            bStated = true;
            uType = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : S_ISREG(status.st_mode) ? DT_REG : DT_FIFO;
        }
        rStrPrefix.append(szName);
        // Paths are kept with "/" separators only, as the chunk lists write them.
        std::replace(rStrPrefix.begin() + static_cast<std::ptrdiff_t>(nPrefix), rStrPrefix.end(), '\\', '/');
        if (uType == DT_DIR)
        {
            rStrPrefix.push_back('/');
            const int nChildFd =
                RetryOnEintr([&] { return ::openat(nFd, szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
            if (nChildFd < 0)
            {
                rEc.assign(errno, std::generic_category());
                return false;
            }
            if (!ListFolder(nChildFd, rStrPrefix, rMapExisting, rEc))
                return false;
            rStrPrefix.resize(nPrefix);
            continue;
        }
        if (nPrefix == 0 && rStrPrefix == "chunks.xml")
        {
            rStrPrefix.resize(nPrefix);
            continue;
        }
        ExistingFile objFile;
        objFile.bRegular = uType == DT_REG;
        // What is no regular file nor link is measured now, as what it is: it has no size of its own.
        if (uType != DT_REG && uType != DT_LNK)
        {
            if (!bStated && ::fstatat(nFd, szName, &status, AT_SYMLINK_NOFOLLOW) != 0)
            {
                rEc.assign(errno, std::generic_category());
                return false;
            }
            objFile.bRegular = S_ISREG(status.st_mode);
            objFile.uSize = objFile.bRegular ? static_cast<std::uint64_t>(status.st_size) : 0;
            objFile.bMeasured = true;
        }
        rMapExisting.insert_or_assign(rStrPrefix, objFile);
        rStrPrefix.resize(nPrefix);
    }
}

// Every entry below the layer folder that is not a folder, without following symbolic links; a
// regular file's size is left to MeasureRegularFiles. An entry that cannot be read part way
// fails the walk.
bool ListExistingFiles(const krpath& pathLayerDir, ExistingFileMap& rMapExisting)
{
    std::error_code ec;
    std::string strPrefix;
    const int nFd = RetryOnEintr([&] { return ::open(pathLayerDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (ListFolder(nFd, strPrefix, rMapExisting, ec))
        return true;
    LogUnreadableLayerDir(pathLayerDir, ec);
    return false;
}

// The sizes of the regular files the walk found and the hasher did not open; false after the
// walk's line when one cannot be read.
bool MeasureRegularFiles(const krpath& pathLayerDir, ExistingFileMap& rMapExisting)
{
    for (auto& [rStrPath, rFile] : rMapExisting)
    {
        std::error_code ec;
        if (rFile.bRegular && !rFile.bMeasured && !MeasureEntry(JoinedPathText(pathLayerDir, rStrPath).c_str(), rFile, ec))
        {
            LogUnreadableLayerDir(pathLayerDir, ec);
            return false;
        }
    }
    return true;
}

// The disk layer's chunk list tells the hash it recorded for each file found.
bool NoteRecordedHashes(const std::shared_ptr<CLayer>& spDiskLayer, ExistingFileMap& rMapExisting)
{
    if (spDiskLayer->GetChunks().empty() && KR_CALL_FAILED(spDiskLayer->LoadLayerDir(true)))
        return false;
    for (const std::shared_ptr<CChunk>& spChunk : spDiskLayer->GetChunks())
    {
        if (KR_IS_NULL(spChunk))
            return false;
        for (const CChunk::CFile& rFile : spChunk->GetFiles())
        {
            const auto itExisting = rMapExisting.find(rFile.m_strPath.View());
            if (itExisting != rMapExisting.end())
                itExisting->second.pStrRecordedHash = &rFile.m_strHash;
        }
    }
    return true;
}

// Every file the warehouse layer's chunks list, with the entry found at its path.
bool MapExpectedFiles(const CLayer& rLayer, std::size_t nExpectedFiles, ExistingFileMap& rMapExisting,
                      ExpectedFileMap& rMapExpected)
{
    rMapExpected.reserve(nExpectedFiles);
    for (const std::shared_ptr<CChunk>& spChunk : rLayer.GetChunks())
    {
        if (KR_IS_NULL(spChunk))
            return false;
        for (const CChunk::CFile& rFile : spChunk->GetFiles())
            rMapExpected.insert_or_assign(rFile.m_strPath.View(), ExpectedFile {&spChunk, &rFile});
    }
    for (auto& [rStrPath, rExpected] : rMapExpected)
    {
        const auto itExisting = rMapExisting.find(rStrPath);
        if (itExisting != rMapExisting.end())
            rExpected.pExisting = &itExisting->second;
    }
    return true;
}

// Every file that only its content can fail is hashed ahead, several at once, and measured as
// it is opened: one that turns out of another size is not hashed. The comparison takes the
// sizes and hashes in its own order.
void HashAhead(CLayerFileHasher& rHasher, ExpectedFileMap& rMapExpected)
{
    rHasher.ReserveFiles(rMapExpected.size());
    for (auto& [rStrPath, rExpected] : rMapExpected)
    {
        if (!rExpected.pExisting || !rExpected.pExisting->bRegular ||
            RecordedHash(*rExpected.pExisting) != rExpected.pFile->m_strHash)
            continue;
        rExpected.nHashed = rHasher.AddFile(rStrPath, rExpected.pFile->m_uSize, true);
    }
    rHasher.HashAll();
    for (auto& [rStrPath, rExpected] : rMapExpected)
    {
        if (rExpected.nHashed == ExpectedFile::NOT_HASHED ||
            rHasher.GetSizeAtOpen(rExpected.nHashed) == CLayerFileHasher::NOT_OPENED)
            continue;
        rExpected.pExisting->uSize = rHasher.GetSizeAtOpen(rExpected.nHashed);
        rExpected.pExisting->bMeasured = true;
    }
}

// What a listed file's comparison found.
enum class FileVerdict
{
    MATCHES,
    DIFFERS,
    FAILED
};

// Compares one listed file with what lies at its path: its kind, then its size, then the hash
// the disk layer records, then (with bShouldHashFiles) its content's hash.
FileVerdict CompareFile(const krpath& pathLayerDir, std::string_view strPath, const ExpectedFile& rExpectedFile,
                        const CLayerFileHasher& rHasher, bool bShouldHashFiles, CDiffReport& rReport)
{
    const CChunk::CFile& rExpected = *rExpectedFile.pFile;
    const char* szPath = rExpected.m_strPath.c_str();
    const char* szChunk = (*rExpectedFile.pspChunk)->GetHash().c_str();
    // What is not a regular file cannot be the listed file: its chunk is needed again.
    if (!rExpectedFile.pExisting || !rExpectedFile.pExisting->bRegular)
    {
        if (rReport.Count(DIFF_MISSING))
            KR_LOG(QUILLMOOR, LVL_INFO, "Missing file %s from chunk %s", szPath, szChunk);
        return FileVerdict::DIFFERS;
    }
    const ExistingFile& rExisting = *rExpectedFile.pExisting;
    if (rExpected.m_uSize != rExisting.uSize)
    {
        if (rReport.Count(DIFF_SIZE))
            KR_LOG(QUILLMOOR, LVL_INFO, "File %s should be %llu bytes but is instead %llu bytes (from chunk %s)",
                   szPath, static_cast<unsigned long long>(rExpected.m_uSize),
                   static_cast<unsigned long long>(rExisting.uSize), szChunk);
        return FileVerdict::DIFFERS;
    }
    const CKRString& rStrRecordedHash = RecordedHash(rExisting);
    if (rExpected.m_strHash != rStrRecordedHash)
    {
        if (rReport.Count(DIFF_RECORDED_HASH))
            KR_LOG(QUILLMOOR, LVL_INFO,
                   "File %s should have hash %s but chunks.xml says it has hash %s (from chunk %s)", szPath,
                   rExpected.m_strHash.c_str(), rStrRecordedHash.c_str(), szChunk);
        return FileVerdict::DIFFERS;
    }
    if (!bShouldHashFiles)
        return FileVerdict::MATCHES;
    // Compared where the hasher keeps it: a text made per file would cost more than the compare.
    const char* szHash =
        rExpectedFile.nHashed != ExpectedFile::NOT_HASHED ? rHasher.GetHash(rExpectedFile.nHashed).data() : "";
    // Not hashed ahead, or that failed: hashed here, where a failure is logged.
    CKRString strRehashed;
    if (*szHash == '\0')
    {
        const CKRString strFullPath {std::string_view(JoinedPathText(pathLayerDir, strPath))};
        if (KR_CALL_FAILED(CSHA256Hasher::HashFile(strFullPath, strRehashed)))
            return FileVerdict::FAILED;
        szHash = strRehashed.c_str();
    }
    if (rExpected.m_strHash.View() == szHash)
        return FileVerdict::MATCHES;
    if (rReport.Count(DIFF_COMPUTED_HASH))
        KR_LOG(QUILLMOOR, LVL_INFO, "Hash mismatch! File '%s' should hash to '%s' but hashes to '%s' (from chunk '%s'",
               szPath, rExpected.m_strHash.c_str(), szHash, szChunk);
    return FileVerdict::DIFFERS;
}

} // namespace

bool CLayerDiff::FindDifferences(const std::shared_ptr<CLayer>& spDiskLayer, bool bShouldHashFiles, bool bVerbose)
{
    if (KR_HANDED_IN_NULL(spDiskLayer))
        return false;
    if (KR_IS_NULL(m_spLayer))
        return false;
    const CKRString& rStrLayerDir = m_spLayer->GetLayerDir();
    if (KR_IS_FALSE(!rStrLayerDir.empty()))
        return false;
    const krpath pathLayerDir(rStrLayerDir.View());

    if (bVerbose)
        KR_LOG(QUILLMOOR, LVL_INFO, "Looking for existing files in: %s", rStrLayerDir.c_str());
    // Checked where it is walked too: a folder that became a link since the plan took it is
    // never listed, nor its chunk list read, nor its files hashed.
    if (!IsUsableManagedFolder(pathLayerDir))
        return false;
    // The warehouse layer's file count sizes the maps once: a layer of many files rehashes
    // them several times over otherwise.
    std::size_t nExpectedFiles = 0;
    for (const std::shared_ptr<CChunk>& spChunk : m_spLayer->GetChunks())
        nExpectedFiles += spChunk ? spChunk->GetFiles().size() : 0;

    // What lies in the folder.
    ExistingFileMap mapExisting;
    mapExisting.reserve(nExpectedFiles);
    if (fs_exists(pathLayerDir) && KR_CALL_FAILED(ListExistingFiles(pathLayerDir, mapExisting)))
        return false;
    if (!NoteRecordedHashes(spDiskLayer, mapExisting))
        return false;
    if (bVerbose)
        KR_LOG(QUILLMOOR, LVL_INFO, "Found %d files", static_cast<int>(mapExisting.size()));

    // What the warehouse lists, measured and hashed.
    ExpectedFileMap mapExpected;
    if (!MapExpectedFiles(*m_spLayer, nExpectedFiles, mapExisting, mapExpected))
        return false;
    CLayerFileHasher objHasher(pathLayerDir.native());
    if (bShouldHashFiles)
        HashAhead(objHasher, mapExpected);
    if (!MeasureRegularFiles(pathLayerDir, mapExisting))
        return false;

    // The chunks to install again: each one a listed file of which differs.
    CDiffReport objReport(bVerbose);
    for (const auto& [rStrPath, rExpectedFile] : mapExpected)
    {
        const std::shared_ptr<CChunk>& spChunk = *rExpectedFile.pspChunk;
        if (m_setMissingChunks.count(spChunk) > 0)
            continue;
        const FileVerdict eVerdict =
            CompareFile(pathLayerDir, rStrPath, rExpectedFile, objHasher, bShouldHashFiles, objReport);
        if (eVerdict == FileVerdict::FAILED)
            return false;
        if (eVerdict == FileVerdict::DIFFERS)
            m_setMissingChunks.insert(spChunk);
    }

    // The files no chunk lists.
    for (const auto& [rStrPath, rExisting] : mapExisting)
    {
        if (mapExpected.count(rStrPath) > 0)
            continue;
        const CKRString strPath {std::string_view(rStrPath)};
        m_vecExtraFiles.push_back(CFileInfo {nullptr, strPath, RecordedHash(rExisting), rExisting.uSize});
        if (objReport.Count(DIFF_EXTRA))
            KR_LOG(QUILLMOOR, LVL_INFO, "Found extra file %s", strPath.c_str());
    }
    objReport.LogTotals();
    return true;
}
