// The pocket's handles between the owner's thread, which starts the halves, and the operation
// queue's worker, which reads them: a quit's StopAll, a save's GetServer.
#include "quillmoor/pocket/CPocket.h"

#include "TestExtensionLibrary.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/pocket/CPocketLaunchData.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

TEST(CPocketThreads, AStartRacesTheWorkersStopAllAndGetServer)
{
    TestExtensionLibrary library("gen2");
    CPocket::Fields objFields;
    objFields.spExtension = CExtension::LoadExtension(CKRString(TestExtensionPath("gen2")));
    ASSERT_TRUE(objFields.spExtension);
    auto spRelease = CRelease::Create(CQMVersion(CKRString("1")), false, CProduct::Create());
    auto spPlayable = CPlayable::Create("Quest", CQMVersion(), "", PLAYABLE_TYPE_STANDARD, CKRString(), spRelease, "h");
    objFields.spServerLaunchData = CPocketLaunchData::Create(spPlayable.get(), CKRString("fr"), CKRString());
    objFields.spClientLaunchData = objFields.spServerLaunchData;
    CRefPtr<CPocket> spPocket(new CPocket(objFields));

    std::thread worker(
        [&]
        {
            // Until the worker sees both halves started, as a quit and a save would meet them.
            while (spPocket->GetServer() == nullptr || spPocket->GetClient() == nullptr)
                spPocket->StopAll();
            spPocket->StopAll();
        });
    EXPECT_TRUE(spPocket->StartServer());
    EXPECT_TRUE(spPocket->StartHeadlessClient(CKRString("controller"), CKRString("u")));
    worker.join();
    // The last StopAll stopped the client, then the server, through the handles it read.
    EXPECT_EQ(std::string("QX2_StopServer"), library->szLastEntry);
}

} // namespace
