#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallLocalArchives.h"

#include "quillmoor/librarian/CChangePetitionKinds.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianReq_InstallLocalArchives.h"
#include "quillmoor/protocol/CLibrarianRes_Petition.h"
#include "quillmoor/services/CContentLocator.h"

#include "PlanTestTools.h"
#include "quillmoor/json/JSONText.h"
#include "support/FaultyDisk.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const PRODUCT = "prod";

// Runs in another working folder while it lives.
class WorkingFolder
{
public:
    explicit WorkingFolder(const fs::path& path) : m_pathSaved(fs::current_path()) { fs::current_path(path); }
    ~WorkingFolder() { fs::current_path(m_pathSaved); }

private:
    fs::path m_pathSaved;
};

// A librarian in this process over the folder "content", stepped pass by pass; archives folders
// are made beside it, and petitions arrive as clients send them.
class LocalArchives : public testing::Test
{
public:
    LocalArchives()
    {
        m_vecLayers = {ContentMaker::GenerateLayer("base", 1, 2, 2, 1500),
                       ContentMaker::GenerateLayer("extra", 2, 1, 3, 1500)};
        fs::create_directories(Content());
        m_spLibrarian = CContentLibrarian::Create(CContentLocator(CKRString(Content().native())));
    }

    fs::path Content() const { return m_dir / "content"; }
    fs::path ProductDir() const { return Content() / PRODUCT; }
    fs::path LayerDir(const MadeLayer& rLayer) const { return ProductDir() / rLayer.strHash.substr(0, 32); }

    // A folder as the install takes it: the product's description, its layers and their archives.
    fs::path WriteArchives(const std::string& strName, const std::string& strProduct = PRODUCT) const
    {
        m_dir.WriteFile(strName + "/product.xml", ContentMaker::ProductDocument(strProduct, "1.0", m_vecLayers));
        m_dir.WriteFile(strName + "/layers.xml", ContentMaker::LayersDocument(m_vecLayers));
        for (const MadeLayer& rLayer : m_vecLayers)
            for (const MadeChunk& rChunk : rLayer.vecChunks)
                m_dir.WriteFile(strName + "/archives/" + rChunk.strHash, rChunk.strArchive);
        return m_dir / strName;
    }

    // The petition a client's InstallLocalArchives request opens.
    std::int32_t Petition(const std::string& strArchivesDir, bool bForceWipe)
    {
        const std::string strJSON = R"({"type":"InstallLocalArchives","archives_dir":")" + strArchivesDir +
                                    R"(","force_wipe_content":)" + (bForceWipe ? "true" : "false") + "}";
        CLibrarianReq_InstallLocalArchives objRequest;
        CKRString strError;
        EXPECT_TRUE(objRequest.FromJSON(ParseJSON(strJSON), strError)) << strError.c_str();
        const auto spResponse =
            std::dynamic_pointer_cast<CLibrarianRes_Petition>(objRequest.Respond(m_spLibrarian.get()));
        EXPECT_NE(nullptr, spResponse);
        return spResponse ? spResponse->GetToken() : -1;
    }

    CChangePlanStatus Status(std::int32_t nToken) const
    {
        CChangePlanStatus objStatus;
        EXPECT_TRUE(m_spLibrarian->RequestPetitionStatus(nToken, &objStatus));
        return objStatus;
    }

    // Main-loop passes until the petition's plan has ended, recording every state it reported.
    CChangePlanStatus RunToEnd(std::int32_t nToken, std::vector<ChangeState>* pvecStates = nullptr)
    {
        CChangePlanStatus objStatus;
        WaitFor([&] {
            EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
            objStatus = Status(nToken);
            if (pvecStates && (pvecStates->empty() || pvecStates->back() != objStatus.GetState()))
                pvecStates->push_back(objStatus.GetState());
            return objStatus.GetState() == CHANGE_STATE_FINISHED || objStatus.GetState() == CHANGE_STATE_ERROR;
        });
        return objStatus;
    }

    void ExpectLayersInstalled() const
    {
        for (const MadeLayer& rLayer : m_vecLayers)
            for (const MadeChunk& rChunk : rLayer.vecChunks)
                for (const MadeFile& rFile : rChunk.vecFiles)
                    EXPECT_EQ(rFile.strContent, TempDir::ReadFile(LayerDir(rLayer) / rFile.strPath)) << rFile.strPath;
        EXPECT_TRUE(fs::is_regular_file(ProductDir() / "product.xml"));
    }

