/*
 * Loads a product from its product file and can then read its mods and saves. With
 * LOAD_CONTINUE_ON_ERROR absent, the load is strict and the first failure stops it; with the flag
 * set, errors are passed over. Parsing the product file holds the named product mutex unless the
 * product runs in embedded mode, and LockAndLoadProduct takes the product file lock before
 * loading. Where saves are read from depends on the static saves location. WriteSaves handles only
 * saves kept in the user folder. LoadLayersFile parses a layers file against the product's own
 * layers.
 */
#include "quillmoor/model/CProduct.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CLayersXMLParser.h"
#include "quillmoor/documents/CModPlayableXMLParser.h"
#include "quillmoor/documents/CProductSaveXMLParser.h"
#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/documents/CSavePlayableXMLParser.h"
#include "quillmoor/documents/CSavePlayableXMLWriter.h"
#include "quillmoor/services/CNamedMutexScope.h"

// Refuses a product that is already loaded. A missing product file is an error only in strict
// mode; a lenient load goes on with an empty product.
bool CProduct::LoadProduct(unsigned int uiFlags)
{
    if (KR_IS_FALSE(!m_bIsLoaded))
        return false;
    const bool bStrict = (uiFlags & LOAD_CONTINUE_ON_ERROR) == 0;

    const CKRString strProductFilename = GetFullProductFilename();
    if (fs_exists(krpath(strProductFilename.View())))
    {
        if (!ParseProductFileLocked(strProductFilename, bStrict))
            return false;
    }
    else if (bStrict)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Product file doesn't exist: %s", strProductFilename.c_str());
        return false;
    }

    // Set before mods and saves are read, because LoadMods and LoadSaves both refuse a product
    // that is not loaded.
    m_bIsLoaded = true;

    // Example: with LOAD_MODS, LOAD_SAVES and LOAD_CONTINUE_ON_ERROR set, a failing LoadMods is
    // passed over, LoadSaves still runs, and the result is true.
    if ((uiFlags & LOAD_MODS) != 0 && KR_CALL_FAILED(LoadMods()) && bStrict)
        return false;
    if ((uiFlags & LOAD_SAVES) != 0 && KR_CALL_FAILED(LoadSaves()) && bStrict)
        return false;
    return true;
}

// In embedded mode no mutex is taken and nothing is logged. A lenient parse failure clears the
// product instead of leaving it half-filled; only a failure to clear is still reported.
bool CProduct::ParseProductFileLocked(const CKRString& strProductFilename, bool bStrict)
{
    std::unique_ptr<CNamedMutexScope> pLock;
    if (!ms_bEmbeddedMode)
    {
        if (KR_IS_FALSE(m_pProductMutex != 0))
            return false;
        // The scope object lives in pLock, so the mutex is held until the function returns by any
        // path.
        pLock = std::make_unique<CNamedMutexScope>(m_pProductMutex.get());
        KR_LOG(QUILLMOOR, LVL_INFO, "Parsing product file");
    }
    if (KR_CALL_FAILED(CProductXMLParser::ParseProductFile(strProductFilename, shared_from_this())))
    {
        if (bStrict)
            return false;
        KR_LOG(QUILLMOOR, LVL_INFO, "Ignoring parse errors...");
        // Whatever the parse added before it stopped goes with the rest.
        if (KR_CALL_FAILED(ClearProduct()))
            return false;
    }
    if (!ms_bEmbeddedMode)
        KR_LOG(QUILLMOOR, LVL_INFO, "Parsed product file");
    return true;
}

// Requires that no file lock is held yet. A lock result other than LOCK_ATTEMPT_LOCKED is passed
// back unchanged, and a failed load turns into LOCK_ATTEMPT_ERROR.
LockAttemptResult CProduct::LockAndLoadProduct(unsigned int uiFlags)
{
    if (KR_IS_FALSE(m_pvFileLock == 0))
        return LOCK_ATTEMPT_ERROR;
    const LockAttemptResult eResult = LockProductFile();
    if (eResult != LOCK_ATTEMPT_LOCKED)
        return eResult;
    if (KR_CALL_FAILED(LoadProduct(uiFlags)))
        return LOCK_ATTEMPT_ERROR;
    return LOCK_ATTEMPT_LOCKED;
}

