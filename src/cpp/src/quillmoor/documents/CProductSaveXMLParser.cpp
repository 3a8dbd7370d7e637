/*
 * Reads save documents into a product that is already loaded, and then tidies its releases.
 * ParseProductFile runs one parse whose root parser is built for saves. ParseSavesDirectory runs
 * it over each save folder and drops each file's result, so one failure never stops the rest.
 * ParseSavePlayableDirectory finds the folder of one playable hash, parses it, and then calls
 * MergeSavesIntoLatestRelease, which folds each older release that holds only saves into the
 * newest through MergeReleases. A per-thread stack of the hashes being loaded is the only shared
 * state: each call pushes its hash while it works, and a nested call for the same hash is refused.
 */
#include "quillmoor/documents/CProductSaveXMLParser.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CProductSaveXMLParser_Handlers.h"
#include "quillmoor/documents/internal/ItemDocuments.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/services/ContentPaths.h"

#include <algorithm>
#include <vector>

const char* const CProductSaveXMLParser::SAVE_FILENAME = "product_save.xml";

namespace {

// Resolving a save's saved-from link can load further saves while the first is still being
// read, and a folder whose document holds another playable than its name says can lead back
// to a save being read; reading that one again would never end.
thread_local std::vector<CKRString> tls_vecSavesBeingLoaded;

// A linear search of this thread's stack, which is only as deep as the loads nested on this
// thread; for example it holds two hashes while save A's link is loading save B.
bool IsSaveBeingLoaded(const CKRString& rStrPlayableHash)
{
    return std::find(tls_vecSavesBeingLoaded.begin(), tls_vecSavesBeingLoaded.end(), rStrPlayableHash) !=
           tls_vecSavesBeingLoaded.end();
}

// Pushes the hash for the life of one load and pops it on every return path after it is made.
// Scopes nest in last-in, first-out order, so pop_back always removes the hash this scope pushed.
class CSaveLoadingScope
{
public:
    explicit CSaveLoadingScope(const CKRString& rStrPlayableHash) { tls_vecSavesBeingLoaded.push_back(rStrPlayableHash); }
    ~CSaveLoadingScope() { tls_vecSavesBeingLoaded.pop_back(); }
    // Copying is deleted so that each push meets exactly one pop.
    CSaveLoadingScope(const CSaveLoadingScope&) = delete;
    CSaveLoadingScope& operator=(const CSaveLoadingScope&) = delete;
};

} // namespace

// The root element parser is the save variant, bound to the product that the document is read
// into.
CProductSaveXMLParser::CProductSaveXMLParser(const std::shared_ptr<CProduct>& spProduct)
    : CTobbleParser(CXMLEltParse_DocProductSave::Create(spProduct))
{
}

CProductSaveXMLParser::~CProductSaveXMLParser() = default;

bool CProductSaveXMLParser::ParseProductFile(const CKRString& rStrFilename, const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spProduct))
        return false;
    // A new parser for each file; the parse adds to the product as it goes rather than at the end.
    CProductSaveXMLParser objParser(spProduct);
    if (KR_CALL_FAILED(objParser.ParseFile(rStrFilename)))
        return false;
    return true;
}

bool CProductSaveXMLParser::ParseSavesDirectory(const CKRString& rStrSavesDirectory,
                                                const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spProduct))
        return false;
    // One broken save must not hide the others.
    ForEachItemDocument(rStrSavesDirectory, SAVE_FILENAME, [&spProduct](const CKRString& strFilename) {
        // The result is only logged by the macro and then dropped on purpose.
        KR_CALL_FAILED(CProductSaveXMLParser::ParseProductFile(strFilename, spProduct));
    });
    return true;
}

