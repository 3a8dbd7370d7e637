// The librarian program never follows a symbolic link found where one of the folders it makes
// and manages belongs (the product folder, a layer folder, the downloads beside a layer, the
// save-layers folder and a save folder in it): every kind of plan ends in ERROR with a level-1
// line naming the link, and the folder the link leads to keeps exactly what the user put there.
// Its log lines are read from its output, which the test sends to a file.

#include "LibrarianProgramFixture.h"

#include "quillmoor/model/CPlayableDesc.h"
#include "quillmoor/model/CSavePlayableDesc.h"
#include "quillmoor/model/PlayableType.h"

#include "support/FolderTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

enum class PlanKind
{
    INSTALL,
    REPAIR,
    PLAY,
    LOCAL_ARCHIVES,
    ADD_SAVE,
};

enum class Place
{
    PRODUCT,
    LAYER,
    ARCHIVES,
    TEMP_SAVE_LAYERS,
    SAVE,
};

struct LinkCase
{
    PlanKind ePlan;
    Place ePlace;
    const char* szName;
};

const char* const SAVE_NAME = "slot";

class LinksOnLibrarianPort : public LibrarianProgramFixture
{
protected:
    void SetUp() override
    {
        LibrarianProgramFixture::SetUp();
        Publish("1.0", {m_base});
        // A repair asks for each installed playable by its hash.
        m_warehouse.SetRoute("/playable/" + std::string(PRODUCT) + "/" + ContentMaker::PlayableHash(PRODUCT, "1.0"),
                             {200, ContentMaker::ProductDocument(PRODUCT, "1.0", {m_base})});
        // The archives folder a local install reads, and the save a game session left.
        m_dir.WriteFile("local/product.xml", ContentMaker::ProductDocument(PRODUCT, "1.0", {m_base}));
        m_dir.WriteFile("local/layers.xml", ContentMaker::LayersDocument({m_base}));
        for (const MadeChunk& rChunk : m_base.vecChunks)
            m_dir.WriteFile("local/archives/" + rChunk.strHash, rChunk.strArchive);
        m_dir.WriteFile("save/progress.sav", "level 3");
        m_dir.WriteFile("save/maps/seen.dat", "north");
        m_strSaveLayerDir = ContentMaker::LayerFromFolder("save", m_dir / "save").strHash.substr(0, 32);
    }

    fs::path LayerDir() const { return ProductDir() / m_base.strHash.substr(0, 32); }
    fs::path TempSaveLayersDir() const { return ContentDir() / ".TempSaveLayers"; }
    std::string ProgramLog(const std::string& strLog) const { return TempDir::ReadFile(m_dir / strLog); }

    // The content folder as the program left it, kept aside and put back for each case.
    void InstallOnce()
    {
        PeerProcess program;
        ASSERT_TRUE(StartProgram(program, "install.log"));
        const std::int32_t nToken = AuthorizePetition(CCWProductRef(CKRString("demo")));
        ASSERT_EQ(CHANGE_STATE_FINISHED, WaitForState(nToken, CHANGE_STATE_FINISHED).GetState())
            << ProgramLog("install.log");
        Quit(program, {nToken});
        fs::copy(ProductDir(), m_dir / "installed", fs::copy_options::recursive);
    }
    void Quit(PeerProcess& rProgram, std::initializer_list<std::int32_t> tokens)
    {
        for (const std::int32_t nToken : tokens)
            EXPECT_TRUE(m_client.RequestPetitionForget(nToken));
        bool bWillQuit = false;
        EXPECT_TRUE(m_client.RequestQuit(&bWillQuit));
        EXPECT_TRUE(bWillQuit);
        EXPECT_EQ(0, rProgram.WaitForExit(60));
    }

