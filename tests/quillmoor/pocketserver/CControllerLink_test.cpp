// The controller link on its own, with the controller stand-in on the other end.
#include "quillmoor/pocketserver/CControllerLink.h"

#include "support/LogCapture.h"
#include "support/PocketControllerStandIn.h"
#include "support/WaitFor.h"

#include <atomic>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The commands a link hands over within the bound.
std::vector<std::string> CommandsWithin(CControllerLink& rLink, std::size_t nWanted, std::chrono::milliseconds bound)
{
    std::vector<std::string> vecCommands;
    WaitFor(
        [&] {
            EXPECT_EQ(CControllerLink::WaitResult::Waited,
                      rLink.WaitForCommands(100, [&](std::string_view strCommand) {
                          vecCommands.emplace_back(strCommand);
                      }));
            return vecCommands.size() >= nWanted;
        },
        bound);
    return vecCommands;
}

} // namespace

TEST(ControllerLink, RefusesNoPort)
{
    EXPECT_FALSE(CControllerLink::Create(0));
    EXPECT_FALSE(CControllerLink::Create(-1));
}

// The library tries to link again every millisecond while the controller is away, and the link's
// thread is held all the while: far more events than the library would keep unread pile up, and
// still the controller, once back, gets what was sent before and its command is taken.
TEST(ControllerLink, EventsNeverHoldUpTheLinkWhileItsThreadIsHeld)
{
    PocketControllerStandIn controller;
    controller.Close();
    CControllerLink::Options objOptions;
    objOptions.nReconnectIntervalMs = 1;
    std::unique_ptr<CControllerLink> spLink = CControllerLink::Create(controller.Port(), objOptions);
    ASSERT_TRUE(spLink);
    ASSERT_TRUE(spLink->Send("sent while away", CKRString("test message")));
    // Held: nothing is called on the link. Unread, the library would stop at about 2,000.
    ASSERT_TRUE(WaitFor([&] { return spLink->LinkEventsRead() > 10000; }, 300s)) << spLink->LinkEventsRead();
    ASSERT_TRUE(controller.BindAgain());
    EXPECT_TRUE(controller.WaitForMessage("sent while away", 10s));
    ASSERT_TRUE(controller.Send("a command"));
    EXPECT_EQ(std::vector<std::string> {"a command"}, CommandsWithin(*spLink, 1, 10s));
}

// What the link kept for an away controller is named when the controller never comes back; what
// was on its way when the link dropped is named as such, never sent twice.
TEST(ControllerLink, WhatTheControllerMayNotHaveIsNamedAtTheEnd)
{
    LogCapture log;
    PocketControllerStandIn controller;
    std::unique_ptr<CControllerLink> spLink = CControllerLink::Create(controller.Port());
    ASSERT_TRUE(spLink);
    ASSERT_TRUE(controller.Send("hello"));
    ASSERT_EQ(std::vector<std::string> {"hello"}, CommandsWithin(*spLink, 1, 10s));
    ASSERT_TRUE(spLink->Send("on its way", CKRString("first message")));
    ASSERT_TRUE(controller.WaitUntilSomethingArrives());
    controller.Close();
    ASSERT_TRUE(WaitFor([&] { return log.Has("The link to the controller was dropped; connecting again."); }));
    ASSERT_TRUE(spLink->Send("kept", CKRString("second message")));
    const std::atomic<bool> bGiveUp {false};
    spLink->AwaitController(bGiveUp);
    EXPECT_TRUE(log.Has("The first message was on its way when the link to the controller dropped; whether the "
                             "controller got it is not known."));
    EXPECT_TRUE(log.Has("The second message waits for the controller, which is away."));
    EXPECT_TRUE(log.Has("Waiting up to 5000 ms for the controller to come back; messages waiting for it: 1."));
    EXPECT_TRUE(
        log.Has("Dropped the second message: the controller did not come back for it within 5000 ms."));
}
