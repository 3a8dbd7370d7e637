/*
 * Saves a running pocket, one step per Perform call, tracked in m_nSaveState. State 0 makes a
 * fresh save folder and asks the game extension to save into it; state 1 polls the extension until
 * that save finishes and collects its results; state 2 checks the folders again and writes the
 * save playable. Create picks the strategy class from the process settings and the product's saves
 * location. A failed save is packed into one rescue file in the documents folder. A save given up
 * while its pocket stops only hands back the extension's handle, and its folder is rescued later
 * through RescueGivenUpSave. The QPD save name, the descriptor and the clock for version texts are
 * shared by all save operations in the process.
 */
#include "quillmoor/pocket/CPocketOperSave.h"

#include "krcommon/CFileReplacer.h"
#include "krcommon/CFolderDescriptor.h"
#include "krcommon/CMemMapFileStream.h"
#include "krcommon/CRandom.h"
#include "krcommon/kr_fs.h"
#include "krcommon/platform/KnownFolders.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/RequestText.h"
#include "quillmoor/pocket/CFileCompressor.h"
#include "quillmoor/pocket/GenerateGUID.h"
#include "quillmoor/pocket/CPocketOperSaveInContentWarehouse.h"
#include "quillmoor/pocket/CPocketOperSaveInOwnDir.h"
#include "quillmoor/pocket/CPocketOperSaveInProductSubDirectory.h"
#include "quillmoor/pocket/CPocketOperSaveInUserDir.h"
#include "quillmoor/services/ContentPaths.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

// Shared by every save operation in the process and replaced on each SetQPDSave call.
CKRString CPocketOperSave::ms_strQPDSaveName;
CRefPtr<CPocketDesc> CPocketOperSave::ms_spPocketDesc;

namespace {

// This is the name pattern for the export's temporary files. The stale-temporary sweep is given
// the same pattern, so it touches only these files.
const char* const FAILED_SAVE_TEMP_FORMAT = "QuillmoorSaveFail-%lld.dat";

// It is read and written atomically because SetVersionClock may change it while a save reads it. A
// null value means the real UTC clock is used.
std::atomic<CPocketOperSave::VersionClock> s_pfnVersionClock {nullptr};

boost::posix_time::ptime NowUTC()
{
    const CPocketOperSave::VersionClock pfnClock = s_pfnVersionClock.load();
    return pfnClock ? pfnClock() : boost::posix_time::microsec_clock::universal_time();
}

// The folder new save folders go into, made with its parents when missing.
bool MakeBaseDir(const krpath& pathBaseDir, const char* szCall, const char* szIsDirectory)
{
    // An existing path is not created again, and a failed creation is logged with its path.
    if (!fs_exists(pathBaseDir) && KR_CALL_FAILED_NAMED(fs_create_directories(pathBaseDir), szCall))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "fs_create_directories(%s) failed.", pathBaseDir.c_str());
        return false;
    }
    // A path that exists but is not a folder is reported and refused.
    if (fs_is_directory(pathBaseDir))
        return true;
    (void)KR_CHECK_REPORT_(::ReportIsFalse, szIsDirectory);
    return false;
}

// One candidate: false when it is there already or cannot be made (the next one is tried).
bool MakeNewSaveDir(const krpath& pathSaveLayer, CKRString& rStrLayerDir)
{
    // An existing entry is never reused, so two saves do not share a folder.
    if (fs_exists(pathSaveLayer))
        return false;
    if (KR_CALL_FAILED_NAMED(fs_create_directories(pathSaveLayer), "fs_create_directories(pathSaveLayer)"))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to create directory: %s - invalid permissions?", pathSaveLayer.c_str());
        return false;
    }
    // The output is set only when the folder was made.
    rStrLayerDir = fs_path_text(pathSaveLayer);
    return true;
}

// The extension's save folder may hold only files and folders: a link or a special file would
// be read through, or block the reading, when the folder is made into a layer.
bool HoldsOnlyFilesAndFolders(const CKRString& strDir)
{
    // The error-code forms keep the walk from throwing. Any error stops the walk and, through the
    // final check, fails the test.
    std::error_code ec;
    for (bfs::recursive_directory_iterator it(krpath(strDir.View()), ec);
         !ec && it != bfs::recursive_directory_iterator(); it.increment(ec))
    {
        // symlink_status looks at the entry itself, so a link is caught instead of followed. An
        // empty folder passes.
        const bfs::file_status status = it->symlink_status(ec);
        if (ec || (!bfs::is_regular_file(status) && !bfs::is_directory(status)))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Save folder holds what is neither a file nor a folder: %s",
                   it->path().c_str());
            return false;
        }
    }
    return !ec;
}

} // namespace

