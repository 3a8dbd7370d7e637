/*
 * Answers the version check's page calls. The version and set-up URL methods take typed arguments.
 * The two install queries are raw methods: they check the count of the host's argument list, turn
 * each argument into text, then load the product folder named by the first argument and look for a
 * release or a playable in it. Each install query answers INSTALLED, MISSING or FAILED. FAILED
 * means the question could not be asked, not that the content is absent.
 */
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorVersionCheckAPI.h"

#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableRef_Name.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CQMVersion.h"
#include "src/plugin/projects/QuillmoorPlayer/PlayerVersion.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"

#include <vector>

namespace {

constexpr const char* SZ_SETUP_URL_FORMAT = "http://%s/Quillmoor-Player/QuillmoorPlayerSetup-Win32-%s.exe";

// Every argument as text, or false with the host's conversion error in rStrError. A text our
// string cannot hold whole (a NUL, bytes that are not UTF-8) does not convert either: cut short,
// it would name another product.
bool ArgumentsToText(const qpk::CHostValueList& args, std::vector<CKRString>& rVecTexts, std::string& rStrError)
{
    // Conversion stops at the first argument that fails. The texts already pushed stay in
    // rVecTexts, but each caller discards them on false.
    for (const qpk::CHostValue& value : args)
    {
        std::string strText;
        if (!value.toText(strText, rStrError))
            return false;
        CKRString strArgument(strText);
        // Equal byte counts show the whole text was taken: if a NUL cut it after 3 of 7 bytes, 3
        // != 7 rejects it.
        if (strArgument.size() != strText.size())
        {
            rStrError = qpk::SZ_CONVERSION_ERROR;
            return false;
        }
        rVecTexts.push_back(std::move(strArgument));
    }
    return true;
}

} // namespace

QuillmoorVersionCheckAPI::QuillmoorVersionCheckAPI(std::shared_ptr<qpk::CBrowserHost> spHost)
    : m_spHost(std::move(spHost))
{
    registerMethod("isPlayerVersionSupported", &QuillmoorVersionCheckAPI::isPlayerVersionSupported);
    registerMethod("getPlayerVersion", &QuillmoorVersionCheckAPI::getPlayerVersion);
    registerMethod("getPlayerSetupURL", &QuillmoorVersionCheckAPI::getPlayerSetupURL);
    // Raw methods get the host's argument list as it is and build their own result value, so the
    // count check and the text conversion below are theirs to do.
    registerRawMethod("getReleaseInstallState",
                      [this](const qpk::CHostValueList& args) { return Method_getReleaseInstallState(args); });
    registerRawMethod("getPlayableInstallState",
                      [this](const qpk::CHostValueList& args) { return Method_getPlayableInstallState(args); });
}

bool QuillmoorVersionCheckAPI::isPlayerVersionSupported(std::string strRequired)
{
    return IsPlayerVersionSupported(strRequired);
}

std::string QuillmoorVersionCheckAPI::getPlayerVersion()
{
    return GetPlayerVersionText();
}

std::string QuillmoorVersionCheckAPI::getPlayerSetupURL(std::string strVersion)
{
    // The version fills the end of the file name: "2.3" gives a set-up file named
    // QuillmoorPlayerSetup-Win32-2.3.exe on the download host.
    return CKRString::FormatString(SZ_SETUP_URL_FORMAT, SZ_PLAYER_DOWNLOAD_HOST, strVersion.c_str()).ToStdString();
}

qpk::CHostValue QuillmoorVersionCheckAPI::Method_getReleaseInstallState(const qpk::CHostValueList& args)
{
    // Any other count is rejected before conversion, so vecArgs[0] and vecArgs[1] below always
    // exist.
    if (args.size() != 2)
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_ERROR,
               "Expected 2 arguments. Got %d. Usage: versioncheck.getReleaseInstallState(product_name, release_version)",
               static_cast<int>(args.size()));
        return SZ_FAILED;
    }
    std::vector<CKRString> vecArgs;
    std::string strError;
    if (!ArgumentsToText(args, vecArgs, strError))
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_ERROR,
               "Error Converting Arguments: %sUsage: versioncheck.getReleaseInstallState(product_name, release_version)",
               strError.c_str());
        return SZ_FAILED;
    }
    // A name that is not one path component makes no product, so no folder is made for it.
    std::shared_ptr<CProduct> spProduct = CProduct::CreateFromSystemContentDir(vecArgs[0]);
    if (KR_CREATION_FAILED(spProduct))
        return SZ_FAILED;
    // Even a load that continues on error can fail as a whole, and that answers FAILED rather than
    // MISSING.
    if (KR_CALL_FAILED(spProduct->LoadProduct(CProduct::LOAD_CONTINUE_ON_ERROR)))
        return SZ_FAILED;
    // The version text is parsed into a CQMVersion and looked up among the loaded releases; no
    // match answers MISSING.
    return spProduct->GetRelease(CQMVersion(vecArgs[1])) ? SZ_INSTALLED : SZ_MISSING;
}

qpk::CHostValue QuillmoorVersionCheckAPI::Method_getPlayableInstallState(const qpk::CHostValueList& args)
{
    if (args.size() != 3)
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_ERROR,
               "Expected 3 arguments. Got %d. Usage: versioncheck.getPlayableInstallState(product_name, "
               "release_version, playable_name)",
               static_cast<int>(args.size()));
        return SZ_FAILED;
    }
    std::vector<CKRString> vecArgs;
    std::string strError;
    if (!ArgumentsToText(args, vecArgs, strError))
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_ERROR,
               "Error Converting Arguments: %sUsage: versioncheck.getPlayableInstallState(product_name, "
               "release_version, playable_name)",
               strError.c_str());
        return SZ_FAILED;
    }
    // These are the same checks as in the release query; here the three arguments guarantee
    // vecArgs[2] for the playable name.
    std::shared_ptr<CProduct> spProduct = CProduct::CreateFromSystemContentDir(vecArgs[0]);
    if (KR_CREATION_FAILED(spProduct))
        return SZ_FAILED;
    if (KR_CALL_FAILED(spProduct->LoadProduct(CProduct::LOAD_CONTINUE_ON_ERROR)))
        return SZ_FAILED;
    // Any owner, any type, any version of the playable.
    std::shared_ptr<CPlayableRef> spPlayableRef =
        CPlayableRef_Name::Create(CQMVersion(vecArgs[1]), CKRString(), PLAYABLE_TYPE_COUNT, vecArgs[2], CQMVersion());
    if (KR_CREATION_FAILED(spPlayableRef))
        return SZ_FAILED;
    // Resolve looks the reference up in the loaded product; finding a playable by that name
    // answers INSTALLED.
    return spPlayableRef->Resolve(spProduct.get()) ? SZ_INSTALLED : SZ_MISSING;
}
