// The pocket's halves, waits, extension operations, pocket id, codes and destruction, against
// the test extension.
#include "quillmoor/pocket/CPocket.h"

#include "TestExtensionLibrary.h"
#include "krcommon/CRandom.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/pocket/CPocketLaunchData.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace {

class PocketTest : public ::testing::Test
{
public:
    std::unique_ptr<TestExtensionLibrary> m_upLibrary = std::make_unique<TestExtensionLibrary>("gen2");
    CRefPtr<CExtension> m_spExtension = CExtension::LoadExtension(CKRString(TestExtensionPath("gen2")));
    CRefPtr<CPocket> m_spPocket;

    void SetUp() override
    {
        ASSERT_TRUE(m_spExtension);
        CPocket::Fields fields;
        fields.spExtension = m_spExtension;
        auto spRelease = CRelease::Create(CQMVersion(CKRString("1")), false, CProduct::Create());
        auto spPlayable = CPlayable::Create("Quest", CQMVersion(), "", PLAYABLE_TYPE_STANDARD, CKRString(), spRelease, "h");
        fields.spServerLaunchData = CPocketLaunchData::Create(spPlayable.get(), CKRString("fr"), CKRString());
        m_spPocket = CRefPtr<CPocket>(new CPocket(fields));
    }
    QMTestExtControl& X() { return *m_upLibrary->Control(); }
    void ServerStatuses(std::vector<int32_t> vec)
    {
        for (std::size_t i = 0; i < vec.size(); ++i)
            X().anServerStatus[i] = vec[i];
        X().nServerStatuses = static_cast<uint32_t>(vec.size());
    }
    void TearDown() override
    {
        m_spPocket.Reset();
        m_spExtension.Reset();
    }
};

struct WaitCase
{
    std::vector<int32_t> vecStatuses;
    bool bStart; // WaitOnStartServer, else WaitOnStopServer
    bool bResult;
};

TEST_F(PocketTest, ServerWaits)
{
    const WaitCase aCases[] = {
        {{0, 0, 1}, true, true}, {{0, 3}, true, false}, {{4}, true, false},    {{1, 2, 3}, false, true},
        {{1, 4}, false, false},  {{0}, false, false},   {{4}, false, false},
    };
    ASSERT_TRUE(m_spPocket->StartServer());
    for (const auto& rCase : aCases)
    {
        ServerStatuses(rCase.vecStatuses);
        EXPECT_EQ(rCase.bResult, rCase.bStart ? m_spPocket->WaitOnStartServer() : m_spPocket->WaitOnStopServer())
            << rCase.vecStatuses.size() << " statuses, start " << rCase.bStart;
    }
}

// A wait on a thread asked to stop ends with false instead of waiting on.
TEST_F(PocketTest, WaitEndsWhenTheThreadIsAskedToStop)
{
    ASSERT_TRUE(m_spPocket->StartServer());
    ServerStatuses({0});
    std::stop_source objStop;
    CPocket::CWaitStopScope objScope(objStop.get_token());
    objStop.request_stop();
    EXPECT_FALSE(m_spPocket->WaitOnStartServer());
    X().nOperationStatus = 0;
    void* pvOperation = m_spPocket->SetPocketId(CKRString("p"));
    ASSERT_NE(nullptr, pvOperation);
    EXPECT_FALSE(m_spPocket->WaitOnQXOperation(pvOperation));
    EXPECT_EQ(0u, X().nOpenOperations);
}

TEST_F(PocketTest, HalvesStartOnce)
{
    EXPECT_EQ(QX_STATUS_NONE, m_spPocket->GetServerStatus());
    EXPECT_EQ(QX_STATUS_NONE, m_spPocket->GetClientStatus());
    EXPECT_FALSE(m_spPocket->WaitOnStopServer());
    ASSERT_TRUE(m_spPocket->StartServer());
    ServerStatuses({3});
    EXPECT_TRUE(m_spPocket->StopServer());
    EXPECT_TRUE(m_spPocket->WaitOnStopServer());
    LogCapture capture;
    EXPECT_FALSE(m_spPocket->StartServer());
    EXPECT_TRUE(capture.Has("m_qxServer == 0 is false"));
    EXPECT_FALSE(m_spPocket->StopClient());
    EXPECT_TRUE(capture.Has("m_qxClient is NULL"));
    X().bStopResult = false;
    EXPECT_FALSE(m_spPocket->StopServer());
    EXPECT_TRUE(capture.Has("Call m_spExtension->StopServer(m_qxServer) failed"));
}

