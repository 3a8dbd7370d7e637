/*
 * Checks that a new CChangeProgress starts with its three byte counts at zero, and that copying or
 * assigning takes a snapshot: later additions to the source do not reach the copy, and counts
 * above 32 bits are kept whole.
 */
#include "quillmoor/model/CChangeProgress.h"

#include <gtest/gtest.h>

TEST(CChangeProgress, StartsAtZeroAndCopiesTheCounts)
{
    CChangeProgress objProgress;
    EXPECT_EQ(objProgress.m_uBytesDownloaded, 0u);
    EXPECT_EQ(objProgress.m_uBytesInstalled, 0u);
    EXPECT_EQ(objProgress.m_uBytesUninstalled, 0u);

    objProgress.m_uBytesDownloaded += 5000000000u; // above 32 bits
    objProgress.m_uBytesInstalled += 7;
    objProgress.m_uBytesUninstalled = 3;
    const CChangeProgress objCopy(objProgress);
    // This addition comes after the copy, so objCopy still shows 7 while objAssigned later takes
    // the 8.
    objProgress.m_uBytesInstalled += 1;
    EXPECT_EQ(objCopy.m_uBytesDownloaded, 5000000000u);
    EXPECT_EQ(objCopy.m_uBytesInstalled, 7u);
    EXPECT_EQ(objCopy.m_uBytesUninstalled, 3u);

    CChangeProgress objAssigned;
    objAssigned = objProgress;
    EXPECT_EQ(objAssigned.m_uBytesInstalled, 8u);
    objAssigned = CChangeProgress();
    EXPECT_EQ(objAssigned.m_uBytesDownloaded, 0u);
}
