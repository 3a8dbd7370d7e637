// Making a pocket: from a pocket descriptor, or from a playable for the pocket server. Either
// way the extension is loaded only from inside the playable's layers.
#include "quillmoor/pocket/CPocket.h"

#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableRef.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/pocket/CPocketDesc.h"
#include "quillmoor/pocket/CPocketLaunchData.h"
#include "quillmoor/pocket/ExtensionFile.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"

#include <new>

namespace {

// The extension of the playable's release, found inside the playable's layers.
bool LoadPlayableExtension(const CPlayable& rPlayable, CKRString& rStrExtPath, CRefPtr<CExtension>& rspExtension)
{
    // The extension path is looked up only among the playable's own layers; a failure to find or
    // load it ends pocket creation.
    CKRString strExtPath;
    if (KR_CALL_FAILED_NAMED(GetExtensionFileInLayers(rPlayable, strExtPath),
                             "spPlayable->GetExtensionPath(strExtPath)"))
        return false;
    CRefPtr<CExtension> spExtension = CExtension::LoadExtension(strExtPath);
    if (KR_IS_NULL(spExtension))
        return false;
    rStrExtPath = strExtPath;
    rspExtension = std::move(spExtension);
    return true;
}

// The playable's descriptor record, and a fresh reference that finds the playable again (by
// hash when it has one): the pocket keeps its own reference, not its creator's.
bool DescribePlayable(const CPlayable& rPlayable, CPocket::Fields& rFields)
{
    CPlayableDesc objPlayableDesc;
    if (KR_CALL_FAILED_NAMED(rPlayable.GetPlayableDesc(objPlayableDesc),
                             "spPlayable->GetPlayableDesc(objPlayableDesc)"))
        return false;
    // Built from the playable itself, so the pocket holds its own reference rather than the
    // descriptor's or creator's.
    std::shared_ptr<CPlayableRef> spPlayableRef = rPlayable.CreateRef();
    if (KR_CREATION_FAILED(spPlayableRef))
        return false;
    rFields.objPlayableDesc = objPlayableDesc;
    rFields.spPlayableRef = std::move(spPlayableRef);
    return true;
}

// The content and locale every pocket is made with.
void SetContent(const std::shared_ptr<CQuillmoorOperationQueue>& spQueue, const CProduct& rProduct,
                const CKRString& rStrLocaleName, const CKRString& strLocaleValue, CPocket::Fields& rFields)
{
    rFields.wpOperationQueue = spQueue;
    rFields.strProductFile = rProduct.GetFullProductFilename();
    rFields.strLocaleName = rStrLocaleName;
    rFields.strLocaleValue = strLocaleValue;
}

// The server's launch data, and the client's: none without a client playable, the server's own
// when the client playable is the playable itself.
bool MakeLaunchData(CPlayable& rPlayable, const CKRString& strLocaleValue, const CKRString& strExtraLayerDir,
                    CPocket::Fields& rFields)
{
    // The extra layer folder goes into both the server's and the client's launch data.
    std::shared_ptr<CPocketLaunchData> spServerLaunchData =
        CPocketLaunchData::Create(&rPlayable, strLocaleValue, strExtraLayerDir);
    if (KR_CREATION_FAILED(spServerLaunchData))
        return false;
    rFields.spServerLaunchData = spServerLaunchData;
    std::shared_ptr<CPlayable> spClientPlayable = rPlayable.GetClientPlayable();
    if (!spClientPlayable)
        return true;
    if (spClientPlayable.get() == &rPlayable)
    {
        // Both halves then share one CPocketLaunchData object.
        rFields.spClientLaunchData = spServerLaunchData;
        return true;
    }
    std::shared_ptr<CPocketLaunchData> spClientLaunchData =
        CPocketLaunchData::Create(spClientPlayable.get(), strLocaleValue, strExtraLayerDir);
    if (KR_CREATION_FAILED(spClientLaunchData))
        return false;
    rFields.spClientLaunchData = std::move(spClientLaunchData);
    return true;
}

} // namespace

