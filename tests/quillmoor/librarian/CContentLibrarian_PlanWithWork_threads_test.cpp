// Plans dropped while their work runs: a plan in ERROR replaced by a new petition, and the
// librarian ending, while the plan still has a download part-way on its warehouse client's
// thread (nginx's rate-limited block) and chunk extractions queued on its disk queue.

#include "quillmoor/librarian/CContentLibrarian.h"

#include "LibrarianFixture.h"

#include "quillmoor/librarian/helpers/CChangePlanChunkInstall.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/librarian/warehouse/HttpTestEnv.h"
#include "quillmoor/model/CChangeProgress.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/services/CQuillmoorOperation.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/NginxPeer.h"
#include "support/peers/WarehouseServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const CKRString PRODUCT("prod");
const CCWProductRef KEY = CCWProductRef::CreateProduct("Alpha");

CKRString K(const std::string& str)
{
    return CKRString(std::string_view(str));
}

std::shared_ptr<CChunk> ChunkOf(const MadeChunk& rChunk)
{
    auto spChunk = CChunk::Create();
    spChunk->SetHash(K(rChunk.strHash));
    spChunk->SetSize(rChunk.uSize);
    spChunk->SetArchiveSize(rChunk.strArchive.size());
    return spChunk;
}

// An extraction under way when the plan is dropped, reduced to what it does to the plan: it holds
// the disk queue until the plan's download has been stopped, then reports into the plan's status
// (bounded, so a plan that never stops its download lets it end instead of hanging). A real
// extraction adds to the progress, which lies inside the plan object; this one also reads the
// lock kinds the status keeps on the heap, so the sanitizers see a status gone before it.
class CExtractionUnderWay final : public CQuillmoorOperation
{
public:
    CExtractionUnderWay(std::weak_ptr<CContentWarehouseClient> wpClient, CChangePlanStatus* pStatus,
                        std::atomic<int>& rnSawStatus)
        : m_wpClient(std::move(wpClient)), m_pStatus(pStatus), m_rnSawStatus(rnSawStatus)
    {
    }
    bool Perform() override
    {
        (void)WaitFor([this] { return m_wpClient.expired(); }, 5s);
        m_pStatus->GetProgress().m_uBytesInstalled += 1;
        if (m_pStatus->GetBlockedByLocks().count(LAYER_LOCK_TYPE_WRITE) == 1)
            ++m_rnSawStatus;
        MarkFinished();
        return true;
    }

private:
    std::weak_ptr<CContentWarehouseClient> m_wpClient;
    CChangePlanStatus* m_pStatus;
    std::atomic<int>& m_rnSawStatus;
};

// What the plans share: the chunks whose archives lie whole in the archives folder, and the one
// the rate-limited server sends slowly.
struct PlanContent
{
    std::vector<MadeChunk> vecLocalChunks;
    std::uint64_t uLocalArchiveBytes = 0;
    MadeChunk slowChunk;
    fs::path pathLayer;
    fs::path pathArchives;
    // Plans that reached a part-way download with their extractions queued.
    int nReadyPlans = 0;
    // Extractions under way that found their plan's status whole at their end.
    std::atomic<int> nSawStatus {0};
};

// Installs its chunks as the layer sync does, behind an extraction under way. The pass after the
// slow download has started queues the extraction of every local archive and puts the plan in
// ERROR (its state alone, so the status keeps the lock kinds the extraction under way reads).
class CPlanWithWork final : public CLibrarianChangePlan
{
public:
    CPlanWithWork(CContentLibrarian* pLibrarian, int nPort, PlanContent& rContent)
        : CLibrarianChangePlan(pLibrarian, "127.0.0.1", nPort, CKRString()), m_rContent(rContent)
    {
    }
    ~CPlanWithWork()
    {
        if (m_pUnderWay)
            m_pUnderWay->Release();
    }

    bool Execute() override
    {
        if (!m_pUnderWay && !Start())
            return false;
        // The local archives come before the slow one on the client's one thread.
        const bool bSlowDownloadStarted =
            GetStatus().GetProgress().m_uBytesDownloaded.load() > m_rContent.uLocalArchiveBytes;
        for (const auto& spInstall : m_vecInstalls)
        {
            if (!spInstall->Execute(this, PRODUCT))
                return false;
        }
        if (!bSlowDownloadStarted)
            return true;
        ++m_rContent.nReadyPlans;
        return UpdateChangeState(CHANGE_STATE_ERROR);
    }
    void Reset() override {}

private:
    bool Start()
    {
        GetStatus().MarkBlockedByLayerLocks(LAYER_LOCK_TYPE_WRITE);
        m_pUnderWay = new CExtractionUnderWay(GetCWClient(), &GetStatus(), m_rContent.nSawStatus);
        if (!QueueDiskOperation(m_pUnderWay))
            return false;
        const auto spLayer = CLayer::Create(K(m_rContent.pathLayer.native()), false);
        const auto spLibraryLayer = CLayer::Create(K(m_rContent.pathLayer.native()), false);
        std::vector<MadeChunk> vecChunks = m_rContent.vecLocalChunks;
        vecChunks.push_back(m_rContent.slowChunk);
        for (const MadeChunk& rChunk : vecChunks)
            m_vecInstalls.push_back(CChangePlanChunkInstall::Create(ChunkOf(rChunk), spLayer, spLibraryLayer,
                                                                    K(m_rContent.pathArchives.native())));
        return true;
    }