// When AreSavesNotLoaded() holds, the saves count as loaded without reading anything. Saves in the
// user folder go through CSavePlayableXMLParser; saves in any other location go through
// CProductSaveXMLParser. The flag is set only after a successful read.
bool CProduct::LoadSaves()
{
    if (KR_IS_FALSE(m_bIsLoaded))
        return false;
    if (AreSavesNotLoaded())
    {
        m_bSavesLoaded = true;
        return true;
    }
    CKRString strSavesDirectory;
    if (KR_CALL_FAILED(GetSavesDirectory(strSavesDirectory)))
        return false;
    if (ms_eSavesLocation == SAVES_IN_USER_DIR)
    {
        if (KR_CALL_FAILED(CSavePlayableXMLParser::ParseSavesDirectory(strSavesDirectory, shared_from_this())))
            return false;
    }
    else if (KR_CALL_FAILED(CProductSaveXMLParser::ParseSavesDirectory(strSavesDirectory, shared_from_this())))
    {
        return false;
    }
    m_bSavesLoaded = true;
    return true;
}

bool CProduct::LoadMods()
{
    if (KR_IS_FALSE(m_bIsLoaded))
        return false;
    CKRString strModsDirectory;
    if (KR_CALL_FAILED(GetModsDirectory(strModsDirectory)))
        return false;
    if (KR_CALL_FAILED(CModPlayableXMLParser::ParseModsDirectory(strModsDirectory, shared_from_this())))
        return false;
    m_bModsLoaded = true;
    return true;
}

// Reads the single save named by its hash through CProductSaveXMLParser, whatever the saves
// location. It needs a loaded product and a non-empty hash.
bool CProduct::LoadSavePlayableFromHash(const CKRString& rStrPlayableHash)
{
    if (KR_IS_FALSE(m_bIsLoaded) || KR_IS_FALSE(!rStrPlayableHash.empty()))
        return false;
    CKRString strSavesDirectory;
    if (KR_CALL_FAILED(GetSavesDirectory(strSavesDirectory)))
        return false;
    if (KR_CALL_FAILED(CProductSaveXMLParser::ParseSavePlayableDirectory(strSavesDirectory, rStrPlayableHash,
                                                                         shared_from_this())))
        return false;
    return true;
}

// Allowed only for a named product whose saves live in the user folder, the location that
// LoadSaves reads with CSavePlayableXMLParser.
bool CProduct::WriteSaves()
{
    if (KR_IS_FALSE(!m_strName.empty()) || KR_IS_FALSE(ms_eSavesLocation == SAVES_IN_USER_DIR))
        return false;
    CKRString strSavesDirectory;
    if (KR_CALL_FAILED(GetSavesDirectory(strSavesDirectory)))
        return false;
    if (KR_CALL_FAILED(CSavePlayableXMLWriter::WriteSavesDirectory(this, strSavesDirectory)))
        return false;
    return true;
}

// The file must exist. The map copies the shared pointers, so what the parser records on a layer
// the product already holds lands on that same layer object. A null layer in the product's map
// fails before parsing starts.
bool CProduct::LoadLayersFile(const CKRString& rStrLayersFile)
{
    const krpath pathLayersFile(rStrLayersFile.View());
    if (KR_IS_FALSE(fs_exists(pathLayersFile)))
        return false;
    // Listed layers the product lacks are read into layers of their own, dropped with the map.
    CLayersXMLParser::LayerMap mapLayers;
    for (const auto& [strHash, spLayer] : m_mapLayers)
    {
        if (KR_IS_NULL(spLayer))
            return false;
        mapLayers.emplace(strHash, spLayer);
    }
    CLayersXMLParser objXMLParser(mapLayers);
    if (KR_CALL_FAILED(objXMLParser.ParseFile(rStrLayersFile)))
        return false;
    return true;
}
