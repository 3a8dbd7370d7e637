/*
 * Converts a save description to and from a flat JSON object. ToJSON writes the playable
 * description as separate product, release, owner, type, name and version members beside the
 * save's own fields. FromJSON reads them back in three groups, rebuilds the playable description,
 * and passes the parameters, save name and description through DropUnencodableControlCharacters.
 * ShouldKeepLayerDir compares folders through the file system rather than as text.
 */
#include "quillmoor/model/CSavePlayableDesc.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/RequestText.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/json/JSONHelpers.h"

CSavePlayableDesc::CSavePlayableDesc(const CPlayableDesc& objPlayableDesc, const CKRString& strPlayableParams,
                                     const CKRString& strRunningPlayableHash,
                                     const CKRString& strSavedFromPlayableHash, const CKRString& strSaveLayerDir,
                                     const DirSet& setLayerDirsToKeep, const CKRString& strLocale,
                                     const CKRString& strSaveName, const CKRString& strSaveDesc)
    : m_objPlayableDesc(objPlayableDesc), m_strPlayableParams(strPlayableParams),
      m_strRunningPlayableHash(strRunningPlayableHash), m_strSavedFromPlayableHash(strSavedFromPlayableHash),
      m_strSaveLayerDir(strSaveLayerDir), m_setLayerDirsToKeep(setLayerDirsToKeep), m_strLocale(strLocale),
      m_strSaveName(strSaveName), m_strSaveDesc(strSaveDesc)
{
}

bool CSavePlayableDesc::ToJSON(CJSONObject& rObject) const
{
    // The set is unordered, so the array's order can differ between runs for the same folders.
    CJSONArray arrayDirs;
    for (const CKRString& strDir : m_setLayerDirsToKeep)
    {
        if (KR_CALL_FAILED(JSON_AddArrayElt(arrayDirs, strDir)))
            return false;
    }
    // The type is written as its text, which FromJSON maps back with FromString.
    const CKRString strType = ToString(m_objPlayableDesc.GetType());
    // Chained with ||, so the first failing member stops the writing; the members before it stay
    // set on rObject.
    if (KR_CALL_FAILED(JSON_SetPropValue(rObject, "product", m_objPlayableDesc.GetProduct())) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "release", m_objPlayableDesc.GetRelease().ToString())) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "playable_owner", m_objPlayableDesc.GetOwner())) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "playable_type", strType)) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "playable_name", m_objPlayableDesc.GetName())) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "playable_version", m_objPlayableDesc.GetVersion().ToString())) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "playable_params", m_strPlayableParams)) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "running_playable_hash", m_strRunningPlayableHash)) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "saved_from_playable_hash", m_strSavedFromPlayableHash)) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "save_layer_dir", m_strSaveLayerDir)) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "layer_dirs_to_keep", arrayDirs)) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "locale", m_strLocale)) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "save_name", m_strSaveName)) ||
        KR_CALL_FAILED(JSON_SetPropValue(rObject, "save_desc", m_strSaveDesc)))
        return false;
    return true;
}

bool CSavePlayableDesc::FromJSON(const CJSONObject& rObject, CKRString* pStrError)
{
    CKRString strProduct, strRelease, strOwner, strType, strName, strVersion;
    if (KR_CALL_FAILED(JSON_GetPropValue(rObject, "product", strProduct, pStrError)) ||
        KR_CALL_FAILED(JSON_GetPropValue(rObject, "release", strRelease, pStrError)) ||
        KR_CALL_FAILED(JSON_GetPropValue(rObject, "playable_owner", strOwner, pStrError)) ||
        KR_CALL_FAILED(JSON_GetPropValue(rObject, "playable_type", strType, pStrError)) ||
        KR_CALL_FAILED(JSON_GetPropValue(rObject, "playable_name", strName, pStrError)) ||
        KR_CALL_FAILED(JSON_GetPropValue(rObject, "playable_version", strVersion, pStrError)))
        return false;
    const PlayableType eType = FromString(strType);
    // FromString answers PLAYABLE_TYPE_COUNT for an unknown text, so an unknown type fails the
    // read.
    if (KR_IS_FALSE(eType != PLAYABLE_TYPE_COUNT))
        return false;
    // The third field is left empty, because no JSON member carries it.
    m_objPlayableDesc = CPlayableDesc(strProduct, CQMVersion(strRelease), CKRString(), strOwner, eType, strName,
                                      CQMVersion(strVersion));

    CJSONArray arrayDirs;
    if (KR_CALL_FAILED(JSON_GetPropValue(rObject, "playable_params", m_strPlayableParams, pStrError)) ||
        KR_CALL_FAILED(JSON_GetPropValue(rObject, "running_playable_hash", m_strRunningPlayableHash, pStrError)) ||
        KR_CALL_FAILED(JSON_GetPropValue(rObject, "saved_from_playable_hash", m_strSavedFromPlayableHash, pStrError)) ||
        KR_CALL_FAILED(JSON_GetPropValue(rObject, "save_layer_dir", m_strSaveLayerDir, pStrError)) ||
        KR_CALL_FAILED(JSON_GetPropValue(rObject, "layer_dirs_to_keep", arrayDirs, pStrError)))
        return false;
    // Parameters, names and descriptions end up in XML and in the playable hash.
    DropUnencodableControlCharacters(m_strPlayableParams);
    // Folders are added to whatever the set already holds, so reading into a used object merges
    // the two, and duplicate strings collapse.
    for (std::uint32_t nIndex = 0; nIndex < arrayDirs.Size(); ++nIndex)
    {
        CKRString strDir;
        if (KR_CALL_FAILED(JSON_GetArrayElt(arrayDirs, nIndex, strDir)))
            return false;
        m_setLayerDirsToKeep.insert(strDir);
    }
    if (KR_CALL_FAILED(JSON_GetPropValue(rObject, "locale", m_strLocale, pStrError)) ||
        KR_CALL_FAILED(JSON_GetPropValue(rObject, "save_name", m_strSaveName, pStrError)) ||
        KR_CALL_FAILED(JSON_GetPropValue(rObject, "save_desc", m_strSaveDesc, pStrError)))
        return false;
    // Done only after every member has been read.
    DropUnencodableControlCharacters(m_strSaveName);
    DropUnencodableControlCharacters(m_strSaveDesc);
    return true;
}

bool CSavePlayableDesc::ShouldKeepLayerDir(const CKRString& strDir) const
{
    const krpath pathDir(strDir.View());
    for (const CKRString& strKeep : m_setLayerDirsToKeep)
    {
        // Matches different spellings of the same folder, since the file-system objects are
        // compared rather than the strings.
        if (fs_equivalent(krpath(strKeep.View()), pathDir))
            return true;
    }
    return false;
}