bool CPocketOperSave::IsProductSubDirectoryOnly()
{
    return CProcessSettings::IsSavesInProductSubDirectoryOnly();
}

void CPocketOperSave::SetQPDSave(const CKRString& strQPDSaveName, const CRefPtr<CPocketDesc>& spPocketDesc)
{
    ms_strQPDSaveName = strQPDSaveName;
    ms_spPocketDesc = spPocketDesc;
}

void CPocketOperSave::SetVersionClock(VersionClock pfnClock)
{
    s_pfnVersionClock = pfnClock;
}

CKRString CPocketOperSave::MakeVersionText()
{
    const boost::posix_time::ptime timeNow = NowUTC();
    const boost::gregorian::date objDate = timeNow.date();
    const boost::posix_time::time_duration tdTime = timeNow.time_of_day();
    // Ticks are scaled to microseconds whatever the clock's resolution. At 1,000,000 ticks per
    // second, 250000 ticks stay 250000; at 1,000,000,000 ticks per second, 250000000 ticks also
    // give 250000.
    const long long nMicroseconds = tdTime.fractional_seconds() * 1000000LL / tdTime.ticks_per_second();
    // The text is yyyymmddThhmmss in UTC, with .ffffff added only when there is a fractional part,
    // so a whole second gives no dot.
    CKRString strVersion = CKRString::FormatString("%04d%02d%02dT%02d%02d%02d", static_cast<int>(objDate.year()),
                                                   static_cast<int>(objDate.month()), static_cast<int>(objDate.day()),
                                                   static_cast<int>(tdTime.hours()), static_cast<int>(tdTime.minutes()),
                                                   static_cast<int>(tdTime.seconds()));
    if (nMicroseconds != 0)
        strVersion += CKRString::FormatString(".%06lld", nMicroseconds);
    return strVersion;
}

CPocketOperSave::CPocketOperSave(const CRefPtr<CPocket>& spPocket, PlayableType eSaveType, const CKRString& strSaveName,
                                 const CKRString& strSaveDesc, std::int32_t nSaveID, std::int32_t nMaxAutoSaves)
    : m_spPocket(spPocket), m_eSaveType(eSaveType), m_strSaveName(strSaveName), m_strSaveDesc(strSaveDesc),
      m_nSaveID(nSaveID), m_nMaxAutoSaves(nMaxAutoSaves)
{
    // The texts go into hashes and XML documents: what XML cannot carry goes before either.
    DropUnencodableControlCharacters(m_strSaveName);
    DropUnencodableControlCharacters(m_strSaveDesc);
}

CPocketOperSave::~CPocketOperSave() = default;

CPocketOperSave* CPocketOperSave::Create(const CRefPtr<CPocket>& spPocket, PlayableType eSaveType,
                                         const CKRString& strSaveName, const CKRString& strSaveDesc,
                                         std::int32_t nSaveID, std::int32_t nMaxAutoSaves)
{
    if (KR_HANDED_IN_NULL(spPocket))
        return nullptr;
    // Only the two save types make an operation; a null pocket or any other type gives null.
    if (KR_IS_FALSE(eSaveType == PLAYABLE_TYPE_SAVE || eSaveType == PLAYABLE_TYPE_AUTO_SAVE))
        return nullptr;
    // The process setting takes precedence over the product's saves location.
    if (IsProductSubDirectoryOnly())
        return new (std::nothrow)
            CPocketOperSaveInProductSubDirectory(spPocket, eSaveType, strSaveName, strSaveDesc, nSaveID, nMaxAutoSaves);
    // The cast sends a negative location to the default branch. Location 0 and unknown values give
    // no operation, and 4 and 5 share the product-subdirectory strategy.
    switch (static_cast<unsigned int>(CProduct::ms_eSavesLocation))
    {
    case 0:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Saving to the product.xml has been deprecated.");
        return nullptr;
    case 1:
        return new (std::nothrow)
            CPocketOperSaveInContentWarehouse(spPocket, eSaveType, strSaveName, strSaveDesc, nSaveID, nMaxAutoSaves);
    case 2:
        return new (std::nothrow)
            CPocketOperSaveInUserDir(spPocket, eSaveType, strSaveName, strSaveDesc, nSaveID, nMaxAutoSaves);
    case 3:
        return new (std::nothrow)
            CPocketOperSaveInOwnDir(spPocket, eSaveType, strSaveName, strSaveDesc, nSaveID, nMaxAutoSaves);
    case 4:
    case 5:
        return new (std::nothrow)
            CPocketOperSaveInProductSubDirectory(spPocket, eSaveType, strSaveName, strSaveDesc, nSaveID, nMaxAutoSaves);
    default:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown saves location %d", CProduct::ms_eSavesLocation);
        return nullptr;
    }
}

