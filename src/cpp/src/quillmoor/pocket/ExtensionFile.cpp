#include "quillmoor/pocket/ExtensionFile.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CRelease.h"

#include <sys/stat.h>

#include <system_error>

namespace {

bool IsPlainRelativePath(const CKRString& strText)
{
    if (strText.empty() || strText.front() == '/' || strText.front() == '\\')
        return false;
    for (const CKRString& strPart : SplitString(strText, "/"))
        for (const CKRString& strPiece : SplitString(strPart, "\\"))
            if (strPiece.empty() || strPiece == "." || strPiece == "..")
                return false;
    return true;
}

// The real path of a path, empty when it cannot be resolved.
krpath RealPath(const krpath& path)
{
    std::error_code ec;
    krpath pathReal = std::filesystem::canonical(path, ec);
    return ec ? krpath() : pathReal;
}

bool IsInside(const krpath& pathFile, const krpath& pathFolder)
{
    auto itFolder = pathFolder.begin();
    auto itFile = pathFile.begin();
    for (; itFolder != pathFolder.end(); ++itFolder, ++itFile)
        if (itFile == pathFile.end() || *itFile != *itFolder)
            return false;
    return itFile != pathFile.end();
}

} // namespace

bool GetExtensionFileInLayers(const CPlayable& rPlayable, CKRString& rStrRealPath)
{
    std::shared_ptr<CRelease> spRelease = rPlayable.GetRelease();
    if (KR_IS_NULL(spRelease))
        return false;
    const CKRString& strExtension = spRelease->GetExtension();
    if (!IsPlainRelativePath(strExtension))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Refusing extension '%s': not a relative path inside a layer",
               strExtension.c_str());
        return false;
    }
    CKRString strFound;
    if (KR_CALL_FAILED(rPlayable.GetExtensionPath(strFound)))
        return false;

    const krpath pathReal = RealPath(krpath(strFound.View()));
    struct stat objStat{};
    if (!pathReal.empty() && stat(pathReal.c_str(), &objStat) == 0 && S_ISREG(objStat.st_mode))
    {
        for (const std::shared_ptr<CNamedLayer>& spNamedLayer : rPlayable.GetLayers())
        {
            if (!spNamedLayer || !spNamedLayer->GetLayer())
                continue;
            const krpath pathLayer = RealPath(krpath(spNamedLayer->GetLayer()->GetLayerDir().View()));
            if (!pathLayer.empty() && IsInside(pathReal, pathLayer))
            {
                rStrRealPath = fs_path_text(pathReal);
                return true;
            }
        }
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Refusing extension '%s': not a regular file inside the playable's layers",
           strExtension.c_str());
    return false;
}