struct OperationCase
{
    int32_t nStatus;
    bool bFinishResult;
    bool bResult;
};

// Every handle is finished, whatever the operation's end.
TEST_F(PocketTest, WaitOnQXOperationFinishesTheHandle)
{
    const OperationCase aCases[] = {{1, true, true}, {2, true, false}, {1, false, false}};
    ASSERT_TRUE(m_spPocket->StartServer());
    for (const auto& rCase : aCases)
    {
        X().nOperationStatus = rCase.nStatus;
        X().bFinishResult = rCase.bFinishResult;
        void* pvOperation = m_spPocket->SetPocketId(CKRString("p"));
        ASSERT_NE(nullptr, pvOperation);
        LogCapture capture;
        EXPECT_EQ(rCase.bResult, m_spPocket->WaitOnQXOperation(pvOperation)) << rCase.nStatus;
        EXPECT_EQ(0u, X().nOpenOperations);
        EXPECT_EQ(!rCase.bFinishResult, capture.Has("Call FinishQXOperation(pvOperation) failed"));
    }
    LogCapture capture;
    EXPECT_FALSE(m_spPocket->WaitOnQXOperation(nullptr));
    EXPECT_EQ(QX_OPER_STATUS_FAILED, m_spPocket->GetOperationStatus(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pvOperation"));
}

TEST_F(PocketTest, SetPocketIdKeepsTheIdOnlyWhenTaken)
{
    LogCapture capture;
    EXPECT_EQ(nullptr, m_spPocket->SetPocketId(CKRString("early")));
    EXPECT_TRUE(capture.Has("m_qxServer is NULL"));
    ASSERT_TRUE(m_spPocket->StartServer());
    void* pvOperation = m_spPocket->SetPocketId(CKRString("taken"));
    ASSERT_NE(nullptr, pvOperation);
    EXPECT_EQ("taken", m_spPocket->GetPocketId().ToStdString());
    EXPECT_TRUE(m_spPocket->FinishQXOperation(pvOperation));
    // The test extension has room for 16 open operations; a 17th is refused.
    std::vector<void*> vecOpen;
    for (int i = 0; i < 16; ++i)
        vecOpen.push_back(m_spPocket->SetPocketId(CKRString("fill")));
    EXPECT_EQ(nullptr, m_spPocket->SetPocketId(CKRString("refused")));
    EXPECT_TRUE(capture.Has("pResult is NULL"));
    EXPECT_EQ("fill", m_spPocket->GetPocketId().ToStdString());
    for (void* pv : vecOpen)
        m_spPocket->FinishQXOperation(pv);
}

// Stop everything, then destroy the client and the server, without waiting in between.
TEST_F(PocketTest, Destruction)
{
    ASSERT_TRUE(m_spPocket->StartServer());
    LogCapture capture;
    m_spPocket.Reset();
    EXPECT_TRUE(capture.Has("Destroying pocket."));
    EXPECT_EQ(std::string("QX2_DestroyServer"), X().szLastEntry);
}

// One generator for the process, seeded once; successive addresses are successive draws.
TEST(PocketLocalAddress, SuccessiveDrawsOfOneSeededGenerator)
{
    int nSeeds = 0;
    CPocket::ResetLocalAddressGenerator([&] {
        ++nSeeds;
        return 2147483647u + 5u; // the generator's modulus folds it to 5
    });
    CRandom objExpected;
    objExpected.Seed(5);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ("LOCAL:" + std::to_string(objExpected.NextInt64InRange(0, 9223372036854775807LL)),
                  CPocket::GenerateLocalAddress().ToStdString());
    EXPECT_EQ(1, nSeeds);
    CPocket::ResetLocalAddressGenerator(nullptr);
    EXPECT_EQ(0u, CPocket::GenerateLocalAddress().ToStdString().rfind("LOCAL:", 0));
}

} // namespace

namespace {

// A playable whose "Bin" layer holds a copy of the test extension, steered through that copy.
struct PlayableWithExtension
{
    TempDir dir;
    std::shared_ptr<CProduct> spProduct = CProduct::Create();
    std::shared_ptr<CRelease> spRelease;
    std::shared_ptr<CPlayable> spPlayable;
    void* pvLibrary = nullptr;

    explicit PlayableWithExtension(const char* szExtension = "game.so")
    {
        spRelease = CRelease::Create(CQMVersion(CKRString("1")), CKRString(szExtension), false, spProduct);
        spRelease->AddLocale(CKRString("lang"), CKRString("fr"));
        spPlayable = CPlayable::Create("Quest", CQMVersion(), "", PLAYABLE_TYPE_STANDARD, spRelease, "h");
        std::filesystem::create_directories(dir / "Bin");
        std::filesystem::copy_file(TestExtensionPath("gen2"), dir / "Bin/game.so");
        spPlayable->AddLayer(CNamedLayer::Create("Bin", CLayer::Create(CKRString((dir / "Bin").string()), true)));
        pvLibrary = dlopen((dir / "Bin/game.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (pvLibrary)
            reinterpret_cast<PFN_QMTestExt_Reset>(dlsym(pvLibrary, "QMTestExt_Reset"))();
    }
    ~PlayableWithExtension()
    {
        if (pvLibrary)
            dlclose(pvLibrary);
    }
};

TEST(PocketCreateFromPlayable, AddressesLibrarianAndNoLogBlock)
{
    PlayableWithExtension playable;
    ASSERT_NE(nullptr, playable.pvLibrary);
    auto spLibrarian = std::shared_ptr<CLibrarianBase>();
    LogCapture capture;
    CRefPtr<CPocket> spPocket = CPocket::Create(CKRString("10.0.0.5"), 4711, nullptr, playable.spPlayable,
                                                spLibrarian, CKRString("lang"));
    ASSERT_TRUE(spPocket) << capture.Dump();
    EXPECT_EQ("10.0.0.5:4711", spPocket->GetServerAddress().ToStdString());
    EXPECT_EQ("", spPocket->GetConnectAddress().ToStdString());
    EXPECT_EQ("", spPocket->GetPocketId().ToStdString());
    EXPECT_EQ("lang", spPocket->GetLocaleName().ToStdString());
    EXPECT_FALSE(spPocket->GetOperationQueue());
    // The playable runs as its own client: one launch data for both.
    ASSERT_TRUE(spPocket->GetServerLaunchData());
    EXPECT_EQ(spPocket->GetServerLaunchData(), spPocket->GetClientLaunchData());
    EXPECT_FALSE(capture.Has("----- Creating Pocket -----"));
}

TEST(PocketCreateFromPlayable, RefusedSteps)
{
    LogCapture capture;
    EXPECT_FALSE(CPocket::Create(CKRString("h"), 1, nullptr, nullptr, nullptr, CKRString("lang")));
    EXPECT_TRUE(capture.Has("Handed in NULL spPlayable"));
    {
        PlayableWithExtension playable;
        EXPECT_FALSE(CPocket::Create(CKRString(), 1, nullptr, playable.spPlayable, nullptr, CKRString("lang")));
        EXPECT_TRUE(capture.Has("!rIpAddress.empty() is false"));
        EXPECT_FALSE(CPocket::Create(CKRString("h"), 1, nullptr, playable.spPlayable, nullptr, CKRString("nope")));
        EXPECT_TRUE(capture.Has("Call spRelease->GetLocale(rStrLocale, strLocaleValue) failed"));
    }
    {
        // An extension text that leaves the layers is never loaded.
        PlayableWithExtension playable("../game.so");
        EXPECT_FALSE(CPocket::Create(CKRString("h"), 1, nullptr, playable.spPlayable, nullptr, CKRString("lang")));
        EXPECT_TRUE(capture.Has("Call spPlayable->GetExtensionPath(strExtPath) failed"));
    }
}

} // namespace