bool CPocketOperSave::Perform()
{
    // A given-up save is checked first in every state, so it neither starts nor continues its work
    // with the extension beyond handing back its handle.
    if (m_bAbandoned.load())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Save given up: its pocket is stopping.");
        // No one else hands the game's save handle back: it is finished as every save's is.
        FinishGivenUpOperation();
        return false;
    }
    // States move from 0 to 1 to 2 across calls. A failing step answers false and leaves the state
    // unchanged.
    switch (m_nSaveState)
    {
    case 0:
        if (KR_CALL_FAILED(StartSaving()))
            return false;
        m_nSaveState = 1;
        return true;
    case 1:
    {
        if (KR_IS_NULL(m_pSaveOperation) || KR_IS_NULL(m_spPocket))
            return false;
        const CRefPtr<CExtension> spExtension = m_spPocket->GetExtension();
        if (KR_IS_NULL(spExtension))
            return false;
        // Any status other than failed or finished keeps state 1 and answers true, so the next
        // call polls again.
        const int nStatus = spExtension->GetOperationStatus(m_pSaveOperation);
        if (nStatus == QX_OPER_STATUS_FAILED)
            return false;
        if (nStatus != QX_OPER_STATUS_FINISHED)
            return true;
        std::vector<CKRString> vecLayerDirsToKeep;
        // The results fill m_strParams and the list of folders the extension wants kept. The
        // handle is finished before the folder is checked, so a refused folder still hands it
        // back.
        if (KR_CALL_FAILED(spExtension->GetSaveResults(m_spPocket->GetServer(), m_pSaveOperation, m_strParams,
                                                       vecLayerDirsToKeep)))
            return false;
        if (KR_CALL_FAILED(spExtension->FinishOperation(m_pSaveOperation)))
            return false;
        DropUnencodableControlCharacters(m_strParams);
        // The folder is checked for links and special files only after the extension has finished
        // writing into it.
        if (KR_CALL_FAILED(HoldsOnlyFilesAndFolders(m_strTempSaveLayer)))
            return false;
        m_setLayerDirsToKeep.insert(vecLayerDirsToKeep.begin(), vecLayerDirsToKeep.end());
        // Clearing the handle keeps FinishGivenUpOperation from finishing it a second time.
        m_pSaveOperation = nullptr;
        m_nSaveState = 2;
        return true;
    }
    case 2:
        // The folders may have changed while the extension wrote.
        if (!AreSaveFoldersReal(krpath(m_strTempSaveLayer.View())))
            return false;
        // The write's result is the whole step's result, and the state is not advanced further
        // here.
        return !KR_CALL_FAILED(WriteSavePlayable());
    default:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Invalid save state: %d", m_nSaveState);
        return false;
    }
}

bool CPocketOperSave::StartSaving()
{
    if (KR_IS_NULL(m_spPocket))
        return false;
    if (KR_IS_FALSE(m_eSaveType == PLAYABLE_TYPE_SAVE || m_eSaveType == PLAYABLE_TYPE_AUTO_SAVE))
        return false;
    const CRefPtr<CExtension> spExtension = m_spPocket->GetExtension();
    if (KR_IS_NULL(spExtension))
        return false;
    CKRString strTempSaveLayer;
    if (KR_CALL_FAILED(GenerateSaveLayerDir(strTempSaveLayer)))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "PathDir: %s", strTempSaveLayer.c_str());
    const krpath pathDir(strTempSaveLayer.View());
    // The folder must exist, be reachable without links below the content folder, and be a folder
    // before the extension is told about it.
    if (!fs_exists(pathDir) || !AreSaveFoldersReal(pathDir))
        return false;
    if (KR_IS_FALSE(fs_is_directory(pathDir)))
        return false;
    void* pRetValue = spExtension->Save(m_spPocket->GetServer(), strTempSaveLayer);
    if (KR_IS_NULL(pRetValue))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Saving to directory %s", strTempSaveLayer.c_str());
    // The handle and folder are recorded only after the extension accepts the save. An earlier
    // failure therefore leaves m_strTempSaveLayer empty, and ExportFailedSave has nothing to pack.
    m_pSaveOperation = pRetValue;
    m_strTempSaveLayer = strTempSaveLayer;
    return true;
}

