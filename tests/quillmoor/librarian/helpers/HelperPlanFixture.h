#pragma once
// A real in-process librarian, a change plan stepped by hand (one helper step per pass) and the
// test warehouse serving one product of two generated layers, for the tests of the plan helpers.

#include "krcommon/CKRString.h"
#include "support/AddressText.h"
#include "krcommon/AddressForLog.h"
#include "quillmoor/documents/CChunksXMLWriter.h"
#include "quillmoor/librarian/helpers/CChangePlanHelper_ResolveLayers.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveProductRef.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CChangeCost.h"
#include "quillmoor/services/CContentLocator.h"

#include "../warehouse/HttpTestEnv.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/WarehouseServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline CKRString K(const std::string& str)
{
    return CKRString(std::string_view(str));
}


// A plan that does nothing by itself: the test steps its helpers and sees its resets.
class CHelperTestPlan final : public CLibrarianChangePlan
{
public:
    CHelperTestPlan(CContentLibrarian* pLibrarian, int nPort, const CKRString& strContentSrcDir)
        : CLibrarianChangePlan(pLibrarian, "127.0.0.1", nPort, strContentSrcDir)
    {
    }
    ~CHelperTestPlan() = default;

    void Reset() override
    {
        ++m_nResets;
        if (m_fnOnReset)
            m_fnOnReset();
    }

    std::function<void()> m_fnOnReset;
    int m_nResets = 0;
};

class HelperPlanTest : public ::testing::Test
{
protected:
    static constexpr const char* LAYERS_PATH = "/layer-manifest/prod/with-files";
    static constexpr const char* PRODUCT_PATH = "/release/prod/1.2.3.4";

    void SetUp() override
    {
        ASSERT_TRUE(m_warehouse.Start()) << m_warehouse.Error();
        std::filesystem::create_directories(m_pathContent);
        CLibrarianSettings objSettings;
        objSettings.objCWClient.tdRetryDelay = std::chrono::milliseconds(20);
        m_spLibrarian = CContentLibrarian::Create(CContentLocator(Text(m_pathContent)), objSettings);
        ASSERT_NE(nullptr, m_spLibrarian);
        m_vecLayers = {ContentMaker::GenerateLayer("base", 1, 2, 2, 1500),
                       ContentMaker::GenerateLayer("extra", 2, 1, 3, 1500)};
        m_warehouse.SetRoute(PRODUCT_PATH, {200, ContentMaker::ProductDocument("prod", "1.2.3.4", m_vecLayers)});
        m_warehouse.SetRoute(LAYERS_PATH, {200, ContentMaker::LayersDocument(m_vecLayers)});
    }

    void TearDown() override
    {
        m_spPlan.reset();
        m_spLibrarian.reset();
    }

    static CKRString Text(const std::filesystem::path& path) { return CKRString(std::string_view(path.native())); }
    static CCWProductRef Ref() { return CCWProductRef::CreateRelease("prod", CQMVersion("1.2.3.4")); }

    std::shared_ptr<CHelperTestPlan> MakePlan(const CKRString& strContentSrcDir = CKRString())
    {
        m_spPlan = std::make_shared<CHelperTestPlan>(m_spLibrarian.get(), m_warehouse.Port(), strContentSrcDir);
        return m_spPlan;
    }

    // The warehouse's product, asked for on the plan's own client.
    std::shared_ptr<CProduct> FetchProduct(CHelperTestPlan& rPlan)
    {
        auto spClient = rPlan.GetCWClient();
        EXPECT_NE(nullptr, spClient);
        if (!spClient)
            return nullptr;
        auto pRequest = spClient->CreateRequestResolveProductRef(Ref());
        EXPECT_NE(nullptr, pRequest);
        if (!pRequest)
            return nullptr;
        EXPECT_TRUE(WaitFor([&] { return pRequest->GetStatus() != 0; }));
        return pRequest->GetProduct();
    }

    // A plan that works towards the warehouse's product, with its librarian product loaded.
    std::shared_ptr<CHelperTestPlan> PlanWithProduct(const CKRString& strContentSrcDir = CKRString())
    {
        auto spPlan = MakePlan(strContentSrcDir);
        auto spProduct = FetchProduct(*spPlan);
        EXPECT_NE(nullptr, spProduct);
        EXPECT_TRUE(spProduct && spPlan->SetCWProduct(spProduct)) << m_log.Dump();
        EXPECT_NE(nullptr, spPlan->GetLibrarianProduct());
        return spPlan;
    }