    // The content folder of the case: empty for a first install, else the installed product,
    // with a save waiting in the save-layers folder when a save is added.
    void PrepareContent(const LinkCase& rCase)
    {
        fs::remove_all(ProductDir());
        fs::remove_all(TempSaveLayersDir());
        if (rCase.ePlan != PlanKind::INSTALL && rCase.ePlan != PlanKind::LOCAL_ARCHIVES)
            fs::copy(m_dir / "installed", ProductDir(), fs::copy_options::recursive);
        // A repair then has a chunk to download again.
        if (rCase.ePlan == PlanKind::REPAIR)
            fs::remove(LayerDir() / m_base.vecChunks[0].vecFiles[0].strPath);
        if (rCase.ePlan == PlanKind::ADD_SAVE)
        {
            fs::create_directories(TempSaveLayersDir());
            fs::copy(m_dir / "save", TempSaveLayersDir() / SAVE_NAME, fs::copy_options::recursive);
        }
    }

    // The user's folder the link leads to, with what the user put there; the folder the link
    // replaces, when there was one, is moved into it, so its content lies only behind the link.
    fs::path PlantTarget(const LinkCase& rCase)
    {
        const fs::path pathTarget = m_dir / "user" / rCase.szName;
        for (const auto& [strPath, strContent] :
             {std::pair<std::string, std::string>("notes.txt", "my notes"), {"photo.raw", std::string(5000, 'p')},
              {"letters/one.txt", "first"}, {"letters/old/two.txt", "second"}, {"letters/three.txt", "third"}})
            m_dir.WriteFile(fs::relative(pathTarget / strPath, m_dir.Path()).string(), strContent);
        fs::path pathLink;
        switch (rCase.ePlace)
        {
        case Place::PRODUCT: pathLink = ProductDir(); break;
        case Place::LAYER:
            pathLink = rCase.ePlan == PlanKind::ADD_SAVE ? ProductDir() / m_strSaveLayerDir : LayerDir();
            break;
        case Place::ARCHIVES: pathLink = LayerDir().native() + "-archives"; break;
        case Place::TEMP_SAVE_LAYERS: pathLink = TempSaveLayersDir(); break;
        case Place::SAVE: pathLink = TempSaveLayersDir() / SAVE_NAME; break;
        }
        if (fs::exists(pathLink))
        {
            for (const auto& rEntry : fs::directory_iterator(pathLink))
                fs::rename(rEntry.path(), pathTarget / rEntry.path().filename());
            fs::remove(pathLink);
        }
        fs::create_directories(pathLink.parent_path());
        fs::create_directory_symlink(pathTarget, pathLink);
        m_pathLink = pathLink;
        return pathTarget;
    }

    static CKRString RunningHash()
    {
        return CKRString(std::string_view(ContentMaker::PlayableHash(PRODUCT, "1.0")));
    }
    CSavePlayableDesc SaveDesc() const
    {
        const CPlayableDesc objPlayable(CKRString(PRODUCT), CQMVersion(CKRString("1.0")), CKRString(), CKRString("tk"),
                                        PLAYABLE_TYPE_SAVE, CKRString("slot1"), CQMVersion(CKRString("1.0")));
        const CKRString strRunning = RunningHash();
        return CSavePlayableDesc(objPlayable, CKRString(), strRunning, strRunning,
                                 CKRString((TempSaveLayersDir() / SAVE_NAME).native()), {CKRString(LayerDir().native())},
                                 CKRString("en"), CKRString("A save"), CKRString("A save"));
    }