bool CPocketOperSave::GenerateRandomSaveLayerDir(const CKRString& strBaseDir, CKRString& rStrLayerDir)
{
    const krpath pathBaseDir(strBaseDir.View());
    if (!MakeBaseDir(pathBaseDir, "fs_create_directories(pathBaseDir)", "fs_is_directory(pathBaseDir)"))
        return false;
    // Each attempt reseeds from the process id XOR the current microseconds, kept below
    // 2147483647, with a zero seed turned into 1. It then names the candidate temp_save_layer_N
    // from one 64-bit draw.
    for (int nAttempt = 0; nAttempt < MAX_RANDOM_DIR_ATTEMPTS; ++nAttempt)
    {
        const auto nMicroseconds =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        std::uint32_t uSeed =
            (static_cast<std::uint32_t>(::getpid()) ^ static_cast<std::uint32_t>(nMicroseconds)) % 2147483647u;
        if (uSeed == 0)
            uSeed = 1;
        CRandom objRandom;
        objRandom.Seed(uSeed);
        const std::int64_t nDraw = objRandom.NextInt64();
        // N is the draw's magnitude computed in unsigned arithmetic, so the most negative draw,
        // -9223372036854775808, gives 9223372036854775808 without overflow.
        const unsigned long long nName =
            nDraw < 0 ? 0ULL - static_cast<unsigned long long>(nDraw) : static_cast<unsigned long long>(nDraw);
        if (MakeNewSaveDir(pathBaseDir / CKRString::FormatString("temp_save_layer_%llu", nName).View(), rStrLayerDir))
            return true;
    }
    // Once every attempt is used up, no folder is made and rStrLayerDir is left unchanged.
    return false;
}

bool CPocketOperSave::GenerateSaveLayerDirFromSaveName(CKRString& rStrLayerDir)
{
    if (KR_IS_NULL(m_spPocket))
        return false;
    CKRString strSavesDirectory;
    if (KR_CALL_FAILED(CProduct::GetSavesDirectory(m_spPocket->GetProductFile(),
                                                   m_spPocket->GetPlayableDesc().GetProduct(), strSavesDirectory)))
        return false;
    const krpath pathSavesDir(strSavesDirectory.View());
    if (!MakeBaseDir(pathSavesDir, "fs_create_directories(pathSavesDir)", "fs_is_directory(pathSavesDir)"))
        return false;
    // Only the text before the first ~ names the folder; with no ~, find gives npos and the whole
    // name is used. For Castle~2 the candidates are Castle, Castle (1), Castle (2) and so on, up
    // to MAX_SAVE_NAME_CANDIDATES names in all.
    const std::string_view strWhole = m_strSaveName.View();
    CKRString strSaveName(strWhole.substr(0, strWhole.find('~')));
    fs_make_filename_friendly(strSaveName);
    // A name with nothing before its "~" would name the saves folder itself.
    if (strSaveName.empty())
        strSaveName = GenerateGUID();
    for (int nCandidate = 0; nCandidate < MAX_SAVE_NAME_CANDIDATES; ++nCandidate)
    {
        const CKRString strName =
            nCandidate == 0 ? strSaveName : CKRString::FormatString("%s (%d)", strSaveName.c_str(), nCandidate);
        if (MakeNewSaveDir(pathSavesDir / strName.View(), rStrLayerDir))
            return true;
    }
    return false;
}

void CPocketOperSave::MarkFinished()
{
    CQuillmoorOperation::MarkFinished();
    // The base operation is marked first. A negative save id sends no notice to the extension.
    if (m_nSaveID < 0)
        return;
    (void)NotifySaveFinished(SAVE_SUCCEEDED,
                             "spExtension->NotifySaveFinished(m_spPocket->GetServer(), m_nSaveID, SAVE_SUCCEEDED)");
}

void CPocketOperSave::MarkFailed()
{
    CQuillmoorOperation::MarkFailed();
    // The game may still be writing into a given-up save's folder: its stopper rescues it later.
    if (!m_bAbandoned.load())
        (void)KR_CALL_FAILED(ExportFailedSave());
    // A negative id again skips the notice, and the export's outcome does not change the failed
    // notice.
    if (m_nSaveID < 0)
        return;
    (void)NotifySaveFinished(SAVE_FAILED,
                             "spExtension->NotifySaveFinished(m_spPocket->GetServer(), m_nSaveID, SAVE_FAILED)");
}

