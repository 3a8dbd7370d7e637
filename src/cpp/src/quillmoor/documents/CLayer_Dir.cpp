/*
 * Loads a layer's chunk list from its folder, writes that list back as chunks.xml through a
 * temporary file that replaces the old one in one step, renames the folder after the layer's hash,
 * and builds a one-chunk layer from a plain folder. CreateFromSingleChunkDir lists the folder with
 * GenerateFileList, hashes one chunk over those files, adds it to a new layer and hands over to
 * HashAndSaveLayerDir. HashAndSaveLayerDir computes the hash, checks it against any hash the layer
 * already had, writes the list while m_strLayerDir still names the old folder, and only then calls
 * SaveLayerDir, which may rename that folder.
 */
#include "quillmoor/model/CLayer.h"

#include "krcommon/CFileReplacer.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/documents/CChunksXMLWriter.h"

namespace {

// Printf-style name of the temporary list files; the replacer and RemoveStaleTemporaries get the
// same pattern, so leftovers from this writer are the files it finds.
const char* const CHUNKS_TEMP_FORMAT = "chunks-%lld.xml";

// Every entry below the base folder that is not a folder, relative to it, in listing order.
bool GenerateFileList(const krpath& rPathBase, const krpath& pathCurRelative, std::vector<CKRString>& rVecFilePaths)
{
    // A missing base or a base that is a file fails the listing, so CreateFromSingleChunkDir
    // refuses such a path.
    const krpath pathFullDir = rPathBase / pathCurRelative;
    if (KR_IS_FALSE(fs_exists(pathFullDir)) || KR_IS_FALSE(fs_is_directory(pathFullDir)))
        return false;
    std::error_code ec;
    // The first listing error ends the loop and is carried in ec to the final return, so a partly
    // read folder reports failure.
    for (bfs::directory_iterator itEntry(pathFullDir, ec); !ec && itEntry != bfs::directory_iterator();
         itEntry.increment(ec))
    {
        const krpath pathTempCurRelative = pathCurRelative / itEntry->path().filename();
        // is_directory follows links but is_symlink does not, so a link to a folder is listed as
        // one entry and never descended into.
        if (itEntry->is_directory(ec) && !itEntry->is_symlink(ec))
        {
            // A failure below stops the whole walk; paths already pushed stay in the vector, and
            // the caller drops them.
            if (KR_CALL_FAILED(GenerateFileList(rPathBase, pathTempCurRelative, rVecFilePaths)))
                return false;
            continue;
        }
        KR_LOG(QUILLMOOR, LVL_INFO, "pathCurRelative %s", pathTempCurRelative.c_str());
        // Paths are kept relative to the base, e.g. base /L with entry sub/a.txt gives
        // "sub/a.txt".
        rVecFilePaths.push_back(fs_path_text(pathTempCurRelative));
    }
    return !ec;
}

} // namespace

bool CLayer::LoadLayerDir(bool bAcceptBadChunksFile)
{
    // Loading is only allowed into an empty layer, so a second load cannot mix two lists.
    if (KR_IS_FALSE(m_vecChunks.empty()))
        return false;
    const CChunk::LoadResult eResult = CChunk::LoadChunkDir(m_strLayerDir, m_vecChunks);
    // A folder without chunks.xml loads as an empty layer.
    if (eResult == CChunk::LOAD_CHUNKS_NO_FILE)
        return true;
    if (eResult == CChunk::LOAD_CHUNKS_PARSE_FAILED)
    {
        // Chunks read before the parse error are dropped; with bAcceptBadChunksFile the layer
        // still loads, just empty.
        m_vecChunks.clear();
        if (bAcceptBadChunksFile)
            return true;
        KR_LOG(QUILLMOOR, LVL_ERROR, "Result: %d", static_cast<int>(eResult));
        return false;
    }
    // Indexes each chunk by hash; a null chunk or a hash seen twice fails the load, leaving
    // m_vecChunks full and m_mapChunks with the entries made before it.
    for (const std::shared_ptr<CChunk>& spChunk : m_vecChunks)
    {
        if (KR_IS_NULL(spChunk))
            return false;
        const auto map_it = m_mapChunks.find(spChunk->GetHash());
        if (KR_IS_FALSE(map_it == m_mapChunks.end()))
            return false;
        m_mapChunks.emplace(spChunk->GetHash(), spChunk);
    }
    return true;
}