    // The petition of the case's plan; the state it ended in (play's success is IN_PROGRESS).
    ChangeState RunPlan(PlanKind ePlan, std::int32_t& rnToken)
    {
        rnToken = -1;
        bool bSent = false;
        switch (ePlan)
        {
        case PlanKind::INSTALL:
            rnToken = AuthorizePetition(CCWProductRef(CKRString("demo")));
            bSent = true;
            break;
        case PlanKind::REPAIR:
            bSent = m_client.PetitionAuthorizeRepairProduct(&rnToken, CKRString(PRODUCT), Warehouse());
            break;
        case PlanKind::PLAY:
            bSent = m_client.PetitionPlayCWProductRef(
                &rnToken, CCWProductRef::CreatePlayableHash(PRODUCT, RunningHash()),
                Warehouse());
            break;
        case PlanKind::LOCAL_ARCHIVES:
            bSent = m_client.PetitionAuthorizeInstallLocalArchives(&rnToken, CKRString((m_dir / "local").native()),
                                                                   false);
            break;
        case PlanKind::ADD_SAVE: bSent = m_client.PetitionAddSavePlayable(&rnToken, SaveDesc()); break;
        }
        EXPECT_TRUE(bSent) << m_client.GetError();
        if (rnToken < 0)
            return CHANGE_STATE_UNKNOWN;
        return WaitForState(rnToken, ePlan == PlanKind::PLAY ? CHANGE_STATE_IN_PROGRESS : CHANGE_STATE_FINISHED)
            .GetState();
    }

    // The level-1 line that names the link, or an empty text.
    static std::string LineNaming(const std::string& strLog, const fs::path& pathLink)
    {
        std::istringstream stream(strLog);
        for (std::string strLine; std::getline(stream, strLine);)
        {
            if (strLine.find("ERROR(1)") != std::string::npos &&
                strLine.find("'" + pathLink.native() + "'") != std::string::npos)
                return strLine;
        }
        return std::string();
    }

    const MadeLayer m_base = ContentMaker::GenerateLayer("base", 1, 2, 2, 3000);
    std::string m_strSaveLayerDir;
    fs::path m_pathLink;
};

TEST_F(LinksOnLibrarianPort, AManagedFolderFoundAsALinkEndsEveryPlanInErrorWithItsTargetUntouched)
{
    ASSERT_NO_FATAL_FAILURE(InstallOnce());
    const LinkCase arrCases[] = {
        {PlanKind::INSTALL, Place::PRODUCT, "install-product"},
        {PlanKind::INSTALL, Place::LAYER, "install-layer"},
        {PlanKind::INSTALL, Place::ARCHIVES, "install-archives"},
        {PlanKind::REPAIR, Place::PRODUCT, "repair-product"},
        {PlanKind::REPAIR, Place::LAYER, "repair-layer"},
        {PlanKind::REPAIR, Place::ARCHIVES, "repair-archives"},
        {PlanKind::PLAY, Place::PRODUCT, "play-product"},
        {PlanKind::PLAY, Place::LAYER, "play-layer"},
        {PlanKind::LOCAL_ARCHIVES, Place::PRODUCT, "local-product"},
        {PlanKind::LOCAL_ARCHIVES, Place::LAYER, "local-layer"},
        {PlanKind::ADD_SAVE, Place::PRODUCT, "save-product"},
        {PlanKind::ADD_SAVE, Place::LAYER, "save-layer"},
        {PlanKind::ADD_SAVE, Place::TEMP_SAVE_LAYERS, "save-temp-save-layers"},
        {PlanKind::ADD_SAVE, Place::SAVE, "save-save"},
    };
    for (const LinkCase& rCase : arrCases)
    {
        SCOPED_TRACE(rCase.szName);
        PrepareContent(rCase);
        const fs::path pathTarget = PlantTarget(rCase);
        const auto mapBefore = FolderTree(pathTarget);
        const std::string strLog = std::string(rCase.szName) + ".log";
        PeerProcess program;
        ASSERT_TRUE(StartProgram(program, strLog));
        std::int32_t nToken = -1;
        EXPECT_EQ(CHANGE_STATE_ERROR, RunPlan(rCase.ePlan, nToken)) << ProgramLog(strLog);
        EXPECT_NE("", LineNaming(ProgramLog(strLog), m_pathLink)) << ProgramLog(strLog);
        EXPECT_EQ(mapBefore, FolderTree(pathTarget));
        EXPECT_TRUE(fs::is_symlink(m_pathLink));
        if (nToken >= 0)
            Quit(program, {nToken});
    }
}

} // namespace
