// Outside bytes read as a pocket descriptor document. The reader takes only files, so each input
// is written to a file in a private temporary folder. The system content folder is a folder of
// that work folder, so a product looked up by name makes nothing anywhere else; it is emptied
// after every input.

#include "quillmoor/pocket/CPocketDesc.h"
#include "quillmoor/pocket/CPocketDescXMLParser.h"
#include "quillmoor/services/CContentLocator.h"
#include "quillmoor/services/CQuillmoorToolkit.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

const std::filesystem::path& WorkFolder()
{
    static const std::filesystem::path s_path = [] {
        const char* szTemp = std::getenv("TMPDIR");
        std::string strTemplate = std::string(szTemp && *szTemp ? szTemp : "/tmp") + "/fuzz_pocket_desc_xml.XXXXXX";
        if (!::mkdtemp(strTemplate.data()))
            std::abort();
        // Removed when the fuzzer ends its runs; the name outlives every static object.
        static char s_szWork[4096];
        strTemplate.copy(s_szWork, sizeof(s_szWork) - 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(s_szWork, ec);
        });
        return std::filesystem::path(strTemplate);
    }();
    return s_path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize > 1 << 20)
        return 0;
    const std::filesystem::path pathContent = WorkFolder() / "content";
    std::filesystem::create_directories(pathContent);
    static const bool s_bLocatorSet = [&] {
        CQuillmoorToolkit::GetSystemContentLocator() = CContentLocator(CKRString(pathContent.string()));
        std::filesystem::create_directories(WorkFolder() / "sub");
        return true;
    }();
    (void)s_bLocatorSet;
    const std::filesystem::path pathDocument = WorkFolder() / "sub" / "game.qpd";
    {
        std::ofstream file(pathDocument, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    }
    CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
    CPocketDescXMLParser::ParseQPDFile(CKRString(pathDocument.string()), spDesc.Get());
    CKRString strHost;
    std::int32_t nPort = 0;
    spDesc->GetListenAddressAndPort(strHost, nPort);
    std::error_code ec;
    if (!std::filesystem::is_empty(pathContent, ec))
        std::filesystem::remove_all(pathContent, ec);
    return 0;
}