bool CLayer::WriteChunksFileAtomically()
{
    const krpath pathLayerDir(m_strLayerDir.View());
    const krpath pathChunksFile = pathLayerDir / "chunks.xml";
    // What a crashed writer left goes; a writer at work holds its temporary's lock.
    CFileReplacer::RemoveStaleTemporaries(pathLayerDir, CHUNKS_TEMP_FORMAT);
    CFileReplacer replacer(pathChunksFile, CHUNKS_TEMP_FORMAT);
    if (KR_CALL_FAILED(replacer.Create()))
        return false;
    // Taken only after Create has succeeded.
    const krpath& pathTempFile = replacer.GetTempPath();
    if (KR_CALL_FAILED(CChunksXMLWriter::WriteChunksFile(m_vecChunks, replacer)))
        return false;
    // A commit is only tried once the temporary file is known to exist.
    if (KR_IS_FALSE(fs_exists(pathTempFile)))
        return false;
    // One rename over the old list: a crash leaves the old list or the new one, never none.
    if (KR_CALL_FAILED_NAMED(replacer.Commit(), "ReplaceFileAtomically(pathTempFile, pathChunksFile)"))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Saved %s", pathChunksFile.c_str());
    return true;
}

bool CLayer::UpdateHashAndSaveLayerDir()
{
    return HashAndSaveLayerDir(true);
}

bool CLayer::HashAndSaveLayerDir(bool bRehashChunks)
{
    // A layer that has its hash must be made of content of that hash: content of another hash
    // is neither listed nor given a folder, where it could take the place of that layer.
    const CKRString strExpectedHash = m_strHash;
    // With bRehashChunks the chunks' files are hashed again through UpdateHashesAndSizes;
    // otherwise the layer hash comes from the hashes the chunks already hold.
    if (bRehashChunks)
    {
        if (KR_CALL_FAILED(UpdateHashesAndSizes()))
            return false;
    }
    else if (KR_CALL_FAILED(UpdateHashFromChunks()))
        return false;
    // An empty expected hash means a new layer, and any result is accepted.
    if (!strExpectedHash.empty() && m_strHash != strExpectedHash)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Layer '%s' hashes to '%s': its files don't match it.", strExpectedHash.c_str(),
               m_strHash.c_str());
        return false;
    }
    // The list is written before the rename, into the folder m_strLayerDir names at this point; if
    // the write fails the folder keeps its name.
    if (!WriteChunksFileAtomically())
        return false;
    return SaveLayerDir();
}

bool CLayer::SaveLayerDir()
{
    // A fixed folder keeps its name; its chunks.xml has already been written by the caller.
    if (m_bFixedDir)
        return true;
    CKRString strDirName;
    if (KR_CALL_FAILED(GetDirName(m_strHash, strDirName)))
        return false;
    const krpath pathOldLayerDir(m_strLayerDir.View());
    const krpath pathNewLayerDir = pathOldLayerDir.parent_path() / krpath(strDirName.View());
    if (pathNewLayerDir == pathOldLayerDir)
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Layer dir has correct hash '%s'", strDirName.c_str());
        return true;
    }
    KR_LOG(QUILLMOOR, LVL_INFO, "Renaming layer dir '%s' to '%s'", pathOldLayerDir.c_str(), pathNewLayerDir.c_str());
    // A folder already under the target name is deleted with all its content so the rename can
    // take its place.
    if (fs_exists(pathNewLayerDir) && KR_CALL_FAILED(fs_remove_all(pathNewLayerDir)))
        return false;
    if (KR_CALL_FAILED(fs_rename(pathOldLayerDir, pathNewLayerDir)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to rename '%s' to '%s'", pathOldLayerDir.c_str(), pathNewLayerDir.c_str());
        return false;
    }
    // Later writes then go to the renamed folder.
    m_strLayerDir = fs_path_text(pathNewLayerDir);
    return true;
}

std::shared_ptr<CLayer> CLayer::CreateFromSingleChunkDir(const CKRString& rStrLayerDir)
{
    std::vector<CKRString> vecFilePaths;
    if (KR_CALL_FAILED(GenerateFileList(krpath(rStrLayerDir.View()), krpath(), vecFilePaths)))
        return nullptr;
    // A folder holding only subfolders, or nothing, yields no file and no layer.
    if (vecFilePaths.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Directory had no files to create chunk from: %s", rStrLayerDir.c_str());
        return nullptr;
    }
    std::shared_ptr<CChunk> spChunk = CChunk::Create(rStrLayerDir, vecFilePaths);
    if (KR_CREATION_FAILED(spChunk))
        return nullptr;
    if (KR_CALL_FAILED(spChunk->UpdateHashesAndSizes()))
        return nullptr;
    std::shared_ptr<CLayer> spLayer = Create(rStrLayerDir, true);
    if (KR_CREATION_FAILED(spLayer))
        return nullptr;
    if (KR_CALL_FAILED(spLayer->AddChunk(spChunk)))
        return nullptr;
    // The chunk was hashed just above: its files are not read a second time.
    if (KR_CALL_FAILED_NAMED(spLayer->HashAndSaveLayerDir(false), "spLayer->UpdateHashAndSaveLayerDir()"))
        return nullptr;
    return spLayer;
}
