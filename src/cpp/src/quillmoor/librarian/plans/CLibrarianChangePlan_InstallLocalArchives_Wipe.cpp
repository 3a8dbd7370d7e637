#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallLocalArchives.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/helpers/CChangePlanLayerSync.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/services/CContentLocator.h"
#include "quillmoor/services/ContentPaths.h"

#include <string_view>
#include <system_error>

namespace {

// Layer folders are named by the first characters of the layer's hash.
constexpr std::size_t LAYER_DIR_NAME_LENGTH = 32;
constexpr std::string_view SZ_LAYER_DIR_CHARACTERS = "abcdef0123456789";
constexpr std::string_view SZ_PRODUCT_FILE_PREFIX = "product";
constexpr std::string_view SZ_PRODUCT_FILE_SUFFIX = ".xml";

// The product's description files (the writer's temporary ones too) and the librarian's lock file.
bool IsProductFileName(std::string_view strName)
{
    return (strName.starts_with(SZ_PRODUCT_FILE_PREFIX) && strName.ends_with(SZ_PRODUCT_FILE_SUFFIX)) ||
           strName == SZ_LIBRARIAN_LOCK_FILE;
}

// A layer folder, or a layer's archives folder: only where the name leaves the hash characters
// and how it ends are looked at.
bool IsLayerDirName(std::string_view strName)
{
    if (strName.size() < LAYER_DIR_NAME_LENGTH)
        return false;
    const std::size_t nOther = strName.find_first_not_of(SZ_LAYER_DIR_CHARACTERS);
    return nOther == std::string_view::npos ||
           (nOther == LAYER_DIR_NAME_LENGTH && strName.ends_with(SZ_CHUNK_ARCHIVES_DIR_SUFFIX));
}

} // namespace

bool CLibrarianChangePlan_InstallLocalArchives::WipeContent(const CKRString& rStrProductName)
{
    IChangePlanHost* pLibrarian = GetLibrarian();
    if (KR_IS_NULL(pLibrarian))
        return false;
    CKRString strProductDirectory;
    if (!pLibrarian->GetContentLocator().GetExistingProductDirectory(rStrProductName, strProductDirectory))
        return true;
    if (KR_IS_FALSE(!strProductDirectory.empty()))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Erasing content in '%s'", strProductDirectory.c_str());
    const krpath pathProductDir(strProductDirectory.View());
    // Through a link the wipe would erase what lies in its target.
    if (!IsUsableManagedFolder(pathProductDir))
        return false;
    if (!fs_is_directory(pathProductDir))
        return true;

    std::error_code ec;
    for (std::filesystem::directory_iterator it(pathProductDir, ec), itEnd; !ec && it != itEnd; it.increment(ec))
    {
        const krpath pathFull = it->path();
        const std::string strName = pathFull.filename().string();
        std::error_code ecKind;
        const bool bFile = it->is_regular_file(ecKind);
        if (!bFile && !it->is_directory(ecKind))
            continue;
        if (!(bFile ? IsProductFileName(strName) : IsLayerDirName(strName)))
        {
            KR_LOG(QUILLMOOR, LVL_WARN, "NOT erasing '%s'", strName.c_str());
            continue;
        }
        KR_LOG(QUILLMOOR, LVL_INFO, "Erasing '%s'", strName.c_str());
        // Installing over half-wiped content would mix two products.
        if (bFile ? KR_CALL_FAILED(fs_remove(pathFull)) : KR_CALL_FAILED(fs_remove_all(pathFull)))
            return false;
    }
    return true;
}
