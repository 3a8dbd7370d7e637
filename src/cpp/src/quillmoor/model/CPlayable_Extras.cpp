/*
 * Reads and writes a playable's create time and finds its game extension file on disk. Times go in
 * and out in the ISO basic form through Boost. The extension search tries the release's extension
 * name across the layers, then the same name with its "lib" prefix toggled.
 */
#include "quillmoor/model/CPlayable.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CRelease.h"

#include <boost/date_time/posix_time/posix_time.hpp>

CKRString CPlayable::GetCreateTimeString() const
{
    return CKRString(boost::posix_time::to_iso_string(m_timeCreate));
}

bool CPlayable::SetCreateTime(const CKRString& strTime)
{
    boost::posix_time::ptime objTime;
    try
    {
        // from_iso_string throws on text it cannot read; the catch turns that into false and
        // leaves the stored time unchanged.
        objTime = boost::posix_time::from_iso_string(strTime.ToStdString());
    }
    catch (const std::exception&)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to parse '%s' as a date-time.", strTime.c_str());
        return false;
    }
    // Text that parses to not-a-date-time is also refused, so this setter never stores that value.
    if (KR_IS_FALSE(!objTime.is_not_a_date_time()))
        return false;
    m_timeCreate = objTime;
    return true;
}

bool CPlayable::SetCreateTimeToNow()
{
    // second_clock drops fractions, so GetCreateTimeString shows no fraction for this time.
    m_timeCreate = boost::posix_time::second_clock::universal_time();
    return true;
}

namespace {

// The last layer holding the file, or the first named "Bin" that does.
bool FindInLayers(const std::vector<std::shared_ptr<CNamedLayer>>& vecLayers, const CKRString& strExtension,
                  CKRString& rStrPath)
{
    bool bFound = false;
    for (const std::shared_ptr<CNamedLayer>& pNamedLayer : vecLayers)
    {
        if (KR_IS_NULL(pNamedLayer))
            continue;
        const std::shared_ptr<CLayer>& pLayer = pNamedLayer->GetLayer();
        if (KR_IS_NULL(pLayer))
            continue;
        // The extension text is joined under each layer's folder, so it may carry a subfolder part
        // as well as the file name.
        const krpath pathCandidate = krpath(pLayer->GetLayerDir().View()) / krpath(strExtension.View());
        if (!fs_exists(pathCandidate))
            continue;
        rStrPath = fs_path_text(pathCandidate);
        bFound = true;
        // A hit in a layer not named "Bin" keeps the scan going, and each later hit overwrites
        // rStrPath.
        if (pNamedLayer->GetName() == "Bin")
            return true;
    }
    if (bFound)
        KR_LOG(QUILLMOOR, LVL_WARN, "Found '%s' but not in '%s'", strExtension.c_str(), "Bin");
    return bFound;
}

// The extension text with "lib" taken from or put before its file name.
CKRString OtherLibraryName(const CKRString& strExtension)
{
    const std::size_t nSlash = strExtension.find_last_of("/\\");
    const std::size_t nNameStart = nSlash == CKRString::npos ? 0 : nSlash + 1;
    CKRString strOther = strExtension;
    // For example, "bin/libgame.so" has its name start at 4, where "lib" is found and removed,
    // giving "bin/game.so"; "game.so" becomes "libgame.so".
    if (strOther.compare(nNameStart, 3, "lib") == 0)
        strOther.erase(nNameStart, 3);
    else
        strOther.insert(nNameStart, "lib");
    return strOther;
}

} // namespace

bool CPlayable::GetExtensionPath(CKRString& rStrPath) const
{
    std::shared_ptr<CRelease> spRelease = m_wpRelease.lock();
    if (KR_IS_NULL(spRelease))
        return false;
    const CKRString& strExtension = spRelease->GetExtension();
    // The exact name is searched in every layer before the other name is tried, so the exact file
    // in any layer wins over the other name in "Bin".
    if (FindInLayers(m_vecLayers, strExtension, rStrPath) ||
        FindInLayers(m_vecLayers, OtherLibraryName(strExtension), rStrPath))
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "Couldn't find extension path in any layers: '%s'", strExtension.c_str());
    return false;
}