void CPocketOperSave::FinishGivenUpOperation()
{
    // The handle is cleared before it is finished, so a second call, or a later state-1 step,
    // finds nothing to finish.
    void* pSaveOperation = std::exchange(m_pSaveOperation, nullptr);
    if (pSaveOperation == nullptr || KR_IS_NULL(m_spPocket))
        return;
    const CRefPtr<CExtension> spExtension = m_spPocket->GetExtension();
    if (KR_IS_NULL(spExtension))
        return;
    (void)KR_CALL_FAILED_NAMED(spExtension->FinishOperation(pSaveOperation),
                               "spExtension->FinishOperation(m_pSaveOperation)");
}

bool CPocketOperSave::RescueGivenUpSave()
{
    // Answers true when there is nothing to rescue: a save not given up, or one that never got a
    // folder.
    if (!m_bAbandoned.load() || m_strTempSaveLayer.empty())
        return true;
    KR_LOG(QUILLMOOR, LVL_INFO, "Rescuing the given-up save written to '%s'", m_strTempSaveLayer.c_str());
    return !KR_CALL_FAILED(ExportFailedSave());
}

bool CPocketOperSave::NotifySaveFinished(std::int32_t eResult, const char* szCall)
{
    if (KR_IS_NULL(m_spPocket))
        return false;
    const CRefPtr<CExtension> spExtension = m_spPocket->GetExtension();
    if (KR_IS_NULL(spExtension))
        return false;
    return !KR_CALL_FAILED_NAMED(spExtension->NotifySaveFinished(m_spPocket->GetServer(), m_nSaveID, eResult), szCall);
}

bool CPocketOperSave::ExportFailedSave()
{
    // A save with no folder, or whose folder is gone, counts as exported.
    if (m_strTempSaveLayer.empty() || !fs_exists(krpath(m_strTempSaveLayer.View())))
        return true;
    // Neither packed nor removed through a link.
    if (!AreSaveFoldersReal(krpath(m_strTempSaveLayer.View())))
        return false;
    CKRString strOutputDir;
    if (KR_CALL_FAILED(GetFailedSaveDirectory(strOutputDir)))
        return false;
    const krpath pathOutputFile = krpath(strOutputDir.View()) / FAILED_SAVE_FILENAME;
    // Every export, in any process, holds its own temporary's lock until the temporary is renamed
    // or removed: what goes here is only what an export that died left.
    CFileReplacer::RemoveStaleTemporaries(krpath(strOutputDir.View()), FAILED_SAVE_TEMP_FORMAT);
    // The earlier rescued save stays until this one is whole and holds something: the export
    // goes to a file beside it, renamed over it only then.
    CFileReplacer replacer(pathOutputFile, FAILED_SAVE_TEMP_FORMAT);
    if (KR_CALL_FAILED(replacer.Create()))
        return false;
    CMemMapFileStream output;
    if (KR_CALL_FAILED(output.Open(fs_path_text(replacer.GetTempPath()), CMemMapFile::FLAG_WRITE)))
        return false;
    if (KR_CALL_FAILED(CFileCompressor::CompressFilesInDir(m_strTempSaveLayer, &output)))
    {
        output.Close();
        return false;
    }
    // Bytes are counted before Close. An empty pack does not replace the earlier rescue file.
    const bool bHoldsSomething = output.GetBytesConsumed() > 0;
    if (KR_CALL_FAILED(output.Close()))
        return false;
    if (!bHoldsSomething)
        KR_LOG(QUILLMOOR, LVL_WARN, "Nothing to rescue in '%s': '%s' is kept", m_strTempSaveLayer.c_str(),
               pathOutputFile.c_str());
    else if (KR_CALL_FAILED(replacer.Commit()))
        return false;
    // Once closing succeeded, the temporary folder is removed whether or not the pack was
    // committed. A failed commit returns first and keeps the folder.
    if (KR_CALL_FAILED(fs_remove_all(m_strTempSaveLayer.c_str())))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to delete temp layer director '%s'", m_strTempSaveLayer.c_str());
        return false;
    }
    return true;
}