    PlanContent& m_rContent;
    CExtractionUnderWay* m_pUnderWay = nullptr;
    std::vector<std::shared_ptr<CChangePlanChunkInstall>> m_vecInstalls;
};

class LibrarianPlanWithWork : public LibrarianFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_nginx.Start()) << m_nginx.Error();
        ASSERT_TRUE(m_warehouse.Start()) << m_warehouse.Error();
        m_spEnv = std::make_unique<HttpTestEnv>(TempDir::ReadFile(m_nginx.CAFile()));
        m_warehouse.SetRoute("/ssl-download-locations", {200, m_nginx.SlowURL() + "\n"});

        m_content.pathLayer = m_dir / "content" / "layer";
        m_content.pathArchives = m_dir / "content" / "layer-archives";
        m_content.vecLocalChunks = ContentMaker::GenerateLayer("local", 1, 3, 2, 20000).vecChunks;
        fs::create_directories(m_content.pathArchives);
        for (const MadeChunk& rChunk : m_content.vecLocalChunks)
        {
            std::ofstream(m_content.pathArchives / rChunk.strHash, std::ios::binary) << rChunk.strArchive;
            m_content.uLocalArchiveBytes += rChunk.strArchive.size();
        }
        // Whole only after many seconds at the slow block's rate.
        const MadeLayer slow = ContentMaker::GenerateLayer("slow", 2, 1, 1, 1000000);
        m_content.slowChunk = slow.vecChunks[0];
        ContentMaker::WriteArchives(m_nginx.ServedDir(), PRODUCT.ToStdString(), {slow});
    }
    // The plans go before the peers and the content they use.
    void TearDown() override { m_spLibrarian.reset(); }

    // A petition whose new plan installs the content above.
    void AddPetition()
    {
        Add(KEY, CTestChangePetition::Options().MakePlan([this](CContentLibrarian* pLibrarian) {
            return std::make_shared<CPlanWithWork>(pLibrarian, m_warehouse.Port(), m_content);
        }));
    }

    bool PlanInError()
    {
        const CContentLibrarian::PlanMap& rMap = m_spLibrarian->GetChangePlans(0);
        const auto it = rMap.find(KEY);
        return it != rMap.end() && it->second->GetChangeState() == CHANGE_STATE_ERROR;
    }

    // No local chunk was unpacked: the extractions queued behind the one under way never ran.
    void ExpectNothingUnpacked()
    {
        for (const MadeChunk& rChunk : m_content.vecLocalChunks)
        {
            for (const MadeFile& rFile : rChunk.vecFiles)
                EXPECT_FALSE(fs::exists(m_content.pathLayer / rFile.strPath)) << rFile.strPath;
        }
    }

    TempDir m_dir;
    NginxPeer m_nginx {m_dir.Path() / "nginx"};
    WarehouseServer m_warehouse;
    std::unique_ptr<HttpTestEnv> m_spEnv;
    LogCapture m_log;
    PlanContent m_content;
};

// Each new petition replaces the plan in ERROR while that plan's slow download is part-way, an
// extraction is under way and more wait on the disk queue; the last such plan is still there when
// the librarian ends. A dropped plan stops its download, lets the extraction under way end while
// its status is whole, and lets go of the extractions that never started; nothing writes into
// it afterwards (the sanitizers watch the download thread and the queue's worker).
TEST_F(LibrarianPlanWithWork, APlanDroppedWithWorkInFlightStopsItBeforeItsStatusGoes)
{
    constexpr int PLANS = 6;
    for (int nPlan = 1; nPlan <= PLANS; ++nPlan)
    {
        AddPetition();
        ASSERT_TRUE(WaitFor([&] {
            Pass();
            return PlanInError();
        })) << m_log.Dump();
        ASSERT_EQ(nPlan, m_content.nReadyPlans) << m_log.Dump();
        EXPECT_EQ(nPlan - 1, m_content.nSawStatus.load());
        ExpectNothingUnpacked();
    }
    m_spLibrarian.reset();
    EXPECT_EQ(PLANS, m_content.nSawStatus.load());
    ExpectNothingUnpacked();
    EXPECT_EQ(PLANS, m_spDeletions->load());
    EXPECT_FALSE(m_log.Has("Failed to extract archive")) << m_log.Dump();
}

} // namespace
