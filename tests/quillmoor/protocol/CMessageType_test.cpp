/*
 * Tests the name-keyed registries of librarian request and response types. It covers refusing a
 * duplicate name or a null type, and creating a message by name through a registered factory. Each
 * test opens a LibraryScope first, so the library's own types are already in the maps, then
 * registers local type objects and reads the log through LogCapture.
 */
#include "quillmoor/protocol/CMessageType.h"

#include "quillmoor/protocol/CLibrarianReq_KeepAlive.h"
#include "quillmoor/protocol/CLibrarianRequestType.h"
#include "quillmoor/protocol/CLibrarianResponse.h"
#include "quillmoor/protocol/CLibrarianResponseType.h"

#include "quillmoor/protocol/LibraryScope.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Factory that yields no request, which drives CreateRequest down its "spRequest is NULL" path.
std::shared_ptr<CLibrarianRequest> NoRequest()
{
    return nullptr;
}

// Factory that makes a real KeepAlive request, so the impostor in the first test is refused for
// its name alone, not for what it creates.
std::shared_ptr<CLibrarianRequest> AnotherKeepAlive()
{
    return std::make_shared<CLibrarianReq_KeepAlive>();
}

} // namespace

TEST(CMessageType, ASecondTypeUnderAnExistingNameIsRefusedAndTheFirstStays)
{
    LibraryScope library;
    CLibrarianRequestType objImpostor("KeepAlive", &AnotherKeepAlive);
    LogCapture capture;
    // LibraryScope has already registered the real KeepAlive type, so the name collides: Register
    // returns false and logs the clash.
    EXPECT_FALSE(CLibrarianRequestType::GetTypeMap().Register(&objImpostor));
    EXPECT_TRUE(capture.Has("Another type was registered with same name: 'KeepAlive'")) << capture.Dump();
    EXPECT_FALSE(objImpostor.IsRegistered());
    // The name still resolves to the original static type object, so the refused registration did
    // not overwrite it.
    EXPECT_EQ(CLibrarianRequestType::GetTypeMap().Find(CKRString("KeepAlive")), CLibrarianReq_KeepAlive::GetStaticType());
}

TEST(CMessageType, FactoryFailuresAndNullTypesAreReported)
{
    LibraryScope library;
    CLibrarianRequestType objEmpty("Empty", &NoRequest);
    CLibrarianRequestType objNoFactory("NoFactory", nullptr);
    LogCapture capture;
    EXPECT_FALSE(CLibrarianRequestType::GetTypeMap().Register(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pType"));
    ASSERT_TRUE(CLibrarianRequestType::GetTypeMap().Register(&objEmpty));
    ASSERT_TRUE(CLibrarianRequestType::GetTypeMap().Register(&objNoFactory));

    // Two separate failure paths: a factory that returns null, and no factory at all. Each logs
    // its own cause plus the shared "Failed to create" line.
    EXPECT_EQ(CLibrarianRequestType::CreateRequest(CKRString("Empty")), nullptr);
    EXPECT_TRUE(capture.Has("spRequest is NULL")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Failed to create request of type 'Empty'")) << capture.Dump();
    // Cleared so the second case cannot pass on lines left by the first.
    capture.Clear();
    EXPECT_EQ(CLibrarianRequestType::CreateRequest(CKRString("NoFactory")), nullptr);
    EXPECT_TRUE(capture.Has("m_pfCreateRequest is NULL")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Failed to create request of type 'NoFactory'")) << capture.Dump();

    // Clearing unregisters the locals too, so they can die before the map.
    EXPECT_TRUE(CLibrarianRequestType::UnregisterAllTypes());
    EXPECT_FALSE(objEmpty.IsRegistered());
}

TEST(CMessageType, ResponseFactoryFailureHasItsOwnTexts)
{
    LibraryScope library;
    CLibrarianResponseType objNoFactory("NoFactory", nullptr);
    ASSERT_TRUE(CLibrarianResponseType::GetTypeMap().Register(&objNoFactory));
    LogCapture capture;
    EXPECT_EQ(CLibrarianResponseType::CreateResponse(CKRString("NoFactory")), nullptr);
    EXPECT_TRUE(capture.Has("m_pfCreateResponse is NULL")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Failed to create response of type 'NoFactory'")) << capture.Dump();
    // The local type must leave the map before it goes out of scope at the end of the test.
    EXPECT_TRUE(CLibrarianResponseType::UnregisterAllTypes());
}