// Loads the product from the descriptor's file with mods and saves, so the reference can resolve
// to a save as well as to a release's own playable. The locale value comes from the release using
// the descriptor's locale name. Any failed step returns an empty pointer.
CRefPtr<CPocket> CPocket::Create(const std::shared_ptr<CQuillmoorOperationQueue>& spQueue,
                                 const CRefPtr<CPocketDesc>& spDesc)
{
    if (KR_HANDED_IN_NULL(spQueue) || KR_HANDED_IN_NULL(spDesc))
        return CRefPtr<CPocket>();
    std::shared_ptr<CProduct> spProduct = CProduct::CreateFromFile(spDesc->GetProductFile());
    if (KR_CREATION_FAILED(spProduct))
        return CRefPtr<CPocket>();
    if (KR_CALL_FAILED(spProduct->LoadProduct(CProduct::LOAD_MODS | CProduct::LOAD_SAVES)))
        return CRefPtr<CPocket>();
    const std::shared_ptr<CPlayableRef>& spDescPlayableRef = spDesc->GetPlayableRef();
    if (KR_IS_NULL_NAMED(spDescPlayableRef, "spPlayableRef"))
        return CRefPtr<CPocket>();
    std::shared_ptr<CPlayable> spPlayable = spDescPlayableRef->Resolve(spProduct.get());
    if (!spPlayable)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Couldn't find playable:");
        KR_LOG(QUILLMOOR, LVL_ERROR, "Product: %s", spProduct->GetName().c_str());
        // The unresolved reference's details are logged at error level to show what was looked
        // for.
        spDescPlayableRef->OutputDebugInfo(LVL_ERROR);
        return CRefPtr<CPocket>();
    }
    std::shared_ptr<CRelease> spRelease = spPlayable->GetRelease();
    if (KR_IS_NULL(spRelease))
        return CRefPtr<CPocket>();
    const CKRString& rStrLocaleName = spDesc->GetLocale();
    CKRString strLocaleValue;
    if (KR_CALL_FAILED(spRelease->GetLocale(rStrLocaleName, strLocaleValue)))
        return CRefPtr<CPocket>();

    Fields objFields;
    objFields.strServerAddress = spDesc->GetListenAddress();
    objFields.strConnectAddress = spDesc->GetConnectAddress();
    // A server part without a listen address runs on an address of its own, which the
    // pocket's client connects to as well.
    if (objFields.strServerAddress.empty() && spDesc->GetServerDesc())
        objFields.strServerAddress = objFields.strConnectAddress = GenerateLocalAddress();

    CKRString strExtPath;
    if (!LoadPlayableExtension(*spPlayable, strExtPath, objFields.spExtension) ||
        !DescribePlayable(*spPlayable, objFields))
        return CRefPtr<CPocket>();
    const CPlayableDesc& objPlayableDesc = objFields.objPlayableDesc;

    KR_LOG(QUILLMOOR, LVL_INFO, "----- Creating Pocket -----");
    // The pocket ID and locale name pass through PeerTextForLog; the other values are logged as
    // they are.
    KR_LOG(QUILLMOOR, LVL_INFO, "Pocket ID:        %s", PeerTextForLog(spDesc->GetPocketID().View()).c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Product:          %s", objPlayableDesc.GetProduct().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Release:          %s", objPlayableDesc.GetRelease().ToString().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Owner:   %s", objPlayableDesc.GetOwner().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Type:    %s", ToString(objPlayableDesc.GetType()));
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Name:    %s", objPlayableDesc.GetName().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Version: %s", objPlayableDesc.GetVersion().ToString().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Params:  %s", spPlayable->GetParameters().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Locale Name:      %s", PeerTextForLog(rStrLocaleName.View()).c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Locale Value:     %s", strLocaleValue.c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Server Address:   %s", objFields.strServerAddress.c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Extension Path:   %s", strExtPath.c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Extra Layer Path: %s", spDesc->GetExtraLayerPath().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "---------------------------");

    // Launch data is made only after the extension and the descriptor record succeed.
    if (!MakeLaunchData(*spPlayable, strLocaleValue, spDesc->GetExtraLayerPath(), objFields))
        return CRefPtr<CPocket>();
    SetContent(spQueue, *spProduct, rStrLocaleName, strLocaleValue, objFields);
    objFields.strPocketId = spDesc->GetPocketID();
    // An allocation failure comes back to the caller as an empty pointer.
    return CRefPtr<CPocket>(new (std::nothrow) CPocket(std::move(objFields)));
}

CRefPtr<CPocket> CPocket::Create(const CKRString& rIpAddress, unsigned int nPort,
                                 const std::shared_ptr<CQuillmoorOperationQueue>& spQueue,
                                 const std::shared_ptr<CPlayable>& spPlayable,
                                 const std::shared_ptr<CLibrarianBase>& spLibrarian, const CKRString& rStrLocale)
{
    // The IP address must not be empty.
    if (KR_HANDED_IN_NULL(spPlayable) || KR_IS_FALSE(!rIpAddress.empty()))
        return CRefPtr<CPocket>();
    std::shared_ptr<CRelease> spRelease = spPlayable->GetRelease();
    if (KR_IS_NULL(spRelease))
        return CRefPtr<CPocket>();
    std::shared_ptr<CProduct> spProduct = spRelease->GetProduct();
    if (KR_IS_NULL(spProduct))
        return CRefPtr<CPocket>();
    Fields objFields;
    CKRString strExtPath;
    if (!DescribePlayable(*spPlayable, objFields) ||
        !LoadPlayableExtension(*spPlayable, strExtPath, objFields.spExtension))
        return CRefPtr<CPocket>();

    objFields.strServerAddress = CKRString::FormatString("%s:%u", rIpAddress.c_str(), nPort);
    CKRString strLocaleValue;
    if (KR_CALL_FAILED(spRelease->GetLocale(rStrLocale, strLocaleValue)))
        return CRefPtr<CPocket>();
    // No extra layer folder is used in this path, and no connect address is set.
    if (!MakeLaunchData(*spPlayable, strLocaleValue, CKRString(), objFields))
        return CRefPtr<CPocket>();

    SetContent(spQueue, *spProduct, rStrLocale, strLocaleValue, objFields);
    // Only this path gives the pocket a librarian; no pocket ID is set here.
    objFields.spLibrarian = spLibrarian;
    CRefPtr<CPocket> spPocket(new (std::nothrow) CPocket(std::move(objFields)));
    if (KR_CREATION_FAILED(spPocket))
        return CRefPtr<CPocket>();
    return spPocket;
}
