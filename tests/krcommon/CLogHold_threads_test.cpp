#include "krcommon/CLogHold.h"

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

bool Fails()
{
    return false;
}

// Lines of the holding thread wait for Release, or go with the hold; other threads log as ever.
TEST(CLogHoldThreads, HoldsOnlyItsThreadsLinesUntilReleased)
{
    LogCapture log;
    {
        CLogHold hold;
        KR_LOG(KRCOMMON, 1, "dropped %d", 1);
        (void)KR_CALL_FAILED(Fails());
        std::thread([] { KR_LOG(KRCOMMON, 1, "other thread"); }).join();
        EXPECT_TRUE(log.Has("other thread")) << log.Dump();
    }
    EXPECT_FALSE(log.HasSubstring("dropped")) << log.Dump();
    EXPECT_FALSE(log.HasSubstring("Fails()")) << log.Dump();

    CLogHold hold;
    {
        // An inner hold holds nothing of its own.
        CLogHold inner;
        KR_LOG(KRCOMMON, 1, "kept %d", 2);
    }
    KR_LOG(KRCOMMON, 4, "kept %d", 3);
    EXPECT_FALSE(log.HasSubstring("kept")) << log.Dump();
    hold.Release();
    const std::vector<std::string> vecTexts = log.Texts();
    ASSERT_GE(vecTexts.size(), 2u);
    EXPECT_EQ("kept 2", vecTexts[vecTexts.size() - 2]);
    EXPECT_EQ("kept 3", vecTexts.back());
    const CapturedLogLine* pLine = log.Find("kept 3");
    ASSERT_NE(nullptr, pLine);
    EXPECT_EQ(4, pLine->nLevel);
    KR_LOG(KRCOMMON, 1, "after");
    EXPECT_TRUE(log.Has("after"));
}

} // namespace
