#pragma once
// A pocket on the test extension, playing the one standard playable of an installed product
// "content/Prod", with a real operation queue: what the save tests drive.

#include "../librarian/plans/PlanTestTools.h"
#include "TestExtensionLibrary.h"
#include "krcommon/CMemMapFileStream.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableRef_Hash.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketLaunchData.h"
#include "quillmoor/pocket/CFileCompressor.h"
#include "quillmoor/pocket/CPocketOperSave.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace savetest {

namespace fs = std::filesystem;

inline const char* const PRODUCT = "Prod";

inline bool IsLowerHex64(const std::string& strText)
{
    return strText.size() == 64 && strText.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// What a failed-save file holds, unpacked into the folder: empty when it cannot be unpacked.
inline std::map<std::string, std::string> Unpacked(const fs::path& pathFile, const fs::path& pathTarget)
{
    CMemMapFileStream input;
    if (!input.Open(CKRString(pathFile.native())) ||
        !CFileCompressor::DecompressFilesToDir(CKRString(pathTarget.native()), &input))
        return {};
    return Listing(pathTarget);
}

class SaveFixture : public testing::Test
{
public:
    SaveFixture()
    {
        m_dir.WriteFile("staging/bin/game", "game bytes");
        const MadeLayer base = ContentMaker::LayerFromFolder("base", m_dir / "staging");
        fs::create_directories(ProductDir());
        m_pathBaseLayer = ProductDir() / base.strHash.substr(0, 32);
        fs::rename(m_dir / "staging", m_pathBaseLayer);
        m_dir.WriteFile("content/Prod/product.xml", ContentMaker::ProductDocument(PRODUCT, "1.0", {base}));
        m_strRunningHash = ContentMaker::PlayableHash(PRODUCT, "1.0");
        CProcessSettings::SetUserSavesDirectoryOverride(CKRString(PRODUCT), CKRString(UserSaves().native()));
        // The documents folder is the process's: a failed-save file an earlier test of the same
        // process left would stand in this one's way.
        fs::remove(FailedSaveFile());
    }

    ~SaveFixture() override
    {
        m_spPocket.Reset();
        m_spQueue.reset();
        CProcessSettings::Apply(CProcessSettings::ForProgram(CProcessSettings::PROGRAM_LIBRARIAN));
        CProduct::ms_eSavesLocation = m_nSavedLocation;
        CPocketOperSave::SetQPDSave(CKRString(), CRefPtr<CPocketDesc>());
        CPocketOperSave::SetVersionClock(nullptr);
        CProcessSettings::SetUserSavesDirectoryOverride(CKRString(PRODUCT), CKRString());
    }

    fs::path Content() const { return m_dir / "content"; }
    fs::path ProductDir() const { return Content() / PRODUCT; }
    fs::path ProductFile() const { return ProductDir() / "product.xml"; }
    fs::path UserSaves() const { return m_dir / "user/Saves"; }
    static fs::path Documents() { return fs::path(std::getenv("HOME")) / "Documents"; }
    static fs::path FailedSaveFile() { return Documents() / "QuillmoorSaveFail.dat"; }

    // The pocket for the saves location, its server started. The product file may be another.
    void MakePocket(int nSavesLocation, const fs::path& pathProductFile = fs::path(),
                    const std::shared_ptr<CLibrarianBase>& spLibrarian = nullptr)
    {
        CProduct::ms_eSavesLocation = nSavesLocation;
        m_spQueue = CQuillmoorOperationQueue::Create();
        ASSERT_TRUE(m_spQueue);
        const std::shared_ptr<CProduct> spProduct = CProduct::CreateFromFile(CKRString(ProductFile().native()));
        ASSERT_TRUE(spProduct && spProduct->LoadProduct(0));
        const std::shared_ptr<CPlayable> spPlayable = spProduct->GetPlayableByHash(CKRString(m_strRunningHash));
        ASSERT_TRUE(spPlayable);
        CPocket::Fields fields;
        fields.wpOperationQueue = m_spQueue;
        fields.strProductFile = CKRString((pathProductFile.empty() ? ProductFile() : pathProductFile).native());
        ASSERT_TRUE(spPlayable->GetPlayableDesc(fields.objPlayableDesc));
        fields.spPlayableRef = CPlayableRef_Hash::Create(CKRString(m_strRunningHash));
        fields.spServerLaunchData = CPocketLaunchData::Create(spPlayable.get(), CKRString("English"), CKRString());
        fields.strLocaleName = CKRString("en");
        fields.spExtension = m_spExtension;
        fields.spLibrarian = spLibrarian;
        m_spPocket = CRefPtr<CPocket>(new CPocket(fields));
        ASSERT_TRUE(m_spPocket->StartServer());
    }

    // The pocket made anew with another playable reference and locale name, its server started.
    void ReplacePocket(const std::shared_ptr<CPlayableRef>& spPlayableRef, const char* szLocaleName)
    {
        CPocket::Fields fields;
        fields.wpOperationQueue = m_spQueue;
        fields.strProductFile = CKRString(ProductFile().native());
        fields.objPlayableDesc = m_spPocket->GetPlayableDesc();
        fields.spPlayableRef = spPlayableRef;
        fields.spServerLaunchData = m_spPocket->GetServerLaunchData();
        fields.strLocaleName = CKRString(szLocaleName);
        fields.spExtension = m_spExtension;
        m_spPocket = CRefPtr<CPocket>(new CPocket(fields));
        ASSERT_TRUE(m_spPocket->StartServer());
    }

    QMTestExtControl& X() { return *m_library.Control(); }
    std::uint32_t FinishedCalls() { return __atomic_load_n(&X().nSaveFinishedCalls, __ATOMIC_SEQ_CST); }

    // A save through the pocket on its queue, waited for until it ended and the extension was
    // told; null when the pocket refused it.
    CPocketOperSave* SaveAndWait(PlayableType eType = PLAYABLE_TYPE_SAVE, const std::string& strName = "Slot",
                                 std::int32_t nMaxAutoSaves = 0, const std::string& strDesc = "A save")
    {
        const std::uint32_t nCalls = FinishedCalls();
        auto* pOperation = static_cast<CPocketOperSave*>(
            m_spPocket->SaveServer(eType, CKRString(strName), CKRString(strDesc), 7, nMaxAutoSaves));
        if (pOperation == nullptr)
            return nullptr;
        EXPECT_TRUE(WaitFor([&] { return FinishedCalls() > nCalls; }));
        return pOperation;
    }

    // The result the extension was last told: SAVE_SUCCEEDED, SAVE_FAILED, or -1 for none yet.
    int LastResult() { return FinishedCalls() == 0 ? -1 : X().anLastWords[1]; }

protected:
    TempDir m_dir;
    fs::path m_pathBaseLayer;
    std::string m_strRunningHash;
    TestExtensionLibrary m_library {"gen2"};
    CRefPtr<CExtension> m_spExtension = CExtension::LoadExtension(CKRString(TestExtensionPath("gen2")));
    std::shared_ptr<CQuillmoorOperationQueue> m_spQueue;
    CRefPtr<CPocket> m_spPocket;
    int m_nSavedLocation = CProduct::ms_eSavesLocation;
};

// Lets the operation go when the test ends.
struct OperationHold
{
    explicit OperationHold(CQuillmoorOperation* p) : pOperation(p) {}
    ~OperationHold()
    {
        if (pOperation)
            pOperation->Release();
    }
    OperationHold(const OperationHold&) = delete;
    OperationHold& operator=(const OperationHold&) = delete;
    CQuillmoorOperation* pOperation;
};

} // namespace savetest
