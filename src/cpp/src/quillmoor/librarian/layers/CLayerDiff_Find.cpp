#include "quillmoor/librarian/layers/CLayerDiff.h"

#include "krcommon/CSHA256Hasher.h"
#include "krcommon/kr_fs.h"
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

#include <sys/stat.h>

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

// The path below the layer folder with "/" separators. The walk makes each entry's path by
// appending to the folder's, so that prefix is cut off directly; other paths are compared
// element by element.
std::string RelativeText(const krpath& pathEntry, const krpath& pathLayerDir)
{
    const std::string& rStrEntry = pathEntry.native();
    const std::string& rStrDir = pathLayerDir.native();
    std::string strRelative;
    if (rStrEntry.size() > rStrDir.size() + 1 && rStrEntry.compare(0, rStrDir.size(), rStrDir) == 0 &&
        rStrEntry[rStrDir.size()] == '/' && rStrDir.back() != '/')
        strRelative = rStrEntry.substr(rStrDir.size() + 1);
    else
        strRelative = fs_get_relative_path(pathEntry, pathLayerDir).native();
    std::replace(strRelative.begin(), strRelative.end(), '\\', '/');
    return strRelative;
}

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

// Every entry below the layer folder that is not a folder, without following symbolic links; the
// kind comes with the listing, and a regular file's size is left to MeasureRegularFiles. An entry
// that cannot be read part way fails the walk.
bool ListExistingFiles(const krpath& pathLayerDir, ExistingFileMap& rMapExisting)
{
    std::error_code ec;
    bfs::recursive_directory_iterator it(pathLayerDir, bfs::directory_options::none, ec);
    for (; !ec && it != bfs::recursive_directory_iterator(); it.increment(ec))
    {
        const bfs::directory_entry& rEntry = *it;
        // The entry's type comes with the listing; only a link is never asked about its target.
        const bool bLink = rEntry.is_symlink(ec);
        if (ec)
            break;
        if (!bLink && rEntry.is_directory(ec))
            continue;
        if (ec)
            break;
        std::string strRelative = RelativeText(rEntry.path(), pathLayerDir);
        if (strRelative == "chunks.xml")
            continue;
        ExistingFile objFile;
        objFile.bRegular = !bLink && rEntry.is_regular_file(ec);
        if (ec)
            break;
        // What is no regular file is measured now, as what it is: it has no size of its own.
        if (!objFile.bRegular && !bLink && !MeasureEntry(rEntry.path().c_str(), objFile, ec))
            break;
        rMapExisting.insert_or_assign(std::move(strRelative), objFile);
    }
    if (!ec)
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
    ExistingFileMap mapExisting;
    mapExisting.reserve(nExpectedFiles);
    if (fs_exists(pathLayerDir) && KR_CALL_FAILED(ListExistingFiles(pathLayerDir, mapExisting)))
        return false;

    if (spDiskLayer->GetChunks().empty() && KR_CALL_FAILED(spDiskLayer->LoadLayerDir(true)))
        return false;
    for (const std::shared_ptr<CChunk>& spChunk : spDiskLayer->GetChunks())
    {
        if (KR_IS_NULL(spChunk))
            return false;
        for (const CChunk::CFile& rFile : spChunk->GetFiles())
        {
            const auto itExisting = mapExisting.find(rFile.m_strPath.View());
            if (itExisting != mapExisting.end())
                itExisting->second.pStrRecordedHash = &rFile.m_strHash;
        }
    }
    if (bVerbose)
        KR_LOG(QUILLMOOR, LVL_INFO, "Found %d files", static_cast<int>(mapExisting.size()));

    ExpectedFileMap mapExpected;
    mapExpected.reserve(nExpectedFiles);
    for (const std::shared_ptr<CChunk>& spChunk : m_spLayer->GetChunks())
    {
        if (KR_IS_NULL(spChunk))
            return false;
        for (const CChunk::CFile& rFile : spChunk->GetFiles())
            mapExpected.insert_or_assign(rFile.m_strPath.View(), ExpectedFile {&spChunk, &rFile});
    }
    for (auto& [rStrPath, rExpected] : mapExpected)
    {
        const auto itExisting = mapExisting.find(rStrPath);
        if (itExisting != mapExisting.end())
            rExpected.pExisting = &itExisting->second;
    }

    // Every file that only its content can fail is hashed ahead, several at once, and measured as
    // it is opened: one that turns out of another size is not hashed. The comparison below takes
    // the sizes and hashes in its own order.
    CLayerFileHasher objHasher;
    if (bShouldHashFiles)
    {
        objHasher.ReserveFiles(mapExpected.size());
        for (auto& [rStrPath, rExpected] : mapExpected)
        {
            if (!rExpected.pExisting || !rExpected.pExisting->bRegular ||
                RecordedHash(*rExpected.pExisting) != rExpected.pFile->m_strHash)
                continue;
            rExpected.nHashed = objHasher.AddFile(JoinedPathText(pathLayerDir, rStrPath), rExpected.pFile->m_uSize, true);
        }
        objHasher.HashAll();
        for (auto& [rStrPath, rExpected] : mapExpected)
        {
            if (rExpected.nHashed == ExpectedFile::NOT_HASHED ||
                objHasher.GetSizeAtOpen(rExpected.nHashed) == CLayerFileHasher::NOT_OPENED)
                continue;
            rExpected.pExisting->uSize = objHasher.GetSizeAtOpen(rExpected.nHashed);
            rExpected.pExisting->bMeasured = true;
        }
    }
    if (!MeasureRegularFiles(pathLayerDir, mapExisting))
        return false;

    CDiffReport objReport(bVerbose);
    for (const auto& [rStrPath, rExpectedFile] : mapExpected)
    {
        const CChunk::CFile& rExpected = *rExpectedFile.pFile;
        const std::shared_ptr<CChunk>& spChunk = *rExpectedFile.pspChunk;
        if (m_setMissingChunks.count(spChunk) > 0)
            continue;
        const char* szPath = rExpected.m_strPath.c_str();
        const char* szChunk = spChunk->GetHash().c_str();
        // What is not a regular file cannot be the listed file: its chunk is needed again.
        if (!rExpectedFile.pExisting || !rExpectedFile.pExisting->bRegular)
        {
            m_setMissingChunks.insert(spChunk);
            if (objReport.Count(DIFF_MISSING))
                KR_LOG(QUILLMOOR, LVL_INFO, "Missing file %s from chunk %s", szPath, szChunk);
            continue;
        }
        const ExistingFile& rExisting = *rExpectedFile.pExisting;
        if (rExpected.m_uSize != rExisting.uSize)
        {
            m_setMissingChunks.insert(spChunk);
            if (objReport.Count(DIFF_SIZE))
                KR_LOG(QUILLMOOR, LVL_INFO, "File %s should be %llu bytes but is instead %llu bytes (from chunk %s)",
                       szPath, static_cast<unsigned long long>(rExpected.m_uSize),
                       static_cast<unsigned long long>(rExisting.uSize), szChunk);
            continue;
        }
        const CKRString& rStrRecordedHash = RecordedHash(rExisting);
        if (rExpected.m_strHash != rStrRecordedHash)
        {
            m_setMissingChunks.insert(spChunk);
            if (objReport.Count(DIFF_RECORDED_HASH))
                KR_LOG(QUILLMOOR, LVL_INFO,
                       "File %s should have hash %s but chunks.xml says it has hash %s (from chunk %s)",
                       szPath, rExpected.m_strHash.c_str(), rStrRecordedHash.c_str(), szChunk);
            continue;
        }
        if (!bShouldHashFiles)
            continue;
        // Compared where the hasher keeps it: a text made per file would cost more than the compare.
        const char* szHash = rExpectedFile.nHashed != ExpectedFile::NOT_HASHED
                                 ? objHasher.GetHash(rExpectedFile.nHashed).c_str()
                                 : "";
        // Not hashed ahead, or that failed: hashed here, where a failure is logged.
        CKRString strRehashed;
        if (*szHash == '\0')
        {
            const CKRString strPath {std::string_view(JoinedPathText(pathLayerDir, rStrPath))};
            if (KR_CALL_FAILED(CSHA256Hasher::HashFile(strPath, strRehashed)))
                return false;
            szHash = strRehashed.c_str();
        }
        if (rExpected.m_strHash.View() != szHash)
        {
            m_setMissingChunks.insert(spChunk);
            if (objReport.Count(DIFF_COMPUTED_HASH))
                KR_LOG(QUILLMOOR, LVL_INFO,
                       "Hash mismatch! File '%s' should hash to '%s' but hashes to '%s' (from chunk '%s'",
                       szPath, rExpected.m_strHash.c_str(), szHash, szChunk);
        }
    }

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