bool CProductSaveXMLParser::ParseSavePlayableDirectory(const CKRString& rStrSavesDirectory,
                                                       const CKRString& rStrPlayableHash,
                                                       const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spProduct))
        return false;
    if (KR_IS_FALSE(!rStrSavesDirectory.empty()) || KR_IS_FALSE(!rStrPlayableHash.empty()))
        return false;
    // The hash names a folder, so it must be a plain hash.
    if (KR_IS_FALSE(IsValidContentHash(rStrPlayableHash.View())))
        return false;
    // A hash already on this thread's stack means this call came back around through a saved-from
    // link, for example A loads B, which asks for A again; refusing it breaks the loop.
    if (KR_IS_FALSE(!IsSaveBeingLoaded(rStrPlayableHash)))
        return false;
    // Made only after the checks, so a refused call pushes nothing; it lasts until return and
    // covers both the parse and the merge below.
    const CSaveLoadingScope objLoading(rStrPlayableHash);
    const krpath pathSavesDirectory(rStrSavesDirectory.View());
    if (KR_IS_FALSE(fs_is_directory(pathSavesDirectory)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Couldn't find directory: %s", rStrSavesDirectory.c_str());
        return false;
    }
    // The folder named by the whole hash is tried first, as <saves>/<hash>; only when it is
    // missing is CLayer asked for the other folder name.
    krpath pathSavePlayable = pathSavesDirectory / krpath(rStrPlayableHash.View());
    if (!fs_is_directory(pathSavePlayable))
    {
        CKRString strDirName;
        if (KR_CALL_FAILED(CLayer::GetDirName(rStrPlayableHash, strDirName)))
            return false;
        pathSavePlayable = pathSavesDirectory / krpath(strDirName.View());
        if (KR_IS_FALSE(fs_is_directory(pathSavePlayable)))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Couldn't find directory: %s", pathSavePlayable.c_str());
            return false;
        }
    }
    const krpath pathSaveProductXML = pathSavePlayable / SAVE_FILENAME;
    // A folder without the document is refused without a log line of its own here.
    if (KR_IS_FALSE(fs_is_regular_file(pathSaveProductXML)))
        return false;
    const CKRString strFilename = fs_path_text(pathSaveProductXML);
    if (KR_CALL_FAILED(CProductSaveXMLParser::ParseProductFile(strFilename, spProduct)))
        return false;
    // The merge works on the whole product, not only on the release this save bound to.
    if (KR_CALL_FAILED(MergeSavesIntoLatestRelease(spProduct)))
        return false;
    return true;
}

// Fails when the product has no newest release. A null entry in the list stops the loop at that
// point, and the merges done before it stay.
bool MergeSavesIntoLatestRelease(const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spProduct))
        return false;
    std::shared_ptr<CRelease> spNewestRelease = spProduct->GetNewestRelease();
    if (KR_IS_NULL(spNewestRelease))
        return false;
    // A copy, since releases are removed from the product on the way.
    const CProduct::ReleaseList vecReleases = spProduct->GetReleases();
    for (const std::shared_ptr<CRelease>& spRelease : vecReleases)
    {
        if (KR_IS_NULL(spRelease))
            return false;
        // The newest release is the target and is skipped; a release holding any playable that is
        // not a save stays as it is.
        if (spRelease == spNewestRelease || !spRelease->ContainsOnlySavePlayables())
            continue;
        KR_LOG(QUILLMOOR, LVL_INFO, "Release %s contains only saves!", spRelease->GetVersion().ToString().c_str());
        if (KR_CALL_FAILED(MergeReleases(spNewestRelease, spRelease)))
            return false;
        // A release is removed only after its contents were added to the newest; if the merge
        // fails, the release stays in the product.
        if (KR_CALL_FAILED(spProduct->RemoveRelease(spRelease)))
            return false;
    }
    return true;
}

// A null layer or playable stops the merge, and whatever was moved before it stays in the final
// release.
bool MergeReleases(const std::shared_ptr<CRelease>& spFinalRelease, const std::shared_ptr<CRelease>& spOtherRelease)
{
    if (KR_HANDED_IN_NULL(spFinalRelease) || KR_HANDED_IN_NULL(spOtherRelease))
        return false;
    for (const std::shared_ptr<CNamedLayer>& spLayer : spOtherRelease->GetLayers())
    {
        if (KR_IS_NULL(spLayer))
            return false;
        // A name the final release already has keeps its layer there; the merge goes on.
        KR_CALL_FAILED(spFinalRelease->AddLayer(spLayer));
    }
    for (const std::shared_ptr<CPlayable>& spPlayable : spOtherRelease->GetPlayables())
    {
        if (KR_IS_NULL(spPlayable))
            return false;
        // A failed add stops before the re-link, so that playable still points at the other
        // release.
        if (KR_CALL_FAILED(spFinalRelease->AddPlayable(spPlayable)))
            return false;
        // The other release leaves the product, so the playable must answer for the final one.
        if (KR_CALL_FAILED(spPlayable->SetRelease(spFinalRelease)))
            return false;
    }
    return true;
}
