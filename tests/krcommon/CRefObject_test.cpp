/*
 * Checks CRefObject counting on one thread: the count starts at zero, the release that reaches
 * zero destroys the object exactly once, and misuse is logged instead of acted on. CCounted
 * records its destruction in a counter owned by the caller, and it can call AddRef and Release on
 * itself from its destructor, publishing the results through statics that outlive the object.
 */
#include "krcommon/CRefObject.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Counts its destructions; optionally misuses its own count while being destroyed.
class CCounted : public CRefObject
{
public:
    CCounted(int& rnDestroyed, bool bTouchSelfInDestructor)
        : m_rnDestroyed(rnDestroyed), m_bTouchSelf(bTouchSelfInDestructor)
    {
    }
    ~CCounted() override
    {
        ++m_rnDestroyed;
        if (m_bTouchSelf)
        {
            // Runs after the count has reached zero, so both calls reach an object that is being
            // destroyed; the results are copied to statics because the instance is gone once the
            // destructor returns.
            m_nAddRefResult = AddRef();
            m_nReleaseResult = Release();
            ms_nLastAddRef = m_nAddRefResult;
            ms_nLastRelease = m_nReleaseResult;
        }
    }

    // Shared by all instances, so the test can read them after the object has been deleted.
    static inline int ms_nLastAddRef = 0;
    static inline int ms_nLastRelease = 0;

private:
    int& m_rnDestroyed;
    bool m_bTouchSelf;
    int m_nAddRefResult = 0;
    int m_nReleaseResult = 0;
};

} // namespace

TEST(CRefObject, LastReleaseDestroysOnce)
{
    int nDestroyed = 0;
    CCounted* pObject = new CCounted(nDestroyed, false);
    // A new object starts at zero, and each AddRef returns the count after the increment.
    EXPECT_EQ(pObject->AddRef(), 1);
    EXPECT_EQ(pObject->AddRef(), 2);
    EXPECT_EQ(pObject->Release(), 1);
    EXPECT_EQ(nDestroyed, 0);
    EXPECT_EQ(pObject->Release(), 0);
    EXPECT_EQ(nDestroyed, 1);
}

TEST(CRefObject, ReleaseWithoutReferenceIsReportedAndKeepsTheObject)
{
    LogCapture capture;
    int nDestroyed = 0;
    CCounted* pObject = new CCounted(nDestroyed, false);
    // Releasing at count zero returns -1 and leaves the object alive, so the test deletes it
    // itself.
    EXPECT_EQ(pObject->Release(), -1);
    EXPECT_EQ(nDestroyed, 0);
    // The address is formatted from the CRefObject base pointer as 16 hex digits, matching how the
    // message reports it.
    const CapturedLogLine* pLine = capture.Find(
        CKRString::FormatString("Attempt to Release() deleted CRefObject at 0x%016" PRIxPTR,
                                reinterpret_cast<std::uintptr_t>(static_cast<CRefObject*>(pObject)))
            .ToStdString());
    ASSERT_NE(pLine, nullptr) << capture.Dump();
    EXPECT_EQ(pLine->strChannel, "KR Common");
    EXPECT_EQ(pLine->nLevel, 1);
    EXPECT_EQ(pLine->strFunction, "CRefObject::Release");
    EXPECT_EQ(pLine->strFile, "CRefObject.h");
    delete pObject;
}

TEST(CRefObject, ReferencesTakenDuringDestructionAreReported)
{
    LogCapture capture;
    int nDestroyed = 0;
    CCounted* pObject = new CCounted(nDestroyed, true);
    pObject->AddRef();
    // This release reaches zero and runs the destructor, which then tries to take and give back a
    // reference.
    EXPECT_EQ(pObject->Release(), 0);
    EXPECT_EQ(nDestroyed, 1);
    EXPECT_EQ(CCounted::ms_nLastAddRef, -1);
    EXPECT_LT(CCounted::ms_nLastRelease, 0);
    EXPECT_TRUE(capture.HasSubstring("Attempt to AddRef() deleted CRefObject at 0x"));
    EXPECT_TRUE(capture.HasSubstring("Attempt to Release() deleted CRefObject at 0x"));
    bool bAddRefLineSeen = false;
    // Checks that the AddRef misuse is attributed to CRefObject::AddRef, not only that its text is
    // present.
    for (const CapturedLogLine& line : capture.Lines())
        if (line.strText.rfind("Attempt to AddRef()", 0) == 0)
        {
            bAddRefLineSeen = true;
            EXPECT_EQ(line.strFunction, "CRefObject::AddRef");
        }
    EXPECT_TRUE(bAddRefLineSeen);
}