protected:
    TempDir m_dir;
    std::vector<MadeLayer> m_vecLayers;
    std::shared_ptr<CContentLibrarian> m_spLibrarian;
};

TEST_F(LocalArchives, InstallsFromTheFolderAndLeavesItAsItWas)
{
    const fs::path pathArchives = WriteArchives("archives-a");
    const auto mapBefore = Listing(pathArchives);
    InfoLog log;

    std::vector<ChangeState> vecStates;
    // Nothing is installed yet: the wipe finds no product folder and erases nothing.
    const CChangePlanStatus objStatus = RunToEnd(Petition(pathArchives.native(), true), &vecStates);

    ASSERT_EQ(CHANGE_STATE_FINISHED, objStatus.GetState()) << log.m_capture.Dump();
    EXPECT_EQ(CHANGE_STATE_FINISHED, vecStates.back());
    ExpectLayersInstalled();
    EXPECT_EQ(mapBefore, Listing(pathArchives));
    EXPECT_FALSE(log.m_capture.HasSubstring("Erasing content in"));
}

// Content already in place is checked by its bytes, and the install runs even when nothing but
// the product's description is missing.
TEST_F(LocalArchives, ReinstallRestoresChangedBytesAndTheDescription)
{
    const fs::path pathArchives = WriteArchives("archives-a");
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunToEnd(Petition(pathArchives.native(), false)).GetState());
    const MadeFile& rFile = m_vecLayers[0].vecChunks[0].vecFiles[0];
    const fs::path pathChanged = LayerDir(m_vecLayers[0]) / rFile.strPath;
    fs::remove(pathChanged);
    m_dir.WriteFile(fs::relative(pathChanged, m_dir.Path()).string(), std::string(rFile.strContent.size(), 'x'));
    fs::remove(ProductDir() / "product.xml");

    // A new librarian process: the finished plan of the first one would answer at once.
    m_spLibrarian = CContentLibrarian::Create(CContentLocator(CKRString(Content().native())));
    std::vector<ChangeState> vecStates;
    const CChangePlanStatus objStatus = RunToEnd(Petition(pathArchives.native(), false), &vecStates);

    ASSERT_EQ(CHANGE_STATE_FINISHED, objStatus.GetState());
    // The install ran: the changed file's chunk was unpacked again. (Whether a status poll saw
    // IN_PROGRESS depends on how fast the pass ran, so it is not what shows this.)
    EXPECT_GE(objStatus.GetProgress().m_uBytesInstalled.load(), rFile.strContent.size());
    ExpectLayersInstalled();
}

TEST_F(LocalArchives, EachFolderGetsItsOwnPlan)
{
    const fs::path pathFirst = WriteArchives("archives-a");
    const fs::path pathSecond = WriteArchives("archives-b");

    const std::int32_t nFirst = Petition(pathFirst.native(), false);
    const std::int32_t nSecond = Petition(pathSecond.native(), false);
    // The same folder through a link is the same folder.
    fs::create_directory_symlink(pathFirst, m_dir / "link-to-a");
    const std::int32_t nFirstAgain = Petition((m_dir / "link-to-a").native(), false);

    EXPECT_EQ(CHANGE_STATE_FINISHED, RunToEnd(nFirst).GetState());
    EXPECT_EQ(2u, m_spLibrarian->GetChangePlans(CHANGE_PLAN_TYPE_INSTALL_LOCAL_ARCHIVES).size());
    EXPECT_EQ(CHANGE_STATE_FINISHED, RunToEnd(nSecond).GetState());
    EXPECT_EQ(CHANGE_STATE_FINISHED, RunToEnd(nFirstAgain).GetState());
}