// Rescue files go straight into the documents folder, which is made if missing.
bool CPocketOperSave::GetFailedSaveDirectory(CKRString& rStrOutputDir)
{
    krpath pathDocuments;
    if (KR_CALL_FAILED(GetDocumentsFolder(pathDocuments)))
        return false;
    if (!fs_is_directory(pathDocuments) && KR_CALL_FAILED(fs_create_directories(pathDocuments)))
        return false;
    rStrOutputDir = fs_path_text(pathDocuments);
    return true;
}

namespace {

void LogNotForThisStrategy()
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Shouldn't be getting called in this save pocket operation.");
}

} // namespace

// This strategy does not use the hooks below: each one only logs and answers an error, null or
// false.
LockAttemptResult CPocketOperSave::LoadProductForWritingSave(const CKRString&, std::shared_ptr<CProduct>&)
{
    LogNotForThisStrategy();
    return LOCK_ATTEMPT_ERROR;
}

std::shared_ptr<CLayer> CPocketOperSave::CreateLayer(const CKRString&)
{
    LogNotForThisStrategy();
    return nullptr;
}

bool CPocketOperSave::GeneratePlayableName(const std::shared_ptr<CPlayable>&, const CKRString&, CKRString&)
{
    LogNotForThisStrategy();
    return false;
}

bool CPocketOperSave::WriteSavesToDisk(const std::shared_ptr<CProduct>&)
{
    LogNotForThisStrategy();
    return false;
}

bool CPocketOperSave::GenerateSaveLayerDirInContentDir(CKRString& rStrLayerDir)
{
    if (KR_IS_NULL(m_spPocket))
        return false;
    // The temporary folders sit beside the product's own folder; for content/Prod/product.xml the
    // base is content/.TempSaveLayers.
    const krpath pathProductFile(m_spPocket->GetProductFile().View());
    if (KR_IS_FALSE(pathProductFile.has_parent_path()))
        return false;
    const krpath pathProductDir = pathProductFile.parent_path();
    if (KR_IS_FALSE(pathProductDir.has_parent_path()))
        return false;
    const krpath pathBaseDir = pathProductDir.parent_path() / ".TempSaveLayers";
    // The base is checked for links before it is made or used.
    if (!AreSaveFoldersReal(pathBaseDir))
        return false;
    return GenerateRandomSaveLayerDir(fs_path_text(pathBaseDir), rStrLayerDir);
}

bool CPocketOperSave::AreSaveFoldersReal(const krpath& pathFolder) const
{
    if (KR_IS_NULL(m_spPocket))
        return false;
    // The content folder is the product file's grandparent, the same folder
    // GenerateSaveLayerDirInContentDir builds on.
    const krpath pathContentDir = krpath(m_spPocket->GetProductFile().View()).parent_path().parent_path();
    const krpath pathRelative = pathFolder.lexically_relative(pathContentDir);
    // A folder outside the content folder, or with no relative path to it, is not checked here and
    // passes.
    if (pathRelative.empty() || *pathRelative.begin() == "..")
        return true;
    // The content folder itself may lie behind a link; what the save manages below it may not.
    std::string strRelative;
    // The relative parts are joined with / after empty and . parts are dropped, giving the path
    // OpenBelow follows from the content folder.
    for (const krpath& pathPart : pathRelative)
    {
        if (pathPart.empty() || pathPart == ".")
            continue;
        if (!strRelative.empty())
            strRelative += '/';
        strRelative += pathPart.native();
    }
    CFolderDescriptor folder;
    const CFolderDescriptor::Walk eWalk = folder.OpenBelow(pathContentDir.native(), strRelative);
    // errno is saved at once, before logging can change it.
    const int nError = errno;
    switch (eWalk)
    {
    case CFolderDescriptor::WALK_HELD:
    // A missing folder passes, the same as one reached through real folders only.
    case CFolderDescriptor::WALK_MISSING:
        return true;
    case CFolderDescriptor::WALK_LINK:
    case CFolderDescriptor::WALK_NOT_FOLDER:
        KR_LOG(QUILLMOOR, LVL_ERROR, "'%s' is not a real folder but %s: nothing in it is used",
               folder.StoppedAt().c_str(), eWalk == CFolderDescriptor::WALK_LINK ? "a symbolic link" : "another kind of entry");
        return false;
    default:
        KR_LOG(QUILLMOOR, LVL_ERROR, "'%s' cannot be seen as a real folder: %s", folder.StoppedAt().c_str(),
               std::error_code(nError, std::generic_category()).message().c_str());
        return false;
    }
}
