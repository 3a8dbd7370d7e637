/*
 * Decides whether a release's extension file may be loaded and, if so, returns its canonical path.
 * The extension text must first be a plain relative path. Then the path the playable reports for
 * it must lie under one of the playable's layer folders and be reached there as a regular file.
 * The first layer that passes supplies the result, and each refusal writes one error line.
 */
#include "quillmoor/pocket/ExtensionFile.h"

#include "krcommon/CFolderDescriptor.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CRelease.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <system_error>

namespace {

bool IsPlainRelativePath(const CKRString& strText)
{
    // Empty text and text starting with either separator fail before any splitting. Each '/' piece
    // is split again on '\\', so 'mods/../x.so' and 'mods\\.\\x.so' both fail on a '.' or '..'
    // piece.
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

// A regular file reached from the layer folder through real folders alone, itself no link.
bool IsRegularFileBelow(const krpath& pathLayer, const krpath& pathFile)
{
    const krpath pathRelative = pathFile.lexically_relative(pathLayer);
    // The relative path is empty when the two paths share no common base. A first element of '..'
    // means the file lies outside the layer, e.g. layer '/g/L1' and file '/g/L2/x' give '../L2/x'.
    if (pathRelative.empty() || *pathRelative.begin() == "..")
        return false;
    CFolderDescriptor folder;
    std::string_view strName;
    struct stat status {};
    // The entry name is copied into a std::string because a string_view need not end in a null
    // character.
    return folder.OpenParentOf(pathLayer.native(), pathRelative.native(), strName) == CFolderDescriptor::WALK_HELD &&
           folder.StatEntry(std::string(strName).c_str(), status) == 0 && S_ISREG(status.st_mode);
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

    // Found in one of the layer folders, and reached there without a link.
    const krpath pathFound(strFound.View());
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : rPlayable.GetLayers())
    {
        if (!spNamedLayer || !spNamedLayer->GetLayer())
            continue;
        // The check is made on the found path as given, not on its canonical form, so only the
        // part below the layer folder is walked.
        if (!IsRegularFileBelow(krpath(spNamedLayer->GetLayer()->GetLayerDir().View()), pathFound))
            continue;
        const krpath pathReal = RealPath(pathFound);
        // A path that cannot be canonicalized ends the search at once, without trying later
        // layers, and falls through to the refusal line.
        if (pathReal.empty())
            break;
        rStrRealPath = fs_path_text(pathReal);
        return true;
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Refusing extension '%s': not a regular file inside the playable's layers",
           strExtension.c_str());
    return false;
}