TEST_F(LocalArchives, ForceWipeErasesOnlyTheProductsOwnContent)
{
    const std::string strHex64 = ContentMaker::Sha256Hex("old layer");
    const std::string strHex32 = strHex64.substr(0, 32);
    struct Entry
    {
        std::string strName;
        bool bFolder;
        bool bErased;
    };
    const std::vector<Entry> vecEntries = {
        {"product.xml", false, true},
        {"product-12.xml", false, true},
        {"productinfo.xml", false, true},
        {".librarian.lock", false, true},
        {"Product.xml", false, false},
        {"product.txt", false, false},
        {"readme.xml", false, false},
        {strHex64, true, true},
        {strHex32 + "-archives", true, true},
        {strHex32 + "x-archives", true, true},
        {strHex64.substr(0, 31), true, false},
        {"A" + strHex64.substr(1), true, false},
        {".savelayers", true, false},
    };
    for (const Entry& rEntry : vecEntries)
        m_dir.WriteFile("content/prod/" + rEntry.strName + (rEntry.bFolder ? "/inside" : ""), "old");
    // Neither a file nor a folder once followed: left without a word.
    fs::create_symlink(m_dir / "nowhere", ProductDir() / "product-link.xml");
    const fs::path pathArchives = WriteArchives("archives-a");
    InfoLog log;

    const CChangePlanStatus objStatus = RunToEnd(Petition(pathArchives.native(), true));

    ASSERT_EQ(CHANGE_STATE_FINISHED, objStatus.GetState()) << log.m_capture.Dump();
    EXPECT_TRUE(log.m_capture.Has("Erasing content in '" + ProductDir().native() + "'"));
    for (const Entry& rEntry : vecEntries)
    {
        SCOPED_TRACE(rEntry.strName);
        const fs::path pathOld = ProductDir() / (rEntry.bFolder ? rEntry.strName + "/inside" : rEntry.strName);
        EXPECT_EQ(rEntry.bErased, log.m_capture.Has("Erasing '" + rEntry.strName + "'"));
        EXPECT_EQ(!rEntry.bErased, log.m_capture.Has("NOT erasing '" + rEntry.strName + "'"));
        // The install writes a new description and lock file where the old ones were.
        const bool bStillOld = fs::exists(pathOld) && TempDir::ReadFile(pathOld) == "old";
        EXPECT_EQ(!rEntry.bErased, bStillOld);
    }
    EXPECT_TRUE(fs::is_symlink(ProductDir() / "product-link.xml"));
    EXPECT_FALSE(log.m_capture.HasSubstring("erasing 'product-link.xml'"));
    ExpectLayersInstalled();
}

// A removal that fails stops the wipe, and nothing is installed over what is left.
TEST_F(LocalArchives, AFailedRemovalEndsThePlanInError)
{
    const std::string strHex64 = ContentMaker::Sha256Hex("old layer");
    const std::vector<std::pair<std::string, std::string>> vecCases = {
        {"product.xml", "Call fs_remove(pathFull) failed"},
        {strHex64 + "/inside", "Call fs_remove_all(pathFull) failed"},
    };
    const fs::path pathArchives = WriteArchives("archives-a");
    for (const auto& [strEntry, strFailure] : vecCases)
    {
        SCOPED_TRACE(strEntry);
        fs::remove_all(ProductDir());
        m_dir.WriteFile("content/prod/" + strEntry, "old");
        m_spLibrarian = CContentLibrarian::Create(CContentLocator(CKRString(Content().native())));
        LogCapture log;
        CChangePlanStatus objStatus;
        {
            FaultyDisk disk;
            disk.FailNth(FaultyDisk::REMOVE, 1, EACCES);
            objStatus = RunToEnd(Petition(pathArchives.native(), true));
        }
        EXPECT_EQ(CHANGE_STATE_ERROR, objStatus.GetState());
        EXPECT_TRUE(log.Has(strFailure)) << log.Dump();
        EXPECT_TRUE(log.Has("Call WipeContent(spProduct->GetName()) failed"));
        EXPECT_EQ("old", TempDir::ReadFile(ProductDir() / strEntry));
        EXPECT_FALSE(fs::exists(LayerDir(m_vecLayers[0])));
    }
}