    // The same, with the product's layers carrying their chunk lists.
    std::shared_ptr<CHelperTestPlan> ResolvedPlan(const CKRString& strContentSrcDir = CKRString())
    {
        auto spPlan = PlanWithProduct(strContentSrcDir);
        CChangePlanHelper_ResolveLayers helper;
        EXPECT_TRUE(StepUntil([&] { return ResolveStep(helper, spPlan.get()); }, [&] { return helper.IsResolved(); }));
        return spPlan;
    }

    // One step of the layer resolution, as its owners take it.
    static bool ResolveStep(CChangePlanHelper_ResolveLayers& rHelper, CLibrarianChangePlan* pPlan)
    {
        if (!rHelper.IsResolving() && !rHelper.StartResolving(pPlan))
            return false;
        return rHelper.UpdateResolving(pPlan);
    }

    // Revokable locks on every layer of the plan's product.
    static std::shared_ptr<CLibrarianLayerLockSet> LockLayers(CHelperTestPlan& rPlan)
    {
        return rPlan.GetLibrarianProduct()->AcquireLayerLockSet(LAYER_LOCK_TYPE_REVOKABLE, rPlan.GetCWProduct());
    }

    // Steps until done() holds; false when a step fails or it never holds.
    static bool StepUntil(const std::function<bool()>& fnStep, const std::function<bool()>& fnDone)
    {
        bool bFailed = false;
        const bool bDone = WaitFor([&] {
            if (!fnStep())
                bFailed = true;
            return bFailed || fnDone();
        });
        return bDone && !bFailed;
    }

    // Steps until a step fails; false when none does.
    static bool StepUntilFailure(const std::function<bool()>& fnStep)
    {
        return WaitFor([&] { return !fnStep(); });
    }

    // Puts the layer's files, and a chunks.xml recording them, into the folder.
    static void InstallLayer(const MadeLayer& rLayer, const std::filesystem::path& pathLayerDir)
    {
        std::filesystem::create_directories(pathLayerDir);
        std::vector<std::shared_ptr<CChunk>> vecChunks;
        for (const MadeChunk& rChunk : rLayer.vecChunks)
        {
            auto spChunk = CChunk::Create();
            spChunk->SetHash(K(rChunk.strHash));
            for (const MadeFile& rFile : rChunk.vecFiles)
            {
                WriteFile(pathLayerDir / rFile.strPath, rFile.strContent);
                spChunk->AddFile(K(rFile.strPath), K(rFile.strHash), rFile.strContent.size());
            }
            vecChunks.push_back(spChunk);
        }
        std::filesystem::remove(pathLayerDir / "chunks.xml");
        ASSERT_TRUE(CChunksXMLWriter::WriteChunksFile(vecChunks, Text(pathLayerDir / "chunks.xml")));
    }

    static void WriteFile(const std::filesystem::path& path, const std::string& strContent)
    {
        std::filesystem::create_directories(path.parent_path());
        std::FILE* pFile = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, pFile);
        std::fwrite(strContent.data(), 1, strContent.size(), pFile);
        std::fclose(pFile);
    }

    // The folder of that layer in the plan's product, as the librarian names a layer it installs.
    std::filesystem::path LayerDir(const MadeLayer& rLayer) const
    {
        const CKRString strProductDir = m_spPlan->GetLibrarianProduct()->GetProductDirectory();
        auto spLayer = CLayer::CreateFromHash(strProductDir, K(rLayer.strHash), rLayer.uSize);
        return std::filesystem::path(spLayer->GetLayerDir().ToStdString());
    }

    // What fetching and installing the chunks would cost, nothing to remove.
    static CChangeCost CostOf(const std::vector<MadeChunk>& vecChunks)
    {
        CChangeCost objCost;
        for (const MadeChunk& rChunk : vecChunks)
        {
            objCost.m_uBytesToDownload += rChunk.strArchive.size();
            objCost.m_uBytesToInstall += rChunk.uSize;
        }
        return objCost;
    }

    std::vector<MadeChunk> AllChunks() const
    {
        std::vector<MadeChunk> vecChunks;
        for (const MadeLayer& rLayer : m_vecLayers)
            vecChunks.insert(vecChunks.end(), rLayer.vecChunks.begin(), rLayer.vecChunks.end());
        return vecChunks;
    }

    // No proxy from the caller's environment; the warehouse speaks plain HTTP, so the CA file is
    // only there to be found.
    HttpTestEnv m_env {"unused"};
    TempDir m_dir;
    std::filesystem::path m_pathContent {m_dir / "content"};
    WarehouseServer m_warehouse;
    LogCapture m_log;
    std::vector<MadeLayer> m_vecLayers;
    std::shared_ptr<CContentLibrarian> m_spLibrarian;
    std::shared_ptr<CHelperTestPlan> m_spPlan;
};