// Folders and archives the install cannot take: the plan ends in ERROR, the archives folder is
// as it was, and nothing is written outside the product folder.
TEST_F(LocalArchives, RefusesFoldersItCannotInstallFrom)
{
    // A relative name would find this folder in the working folder; it must not be read.
    const fs::path pathValid = WriteArchives("valid");
    struct Case
    {
        std::string strName;
        std::function<std::string()> fnMake; // the folder the petition names
        std::string strLine;
    };
    const auto Named = [&](const std::string& strName, const std::string& strFile) {
        return "Can't find '" + (m_dir / strName / strFile).native() + "'";
    };
    const std::vector<Case> vecCases = {
        {"empty", [] { return std::string(); }, "Can't find 'product.xml'"},
        {"relative", [] { return std::string("valid"); }, "Can't find 'valid/product.xml'"},
        {"missing", [&] { return (m_dir / "missing").native(); }, Named("missing", "product.xml")},
        {"regular file", [&] { return m_dir.WriteFile("file", "not a folder").native(); },
         Named("file", "product.xml")},
        {"no product.xml",
         [&] {
             const fs::path path = WriteArchives("no-product");
             fs::remove(path / "product.xml");
             return path.native();
         },
         Named("no-product", "product.xml")},
        {"no layers.xml",
         [&] {
             const fs::path path = WriteArchives("no-layers");
             fs::remove(path / "layers.xml");
             return path.native();
         },
         Named("no-layers", "layers.xml")},
        {"product.xml that does not parse",
         [&] {
             const fs::path path = WriteArchives("bad-product");
             fs::remove(path / "product.xml");
             m_dir.WriteFile("bad-product/product.xml", "<product");
             return path.native();
         },
         "Call spProduct->LoadProduct() failed"},
        {"product name that is no folder name",
         [&] { return WriteArchives("dots", "..").native(); },
         "Product name '..' is not a single path component."},
        {"archive missing",
         [&] {
             const fs::path path = WriteArchives("no-archive");
             fs::remove(path / "archives" / m_vecLayers[1].vecChunks[0].strHash);
             return path.native();
         },
         ""},
        {"archive that does not unpack",
         [&] {
             const fs::path path = WriteArchives("bad-archive");
             const std::string strHash = m_vecLayers[1].vecChunks[0].strHash;
             fs::remove(path / "archives" / strHash);
             m_dir.WriteFile("bad-archive/archives/" + strHash, "not an archive");
             return path.native();
         },
         ""},
    };
    WorkingFolder working(m_dir.Path());
    for (const Case& rCase : vecCases)
    {
        SCOPED_TRACE(rCase.strName);
        // A plan that ended in ERROR may still be extracting its other chunks on its disk queues;
        // the librarian's end waits for them, so the content is wiped only after it.
        m_spLibrarian.reset();
        fs::remove_all(Content());
        fs::create_directories(Content());
        m_spLibrarian = CContentLibrarian::Create(CContentLocator(CKRString(Content().native())));
        const std::string strFolder = rCase.fnMake();
        const auto mapBefore = Listing(fs::path(strFolder).is_absolute() ? fs::path(strFolder) : pathValid);
        LogCapture log;

        EXPECT_EQ(CHANGE_STATE_ERROR, RunToEnd(Petition(strFolder, true)).GetState());

        EXPECT_TRUE(rCase.strLine.empty() || log.Has(rCase.strLine)) << log.Dump();
        EXPECT_EQ(mapBefore, Listing(fs::path(strFolder).is_absolute() ? fs::path(strFolder) : pathValid));
        EXPECT_FALSE(fs::exists(m_dir / "escape"));
    }
}

// A chunk archive naming a file outside its layer fails the install and writes nothing there.
TEST_F(LocalArchives, AnArchiveCannotWriteOutsideItsLayer)
{
    MadeChunk chunk;
    chunk.vecFiles = {{"../../../escape", "outside", ""}};
    ContentMaker::FinishChunk(chunk);
    MadeLayer layer {"escaping", {chunk}, "", 0};
    ContentMaker::FinishLayer(layer);
    m_vecLayers = {layer};
    const fs::path pathArchives = WriteArchives("archives-a");
    LogCapture log;

    EXPECT_EQ(CHANGE_STATE_ERROR, RunToEnd(Petition(pathArchives.native(), false)).GetState()) << log.Dump();
    EXPECT_FALSE(fs::exists(m_dir / "escape"));
    EXPECT_FALSE(fs::exists(Content() / "escape"));
}

} // namespace
